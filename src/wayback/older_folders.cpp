/*
 * Finds the folders beside a shaders folder in which an older release kept originals, and picks
 * from them the original that a restore copies for one shader. sourceFor() runs find() first,
 * which reads the record of each candidate, keeps those that may concern the pack and puts the
 * pack's own in front; the first folder that serves then wins. folders() and note() report only
 * what find() gathered, so they are empty before it has run. packsOf() goes the other way, from an
 * older folder to the packs beside it, through the same record parser and the same search.
 */
#include "wayback/older_folders.h"

#include <algorithm>

#include "conversion/own_names.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "wayback/files.h"
#include "wayback/record.h"
#include "wayback/settle.h"

namespace {

const char* const kOlderHeadings[] = {"Duoptix originals record 1",
                                      "Duoptix originals record 2"};

// Strictly longer than the ending: a folder named by the suffix alone does not match, so cutting
// the suffix off a match always leaves a name.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The line break is part of the match, so that a heading ending in "record 10" is not taken for
// "record 1".
bool olderHeading(const std::string& text) {
  for (const char* heading : kOlderHeadings)
    if (text.rfind(std::string(heading) + "\n", 0) == 0)
      return true;
  return false;
}

// Reads what a restore needs of a record that 1.3.0's successor wrote:
// the pack it names, and for each shader that was a file, the original
// kept, under which name, and the converted text. "file NAME original HEX
// converted HEX written V:F [kept KEPT]"; every other line is passed over.
template <typename Entries>
bool parseOlderRecord(const std::string& text, std::string* pack,
                      Entries* entries) {
  std::string body;
  std::string error;
  // A text whose heading or seal is refused yields no entries at all, never a part of them.
  if (!olderHeading(text) || !sealed(text, &body, &error))
    return false;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find('\n', start);
    const std::vector<std::string> fields =
        fieldsOf(body.substr(start, end - start));
    start = end + 1;
    if (fields.size() == 2 && fields[0] == "folder") {
      // Without a folder line `pack` stays as the caller set it; packsOf() relies on that to fall
      // back on the folder's name.
      unescapedField(fields[1], pack);
      continue;
    }
    // Eight fields without a kept name, ten with one: NAME is field 1, the two hashes are fields 3
    // and 5, KEPT is field 9.
    if ((fields.size() != 8 && fields.size() != 10) || fields[0] != "file" ||
        fields[2] != "original" || fields[4] != "converted")
      continue;
    const std::size_t place = placeOfName(fields[1]);
    // The array holds optionals, so the inner value_type is the entry itself;
    // OlderOriginals::Entry is private and cannot be named here.
    typename Entries::value_type::value_type entry;
    // A shader that is not in the list, or a hash that does not parse, costs only its own line;
    // the other entries stand.
    if (place >= shaderList.size() ||
        !ContentHash::fromHex(fields[3], &entry.original) ||
        !ContentHash::fromHex(fields[5], &entry.converted))
      continue;
    // The count is tested first, so field 9 is read only where it exists. With no kept name, or
    // one that is refused, the original lies under the shader's own name.
    if (fields.size() != 10 || !keptNameFrom(fields[9], &entry.kept))
      entry.kept = fields[1];
    (*entries)[place] = entry;
  }
  // True even if no line gave an entry: the record is still known as an older one.
  return true;
}

// The folders beside the older folder `folder`, none of them one itself,
// that hold, under a shader name its record lists, a file with a
// conversion in it (`anyConversion`), or the very converted text it lists;
// without a record, the conversion of what it kept under that name.
template <typename Entries>
std::vector<std::string> besideHolding(FileSystem& fileSystem,
                                       const std::string& folder,
                                       const Entries& entries,
                                       bool anyConversion) {
  const std::string parent = directoryOf(absolutePath(folder));
  std::vector<FolderEntry> beside;
  std::vector<std::string> found;
  if (!fileSystem.listFolder(parent, &beside, nullptr))
    return found;
  // Sorted, so that the packs come out in the same order whatever order the file system lists them
  // in.
  std::sort(beside.begin(), beside.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  // Judged by the entries, not by whether a record was read: a record that lists no shader is
  // handled like none, by converting what was kept.
  bool recorded = false;
  for (const auto& entry : entries)
    recorded = recorded || entry.has_value();
  for (const FolderEntry& entry : beside) {
    const std::string pack = joinPath(parent, entry.name);
    if (entry.kind != PathKind::Folder ||
        endsWith(entry.name, kOlderOriginalsSuffix))
      continue;
    bool holds = false;
    for (std::size_t i = 0; i < kShaderCount && !holds; ++i) {
      const std::string shader = shaderPath(pack, shaderList[i]);
      if (recorded && !entries[i])
        continue;
      // Any conversion counts here, also one edited since, whose hash no longer equals the
      // recorded one.
      if (anyConversion) {
        const ShaderState state = stateOf(fileSystem, shader);
        holds = state.read && state.holdsConversion;
      } else if (recorded) {
        ContentHash hash;
        holds = hashOfFile(fileSystem, shader, &hash) &&
                hash == entries[i]->converted;
      } else {
        // Both must be plain files, not links, before the conversion is compared; this is the only
        // way to know a pack without recorded hashes.
        const std::string kept = joinPath(folder, fileNameOf(shaderList[i]));
        holds = fileSystem.kindOfLink(kept) == PathKind::File &&
                fileSystem.kindOfLink(shader) == PathKind::File &&
                isConversionOf(fileSystem, kept, shaderList[i], shader);
      }
    }
    if (holds)
      found.push_back(pack);
  }
  return found;
}

}  // namespace

