/*
 * Sorts out, by name, record and content hash, what an interrupted run left in the originals
 * folder. settleOriginals lists the folder, hands each unlisted name that belongs to a shader to
 * one of three handlers, and then prunes the originals in the record. The handlers add edits to
 * the caller's Record in memory; nothing here writes it out, so a true result tells the caller
 * that it has something new to save. stateOf, holdsOriginal and keptFileMatches are the
 * comparisons these steps rest on.
 */
#include "wayback/settle.h"

#include <algorithm>
#include <vector>

#include "conversion/leftovers.h"
#include "conversion/own_names.h"
#include "conversion/shader_list.h"
#include "platform/platform.h"
#include "wayback/files.h"
#include "wayback/originals_folder.h"

namespace {

// What a set-aside file holds that is kept elsewhere already: the
// shader's bytes, the converted text the record names, or an original
// whose kept file still holds those bytes.
bool heldElsewhere(FileSystem& fileSystem, const std::string& folder,
                   const Record& record, std::size_t place,
                   const ContentHash& hash, const ShaderState& shader) {
  // The hash means something only once the file was read through, so a missing shader or a link
  // cannot match here.
  if (shader.read && shader.hash == hash)
    return true;
  const KeptOriginal* latest = record.latest(place);
  if (latest != nullptr && latest->converted == hash)
    return true;
  // Older originals count as well as the latest. The comparisons with the record come first, so a
  // kept file is hashed only when its entry names these very bytes; the entry alone does not prove
  // that the file still holds them.
  for (const KeptOriginal& kept : record.originals)
    if (kept.place == place && !kept.link && kept.original == hash &&
        keptFileMatches(fileSystem, folder, kept))
      return true;
  return false;
}

void settleSetAside(FileSystem& fileSystem, const std::string& shadersFolder,
                    const std::string& folder, const FolderEntry& entry,
                    const ShaderFile& file, Record* record) {
  const std::string aside = joinPath(folder, entry.name);
  const std::string shader = shaderPath(shadersFolder, file);
  Failure failure;
  // A link in the shader's place counts as taken, since kindOfLink answers Link for it. If
  // publishing fails, the file is judged by its bytes, like one whose place was taken.
  if (fileSystem.kindOfLink(shader) == PathKind::Missing &&
      fileSystem.publish(aside, shader, &failure))
    return;
  ContentHash hash;
  // What is not a regular file or cannot be read cannot be compared, so it stays where it is,
  // unlisted.
  if (entry.kind != PathKind::File || !hashOfFile(fileSystem, aside, &hash))
    return;
  if (heldElsewhere(fileSystem, folder, *record, placeOf(file), hash,
                    stateOf(fileSystem, shader))) {
    fileSystem.remove(aside, nullptr);
    return;
  }
  // The only copy of what the shader held: the user's, and kept so.
  std::string kept;
  KeptEdit edit;
  edit.place = placeOf(file);
  edit.hash = hash;
  // The move runs before either name is chosen, so kept is filled by then. If it fails, the edit
  // is listed under its set-aside name.
  edit.kept = moveInAsEdit(fileSystem, aside, folder, file, &kept, &failure)
                  ? baseName(kept)
                  : entry.name;
  record->edits.push_back(edit);
}

// An edit that a restore killed before it wrote the record kept.
void listEdit(FileSystem& fileSystem, const std::string& folder,
              const FolderEntry& entry, const ShaderFile& file,
              Record* record) {
  KeptEdit edit;
  edit.place = placeOf(file);
  edit.kept = entry.name;
  // An edit that cannot be hashed is not listed, since its entry would carry a hash that was never
  // taken.
  if (hashOfFile(fileSystem, joinPath(folder, entry.name), &edit.hash))
    record->edits.push_back(edit);
}

// A second name of what the shader holds costs nothing to drop.
void dropUnlistedCopy(FileSystem& fileSystem, const std::string& shadersFolder,
                      const std::string& folder, const FolderEntry& entry,
                      const ShaderFile& file) {
  ContentHash kept;
  ContentHash shader;
  const std::string path = joinPath(folder, entry.name);
  // Both files must be read and agree; if either cannot be, the copy stays, as it may be the only
  // one.
  if (entry.kind == PathKind::File && hashOfFile(fileSystem, path, &kept) &&
      hashOfFile(fileSystem, shaderPath(shadersFolder, file), &shader) &&
      kept == shader)
    fileSystem.remove(path, nullptr);
}

// Entries whose kept file is gone.
bool dropSpent(FileSystem& fileSystem, const std::string& shadersFolder,
               const std::string& folder, Record* record) {
  const std::size_t before = record->originals.size();
  std::vector<KeptOriginal> left;
  for (const KeptOriginal& kept : record->originals) {
    const bool gone = fileSystem.kindOfLink(joinPath(folder, kept.kept)) ==
                      PathKind::Missing;
    bool spent = gone && kept.older;
    // The latest entry outlives its file while the shader holds a conversion, is missing or cannot
    // be read. A readable shader without a conversion ends it, even if its bytes are not the
    // recorded original's.
    if (gone && !kept.older) {
      const ShaderState shader = stateOf(
          fileSystem, shaderPath(shadersFolder, shaderList[kept.place]));
      spent = holdsOriginal(shader, kept) ||
              (shader.read && !shader.holdsConversion);
    }
    if (!spent)
      left.push_back(kept);
  }
  record->originals = left;
  return left.size() != before;
}

}  // namespace

