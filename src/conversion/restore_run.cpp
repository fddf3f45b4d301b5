#include "conversion/restore_run.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/kept_names.h"
#include "conversion/leftovers.h"
#include "conversion/originals.h"
#include "conversion/set_aside.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

namespace {

const char kChanged[] = "it was changed after the conversion";
const char kNotConverted[] =
    "it holds no conversion, so it is as the pack had it or as you made it; "
    "its original from the conversion stays kept in ";
const char kNewFileTookItsPlace[] =
    "a new file took its place while it was being restored; it is left as "
    "it is";

// What stands in a shader's place instead of a file.
std::string notAFile(const std::string& given, PathKind kind) {
  const std::string path = shownName(given);
  switch (kind) {
    case PathKind::Link:
      return path +
             " is a link that the conversion did not put there; it was left "
             "alone";
    case PathKind::Folder:
      return path + " is a folder, not a file; it was left alone";
    default:
      return path + " is not a regular file; it was left alone";
  }
}

bool hashFile(FileSystem& fileSystem, const std::string& path,
              ContentHash* hash, std::string* reason) {
  Inspection inspection;
  if (!inspect(fileSystem, path, &inspection, reason))
    return false;
  *hash = inspection.hash;
  return true;
}

}  // namespace

RestoreRun::RestoreRun(FileSystem& fileSystem, std::string shadersFolder,
                       std::string originalsFolder, bool shared, bool force,
                       bool folderLocked, unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      originals_(absolutePath(originalsFolder)),
      shared_(shared),
      force_(force),
      folderLocked_(folderLocked),
      retries_(fileSystem, retryMilliseconds) {}

std::string brokenRecordRefusal(const std::string& error,
                                const std::string& originalsFolder) {
  return error + ". Nothing was restored. The originals are plain files in " +
         shownName(originalsFolder) + ": copy them back by hand.";
}

bool RestoreRun::start(std::string* error) {
  std::string why;
  // A record in the shared folder is another pack's.
  if (!shared_ && readRecord(fileSystem_, originals_, &record_, &why) ==
                      RecordState::Broken) {
    *error = brokenRecordRefusal(why, originals_);
    return false;
  }
  // The folder loose packs shared: its record, if any, names the pack
  // whose originals it holds, and which a copy of that pack may share.
  std::string ignored;
  if (shared_ && readRecord(fileSystem_, originals_, &sharedRecord_, &ignored) !=
                     RecordState::Read)
    sharedRecord_ = OriginalsRecord();
  namedPack_ = joinPath(directoryOf(originals_),
                        sharedRecord_.folder.empty() ? kShadersFolderName
                                                     : sharedRecord_.folder);
  clearShaderLeftovers(fileSystem_, shadersFolder_, folderLocked_);
  if (!shared_) {
    clearLeftoversIn(fileSystem_, originals_);
    settleSetAside(fileSystem_, originals_, shadersFolder_, record_,
                   SetAsideEnd::Finish);
  }
  fileSystem_.listFolder(originals_, &entries_, nullptr);
  return true;
}

// In the shared folder, only the file under the shader's own name is
// anybody's original.
std::vector<std::string> RestoreRun::keptOf(const ShaderFile& file) const {
  std::vector<std::string> kept = keptOriginalsOf(entries_, originals_, file);
  const auto& entry = record_.entries[placeOf(file)];
  if (!shared_ && entry) {
    const auto named = std::find(kept.begin(), kept.end(),
                                 joinPath(originals_, entry->kept));
    if (named != kept.end())
      std::rotate(kept.begin(), named, named + 1);
  }
  if (shared_ && kept.size() > 1)
    kept.resize(fileSystem_.kindOfLink(joinPath(originals_, fileNameOf(file))) ==
                        PathKind::Missing
                    ? 0
                    : 1);
  return kept;
}

// The original the record names, found by its bytes, or by its target for
// a link: under the name the record gives first.
RestoreRun::Source RestoreRun::recordedSource(
    const ShaderFile& file, const std::vector<std::string>& kept) {
  Source source;
  const auto& entry = record_.entries[placeOf(file)];
  if (shared_ || !entry || kept.empty())
    return source;
  std::string why;
  for (const std::string& path : kept) {
    bool matches = false;
    if (entry->link) {
      std::string target;
      matches = fileSystem_.kindOfLink(path) == PathKind::Link &&
                fileSystem_.readLink(path, &target, &why) &&
                target == entry->target;
    } else {
      ContentHash hash;
      matches = fileSystem_.kindOfLink(path) == PathKind::File &&
                hashFile(fileSystem_, path, &hash, &why) &&
                hash == entry->original;
    }
    if (matches) {
      source.path = path;
      return source;
    }
  }
  source.mismatch =
      "its original in " + shownName(originals_) +
      " does not match the record of it" + (why.empty() ? "" : " (" + why + ")") +
      ". The originals are plain files in that folder: copy it back by hand";
  return source;
}

// The newest original kept: the one under the file's own name.
std::string RestoreRun::latest(const std::vector<std::string>& kept) const {
  return kept.empty() ? std::string() : kept.front();
}

// What a restore leaves in the originals folder: older originals the
// record lists, and files no record names, which are the user's.
void RestoreRun::countWhatStays(const std::vector<FolderEntry>& left) {
  for (const FolderEntry& entry : left) {
    if (entry.name == kRecordName)
      continue;
    if (!logPath_.empty() &&
        joinPath(originals_, entry.name) == absolutePath(logPath_)) {
      logStays_ = true;
      continue;
    }
    // Older originals: listed so, or kept by a run killed before it
    // listed them.
    bool older = isRecordedOlder(entry.name);
    for (const ShaderFile& file : shaderList)
      older = older || isNewerNameOf(entry.name, file) ||
              isStaleNameOf(entry.name, file);
    bool unused = false;
    for (const auto& recorded : record_.entries)
      unused = unused || (recorded && recorded->kept == entry.name);
    if (unused) {
      ++unusedStaying_;
      continue;
    }
    bool anothers = false;
    for (const auto& recorded : sharedRecord_.entries)
      anothers = anothers || (recorded && recorded->kept == entry.name);
    for (const OlderOriginal& original : sharedRecord_.older)
      anothers = anothers || original.kept == entry.name;
    ++(anothers ? anothersStaying_ : older ? olderStaying_ : othersStaying_);
  }
}

RestoreOutcome RestoreRun::ended(const ShaderFile& file, RestoreStatus status,
                                 const std::string& reason) {
  RestoreOutcome outcome;
  outcome.file = &file;
  outcome.status = status;
  outcome.reason = reason;
  if (status == RestoreStatus::Restored ||
      status == RestoreStatus::AlreadyOriginal)
    record_.entries[placeOf(file)].reset();
  return outcome;
}

RestoreOutcome RestoreRun::restore(const ShaderFile& file) {
  const std::vector<std::string> kept = keptOf(file);
  if (kept.empty())
    return withoutOriginal(file);
  const Source recorded = recordedSource(file, kept);
  RestoreOutcome outcome = restoreFile(file, kept, recorded);
  // A file left as it is names the original that is still kept for it.
  if (!shared_ && (outcome.status == RestoreStatus::Changed ||
                   outcome.status == RestoreStatus::Failed)) {
    const std::string original =
        recorded.path.empty() ? latest(kept) : recorded.path;
    if (fileSystem_.kindOfLink(original) != PathKind::Missing)
      outcome.keptOriginal = original;
  }
  return outcome;
}

// The record names an original that is not there: unless the file holds
// it already, that is said.
RestoreOutcome RestoreRun::withoutOriginal(const ShaderFile& file) {
  const auto& entry = record_.entries[placeOf(file)];
  if (shared_ || !entry)
    return ended(file, RestoreStatus::NoOriginal, std::string());
  Inspection now;
  std::string why;
  if (!entry->link &&
      inspect(fileSystem_, shaderPath(shadersFolder_, file), &now, &why) &&
      now.hash == entry->original)
    return ended(file, RestoreStatus::AlreadyOriginal, std::string());
  return ended(file, RestoreStatus::Failed,
               "its original is no longer kept in " + shownName(originals_));
}

// A rename that never replaces, tried again while another program holds
// the file.
bool RestoreRun::renameIfFree(const std::string& from, const std::string& to,
                              Failure* failure) {
  const bool moved = retries_.retry(failure, [&](Failure* why) {
    return fileSystem_.publish(from, to, why);
  });
  movedAny_ = movedAny_ || moved;
  return moved;
}

// The bytes moved aside were not the conversion's: they go back, or stay
// kept where a new file took the name meanwhile.
void RestoreRun::putBackAside(const std::string& aside, const std::string& path,
                              RestoreOutcome* outcome) {
  Failure failure;
  if (renameIfFree(aside, path, &failure))
    return;
  outcome->status = RestoreStatus::Changed;
  outcome->forcible = false;
  outcome->reason =
      failure.kind == FailureKind::Exists
          ? "it changed while it was being restored, and a new file took its "
            "place: what it held is kept as " +
                shownName(aside)
          : "what it held could not be put back, and is kept as " +
                shownName(aside) +
                ": " + failure.reason;
}

bool RestoreRun::matchesOriginal(const ShaderFile& file,
                                 const std::vector<std::string>& kept,
                                 const ContentHash& hash) {
  const auto& entry = record_.entries[placeOf(file)];
  if (!shared_ && entry && !entry->link)
    return hash == entry->original;
  for (const std::string& path : kept) {
    ContentHash other;
    std::string why;
    if (fileSystem_.kindOfLink(path) == PathKind::File &&
        hashFile(fileSystem_, path, &other, &why) && other == hash)
      return true;
  }
  return false;
}

// The newest original kept of a file: one that a run killed before it
// wrote the record kept under a name of its own, which no record names
// yet, is newer than the one the record names.
std::string RestoreRun::newestKept(const ShaderFile& file,
                                   const std::vector<std::string>& kept) const {
  const auto& entry = record_.entries[placeOf(file)];
  for (const std::string& path : kept) {
    const std::string name = baseName(path);
    if (isNewerNameOf(name, file) && !(entry && entry->kept == name) &&
        !isRecordedOlder(name))
      return path;
  }
  return latest(kept);
}

bool RestoreRun::isRecordedOlder(const std::string& name) const {
  for (const OlderOriginal& older : record_.older)
    if (older.kept == name)
      return true;
  return false;
}

// A file gone from a pack that has no originals folder of its own: the
// original the folder beside it recorded comes back only where the pack
// that folder belongs to is gone, as when this is that pack, moved away.
RestoreOutcome RestoreRun::restoreMissingFromShared(const ShaderFile& file,
                                                    const std::string& path) {
  const auto& entry = sharedRecord_.entries[placeOf(file)];
  std::string source;
  bool packStands = false;
  for (const std::string& pack : ownPacks())
    packStands = packStands || fileSystem_.isFolder(pack);
  if (!entry || packStands ||
      !sharedSourceOf(file, entry->converted, &source))
    return ended(file, RestoreStatus::NoOriginal, std::string());
  return intoFreePlace(file, source, path);
}

// The original takes the place of a file that is gone, unless a new file
// took it meanwhile.
RestoreOutcome RestoreRun::intoFreePlace(const ShaderFile& file,
                                         const std::string& source,
                                         const std::string& path) {
  Failure failure;
  if (moveOriginal(source, path, &failure))
    return ended(file, RestoreStatus::Restored, std::string());
  return ended(file,
               failure.kind == FailureKind::Exists ? RestoreStatus::Changed
                                                   : RestoreStatus::Failed,
               failure.kind == FailureKind::Exists ? kNewFileTookItsPlace
                                                   : failure.reason);
}

// In the folder loose packs shared, the original whose converted text the
// shared record names, if its bytes still match the record.
bool RestoreRun::sharedSourceOf(const ShaderFile& file, const ContentHash& text,
                                std::string* source) {
  const auto& entry = sharedRecord_.entries[placeOf(file)];
  if (!entry || entry->link || entry->converted != text)
    return false;
  const std::string path = joinPath(originals_, entry->kept);
  ContentHash kept;
  std::string why;
  if (fileSystem_.kindOfLink(path) != PathKind::File ||
      !hashFile(fileSystem_, path, &kept, &why) || kept != entry->original)
    return false;
  *source = path;
  return true;
}

// The pack the record names, or the one the folder is named after, which
// a record left behind a move may not name: while either holds the text,
// the originals are its own. In doubt, a copy loses nothing.
std::vector<std::string> RestoreRun::ownPacks() const {
  std::string byName = baseName(originals_);
  const std::string suffix = kOriginalsSuffix;
  if (byName.size() > suffix.size() &&
      byName.compare(byName.size() - suffix.size(), suffix.size(), suffix) == 0)
    byName.resize(byName.size() - suffix.size());
  std::vector<std::string> packs;
  const std::string target = absolutePath(shadersFolder_);
  for (const std::string& pack :
       {namedPack_, joinPath(directoryOf(originals_), byName)})
    if (absolutePath(pack) != target)
      packs.push_back(pack);
  return packs;
}

bool RestoreRun::namedPackHolds(const ShaderFile& file,
                                const ContentHash& text) {
  for (const std::string& pack : ownPacks()) {
    ContentHash there;
    std::string why;
    const std::string path = shaderPath(pack, file);
    if (fileSystem_.kindOfLink(path) == PathKind::File &&
        hashFile(fileSystem_, path, &there, &why) && there == text)
      return true;
  }
  return false;
}

// The original takes the file's name, which must be free. From another file
// system, where no rename reaches, it is copied, flushed, given the name,
// and only once that is on the disk removed from the originals folder: a
// kill between any two steps leaves it reachable, and the next restore
// finds the file original and the copy kept.
bool RestoreRun::moveOriginal(const std::string& from, const std::string& to,
                              Failure* failure) {
  if (renameIfFree(from, to, failure))
    return true;
  if (failure->kind != FailureKind::OtherDevice ||
      !copyIfFree(from, to, failure))
    return false;
  failure->kind = FailureKind::Other;
  if (fileSystem_.syncFolder(directoryOf(to), &failure->reason))
    fileSystem_.remove(from, nullptr);
  return true;
}

// A copy of the original, flushed, given the file's name only if that is
// still free; the original stays where it is.
bool RestoreRun::copyIfFree(const std::string& from, const std::string& to,
                            Failure* failure) {
  const std::string temp = to + kTempSuffix + "-" + names_.token();
  std::unique_ptr<OutputFile> output =
      fileSystem_.createExclusive(temp, from, failure);
  if (output == nullptr)
    return false;
  std::unique_ptr<InputFile> input = fileSystem_.openForReading(from, failure);
  failure->kind = FailureKind::Other;
  bool copied = input != nullptr;
  std::vector<char> buffer(256 * 1024);
  while (copied) {
    std::size_t got = 0;
    copied = input->read(buffer.data(), buffer.size(), &got, &failure->reason);
    if (!copied || got == 0)
      break;
    copied = output->write(buffer.data(), got, &failure->reason);
  }
  copied = copied && output->flushToDisk(&failure->reason) &&
           output->close(&failure->reason);
  output.reset();
  input.reset();
  if (copied && renameIfFree(temp, to, failure))
    return true;
  fileSystem_.remove(temp, nullptr);
  return false;
}

// A file that holds its original already needs no copy of it kept: the
// one the record names, with those very bytes, goes, as a restore cut
// short after it moved the original back would have left it. Nothing the
// record does not vouch for is deleted.
void RestoreRun::dropRecordedCopy(const std::optional<RecordEntry>& entry,
                                  const ContentHash& hash) {
  if (shared_ || !entry || entry->link || entry->original != hash)
    return;
  const std::string path = joinPath(originals_, entry->kept);
  ContentHash kept;
  std::string why;
  if (fileSystem_.kindOfLink(path) == PathKind::File &&
      hashFile(fileSystem_, path, &kept, &why) && kept == hash)
    fileSystem_.remove(path, nullptr);
}

RestoreOutcome RestoreRun::restoreFile(const ShaderFile& file,
                                       const std::vector<std::string>& kept,
                                       const Source& recorded) {
  const std::string path = shaderPath(shadersFolder_, file);
  const auto& entry = record_.entries[placeOf(file)];
  const PathKind kind = fileSystem_.kindOfLink(path);
  Failure failure;
  if (kind == PathKind::Missing) {
    // Nothing of the user's stands there: the newest original kept.
    if (shared_)
      return restoreMissingFromShared(file, path);
    if (!recorded.mismatch.empty())
      return ended(file, RestoreStatus::Failed, recorded.mismatch);
    return intoFreePlace(file, newestKept(file, kept), path);
  }
  if (kind == PathKind::Link) {
    std::string target;
    std::string why;
    if (!shared_ && entry && entry->link &&
        fileSystem_.readLink(path, &target, &why) && target == entry->target) {
      return ended(file, RestoreStatus::AlreadyOriginal, std::string());
    }
  }
  if (kind != PathKind::File)
    return ended(file, RestoreStatus::Changed, notAFile(path, kind));

  // Whatever is decided is decided on the bytes moved aside: into the
  // originals folder, or, where that is on another file system, beside
  // the shader under a name that says what it is.
  std::string aside = joinPath(originals_, setAsideNameFor(file, names_));
  if (!renameIfFree(path, aside, &failure)) {
    if (failure.kind != FailureKind::OtherDevice)
      return ended(file, RestoreStatus::Failed, failure.reason);
    aside = joinPath(shadersFolder_, setAsideNameFor(file, names_));
    if (!renameIfFree(path, aside, &failure))
      return ended(file, RestoreStatus::Failed, failure.reason);
  }
  Inspection moved;
  std::string why;
  RestoreOutcome outcome = ended(file, RestoreStatus::Changed, kChanged);
  if (!inspect(fileSystem_, aside, &moved, &why)) {
    outcome = ended(file, RestoreStatus::Failed, why);
    putBackAside(aside, path, &outcome);
    return outcome;
  }
  if (matchesOriginal(file, kept, moved.hash)) {
    const std::optional<RecordEntry> recordedEntry = entry;
    outcome = ended(file, RestoreStatus::AlreadyOriginal, std::string());
    putBackAside(aside, path, &outcome);
    if (outcome.status == RestoreStatus::AlreadyOriginal)
      dropRecordedCopy(recordedEntry, moved.hash);
    return outcome;
  }
  // Already original, as far as a restore goes; the original kept of it
  // stays, and its entry with it.
  if (!moved.holdsConversion) {
    outcome.status = RestoreStatus::AlreadyOriginal;
    outcome.reason = kNotConverted + shownName(originals_);
    putBackAside(aside, path, &outcome);
    return outcome;
  }
  // The converted text the record names, or what one kept converts to.
  std::string source;
  bool ours = false;
  if (!shared_ && entry && moved.hash == entry->converted) {
    ours = true;
    source = recorded.path;
  } else if (shared_ && sharedSourceOf(file, moved.hash, &source)) {
    ours = true;
  } else {
    for (const std::string& original : kept)
      if (fileSystem_.kindOfLink(original) == PathKind::File &&
          isConversionOf(fileSystem_, original, file, aside)) {
        ours = true;
        source = original;
        break;
      }
  }
  // Forced, the newest kept goes back, unless what is kept does not match
  // the record of it.
  if (!ours && force_ && !shared_ && recorded.mismatch.empty())
    source = recorded.path.empty() ? latest(kept) : recorded.path;
  if (source.empty()) {
    if (ours || (force_ && !shared_))
      outcome = ended(file, RestoreStatus::Failed, recorded.mismatch);
    else
      outcome.forcible = !shared_;
    putBackAside(aside, path, &outcome);
    return outcome;
  }
  // While the pack these originals belong to holds the same converted
  // text, this folder is a copy of it: it gets a copy, and the original
  // stays for that pack.
  const bool copyOnly = shared_ && namedPackHolds(file, moved.hash);
  if (copyOnly)
    ++copiesMade_;
  if (!(copyOnly ? copyIfFree(source, path, &failure)
                 : moveOriginal(source, path, &failure))) {
    if (copyOnly)
      --copiesMade_;
    outcome = ended(file,
                    failure.kind == FailureKind::Exists ? RestoreStatus::Changed
                                                        : RestoreStatus::Failed,
                    failure.kind == FailureKind::Exists ? kNewFileTookItsPlace
                                                        : failure.reason);
    if (failure.kind != FailureKind::Exists)
      putBackAside(aside, path, &outcome);
    else if (ours)
      fileSystem_.remove(aside, nullptr);
    else
      outcome.reason += "; what it held is kept as " + shownName(aside);
    return outcome;
  }
  // The converted text goes, and so does an edit that --force gave up.
  fileSystem_.remove(aside, nullptr);
  return ended(file, RestoreStatus::Restored, std::string());
}

// The shaders folder first: an original that left the originals folder
// must have its new name on the disk before its old one is gone from it.
bool RestoreRun::finish(std::string* folder, std::string* reason) {
  if (movedAny_) {
    *folder = shadersFolder_;
    if (!fileSystem_.syncFolder(shadersFolder_, reason))
      return false;
  }
  *folder = originals_;
  // The record goes only with the folder: while anything else stays in
  // it, the record is what says that the folder holds originals.
  std::vector<FolderEntry> inFolder;
  const bool onlyRecordLeft =
      fileSystem_.listFolder(originals_, &inFolder, nullptr) &&
      std::all_of(inFolder.begin(), inFolder.end(),
                  [&](const FolderEntry& entry) {
                    return entry.name == kRecordName ||
                           (!logPath_.empty() &&
                            joinPath(originals_, entry.name) ==
                                absolutePath(logPath_));
                  });
  if (!shared_ &&
      !(record_.holdsNoEntry() && onlyRecordLeft
            ? removeRecord(fileSystem_, originals_, reason)
            : writeRecord(fileSystem_, originals_, record_, reason)))
    return false;
  if (movedAny_ && !fileSystem_.syncFolder(originals_, reason))
    return false;
  std::vector<FolderEntry> left;
  if (!fileSystem_.listFolder(originals_, &left, nullptr))
    return true;
  // A shared folder whose originals have all gone back holds a record
  // that vouches for nothing any more.
  if (shared_ && left.size() == 1 && left.front().name == kRecordName &&
      removeRecord(fileSystem_, originals_, nullptr))
    left.clear();
  countWhatStays(left);
  if (!left.empty() || !fileSystem_.removeFolder(originals_, nullptr))
    return true;
  originalsRemoved_ = true;
  *folder = directoryOf(originals_);
  return fileSystem_.syncFolder(*folder, reason);
}
