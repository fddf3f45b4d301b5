/*
 * Builds and recognizes the names of kept originals and set-aside shaders, and lists the originals
 * of one shader in order. Each maker and its test share one mark, so a changed mark would leave
 * files already on disk unrecognized. Set-aside names are not counted among the originals.
 */
#include "conversion/kept_names.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

const char kStaleMark[] = ".stale";
const char kSetAsideMark[] = ".set-aside";
const char kNewerMark[] = ".original";

}  // namespace

std::string staleNameFor(const ShaderFile& file, UniqueNames& names) {
  return fileNameOf(file) + kStaleMark + "-" + names.token();
}

bool isStaleNameOf(const std::string& name, const ShaderFile& file) {
  return UniqueNames::isTokenOf(name, fileNameOf(file) + kStaleMark);
}

std::string newerNameFor(const ShaderFile& file, UniqueNames& names) {
  return fileNameOf(file) + kNewerMark + "-" + names.token();
}

bool isNewerNameOf(const std::string& name, const ShaderFile& file) {
  return UniqueNames::isTokenOf(name, fileNameOf(file) + kNewerMark);
}

std::string setAsideNameFor(const ShaderFile& file, UniqueNames& names) {
  return fileNameOf(file) + kSetAsideMark + "-" + names.token();
}

bool isSetAsideOf(const std::string& name, const ShaderFile& file) {
  return UniqueNames::isTokenOf(name, fileNameOf(file) + kSetAsideMark);
}

std::vector<std::string> keptOriginalsOf(
    const std::vector<FolderEntry>& entries, const std::string& originalsFolder,
    const ShaderFile& file) {
  std::vector<const FolderEntry*> stale;
  std::vector<std::string> kept;
  for (const FolderEntry& entry : entries) {
    // A folder that happens to bear a matching name is no original; a link still counts.
    if (entry.kind != PathKind::File && entry.kind != PathKind::Link)
      continue;
    // Goes straight into the result, ahead of the names sorted below, even if its time is older.
    if (entry.name == fileNameOf(file))
      kept.push_back(joinPath(originalsFolder, entry.name));
    else if (isStaleNameOf(entry.name, file) || isNewerNameOf(entry.name, file))
      stale.push_back(&entry);
  }
  std::sort(stale.begin(), stale.end(),
            [](const FolderEntry* a, const FolderEntry* b) {
              // Times of 100, 300 and 200 come out as 300, 200, 100; entries with equal times come
              // in no set order.
              return a->modified > b->modified;
            });
  for (const FolderEntry* entry : stale)
    kept.push_back(joinPath(originalsFolder, entry->name));
  return kept;
}
