// What a run killed part-way leaves in a pack's originals folder, settled
// by the next run, a conversion or a restore, before it begins, by the
// record and by bytes:
// - a shader moved aside goes back where its name is free; where a file
//   stands there, what was moved aside goes if its bytes are the
//   shader's, the converted text recorded, or an original kept, and is
//   otherwise kept as an edit, listed;
// - an edit that no record lists yet is listed;
// - a kept file that no record lists (a run killed between keeping and
//   recording) goes only if its bytes are the shader's, and is otherwise
//   left as it is: never an original;
// - an original whose kept file is gone is dropped from the record when
//   it is older, and when it is the latest and its shader holds it, or
//   holds no conversion.
// Temporary files of runs that are gone go too.
#ifndef DUOPTIX_WAYBACK_SETTLE_H_
#define DUOPTIX_WAYBACK_SETTLE_H_

#include <string>

#include "platform/file_system.h"
#include "wayback/record.h"

// True if the record changed.
bool settleOriginals(FileSystem& fileSystem, const std::string& shadersFolder,
                     bool folderLocked, Record* record);

// What the shader's place holds, for the way back's decisions.
struct ShaderState {
  PathKind kind = PathKind::Missing;
  // A regular file read through.
  bool read = false;
  ContentHash hash;
  bool holdsConversion = false;
  // Why it could not be read.
  std::string reason;
  // A link's target.
  std::string target;
};
ShaderState stateOf(FileSystem& fileSystem, const std::string& path);

// Whether `state` holds the original `kept` names: its bytes, or for a
// link, the link itself.
bool holdsOriginal(const ShaderState& state, const KeptOriginal& kept);

// Whether the file kept for `kept` in `originalsFolder` is what the
// record says it is.
bool keptFileMatches(FileSystem& fileSystem,
                     const std::string& originalsFolder,
                     const KeptOriginal& kept);

#endif  // DUOPTIX_WAYBACK_SETTLE_H_