ShaderState stateOf(FileSystem& fileSystem, const std::string& path) {
  ShaderState state;
  state.kind = fileSystem.kindOfLink(path);
  std::string reason;
  if (state.kind == PathKind::Link)
    fileSystem.readLink(path, &state.target, &reason);
  if (state.kind != PathKind::File)
    return state;
  Inspection inspection;
  // The hash is copied even when the inspection fails, so check read before using hash or
  // holdsConversion.
  state.read = inspect(fileSystem, path, &inspection, &state.reason);
  state.hash = inspection.hash;
  state.holdsConversion = inspection.holdsConversion;
  return state;
}

bool holdsOriginal(const ShaderState& state, const KeptOriginal& kept) {
  if (kept.link)
    return state.kind == PathKind::Link && state.target == kept.target;
  return state.read && state.hash == kept.original;
}

bool keptFileMatches(FileSystem& fileSystem,
                     const std::string& originalsFolder,
                     const KeptOriginal& kept) {
  const std::string path = joinPath(originalsFolder, kept.kept);
  if (kept.link) {
    std::string target;
    std::string reason;
    return fileSystem.kindOfLink(path) == PathKind::Link &&
           fileSystem.readLink(path, &target, &reason) &&
           target == kept.target;
  }
  ContentHash hash;
  return hashOfFile(fileSystem, path, &hash) && hash == kept.original;
}

bool settleOriginals(FileSystem& fileSystem, const std::string& shadersFolder,
                     bool folderLocked, Record* record) {
  const std::string folder = originalsFolderOf(shadersFolder);
  clearShaderLeftovers(fileSystem, shadersFolder, folderLocked);
  std::vector<FolderEntry> entries;
  if (!fileSystem.listFolder(folder, &entries, nullptr))
    return false;
  clearLeftoversIn(fileSystem, folder);
  // The order decides which file wins: of two set-aside files of one missing shader, the first by
  // name takes the place, and the second is then compared with it. Sorting makes that the same on
  // each file system.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  const std::size_t edits = record->edits.size();
  for (const FolderEntry& entry : entries) {
    const ShaderFile* file = shaderOfKeptName(entry.name);
    if (file == nullptr || record->lists(entry.name))
      continue;
    if (isSetAsideOf(entry.name, *file))
      settleSetAside(fileSystem, shadersFolder, folder, entry, *file, record);
    else if (isEditNameOf(entry.name, *file))
      listEdit(fileSystem, folder, entry, *file, record);
    else
      dropUnlistedCopy(fileSystem, shadersFolder, folder, entry, *file);
  }
  // This comes after the loop because a set-aside shader may just have gone back, and the latest
  // entry is judged by what the shader holds now.
  const bool dropped = dropSpent(fileSystem, shadersFolder, folder, record);
  // The handlers only append edits, so a changed count is enough to show a change.
  return dropped || record->edits.size() != edits;
}
