// The names of what this tool keeps inside a pack's shaders folder, which
// no copy of the pack takes along: the originals of a conversion in place,
// and their record. Copies made into a .zip leave the folder out, and a
// converted copy is undone by deleting it.
#ifndef DUOPTIX_CONVERSION_OWN_NAMES_H_
#define DUOPTIX_CONVERSION_OWN_NAMES_H_

// The folder, inside the shaders folder it belongs to.
extern const char kOriginalsFolderName[];
// The record of what is kept there.
extern const char kRecordName[];
// Where releases before 1.5.0 kept originals, beside the shaders folder:
// "<its name>-original", and the folder loose packs shared.
extern const char kOlderOriginalsSuffix[];
extern const char kOlderSharedOriginalsName[];

#endif  // DUOPTIX_CONVERSION_OWN_NAMES_H_
