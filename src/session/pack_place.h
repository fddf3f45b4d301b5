// Where a run finds its pack: the one place that turns what the user gave,
// or nothing, into the folder or archive a session works on.
#ifndef DUOPTIX_SESSION_PACK_PLACE_H_
#define DUOPTIX_SESSION_PACK_PLACE_H_

#include <string>

#include "platform/file_system.h"
#include "session/session.h"

struct PackPlace {
  enum class Kind {
    // `path` is the folder that holds the shader files.
    Folder,
    // `path` is a file, to be read as a pack archive.
    Archive,
    // Nothing usable at `path`.
    Missing,
  };
  Kind kind = Kind::Missing;
  std::string path;
};

// The `shaders` folder next to the executable, or in the working directory
// if the executable's path cannot be had, which `console` is told.
std::string shadersFolderNextToExe(Console& console);

// A folder given is the `shaders` folder or the extracted pack around it;
// a regular file is an archive.
PackPlace placeOf(FileSystem& fileSystem, const std::string& argument);

// Where the converted copy of `archive` goes: "<stem>-3D.zip" beside it,
// or in `output` if that is a folder, or `output` itself if it ends in
// ".zip". False, with a message, for an `output` that is neither.
bool copyPathFor(FileSystem& fileSystem, const std::string& archive,
                 const std::string& output, std::string* path,
                 std::string* error);

#endif  // DUOPTIX_SESSION_PACK_PLACE_H_
