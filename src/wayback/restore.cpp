#include "wayback/restore.h"

#include <algorithm>
#include <utility>

#include "conversion/leftovers.h"
#include "conversion/own_names.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "wayback/files.h"
#include "wayback/originals_folder.h"

namespace {

const char kChanged[] = "it was changed after the conversion";
const char kChangedMeanwhile[] = "it changed while it was being restored";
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

}  // namespace

Restore::Restore(FileSystem& fileSystem, std::string shadersFolder, bool force,
                 bool folderLocked, bool olderNamed, unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      originals_(originalsFolderOf(shadersFolder_)),
      force_(force),
      folderLocked_(folderLocked),
      retries_(fileSystem, retryMilliseconds),
      older_(fileSystem, shadersFolder_, olderNamed) {}

bool Restore::keepsAnything() {
  if (fileSystem_.kindOfLink(originals_) != PathKind::Missing)
    return true;
  older_.find();
  return older_.any();
}

bool Restore::start(std::string* refusal) {
  std::string problem;
  if (!usableOriginalsFolder(fileSystem_, shadersFolder_, &problem) ||
      readRecord(fileSystem_, originals_, &record_, &problem) ==
          RecordState::Broken) {
    *refusal = unfitOriginalsMessage("restored", problem, originals_);
    return false;
  }
  older_.find();
  hadOriginals_ = fileSystem_.kindOfLink(originals_) == PathKind::Folder;
  if (hadOriginals_)
    recordChanged_ =
        settleOriginals(fileSystem_, shadersFolder_, folderLocked_, &record_);
  else
    clearShaderLeftovers(fileSystem_, shadersFolder_, folderLocked_);
  for (std::size_t i = 0; i < kShaderCount; ++i)
    if (const KeptOriginal* latest = record_.latest(i))
      latest_[i] = *latest;
  return true;
}

RestoreOutcome Restore::ended(const ShaderFile& file, RestoreStatus status,
                              const std::string& reason) {
  RestoreOutcome outcome;
  outcome.file = &file;
  outcome.status = status;
  outcome.reason = reason;
  After& after = after_[placeOf(file)];
  after.known = true;
  // Whatever was left may hold a conversion still.
  after.conversion = status == RestoreStatus::Changed ||
                     status == RestoreStatus::Failed;
  return outcome;
}

std::string Restore::keptProblem(const KeptOriginal& kept) {
  const std::string path = joinPath(originals_, kept.kept);
  if (fileSystem_.kindOfLink(path) == PathKind::Missing)
    return "its original, " + shownName(path) +
           ", is missing: it was moved or deleted since it was kept";
  return "its original, " + shownName(path) +
         ", does not match the record of it. The originals are plain files "
         "in " +
         shownName(originals_) + ": copy it back by hand";
}

bool Restore::makeFolder() {
  Failure failure;
  return fileSystem_.createFolder(originals_, &failure) ||
         (failure.kind == FailureKind::Exists &&
          fileSystem_.kindOfLink(originals_) == PathKind::Folder);
}

// The original takes the file's name, which must be free. From another
// file system, where no rename reaches, it is copied, flushed, given the
// name, and only once that is on the disk removed: a kill between any two
// steps leaves it reachable.
bool Restore::moveOriginal(const std::string& from, const std::string& to,
                           bool copy, Failure* failure) {
  if (copy)
    return copyFile(fileSystem_, from, to, nullptr, failure);
  if (retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.publish(from, to, why);
      }))
    return true;
  if (failure->kind != FailureKind::OtherDevice ||
      !copyFile(fileSystem_, from, to, nullptr, failure))
    return false;
  failure->kind = FailureKind::Other;
  if (fileSystem_.syncFolder(directoryOf(to), &failure->reason))
    fileSystem_.remove(from, nullptr);
  return true;
}

