// What the way back does to single files: reads one through, hashing it
// and looking for a conversion in it; copies one so that the copy has its
// name only when whole; and tells whether one is the conversion of
// another.
#ifndef DUOPTIX_WAYBACK_FILES_H_
#define DUOPTIX_WAYBACK_FILES_H_

#include <string>

#include "conversion/content_hash.h"
#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

// What is known of a file read through: its bytes' hash, and whether it
// holds a conversion: its first line carries the conversion marker, or a
// line of it shows a conversion (conversion_signs.h).
struct Inspection {
  ContentHash hash;
  bool holdsConversion = false;
};
bool inspect(FileSystem& fileSystem, const std::string& path,
             Inspection* inspection, std::string* reason);

// The hash of the regular file at `path`; false if it is none or cannot be
// read.
bool hashOfFile(FileSystem& fileSystem, const std::string& path,
                ContentHash* hash);

// Writes a copy of `from` as the new file `to`, created exclusively and
// flushed to disk; a copy cut short is removed. `hash`, if given, gets the
// hash of what was copied. A run killed meanwhile leaves it under `to`:
// for a temporary name only.
bool writeCopy(FileSystem& fileSystem, const std::string& from,
               const std::string& to, ContentHash* hash, Failure* failure);

// Copies `from` to `to`: under a name of its own beside `to`, created
// exclusively and flushed to disk, then given `to` only if that is still
// free (Exists otherwise); a copy cut short never has the name. `hash`, if
// given, gets the hash of what was copied.
bool copyFile(FileSystem& fileSystem, const std::string& from,
              const std::string& to, ContentHash* hash, Failure* failure);

// Whether the file at `text` holds exactly what converting the original at
// `original`, a file of `file`'s kind, gives, with either line end.
bool isConversionOf(FileSystem& fileSystem, const std::string& original,
                    const ShaderFile& file, const std::string& text);

#endif  // DUOPTIX_WAYBACK_FILES_H_
