#include "wayback/in_place.h"

#include <utility>

#include "conversion/leftovers.h"
#include "conversion/own_names.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "wayback/files.h"
#include "wayback/originals_folder.h"
#include "wayback/settle.h"

namespace {

const char kChangedMeanwhile[] = "it changed while it was being converted";
const char kNewFileTookItsPlace[] =
    "a new file took its place while it was being converted; it is left as "
    "it is";

bool isReady(const FileOutcome& outcome) {
  return outcome.status == FileStatus::Converted;
}

}  // namespace

InPlaceConversion::InPlaceConversion(FileSystem& fileSystem,
                                     std::string shadersFolder,
                                     std::string lineEnd, bool folderLocked,
                                     unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      originals_(originalsFolderOf(shadersFolder_)),
      folderLocked_(folderLocked),
      pack_(fileSystem, shadersFolder_, std::move(lineEnd), folderLocked,
            retryMilliseconds) {}

bool InPlaceConversion::start(std::string* refusal) {
  std::string problem;
  if (!usableOriginalsFolder(fileSystem_, shadersFolder_, &problem) ||
      readRecord(fileSystem_, originals_, &record_, &problem) ==
          RecordState::Broken) {
    *refusal = unfitOriginalsMessage("converted", problem, originals_);
    return false;
  }
  return true;
}

// What a killed run left is settled first, so that the conversion sees
// each shader where it belongs. Each file that holds no conversion is
// converted into a temporary file of its own; the pack is read once, and
// what a check of the release needs comes with it.
const ListOutcomes& InPlaceConversion::prepare() {
  if (preparedDone_)
    return outcomes_;
  preparedDone_ = true;
  recordChanged_ =
      settleOriginals(fileSystem_, shadersFolder_, folderLocked_, &record_);
  ConvertingRunner runner(pack_);
  outcomes_ = runInListOrder(runner, pack_);
  return outcomes_;
}

std::string InPlaceConversion::keptPath(const std::string& name) const {
  return joinPath(originals_, name);
}

bool InPlaceConversion::makeFolder(Failure* failure) {
  if (fileSystem_.createFolder(originals_, failure)) {
    madeFolder_ = true;
    return true;
  }
  return failure->kind == FailureKind::Exists &&
         fileSystem_.kindOfLink(originals_) == PathKind::Folder;
}

// An earlier original still holds exactly what the shader holds, and is
// another file than the shader: it serves again.
bool InPlaceConversion::reusable(const ShaderFile& file,
                                 const KeptOriginal& latest) {
  const std::string kept = keptPath(latest.kept);
  const std::string shader = shaderPath(shadersFolder_, file);
  FileIdentity keptId;
  FileIdentity shaderId;
  if (fileSystem_.identityOf(kept, &keptId) &&
      fileSystem_.identityOf(shader, &shaderId) && keptId == shaderId)
    return false;
  ContentHash keptHash;
  ContentHash shaderHash;
  return hashOfFile(fileSystem_, kept, &keptHash) &&
         keptHash == latest.original &&
         hashOfFile(fileSystem_, shader, &shaderHash) &&
         shaderHash == latest.original;
}

void InPlaceConversion::keep(const ShaderFile& file) {
  Keep& keep = keeps_[placeOf(file)];
  const std::string shader = shaderPath(shadersFolder_, file);
  const KeptOriginal* latest = record_.latest(placeOf(file));
  if (fileSystem_.kindOfLink(shader) == PathKind::Link) {
    // Kept as the link itself, moved into the folder as it is replaced.
    keep.link = true;
    Failure failure;
    if (!fileSystem_.readLink(shader, &keep.target, &failure.reason) ||
        !makeFolder(&failure)) {
      keep.failure = "its original could not be kept in " +
                     shownName(originals_) + ": " + failure.reason;
      return;
    }
    keep.reused = latest != nullptr && latest->link &&
                  latest->target == keep.target &&
                  keptFileMatches(fileSystem_, originals_, *latest);
    keep.name = keep.reused
                    ? latest->kept
                    : freshKeptName(fileSystem_, originals_, file, names_);
    return;
  }
  if (latest != nullptr && !latest->link && reusable(file, *latest)) {
    keep.reused = true;
    keep.name = latest->kept;
    keep.copyHash = latest->original;
    return;
  }
  keepFresh(file, keep);
}

// A second name for the shader's data, which costs no copy; a copy,
// flushed, where the file system has no hard links.
void InPlaceConversion::keepFresh(const ShaderFile& file, Keep& keep) {
  const std::string shader = shaderPath(shadersFolder_, file);
  if (adoptSecondName(file, keep))
    return;
  Failure failure;
  if (makeFolder(&failure)) {
    for (int i = 0; i < kTempNameTries; ++i) {
      keep.name = freshKeptName(fileSystem_, originals_, file, names_);
      if (fileSystem_.link(shader, keptPath(keep.name), &failure)) {
        keep.made = true;
        if (fileSystem_.identityOf(keptPath(keep.name), &keep.identity))
          return;
        failure.reason = "its kept link cannot be looked at";
        keep.failure = "its original could not be kept in " +
                       shownName(originals_) + ": " + failure.reason;
        return;
      }
      if (failure.kind != FailureKind::Exists)
        break;
    }
    if (failure.kind != FailureKind::Exists &&
        copyFile(fileSystem_, shader, keptPath(keep.name), &keep.copyHash,
                 &failure)) {
      keep.made = true;
      keep.copied = true;
      return;
    }
  }
  keep.failure = "its original could not be kept in " +
                 shownName(originals_) + ": " + failure.reason;
}

// A second name of the shader's own file is kept already: one that a run
// killed before it replaced the shader left, listed or not, or one that
// Windows would not let go of, a read-only file's. It is this run's keeping:
// another name for the same file would keep nothing more, and an entry for
// it an "older" original that never was one.
bool InPlaceConversion::adoptSecondName(const ShaderFile& file, Keep& keep) {
  FileIdentity shaderId;
  std::vector<FolderEntry> entries;
  if (!fileSystem_.identityOf(shaderPath(shadersFolder_, file), &shaderId) ||
      !fileSystem_.listFolder(originals_, &entries, nullptr))
    return false;
  for (const FolderEntry& entry : entries) {
    FileIdentity keptId;
    if (entry.kind != PathKind::File || !isKeptNameOf(entry.name, file) ||
        !fileSystem_.identityOf(keptPath(entry.name), &keptId) ||
        keptId != shaderId)
      continue;
    keep.name = entry.name;
    keep.made = true;
    keep.identity = keptId;
    std::vector<KeptOriginal> others;
    for (const KeptOriginal& kept : record_.originals)
      if (kept.kept != entry.name)
        others.push_back(kept);
    recordChanged_ = recordChanged_ || others.size() != record_.originals.size();
    record_.originals = others;
    return true;
  }
  return false;
}

// The original kept is the very file that was read: the same file, or a
// copy of the same bytes.
bool InPlaceConversion::keepsWhatWasRead(const ShaderFile& file) const {
  const Keep& keep = keeps_[placeOf(file)];
  const FolderPack::Prepared& read = pack_.prepared(file);
  if (keep.link)
    return true;
  if (keep.reused || keep.copied)
    return keep.copyHash == read.read;
  return keep.identity == read.readIdentity;
}

void InPlaceConversion::notWritten(FileOutcome& outcome,
                                   const std::string& reason) {
  pack_.drop(*outcome.file);
  outcome.status = FileStatus::NotWritten;
  outcome.reason = reason;
}

// Each converted file's original is kept, and must be the very file, or
// the very bytes, that the conversion read.
void InPlaceConversion::keepConverted(ListOutcomes& outcomes) {
  for (const ShaderFile& file : shaderList) {
    FileOutcome& outcome = outcomes[placeOf(file)];
    if (!isReady(outcome) || pack_.stopRequested())
      continue;
    keep(file);
    const std::string& failure = keeps_[placeOf(file)].failure;
    if (!failure.empty())
      notWritten(outcome, failure);
    else if (!keepsWhatWasRead(file))
      notWritten(outcome, kChangedMeanwhile);
  }
}

// Every shader about to be replaced has its original named in a record on
// the disk first.
bool InPlaceConversion::writeRecordFirst(ListOutcomes& outcomes) {
  Record record = record_;
  bool any = false;
  for (const ShaderFile& file : shaderList) {
    if (!isReady(outcomes[placeOf(file)]))
      continue;
    any = true;
    Keep& keep = keeps_[placeOf(file)];
    const FolderPack::Prepared& read = pack_.prepared(file);
    if (keep.reused) {
      KeptOriginal* latest = record.latest(placeOf(file));
      keep.formerConverted = latest->converted;
      latest->converted = read.converted;
      continue;
    }
    KeptOriginal kept;
    kept.place = placeOf(file);
    kept.kept = keep.name;
    kept.link = keep.link;
    kept.target = keep.target;
    if (!keep.link)
      kept.original = read.read;
    kept.converted = read.converted;
    record.addLatest(kept);
  }
  if (!any && !recordChanged_)
    return true;
  if (any) {
    record.release = kRelease;
    record.convertedAt = utcText(fileSystem_.secondsSinceEpoch());
  }
  std::string reason = "the run was stopped";
  const bool written =
      fileSystem_.stopRequested() == 0 &&
      writeRecord(fileSystem_, originals_, record, &reason) &&
      (!madeFolder_ || fileSystem_.syncFolder(shadersFolder_, &reason));
  if (written) {
    formerRelease_ = record_.release;
    formerConvertedAt_ = record_.convertedAt;
    record_ = record;
    recordChanged_ = false;
    return true;
  }
  for (const ShaderFile& file : shaderList)
    if (isReady(outcomes[placeOf(file)]))
      notWritten(outcomes[placeOf(file)],
                 "its original could not be kept in " + shownName(originals_) +
                     ": " + reason);
  return false;
}

bool InPlaceConversion::moveAside(const ShaderFile& file, std::string* aside,
                                  Failure* failure) {
  const Keep& keep = keeps_[placeOf(file)];
  *aside = keep.link && !keep.reused
               ? keptPath(keep.name)
               : joinPath(originals_, setAsideNameFor(file, names_));
  const std::string shader = shaderPath(shadersFolder_, file);
  return pack_.retries().retry(failure, [&](Failure* why) {
    return fileSystem_.publish(shader, *aside, why);
  });
}

// What was moved aside goes back. Where a new file took the name
// meanwhile, what was moved is the user's, and is kept as an edit; where
// the name could not be had back for another reason, it stays set aside,
// and the next run puts it back.
void InPlaceConversion::putBack(const ShaderFile& file,
                                const std::string& aside) {
  Failure failure;
  Keep& keep = keeps_[placeOf(file)];
  if (fileSystem_.publish(aside, shaderPath(shadersFolder_, file), &failure))
    return;
  if (aside == keptPath(keep.name)) {
    keep.stays = true;
    return;
  }
  if (failure.kind != FailureKind::Exists)
    return;
  KeptEdit edit;
  edit.place = placeOf(file);
  std::string kept;
  if (!hashOfFile(fileSystem_, aside, &edit.hash))
    return;
  edit.kept = moveInAsEdit(fileSystem_, aside, originals_, file, &kept,
                           &failure)
                  ? baseName(kept)
                  : baseName(aside);
  record_.edits.push_back(edit);
  recordChanged_ = true;
}

bool InPlaceConversion::replaceOne(const ShaderFile& file,
                                   FileOutcome& outcome) {
  Keep& keep = keeps_[placeOf(file)];
  const FolderPack::Prepared& read = pack_.prepared(file);
  const std::string shader = shaderPath(shadersFolder_, file);
  if ((fileSystem_.kindOfLink(shader) == PathKind::Link) != keep.link) {
    notWritten(outcome, kChangedMeanwhile);
    return false;
  }
  std::string aside;
  Failure failure;
  if (!moveAside(file, &aside, &failure)) {
    notWritten(outcome, failure.reason);
    return false;
  }
  // Decided on the very bytes moved: a save a moment before, however
  // like the file read in size and time, is never replaced.
  bool same = false;
  if (keep.link) {
    std::string target;
    same = fileSystem_.kindOfLink(aside) == PathKind::Link &&
           fileSystem_.readLink(aside, &target, &failure.reason) &&
           target == keep.target;
  } else {
    ContentHash moved;
    same = hashOfFile(fileSystem_, aside, &moved) && moved == read.read;
  }
  if (!same) {
    putBack(file, aside);
    notWritten(outcome, kChangedMeanwhile);
    return false;
  }
  const std::string temp = read.temp;
  if (!pack_.retries().retry(&failure, [&](Failure* why) {
        return fileSystem_.publish(temp, shader, why);
      })) {
    if (failure.kind != FailureKind::Exists) {
      putBack(file, aside);
      notWritten(outcome, failure.reason);
      return false;
    }
    // The original stays kept and recorded; the new file is the user's.
    keep.stays = true;
    if (aside != keptPath(keep.name))
      fileSystem_.remove(aside, nullptr);
    notWritten(outcome, kNewFileTookItsPlace);
    return false;
  }
  // What was moved aside is the original kept, byte for byte.
  std::string reason;
  if (aside != keptPath(keep.name) && !fileSystem_.remove(aside, &reason) &&
      takeBackReplaced(file, temp, aside)) {
    notWritten(outcome, reason);
    return false;
  }
  pack_.take(file);
  keep.replaced = true;
  replacedAny_ = true;
  return true;
}

// A shader that cannot be deleted once moved aside, as Windows keeps a
// read-only file, could not have been replaced in place either: it goes
// back as it was, and its converted text to its temporary name. False if
// that could not be done: the shader then stays converted.
bool InPlaceConversion::takeBackReplaced(const ShaderFile& file,
                                         const std::string& temp,
                                         const std::string& aside) {
  const std::string shader = shaderPath(shadersFolder_, file);
  Failure failure;
  if (!fileSystem_.publish(shader, temp, &failure))
    return false;
  if (fileSystem_.publish(aside, shader, &failure))
    return true;
  fileSystem_.publish(temp, shader, &failure);
  return false;
}

// What this run kept for a shader it did not replace goes, where its bytes
// are still the shader's; otherwise it is all that is left of what the
// shader held when it was read, and stays, as an older original.
void InPlaceConversion::takeBack() {
  for (const ShaderFile& file : shaderList) {
    Keep& keep = keeps_[placeOf(file)];
    if (keep.replaced || keep.stays)
      continue;
    KeptOriginal* latest = record_.latest(placeOf(file));
    const bool listed = latest != nullptr && latest->kept == keep.name &&
                        (keep.made || keep.reused || keep.link);
    if (keep.reused && listed) {
      latest->converted = keep.formerConverted;
      recordChanged_ = true;
      continue;
    }
    if (!keep.made) {
      if (listed) {
        record_.originals.erase(record_.originals.begin() +
                                (latest - record_.originals.data()));
        recordChanged_ = true;
      }
      continue;
    }
    const std::string path = keptPath(keep.name);
    const std::string shader = shaderPath(shadersFolder_, file);
    FileIdentity keptId;
    FileIdentity shaderId;
    ContentHash keptHash;
    ContentHash shaderHash;
    const bool sameFile = fileSystem_.identityOf(path, &keptId) &&
                          fileSystem_.identityOf(shader, &shaderId) &&
                          keptId == shaderId;
    const bool sameBytes = hashOfFile(fileSystem_, path, &keptHash) &&
                           hashOfFile(fileSystem_, shader, &shaderHash) &&
                           keptHash == shaderHash;
    if (sameFile || sameBytes) {
      fileSystem_.remove(path, nullptr);
      if (listed)
        record_.originals.erase(record_.originals.begin() +
                                (latest - record_.originals.data()));
    } else if (listed) {
      latest->older = true;
    } else {
      KeptOriginal older;
      older.place = placeOf(file);
      older.kept = keep.name;
      older.original = keptHash;
      older.older = true;
      record_.originals.push_back(older);
    }
    recordChanged_ = true;
  }
  // A run that replaced nothing is not the one that converted the pack.
  if (!replacedAny_ && recordChanged_) {
    record_.release = formerRelease_;
    record_.convertedAt = formerConvertedAt_;
  }
  // A run the user stopped begins nothing new: what the record names of
  // the shaders it did not replace, they hold still, and the next run
  // settles it.
  if (record_.empty())
    leaveAsFound();
  else if (recordChanged_ && fileSystem_.stopRequested() == 0) {
    std::string reason;
    if (!writeRecord(fileSystem_, originals_, record_, &reason))
      troubles_.push_back({"The record of the originals in " +
                               shownName(originals_) + " could not be written!",
                           reason});
  }
}

// A folder that holds nothing but a record with nothing in it goes.
void InPlaceConversion::leaveAsFound() {
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(originals_, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries)
    if (entry.name != kRecordName)
      return;
  if (removeRecord(fileSystem_, originals_, nullptr) &&
      fileSystem_.removeFolder(originals_, nullptr))
    fileSystem_.syncFolder(shadersFolder_, nullptr);
}

bool InPlaceConversion::run(
    const std::function<void(const FileOutcome&)>& settled,
    std::vector<std::string>* undone) {
  ListOutcomes outcomes = prepare();
  if (!pack_.stopRequested())
    keepConverted(outcomes);
  if (!pack_.stopRequested())
    writeRecordFirst(outcomes);
  std::size_t told = 0;
  for (; told < shaderList.size(); ++told) {
    const ShaderFile& file = shaderList[told];
    FileOutcome& outcome = outcomes[told];
    // Between files: each is either replaced or not, never half.
    if (pack_.stopRequested())
      break;
    if (isReady(outcome))
      replaceOne(file, outcome);
    settled(outcome);
  }
  for (std::size_t i = told; i < shaderList.size(); ++i)
    undone->push_back(pack_.nameOf(shaderList[i]));
  std::string reason;
  if (replacedAny_ && !fileSystem_.syncFolder(shadersFolder_, &reason))
    troubles_.push_back({"The folder " +
                             shownName(absolutePath(shadersFolder_)) +
                             " could not be flushed to disk!",
                         reason});
  takeBack();
  return undone->empty();
}
