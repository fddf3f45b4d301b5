#include "session/pack_place.h"

#include <cctype>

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

namespace {

const char kCopySuffix[] = "-3D.zip";

bool endsInZip(const std::string& path) {
  static const char kZip[] = ".zip";
  const std::size_t length = sizeof kZip - 1;
  if (path.size() <= length)
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(
            path[path.size() - length + i])) != kZip[i])
      return false;
  return true;
}

// The archive's file name without its extension.
std::string stemOf(const std::string& archive) {
  std::string name = baseName(archive);
  const std::string::size_type dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

}  // namespace

bool copyPathFor(FileSystem& fileSystem, const std::string& archive,
                 const std::string& output, std::string* path,
                 std::string* error) {
  const std::string name = stemOf(archive) + kCopySuffix;
  if (output.empty()) {
    const std::string folder = directoryOf(archive);
    *path = folder == archive ? name : joinPath(folder, name);
    return true;
  }
  if (fileSystem.isFolder(output)) {
    *path = joinPath(output, name);
    return true;
  }
  if (endsInZip(output)) {
    *path = output;
    return true;
  }
  *error = "--output '" + output +
           "' is neither a path ending in .zip nor a folder";
  return false;
}
