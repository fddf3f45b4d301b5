#include "session/pack_place.h"

#include "conversion/shader_list.h"
#include "platform/platform.h"

std::string shadersFolderNextToExe(Console& console) {
  std::string directory;
  if (!exeDirectory(&directory)) {
    directory = currentDirectory();
    console.printError(
        "duoptix: cannot find the executable's path; looking for the "
        "shaders folder in " +
        directory + " instead\n");
  }
  return joinPath(directory, kShadersFolderName);
}

PackPlace placeOf(FileSystem& fileSystem, const std::string& argument) {
  PackPlace place;
  place.path = argument;
  switch (fileSystem.kindOf(argument)) {
    case PathKind::Folder: {
      place.kind = PackPlace::Kind::Folder;
      const std::string inner = joinPath(argument, kShadersFolderName);
      if (fileSystem.isFolder(inner))
        place.path = inner;
      break;
    }
    case PathKind::File:
      place.kind = PackPlace::Kind::Archive;
      break;
    case PathKind::Missing:
    case PathKind::Other:
      place.kind = PackPlace::Kind::Missing;
      break;
  }
  return place;
}