void Restore::keepEdit(const ShaderFile& file, const std::string& aside,
                       const ContentHash& hash, RestoreOutcome* outcome) {
  KeptEdit edit;
  edit.place = placeOf(file);
  edit.hash = hash;
  std::string kept;
  Failure failure;
  if (!moveInAsEdit(fileSystem_, aside, originals_, file, &kept, &failure))
    kept = aside;
  edit.kept = baseName(kept);
  record_.edits.push_back(edit);
  recordChanged_ = true;
  outcome->keptEdit = kept;
}

// What was moved aside goes back; where a new file took the name
// meanwhile, it is kept as an edit, and the report says where. Where the
// name could not be had back for another reason, it stays set aside, for
// the next run to put back.
void Restore::putBack(const ShaderFile& file, const std::string& aside,
                      const ContentHash& hash, RestoreOutcome* outcome) {
  Failure failure;
  if (fileSystem_.publish(aside, shaderPath(shadersFolder_, file), &failure))
    return;
  outcome->forcible = false;
  if (failure.kind != FailureKind::Exists) {
    outcome->status = RestoreStatus::Failed;
    outcome->reason = "what it held could not be put back, and is kept as " +
                      shownName(aside) + ": " + failure.reason;
    return;
  }
  keepEdit(file, aside, hash, outcome);
  outcome->status = RestoreStatus::Changed;
  outcome->reason = "it changed while it was being restored, and a new file "
                    "took its place: what it held is kept as " +
                    shownName(outcome->keptEdit);
  outcome->keptEdit.clear();
}

// The shader is moved aside, and what is decided is decided on the bytes
// moved: the converted text `converted` goes once the original has its
// place; anything else goes back, unless forced and it holds a
// conversion: then it is kept, as an edit.
RestoreOutcome Restore::swapIn(const ShaderFile& file,
                               const std::string& source, bool copy,
                               const ContentHash& converted) {
  const std::string path = shaderPath(shadersFolder_, file);
  if (!makeFolder())
    return ended(file, RestoreStatus::Failed,
                 shownName(originals_) + " could not be made");
  Failure failure;
  // A copy is whole on the disk, under a temporary name of its own that a
  // later run clears if this one is killed, before the shader is touched.
  std::string temp;
  if (copy) {
    temp = path + kTempSuffix + "-" + names_.token();
    if (!writeCopy(fileSystem_, source, temp, nullptr, &failure))
      return ended(file, RestoreStatus::Failed, failure.reason);
  }
  // An edit will move into the originals folder, and have its new name on
  // the disk before the original takes its old one. The originals moved
  // out of that folder so far must have theirs first, so that no flush
  // leaves a file without a name on the disk.
  failure.kind = FailureKind::Other;
  if (force_ && movedAny_ &&
      !fileSystem_.syncFolder(shadersFolder_, &failure.reason)) {
    if (copy)
      fileSystem_.remove(temp, nullptr);
    return ended(file, RestoreStatus::Failed, failure.reason);
  }
  const std::string aside = joinPath(originals_, setAsideNameFor(file, names_));
  if (!retries_.retry(&failure, [&](Failure* why) {
        return fileSystem_.publish(path, aside, why);
      })) {
    if (copy)
      fileSystem_.remove(temp, nullptr);
    return ended(file, RestoreStatus::Failed, failure.reason);
  }
  movedAny_ = true;
  Inspection moved;
  std::string why;
  const bool read = inspect(fileSystem_, aside, &moved, &why);
  const bool isConverted = read && moved.hash == converted;
  RestoreOutcome outcome = ended(file, RestoreStatus::Restored, std::string());
  if (!read || (!isConverted && !(force_ && moved.holdsConversion))) {
    if (copy)
      fileSystem_.remove(temp, nullptr);
    outcome = ended(file, read ? RestoreStatus::Changed : RestoreStatus::Failed,
                    read ? kChangedMeanwhile : why);
    outcome.forcible = read && moved.holdsConversion;
    putBack(file, aside, moved.hash, &outcome);
    return outcome;
  }
  // An edit has its new name on the disk before the original takes its
  // old one: a power cut between the two must leave it a name.
  failure.kind = FailureKind::Other;
  if (!isConverted &&
      !fileSystem_.syncFolder(originals_, &failure.reason)) {
    if (copy)
      fileSystem_.remove(temp, nullptr);
    outcome = ended(file, RestoreStatus::Failed, failure.reason);
    putBack(file, aside, moved.hash, &outcome);
    return outcome;
  }
  const bool placed = copy ? fileSystem_.publish(temp, path, &failure)
                           : moveOriginal(source, path, false, &failure);
  if (!placed) {
    if (copy)
      fileSystem_.remove(temp, nullptr);
    if (failure.kind != FailureKind::Exists) {
      outcome = ended(file, RestoreStatus::Failed, failure.reason);
      putBack(file, aside, moved.hash, &outcome);
      return outcome;
    }
    outcome = ended(file, RestoreStatus::Changed, kNewFileTookItsPlace);
    if (isConverted)
      fileSystem_.remove(aside, nullptr);
    else
      keepEdit(file, aside, moved.hash, &outcome);
    return outcome;
  }
  if (isConverted)
    fileSystem_.remove(aside, nullptr);
  else
    keepEdit(file, aside, moved.hash, &outcome);
  After& after = after_[placeOf(file)];
  after.conversion = false;
  after.latest = true;
  after.restored = true;
  return outcome;
}