std::string olderOriginalsFolderOf(const std::string& shadersFolder) {
  const std::string folder = absolutePath(shadersFolder);
  return joinPath(directoryOf(folder), baseName(folder) + kOlderOriginalsSuffix);
}

// The shared name is enough by itself, with or without a record. Any other folder needs a record
// with an older heading; the seal is not tested here, unlike in parseOlderRecord().
bool isOlderOriginalsFolder(FileSystem& fileSystem, const std::string& folder) {
  if (baseName(absolutePath(folder)) == kOlderSharedOriginalsName)
    return true;
  std::string text;
  std::string why;
  return readRecordText(fileSystem, joinPath(folder, kRecordName), &text,
                        &why) == RecordState::Read &&
         olderHeading(text);
}

OlderOriginals::OlderOriginals(FileSystem& fileSystem,
                               std::string shadersFolder, bool named)
    : fileSystem_(fileSystem),
      shadersFolder_(absolutePath(shadersFolder)),
      named_(named) {}

// Fills `folder` and tells whether it may be used. A record that is missing or cannot be read
// leaves it an unrecorded folder; one that was read but does not parse as an older record rules it
// out.
bool OlderOriginals::read(const std::string& path, Folder* folder) {
  folder->path = path;
  std::string text;
  std::string why;
  std::string pack;
  const RecordState state = readRecordText(
      fileSystem_, joinPath(path, kRecordName), &text, &why);
  folder->recorded = state == RecordState::Read &&
                     parseOlderRecord(text, &pack, &folder->entries);
  const std::string name = baseName(shadersFolder_);
  // Three ways to belong to a pack named "mods": the folder is "mods-original", its record names
  // "mods", or it is the shared folder without a record, which then counts as any neighbouring
  // pack's own.
  folder->ours = baseName(path) == name + kOlderOriginalsSuffix ||
                 (folder->recorded && pack == name) ||
                 (!folder->recorded &&
                  baseName(path) == kOlderSharedOriginalsName);
  // A folder with a record this release wrote is no older folder.
  return state != RecordState::Read || folder->recorded;
}

void OlderOriginals::find() {
  if (found_)
    return;
  // Set before the work, so the search is made once even if it fails; later changes on the disk
  // are not seen by this object.
  found_ = true;
  const std::string parent = directoryOf(shadersFolder_);
  std::vector<FolderEntry> entries;
  // A root is its own parent and has nothing beside it.
  if (parent == shadersFolder_ ||
      !fileSystem_.listFolder(parent, &entries, nullptr))
    return;
  std::array<std::optional<ContentHash>, kShaderCount> held;
  bool hashed = false;
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  for (const FolderEntry& entry : entries) {
    Folder folder;
    if (entry.kind != PathKind::Folder ||
        !endsWith(entry.name, kOlderOriginalsSuffix) ||
        !read(joinPath(parent, entry.name), &folder))
      continue;
    // A copy or a rename of a pack that 1.4.0 converted: its files are
    // converted texts the record lists.
    for (std::size_t i = 0; i < kShaderCount && !folder.matched; ++i) {
      if (!folder.entries[i])
        continue;
      // The pack's files are hashed at most once, and only when some record has an entry to
      // compare. A flag is needed, since `held` may rightly stay empty when no file can be read.
      if (!hashed) {
        for (std::size_t j = 0; j < kShaderCount; ++j) {
          ContentHash hash;
          if (hashOfFile(fileSystem_, shaderPath(shadersFolder_, shaderList[j]),
                         &hash))
            held[j] = hash;
        }
        hashed = true;
      }
      // Each file is compared with the entry of the same shader only; one match is enough for the
      // whole folder.
      folder.matched = held[i] && *held[i] == folder.entries[i]->converted;
    }
    // The shared folder stays even if it neither names nor matches the pack, since several packs
    // used it; fromEntry() still tests each shader.
    if (folder.ours || folder.matched ||
        entry.name == kOlderSharedOriginalsName)
      folders_.push_back(folder);
  }
  // Stable, so that name order holds within both groups: for the pack "b", a matched "a-original"
  // sorts behind its own "b-original".
  std::stable_sort(folders_.begin(), folders_.end(),
                   [](const Folder& a, const Folder& b) {
                     return a.ours && !b.ours;
                   });
}

