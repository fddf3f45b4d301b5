// What a Windows directory entry is, from its attributes and reparse tag
// alone. Kept free of the system's headers, so that every build compiles
// it and its tests run anywhere.
#ifndef DUOPTIX_PLATFORM_REPARSE_POINTS_H_
#define DUOPTIX_PLATFORM_REPARSE_POINTS_H_

#include <cstdint>

#include "platform/file_system.h"

// A symbolic link or a junction is a Link, and so is a reparse point with
// no tag, which is how Wine shows a Unix link to a folder. Every other
// reparse point (a cloud file's placeholder, a deduplicated file) stands
// for the file or folder its other attributes say, as does an entry that
// is no reparse point: a folder, a device (Other) or a file. `reparseTag`
// counts only where `attributes` holds FILE_ATTRIBUTE_REPARSE_POINT.
PathKind kindOfEntry(std::uint32_t attributes, std::uint32_t reparseTag);

#endif  // DUOPTIX_PLATFORM_REPARSE_POINTS_H_