RestoreOutcome Restore::intoItsPlace(const ShaderFile& file,
                                     const KeptOriginal& latest) {
  if (!keptFileMatches(fileSystem_, originals_, latest))
    return ended(file, RestoreStatus::Failed, keptProblem(latest));
  RestoreOutcome outcome =
      swapIn(file, joinPath(originals_, latest.kept), false, latest.converted);
  After& after = after_[placeOf(file)];
  if (after.restored && !latest.link) {
    after.hashKnown = true;
    after.hash = latest.original;
  }
  return outcome;
}

// Only originals from before a reinstall are kept, and none of them goes
// back by itself: the user picks one.
RestoreOutcome Restore::withOnlyOlder(const ShaderFile& file,
                                      const ShaderState& state) {
  std::string names;
  for (const KeptOriginal& kept : record_.originals)
    if (kept.place == placeOf(file))
      names += (names.empty() ? "" : ", ") +
               shownName(joinPath(originals_, kept.kept));
  const std::string older =
      "only older originals of it are kept, from before a reinstall: " +
      names + "; an older original never goes back by itself: copy the one "
              "you want back by hand";
  if (state.kind == PathKind::Missing)
    return ended(file, RestoreStatus::Failed, "it is missing, and " + older);
  if (state.read && state.holdsConversion)
    return ended(file, RestoreStatus::Changed,
                 "it holds a conversion, but " + older);
  RestoreOutcome outcome = ended(file, RestoreStatus::AlreadyOriginal, "");
  after_[placeOf(file)].latest = true;
  return outcome;
}