std::vector<std::string> OlderOriginals::folders() const {
  std::vector<std::string> paths;
  for (const Folder& folder : folders_)
    paths.push_back(folder.path);
  return paths;
}

bool OlderOriginals::fromEntry(const Folder& folder, const Entry& entry,
                               const ShaderFile& file, const ShaderState& state,
                               bool force, Source* source) {
  (void)file;
  const std::string kept = joinPath(folder.path, entry.kept);
  ContentHash hash;
  // Comes before every other test: a kept file that no longer holds the recorded original is never
  // given back, not even forced.
  if (!hashOfFile(fileSystem_, kept, &hash) || hash != entry.original)
    return false;
  // The hash alone decides here, so an exact match serves from any listed folder, whoever's it is
  // and whether or not the pack was named.
  const bool exact = state.read && state.hash == entry.converted;
  // A file deleted since goes back from the folder of a pack copied or
  // renamed since its conversion too, known by its other files.
  const bool missing = state.kind == PathKind::Missing && named_ &&
                       (folder.ours || folder.matched);
  const bool forced = force && state.read && state.holdsConversion;
  // Forced, a file edited since finds its original in a folder whose
  // record lists its name, the pack's own first: a pack renamed since its
  // conversion is named by no folder.
  if (!exact && !missing && !(forced && (folder.ours || folder.recorded)))
    return false;
  source->path = kept;
  // The recorded text, which is not what the shader holds if the restore was forced or the shader
  // is missing.
  source->converted = entry.converted;
  return true;
}

bool OlderOriginals::sourceFor(const ShaderFile& file,
                               const ShaderState& state, bool force,
                               Source* source) {
  find();
  const std::string shader = shaderPath(shadersFolder_, file);
  for (const Folder& folder : folders_) {
    const auto& entry = folder.entries[placeOf(file)];
    if (entry) {
      if (fromEntry(folder, *entry, file, state, force, source))
        return true;
      // An entry that does not serve ends the matter for this folder: the unrecorded way below is
      // not tried, and the next folder is.
      continue;
    }
    // Kept without a record of it, under the shader's own name: known by
    // what converting it gives.
    const std::string kept = joinPath(folder.path, fileNameOf(file));
    if (fileSystem_.kindOfLink(kept) != PathKind::File)
      continue;
    const bool converted = state.read && state.holdsConversion;
    // Converting the kept file gives just what the shader holds, so the shader's own hash is that
    // of the converted text.
    if (converted && isConversionOf(fileSystem_, kept, file, shader)) {
      source->path = kept;
      source->converted = state.hash;
      return true;
    }
    // Nothing proves the match here, so only the pack's own folder is believed, and only for a
    // missing shader of a named pack or a forced restore over a conversion.
    if (folder.ours && ((state.kind == PathKind::Missing && named_) ||
                        (force && converted))) {
      source->path = kept;
      source->converted = ContentHash();
      return true;
    }
  }
  return false;
}

// Call it after the restore: the pack is itself one of the folders searched, and would be listed
// as a user while a recorded shader of it still held a conversion. Folders without a record are
// not spoken of.
std::string OlderOriginals::note() const {
  std::string text;
  for (const Folder& folder : folders_) {
    if (!folder.recorded)
      continue;
    std::string users;
    for (const std::string& pack :
         besideHolding(fileSystem_, folder.path, folder.entries, true))
      users += (users.empty() ? "" : ", ") + shownName(pack);
    text += shownName(folder.path) +
            (users.empty()
                 ? ", where an older release of Duoptix kept these "
                   "originals, is needed no more: it may be deleted.\n"
                 : ", where an older release of Duoptix kept originals, "
                   "stays: " +
                       users + " still hold converted files it recorded.\n");
  }
  return text;
}

std::vector<std::string> OlderOriginals::packsOf(FileSystem& fileSystem,
                                                 const std::string& folder,
                                                 std::string* named) {
  Folder read;
  std::string text;
  std::string why;
  std::string pack;
  if (readRecordText(fileSystem, joinPath(folder, kRecordName), &text,
                     &why) == RecordState::Read)
    parseOlderRecord(text, &pack, &read.entries);
  // No pack named by a record: the folder's name tells it. "mods-original" has 13 characters, less
  // the suffix's 9 leaves "mods"; the shared folder, or a name without the suffix, gives the
  // default name.
  if (pack.empty()) {
    const std::string name = baseName(absolutePath(folder));
    pack = name == kOlderSharedOriginalsName || !endsWith(name, kOlderOriginalsSuffix)
               ? std::string(kShadersFolderName)
               : name.substr(0, name.size() - std::string(kOlderOriginalsSuffix).size());
  }
  *named = joinPath(directoryOf(absolutePath(folder)), pack);
  // Only exact converted texts count, unlike in note(): a pack whose conversions were all edited
  // since is not found.
  return besideHolding(fileSystem, folder, read.entries, false);
}
