// The temporary names this tool writes under beside the user's files, and
// how what a run now gone left under them is cleared away.
#ifndef DUOPTIX_CONVERSION_LEFTOVERS_H_
#define DUOPTIX_CONVERSION_LEFTOVERS_H_

#include <cstdint>
#include <string>

#include "platform/file_system.h"

// The new text of a file is written under its name with this suffix, and
// renamed over it once complete. A run that does not hold the folder's
// lock adds a token of its own after it.
extern const char kTempSuffix[];

// A temporary file this much older than now belongs to no run that still
// lives.
extern const std::int64_t kStaleSeconds;

// Tries at a name of its own before a run that needs one gives up.
extern const int kTempNameTries;

// Removes `path`, a temporary file that a run left behind, if that run is
// gone: at once where the lock its run held is free, and only once the
// file is stale where the file system keeps no locks.
void clearLeftover(FileSystem& fileSystem, const std::string& path,
                   std::int64_t secondsSinceChange);

// Removes the temporary files of runs that are gone beside the shaders in
// `shadersFolder`: those of the shaders' own names at once where this run
// holds the folder's lock (no other run writes there then), others as
// clearLeftover does.
void clearShaderLeftovers(FileSystem& fileSystem,
                          const std::string& shadersFolder, bool folderLocked);

// Removes, as clearLeftover does, the temporary files of runs that are gone
// in `folder`: any name that holds the temporary suffix.
void clearLeftoversIn(FileSystem& fileSystem, const std::string& folder);

#endif  // DUOPTIX_CONVERSION_LEFTOVERS_H_