// A shader with no entry in the pack's own record: what an older release
// kept beside the pack, copied; or a kept file that no record lists, but
// whose conversion the shader holds exactly.
RestoreOutcome Restore::fromOlderFolder(const ShaderFile& file,
                                        const ShaderState& state) {
  const std::string path = shaderPath(shadersFolder_, file);
  OlderOriginals::Source source;
  if (older_.sourceFor(file, state, force_, &source)) {
    if (state.kind != PathKind::Missing)
      return swapIn(file, source.path, true, source.converted);
    Failure failure;
    // A pack deleted since is made again where it was.
    if (fileSystem_.createFolder(shadersFolder_, &failure))
      madeShadersFolder_ = true;
    if (copyFile(fileSystem_, source.path, path, nullptr, &failure)) {
      movedAny_ = true;
      RestoreOutcome outcome = ended(file, RestoreStatus::Restored, "");
      after_[placeOf(file)].latest = true;
      return outcome;
    }
    return ended(file,
                 failure.kind == FailureKind::Exists ? RestoreStatus::Changed
                                                     : RestoreStatus::Failed,
                 failure.kind == FailureKind::Exists ? kNewFileTookItsPlace
                                                     : failure.reason);
  }
  // Changed since the conversion, it has an original there all the same,
  // which --force would copy back.
  if (!force_ && state.read && state.holdsConversion &&
      older_.sourceFor(file, state, true, &source)) {
    RestoreOutcome outcome = ended(file, RestoreStatus::Changed, kChanged);
    outcome.forcible = true;
    outcome.keptOriginal = source.path;
    return outcome;
  }
  std::vector<FolderEntry> entries;
  if (state.read && state.holdsConversion &&
      fileSystem_.listFolder(originals_, &entries, nullptr)) {
    for (const FolderEntry& entry : entries) {
      const std::string kept = joinPath(originals_, entry.name);
      if (entry.kind == PathKind::File && isKeptNameOf(entry.name, file) &&
          !record_.lists(entry.name) &&
          isConversionOf(fileSystem_, kept, file, path))
        return swapIn(file, kept, false, state.hash);
    }
  }
  RestoreOutcome outcome = ended(file, RestoreStatus::NoOriginal, "");
  After& after = after_[placeOf(file)];
  after.conversion = state.read && state.holdsConversion;
  after.latest = true;
  if (after.conversion)
    outcome.reason = "it holds a conversion, but no original of it is kept";
  return outcome;
}

RestoreOutcome Restore::restore(const ShaderFile& file) {
  const std::size_t place = placeOf(file);
  const std::string path = shaderPath(shadersFolder_, file);
  const ShaderState state = stateOf(fileSystem_, path);
  bool entries = false;
  for (const KeptOriginal& kept : record_.originals)
    entries = entries || kept.place == place;
  if (!entries)
    return fromOlderFolder(file, state);
  if (!latest_[place])
    return withOnlyOlder(file, state);
  const KeptOriginal latest = *latest_[place];
  After& after = after_[place];
  switch (state.kind) {
    case PathKind::Missing: {
      if (!keptFileMatches(fileSystem_, originals_, latest))
        return ended(file, RestoreStatus::Failed, keptProblem(latest));
      Failure failure;
      if (!moveOriginal(joinPath(originals_, latest.kept), path, false,
                        &failure))
        return ended(file,
                     failure.kind == FailureKind::Exists
                         ? RestoreStatus::Changed
                         : RestoreStatus::Failed,
                     failure.kind == FailureKind::Exists ? kNewFileTookItsPlace
                                                         : failure.reason);
      movedAny_ = true;
      RestoreOutcome outcome = ended(file, RestoreStatus::Restored, "");
      after.latest = after.restored = true;
      after.hashKnown = !latest.link;
      after.hash = latest.original;
      return outcome;
    }
    case PathKind::Link:
      if (latest.link && state.target == latest.target) {
        RestoreOutcome outcome =
            ended(file, RestoreStatus::AlreadyOriginal, "");
        after.latest = true;
        return outcome;
      }
      return ended(file, RestoreStatus::Changed, notAFile(path, state.kind));
    case PathKind::File:
      break;
    default:
      return ended(file, RestoreStatus::Changed, notAFile(path, state.kind));
  }
  if (!state.read)
    return ended(file, RestoreStatus::Failed, state.reason);
  if (!state.holdsConversion) {
    RestoreOutcome outcome = ended(file, RestoreStatus::AlreadyOriginal, "");
    after.hashKnown = true;
    after.hash = state.hash;
    after.latest = holdsOriginal(state, latest);
    if (!after.latest) {
      yourOwn_.push_back(file.entry);
      outcome.reason = kNotConverted + shownName(originals_);
    }
    return outcome;
  }
  if (state.hash != latest.converted && !force_) {
    RestoreOutcome outcome = ended(file, RestoreStatus::Changed, kChanged);
    outcome.forcible = true;
    outcome.keptOriginal = joinPath(originals_, latest.kept);
    return outcome;
  }
  return intoItsPlace(file, latest);
}

