#include "session/probe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "conversion/name_list.h"
#include "conversion/own_names.h"
#include "conversion/shader_list.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "wayback/older_folders.h"
#include "wayback/record.h"

std::string shadersFolderNextToExe(Console& console) {
  std::string directory;
  if (!exeDirectory(&directory)) {
    directory = currentDirectory();
    console.printError(
        "duoptix: cannot find the executable's path; looking for the "
        "shaders folder in " +
        shownName(directory) + " instead\n");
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
      const std::string path = joinPath(folder, entry.name);
      if (entry.kind == PathKind::File && hasZipExtension(entry.name))
        archives.add(path);
      if (entry.kind != PathKind::Folder)
        continue;
      if (entry.name == kShadersFolderName && holds(path))
        found.add(path);
      else if (entry.name != kOriginalsFolderName && holdsConversion(path))
        converted.add(path);
      below(path, depth + 1);
    }
  }

  // A pack converted in place: its originals folder is in it.
  bool holdsConversion(const std::string& folder) {
    return fileSystem_.kindOfLink(joinPath(folder, kOriginalsFolderName)) ==
           PathKind::Folder;
  }

  bool holds(const std::string& folder) {
    std::vector<FolderEntry> entries;
    return fileSystem_.listFolder(folder, &entries, nullptr) &&
           holdsPackFiles(entries);
  }

  NameList found;
  // The .zip files met on the way: where a folder holds no pack, the
  // download may still be one of them.
  NameList archives;
  // Folders of any name that hold a pack converted in place.
  NameList converted;

 private:
  FileSystem& fileSystem_;
  std::size_t visited_ = 0;
};

// What a folder of the tool's own originals is, if it is one: the pack's
// own originals folder (its pack is the folder that holds it), a folder
// where an older release kept originals beside a pack, or a folder that
// holds a record of this release under another name, which no pack reads.
InputFacts::Kind originalsKindOf(FileSystem& fileSystem,
                                 const std::string& folder) {
  const std::string name = baseName(absolutePath(folder));
  if (name == kOriginalsFolderName)
    return InputFacts::Kind::Originals;
  if (isOlderOriginalsFolder(fileSystem, folder))
    return InputFacts::Kind::OlderOriginals;
  if (fileSystem.kindOfLink(joinPath(folder, kRecordName)) !=
      PathKind::Missing) {
    std::string text;
    std::string why;
    readRecordText(fileSystem, joinPath(folder, kRecordName), &text, &why);
    Record record;
    return Record::parse(text, &record, &why)
               ? InputFacts::Kind::Originals
               : InputFacts::Kind::OlderOriginals;
  }
  return InputFacts::Kind::Missing;
}

bool isShaderFileName(const std::string& name) {
  for (const ShaderFile& file : shaderList)
    if (fileNameOf(file) == name)
      return true;
  return false;
}

// Whether the file starts as a zip archive does: with a local header, or
// the end record of an empty one. A file that cannot be read is left for
// the archive's reader to say why.
bool beginsAsZip(FileSystem& fileSystem, const std::string& path) {
  Failure failure;
  std::unique_ptr<InputFile> input = fileSystem.openForReading(path, &failure);
  if (input == nullptr)
    return true;
  char head[4] = {};
  std::size_t got = 0;
  std::string reason;
  if (!input->read(head, sizeof head, &got, &reason))
    return true;
  const std::string begins(head, got);
  return begins == std::string("PK\x03\x04", 4) ||
         begins == std::string("PK\x05\x06", 4);
}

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
    // No pack anywhere: the run says where it looked, and a restore puts
    // back the originals of a shaders folder deleted since.
    const std::string inner = joinPath(folder, kShadersFolderName);
    if (fileSystem.isFolder(inner) ||
        fileSystem.kindOfLink(olderOriginalsFolderOf(inner)) ==
            PathKind::Folder)
      facts->path = inner;
    else
      facts->givenShadersFolder = true;
    // Nothing of a pack here, nor anything kept of one: converted packs
    // below it are what the user may have meant.
    facts->notAPack =
        facts->path == folder && !search.holdsConversion(folder) &&
        fileSystem.kindOfLink(olderOriginalsFolderOf(folder)) ==
            PathKind::Missing;
    facts->convertedBelow = search.converted;
    if (facts->path == folder && search.archives.count() > 0) {
      facts->kind = InputFacts::Kind::HoldsArchives;
      facts->candidates = search.archives;
    }
  }
}

