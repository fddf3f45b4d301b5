// Where a run finds its pack: the one place that turns what the user gave,
// or nothing, into the folder or archive a session works on.
#ifndef DUOPTIX_SESSION_PACK_PLACE_H_
#define DUOPTIX_SESSION_PACK_PLACE_H_

#include <string>
#include <vector>

#include "conversion/name_list.h"
#include "platform/file_system.h"
#include "session/session.h"

struct PackPlace {
  enum class Kind {
    // `path` is the folder that holds the shader files.
    Folder,
    // `path` is a file, to be read as a pack archive.
    Archive,
    // Below the folder given are several folders that may be the pack's,
    // in `candidates`.
    Ambiguous,
    // Nothing at `path`.
    Missing,
    // Something at `path` that is neither a folder nor a file.
    Other,
  };
  Kind kind = Kind::Missing;
  std::string path;
  // For a folder: the folder given was the shaders folder itself, not a
  // folder around it.
  bool givenShadersFolder = false;
  NameList candidates;
};

// The `shaders` folder next to the executable, or in the working directory
// if the executable's path cannot be had, which `console` is told.
std::string shadersFolderNextToExe(Console& console);

// A folder given is the pack's folder itself if it holds any of the pack's
// files; otherwise the one folder named "shaders" below it, at any depth,
// that does (an extracted download may nest it a folder or two down). A
// regular file is an archive.
PackPlace placeOf(FileSystem& fileSystem, const std::string& argument);

// Where the converted copy of the pack at `place` goes: for an archive
// "<stem>-3D.zip", for a folder "<name of the folder that holds the
// shaders folder>-3D.zip"; beside the pack, or in `output` if that is a
// folder, or `output` itself if it ends in ".zip". False, with a message,
// for an `output` that is neither.
bool copyPathFor(FileSystem& fileSystem, const PackPlace& place,
                 const std::string& output, std::string* path,
                 std::string* error);

#endif  // DUOPTIX_SESSION_PACK_PLACE_H_