bool Restore::everyOriginalBack() const {
  for (std::size_t i = 0; i < kShaderCount; ++i) {
    if (after_[i].conversion)
      return false;
    if (latest_[i] && !after_[i].latest)
      return false;
  }
  return true;
}

bool Restore::noConversionLeft() const {
  for (const After& after : after_)
    if (after.conversion)
      return false;
  return true;
}

// The entries of the originals that went back go; so does a kept file
// whose bytes are what its shader holds now, a copy that costs nothing to
// drop. Edits always stay.
void Restore::dropSpentCopies() {
  std::vector<KeptOriginal> left;
  for (const KeptOriginal& kept : record_.originals) {
    const After& after = after_[kept.place];
    const bool wentBack = after.restored && latest_[kept.place] &&
                          !kept.older &&
                          latest_[kept.place]->kept == kept.kept;
    // Matching its entry or not: a kept file that holds what its shader
    // holds is all that is left of that original anyway.
    ContentHash keptHash;
    const bool copy =
        !kept.link && after.hashKnown &&
        hashOfFile(fileSystem_, joinPath(originals_, kept.kept), &keptHash) &&
        keptHash == after.hash;
    if (copy)
      fileSystem_.remove(joinPath(originals_, kept.kept), nullptr);
    if (wentBack || copy)
      recordChanged_ = true;
    else
      left.push_back(kept);
  }
  record_.originals = left;
}

void Restore::countWhatStays() {
  std::vector<FolderEntry> entries;
  staying_ = Staying();
  if (!fileSystem_.listFolder(originals_, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries) {
    if (entry.name == kRecordName)
      continue;
    if (!logPath_.empty() &&
        joinPath(originals_, entry.name) == absolutePath(logPath_)) {
      staying_.log = true;
      continue;
    }
    bool listed = false;
    for (const KeptOriginal& kept : record_.originals)
      if (kept.kept == entry.name) {
        ++(kept.older ? staying_.older : staying_.latest);
        listed = true;
      }
    for (const KeptEdit& edit : record_.edits)
      if (edit.kept == entry.name) {
        ++staying_.edits;
        listed = true;
      }
    if (!listed)
      ++staying_.unlisted;
  }
}

// The shaders folder first: an original that left the originals folder
// must have its new name on the disk before its old one is gone from it.
bool Restore::finish(std::string* what, std::string* reason) {
  *what = shadersFolder_;
  if (movedAny_ && !fileSystem_.syncFolder(shadersFolder_, reason))
    return false;
  *what = directoryOf(absolutePath(shadersFolder_));
  if (madeShadersFolder_ && !fileSystem_.syncFolder(*what, reason))
    return false;
  if (fileSystem_.kindOfLink(originals_) != PathKind::Folder)
    return true;
  dropSpentCopies();
  *what = originals_;
  countWhatStays();
  const bool onlyRecord = staying_.older + staying_.latest + staying_.edits +
                              staying_.unlisted ==
                          0;
  if (record_.empty() && onlyRecord) {
    if (!removeRecord(fileSystem_, originals_, reason))
      return false;
    if (staying_.log)
      return true;
    if (!fileSystem_.removeFolder(originals_, reason))
      return false;
    // One made only to set shaders aside in is no news to the user.
    originalsRemoved_ = hadOriginals_;
    *what = shadersFolder_;
    return fileSystem_.syncFolder(shadersFolder_, reason);
  }
  if (recordChanged_ && !writeRecord(fileSystem_, originals_, record_, reason))
    return false;
  return !movedAny_ || fileSystem_.syncFolder(originals_, reason);
}