// What a folder's pack needs beyond where it is: its name, and where an
// older release kept its originals beside it.
void describeFolder(FileSystem& fileSystem, InputFacts* facts) {
  const std::string absolute = absolutePath(facts->path);
  facts->packName = baseName(directoryOf(absolute));
  facts->originals = olderOriginalsFolderOf(facts->path);
  facts->originalsKind = fileSystem.kindOfLink(facts->originals);
}

}  // namespace

InputFacts probeInput(FileSystem& fileSystem, const std::string& input) {
  InputFacts facts;
  facts.path = input;
  facts.absolute = absolutePath(input);
  switch (fileSystem.kindOf(input)) {
    case PathKind::Folder:
      facts.kind = originalsKindOf(fileSystem, input);
      if (facts.kind != InputFacts::Kind::Missing) {
        // The pack of its own originals folder is the folder holding it.
        facts.originals = absolutePath(input);
        facts.originalsKind = PathKind::Folder;
        facts.path = facts.kind == InputFacts::Kind::Originals &&
                             baseName(facts.originals) == kOriginalsFolderName
                         ? directoryOf(facts.originals)
                         : std::string();
        return facts;
      }
      findPackIn(fileSystem, input, &facts);
      break;
    case PathKind::File:
      facts.kind = InputFacts::Kind::Archive;
      if (!hasZipExtension(baseName(input))) {
        facts.shaderFile = isShaderFileName(baseName(input));
        facts.notArchive = !beginsAsZip(fileSystem, input);
      }
      break;
    case PathKind::Missing:
      // A pack that an older release converted, deleted since, leaves its
      // originals beside.
      facts.kind = InputFacts::Kind::Missing;
      facts.originals = olderOriginalsFolderOf(input);
      facts.originalsKind = fileSystem.kindOfLink(facts.originals);
      break;
    case PathKind::Other:
    case PathKind::Link:
      facts.kind = InputFacts::Kind::Other;
      break;
  }
  if (facts.kind == InputFacts::Kind::Folder ||
      facts.kind == InputFacts::Kind::HoldsArchives)
    describeFolder(fileSystem, &facts);
  return facts;
}

// The folder next to the executable is the shaders folder itself: a copy
// of it holds that folder alone, never the program beside it.
InputFacts probeNextToExe(FileSystem& fileSystem, Console& console) {
  InputFacts facts;
  facts.kind = InputFacts::Kind::Folder;
  facts.path = shadersFolderNextToExe(console);
  facts.absolute = facts.path;
  facts.givenShadersFolder = true;
  describeFolder(fileSystem, &facts);
  return facts;
}

CallFacts probeCall(FileSystem& fileSystem, const Request& request) {
  CallFacts facts;
  facts.windowOwned = consoleBelongsToThisProcessAlone();
  if (!request.inputs.empty()) {
    const std::string& first = request.inputs.front();
    facts.firstInput = absolutePath(first);
    facts.firstInputKind = fileSystem.kindOf(first);
    facts.firstInputHasOriginals =
        fileSystem.kindOfLink(olderOriginalsFolderOf(first)) ==
        PathKind::Folder;
  }
  if (!request.output.empty())
    facts.outputKind = fileSystem.kindOf(request.output);
  return facts;
}

void probeGameFolder(FileSystem& fileSystem, CallFacts* facts) {
  if (facts->dataFolder.empty())
    return;
  facts->gameFolderKind = fileSystem.kindOf(gameFolderIn(facts->dataFolder));
  facts->shaderPacksKind =
      fileSystem.kindOf(shaderPacksFolderIn(facts->dataFolder));
}
