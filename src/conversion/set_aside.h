// A restore moves a shader aside before it decides anything, into the
// originals folder under a name of its own (kept_names.h), so that what it
// decides on are the very bytes it moved and no edit saved meanwhile is
// overwritten. The name says whose the file may be: no leftover sweep
// touches it, and it is deleted only where its bytes are the converted
// text the conversion wrote.
#ifndef DUOPTIX_CONVERSION_SET_ASIDE_H_
#define DUOPTIX_CONVERSION_SET_ASIDE_H_

#include <string>

#include "conversion/content_hash.h"
#include "conversion/originals_record.h"
#include "conversion/shader_list.h"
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

// Whether `text` holds what converting the original at `original`, a file
// of `kind`, gives, with either line end.
bool isConversionOf(FileSystem& fileSystem, const std::string& original,
                    const ShaderFile& file, const std::string& text);

enum class SetAsideEnd {
  // A restore goes on: a shader moved aside and not back is put back by it.
  Finish,
  // A conversion: whatever was moved aside goes back in its place.
  Undo,
};

// Settles what a restore killed part-way left moved aside: the converted
// text is deleted, or goes back where its shader's name is free; anything
// else is the user's, and goes back where the name is free, or stays.
void settleSetAside(FileSystem& fileSystem, const std::string& originalsFolder,
                    const std::string& shadersFolder,
                    const OriginalsRecord& record, SetAsideEnd end);

#endif  // DUOPTIX_CONVERSION_SET_ASIDE_H_
