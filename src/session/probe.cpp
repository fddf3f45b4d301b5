#include "session/probe.h"

#include <algorithm>
#include <vector>

#include "conversion/name_list.h"
#include "conversion/originals.h"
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

namespace {

// How far below the folder given, and through how many folders, the pack
// is looked for: enough for any download, and a folder dropped by mistake
// (a whole drive) is not walked for long.
const int kSearchDepth = 6;
const std::size_t kSearchFolders = 4096;

bool holdsPackFiles(const std::vector<FolderEntry>& entries) {
  for (const FolderEntry& entry : entries)
    for (const ShaderFile& file : shaderList)
      if (entry.name == fileNameOf(file) && entry.kind != PathKind::Folder)
        return true;
  return false;
}

class PackSearch {
 public:
  explicit PackSearch(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // The folders named "shaders" below `folder` that hold pack files. Links
  // are not followed, so no loop can hold the search.
  void below(const std::string& folder, int depth) {
    std::vector<FolderEntry> entries;
    if (depth > kSearchDepth || visited_ >= kSearchFolders ||
        !fileSystem_.listFolder(folder, &entries, nullptr))
      return;
    ++visited_;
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
                InputFacts* facts) {
  PackSearch search(fileSystem);
  facts->kind = InputFacts::Kind::Folder;
  if (search.holds(folder)) {
    facts->givenShadersFolder = true;
    return;
  }
  search.below(folder, 1);
  if (search.found.count() == 1) {
    facts->path = search.found.first();
  } else if (search.found.count() > 1) {
    facts->kind = InputFacts::Kind::Ambiguous;
    facts->candidates = search.found;
  } else {
    // No pack anywhere: the run says where it looked.
    const std::string inner = joinPath(folder, kShadersFolderName);
    if (fileSystem.isFolder(inner))
      facts->path = inner;
    else
      facts->givenShadersFolder = true;
  }
}

// What a folder's pack needs beyond where it is: its name, and its
// originals.
void describeFolder(FileSystem& fileSystem, InputFacts* facts) {
  facts->packName = baseName(directoryOf(absolutePath(facts->path)));
  facts->originals = originalsFolderFor(facts->path);
  facts->originalsKind = fileSystem.kindOfLink(facts->originals);
}

}  // namespace

InputFacts probeInput(FileSystem& fileSystem, const std::string& input) {
  InputFacts facts;
  facts.path = input;
  facts.absolute = absolutePath(input);
  switch (fileSystem.kindOf(input)) {
    case PathKind::Folder:
      findPackIn(fileSystem, input, &facts);
      break;
    case PathKind::File:
      facts.kind = InputFacts::Kind::Archive;
      break;
    case PathKind::Missing:
      facts.kind = InputFacts::Kind::Missing;
      break;
    case PathKind::Other:
    case PathKind::Link:
      facts.kind = InputFacts::Kind::Other;
      break;
  }
  if (facts.kind == InputFacts::Kind::Folder)
    describeFolder(fileSystem, &facts);
  return facts;
}

InputFacts probeNextToExe(FileSystem& fileSystem, Console& console) {
  InputFacts facts;
  facts.kind = InputFacts::Kind::Folder;
  facts.path = shadersFolderNextToExe(console);
  facts.absolute = facts.path;
  describeFolder(fileSystem, &facts);
  return facts;
}

CallFacts probeCall(FileSystem& fileSystem, const Request& request) {
  CallFacts facts;
  facts.windowOwned = consoleBelongsToThisProcessAlone();
  if (!request.inputs.empty()) {
    facts.firstInput = absolutePath(request.inputs.front());
    facts.firstInputKind = fileSystem.kindOf(request.inputs.front());
  }
  if (!request.output.empty())
    facts.outputKind = fileSystem.kindOf(request.output);
  return facts;
}
