/*
 * Finds out what a path given by the user stands for, and where the converted copy of it goes.
 * placeOf sorts the path into a PackPlace, and for a folder searches below it for shaders folders
 * with pack files. copyPathFor then builds the copy's name and path from that PackPlace.
 * shadersFolderNextToExe stands apart and gives the shaders folder beside the executable, or in
 * the working directory if that cannot be found.
 */
#include "session/pack_place.h"

#include <algorithm>

#include "conversion/shader_list.h"
#include "conversion/zip_pack.h"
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

namespace {

// How far below the folder given, and through how many folders, the pack
// is looked for: enough for any download, and a folder dropped by mistake
// (a whole drive) is not walked for long.
const int kSearchDepth = 6;
const std::size_t kSearchFolders = 4096;

// One listed name is enough. A link by that name counts as well; a folder does not.
bool holdsPackFiles(const std::vector<FolderEntry>& entries) {
  for (const FolderEntry& entry : entries)
    for (const ShaderFile& file : shaderList)
      if (entry.name == fileNameOf(file) && entry.kind != PathKind::Folder)
        return true;
  return false;
}

// One object serves one search: `visited_` is a budget shared by the whole recursion, and `found`
// gathers matches from all its branches.
class PackSearch {
 public:
  explicit PackSearch(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // The folders named "shaders" below `folder` that hold pack files. Links
  // are not followed, so no loop can hold the search.
  void below(const std::string& folder, int depth) {
    std::vector<FolderEntry> entries;
    // The folder given is depth 1, so the deepest folders listed lie five levels below it, and a
    // match can lie six below. A folder that cannot be listed is passed over silently.
    if (depth > kSearchDepth || visited_ >= kSearchFolders ||
        !fileSystem_.listFolder(folder, &entries, nullptr))
      return;
    ++visited_;
    // Sorted, so that the order of the candidates, and which folders fit in the budget, do not
    // hang on the order the system lists them in.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) {
                return a.name < b.name;
              });
    for (const FolderEntry& entry : entries) {
      if (entry.kind != PathKind::Folder)
        continue;
      const std::string path = joinPath(folder, entry.name);
      if (entry.name == kShadersFolderName && holds(path))
        found.add(path);
      // A match is searched too, so a shaders folder with pack files inside another one makes two
      // finds and an ambiguous place.
      below(path, depth + 1);
    }
  }

  bool holds(const std::string& folder) {
    std::vector<FolderEntry> entries;
    return fileSystem_.listFolder(folder, &entries, nullptr) &&
           holdsPackFiles(entries);
  }

  NameList found;

 private:
  FileSystem& fileSystem_;
  std::size_t visited_ = 0;
};

void findPackIn(FileSystem& fileSystem, const std::string& folder,
                PackPlace* place) {
  PackSearch search(fileSystem);
  place->kind = PackPlace::Kind::Folder;
  // The folder given wins over anything below it: `path` stays the argument and no search is made.
  if (search.holds(folder)) {
    place->givenShadersFolder = true;
    return;
  }
  search.below(folder, 1);
  if (search.found.count() == 1) {
    place->path = search.found.first();
  } else if (search.found.count() > 1) {
    // `path` remains the folder given here; the choice is left open in `candidates`.
    place->kind = PackPlace::Kind::Ambiguous;
    place->candidates = search.found;
  } else {
    // No pack anywhere: the run says where it looked.
    const std::string inner = joinPath(folder, kShadersFolderName);
    if (fileSystem.isFolder(inner))
      place->path = inner;
    else
      place->givenShadersFolder = true;
  }
}

}  // namespace

PackPlace placeOf(FileSystem& fileSystem, const std::string& argument) {
  PackPlace place;
  place.path = argument;
  switch (fileSystem.kindOf(argument)) {
    case PathKind::Folder:
      findPackIn(fileSystem, argument, &place);
      break;
    case PathKind::File:
      place.kind = PackPlace::Kind::Archive;
      break;
    case PathKind::Missing:
      place.kind = PackPlace::Kind::Missing;
      break;
    case PathKind::Other:
    case PathKind::Link:
      place.kind = PackPlace::Kind::Other;
      break;
  }
  return place;
}

namespace {

const char kCopySuffix[] = "-3D.zip";

// The archive's file name without its extension.
std::string stemOf(const std::string& archive) {
  std::string name = baseName(archive);
  const std::string::size_type dot = name.find_last_of('.');
  // A leading dot does not start an extension: "My.Pack.zip" gives "My.Pack", but ".zip" stays
  // whole.
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

// A folder's pack is named for the folder that holds its shaders folder.
std::string copyNameFor(const PackPlace& place) {
  if (place.kind == PackPlace::Kind::Archive)
    return stemOf(place.path) + kCopySuffix;
  // Made absolute first, as a bare "shaders" has no folder part to name the pack by.
  // "/packs/Foo/shaders" gives "Foo-3D.zip"; "/shaders" leaves an empty name, so the result is
  // "shaders-3D.zip".
  const std::string pack = baseName(directoryOf(absolutePath(place.path)));
  return (pack.empty() ? std::string(kShadersFolderName) : pack) +
         kCopySuffix;
}

}  // namespace

bool copyPathFor(FileSystem& fileSystem, const PackPlace& place,
                 const std::string& output, std::string* path,
                 std::string* error) {
  const std::string name = copyNameFor(place);
  if (output.empty()) {
    // directoryOf returns a path without a separator unchanged, so equality means a bare name, and
    // the copy goes into the working directory. Otherwise it lands beside the source.
    const std::string folder = directoryOf(place.path);
    *path = folder == place.path ? name : joinPath(folder, name);
    return true;
  }
  // Asked before the extension, so an existing folder called "out.zip" receives the copy inside it
  // instead of being taken for the copy's own path.
  if (fileSystem.isFolder(output)) {
    *path = joinPath(output, name);
    return true;
  }
  if (hasZipExtension(output)) {
    *path = output;
    return true;
  }
  *error = "--output '" + output +
           "' is neither a path ending in .zip nor a folder";
  return false;
}
