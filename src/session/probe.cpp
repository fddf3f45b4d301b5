#include "session/probe.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "conversion/name_list.h"
#include "conversion/originals.h"
#include "conversion/originals_record.h"
#include "conversion/shader_list.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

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
      below(path, depth + 1);
    }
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

 private:
  FileSystem& fileSystem_;
  std::size_t visited_ = 0;
};

// The pack a record's folder belongs to: the folder the record names,
// unless it moved with its originals: then "<X>" beside "<X>-original", if
// its files are the ones the record recorded and the named folder's are
// not. The hashes decide, the name is a hint.
std::string packOfRecord(FileSystem& fileSystem, const std::string& parent,
                         const std::string& name,
                         const OriginalsRecord& record) {
  const std::string named = joinPath(parent, record.folder);
  const std::size_t suffix = std::string(kOriginalsSuffix).size();
  if (name.size() <= suffix ||
      name.compare(name.size() - suffix, suffix, kOriginalsSuffix) != 0)
    return named;
  const std::string beside = joinPath(parent, name.substr(0, name.size() - suffix));
  if (beside == named || !fileSystem.isFolder(beside))
    return named;
  // Never a new folder under the record's old name while the pack stands
  // beside its originals.
  if (!fileSystem.isFolder(named))
    return beside;
  if (holdsRecordedFile(fileSystem, named, record) ||
      !holdsRecordedFile(fileSystem, beside, record))
    return named;
  return beside;
}

// The shaders folder whose originals `folder` holds, or empty if it holds
// no pack's originals: its record says which, and a folder with a record,
// readable or not, is an originals folder; without one, only the name
// every pack's originals had before the record, "shaders-original", makes
// it one. A folder "<X>-original" with no record is a pack like any other.
std::string packOfOriginals(FileSystem& fileSystem, const std::string& folder) {
  const std::string absolute = absolutePath(folder);
  const std::string parent = directoryOf(absolute);
  const std::string name = baseName(absolute);
  OriginalsRecord record;
  std::string unused;
  switch (readRecord(fileSystem, folder, &record, &unused)) {
    case RecordState::Read:
      if (!record.folder.empty())
        return packOfRecord(fileSystem, parent, name, record);
      break;
    case RecordState::Broken: {
      // Its pack by its name, for the refusal to name.
      const std::size_t suffix = std::string(kOriginalsSuffix).size();
      const bool suffixed =
          name.size() > suffix &&
          name.compare(name.size() - suffix, suffix, kOriginalsSuffix) == 0;
      return joinPath(parent, suffixed ? name.substr(0, name.size() - suffix)
                                       : std::string(kShadersFolderName));
    }
    case RecordState::Missing:
      break;
  }
  // Kept originals are files, never folders: a folder with folders in it
  // is the user's own, whatever its name.
  std::vector<FolderEntry> entries;
  if (name != kSharedOriginalsName ||
      !fileSystem.listFolder(folder, &entries, nullptr))
    return std::string();
  for (const FolderEntry& entry : entries)
    if (entry.kind == PathKind::Folder)
      return std::string();
  return joinPath(parent, kShadersFolderName);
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
        fileSystem.kindOfLink(originalsFolderFor(inner)) == PathKind::Folder)
      facts->path = inner;
    else
      facts->givenShadersFolder = true;
    if (facts->path == folder && search.archives.count() > 0) {
      facts->kind = InputFacts::Kind::HoldsArchives;
      facts->candidates = search.archives;
    }
  }
}

// An originals folder beside `pack` whose record recorded its files: the
// pack is a copy of the one it belongs to, or that pack renamed away.
std::string recordedOriginalsBeside(FileSystem& fileSystem,
                                    const std::string& pack) {
  const std::string parent = directoryOf(pack);
  std::vector<FolderEntry> entries;
  if (!fileSystem.listFolder(parent, &entries, nullptr))
    return std::string();
  const std::string suffix = kOriginalsSuffix;
  for (const FolderEntry& entry : entries) {
    if (entry.kind != PathKind::Folder || entry.name.size() <= suffix.size() ||
        entry.name.compare(entry.name.size() - suffix.size(), suffix.size(),
                           suffix) != 0)
      continue;
    const std::string folder = joinPath(parent, entry.name);
    OriginalsRecord record;
    std::string unused;
    if (readRecord(fileSystem, folder, &record, &unused) ==
            RecordState::Read &&
        holdsRecordedFile(fileSystem, pack, record, true))
      return folder;
  }
  return std::string();
}

// What a folder's pack needs beyond where it is: its name, and its
// originals: its own folder of them; or, without one, a folder beside it
// whose record recorded its files, or the one loose packs shared before
// each pack had its own.
void describeFolder(FileSystem& fileSystem, InputFacts* facts) {
  const std::string absolute = absolutePath(facts->path);
  facts->packName = baseName(directoryOf(absolute));
  facts->originals = originalsFolderFor(facts->path);
  facts->originalsKind = fileSystem.kindOfLink(facts->originals);
  if (facts->originalsKind == PathKind::Missing) {
    const std::string beside = recordedOriginalsBeside(fileSystem, absolute);
    if (!beside.empty()) {
      facts->sharedOriginals = beside;
      facts->sharedOriginalsKind = PathKind::Folder;
      return;
    }
  }
  if (baseName(absolute) != kShadersFolderName) {
    facts->sharedOriginals =
        joinPath(directoryOf(absolute), kSharedOriginalsName);
    facts->sharedOriginalsKind = fileSystem.kindOfLink(facts->sharedOriginals);
  }
}

}  // namespace

InputFacts probeInput(FileSystem& fileSystem, const std::string& input) {
  InputFacts facts;
  facts.path = input;
  facts.absolute = absolutePath(input);
  switch (fileSystem.kindOf(input)) {
    case PathKind::Folder:
      facts.path = packOfOriginals(fileSystem, input);
      if (!facts.path.empty()) {
        facts.kind = InputFacts::Kind::Originals;
        facts.originals = absolutePath(input);
        facts.originalsKind = PathKind::Folder;
        return facts;
      }
      facts.path = input;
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
      // A folder of loose files deleted since leaves its originals beside.
      facts.kind = InputFacts::Kind::Missing;
      facts.originals = originalsFolderFor(input);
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
        fileSystem.kindOfLink(originalsFolderFor(first)) == PathKind::Folder;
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
