#include "conversion/originals.h"

#include <memory>
#include <utility>
#include <vector>

#include "conversion/kept_names.h"
#include "conversion/leftovers.h"
#include "conversion/set_aside.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

const char kOriginalsSuffix[] = "-original";
const char kSharedOriginalsName[] = "shaders-original";

namespace {

const std::size_t kCopyPiece = 256 * 1024;

// A failure to keep an original is the shader's failure to be written.
bool cannotKeep(const std::string& folder, Failure* failure) {
  failure->reason =
      "its original could not be kept in " + shownName(folder) + ": " +
      failure->reason;
  return false;
}

bool fail(Failure* failure, const std::string& reason) {
  failure->kind = FailureKind::Other;
  failure->reason = reason;
  return false;
}

}  // namespace

std::string originalsFolderFor(const std::string& shadersFolder) {
  const std::string folder = absolutePath(shadersFolder);
  return joinPath(directoryOf(folder), baseName(folder) + kOriginalsSuffix);
}

Originals::Originals(FileSystem& fileSystem, std::string shadersFolder)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      folder_(originalsFolderFor(shadersFolder_)) {}

std::string Originals::keptPath(const ShaderFile& file) const {
  const std::string& name = kept_[placeOf(file)].name;
  return joinPath(folder_, name.empty() ? fileNameOf(file) : name);
}

// The name a new original of `file` takes: the file's own, unless
// anything holds it, which is never moved or replaced for it.
std::string Originals::freeNameFor(const ShaderFile& file) {
  const std::string own = fileNameOf(file);
  if (fileSystem_.kindOfLink(joinPath(folder_, own)) == PathKind::Missing)
    return own;
  return newerNameFor(file, names_);
}

bool Originals::load(std::string* error) {
  if (readRecord(fileSystem_, folder_, &record_, error) == RecordState::Broken)
    return false;
  if (fileSystem_.kindOfLink(folder_) == PathKind::Folder) {
    settleSetAside(fileSystem_, folder_, shadersFolder_, record_,
                   SetAsideEnd::Undo);
    tidy();
  }
  return true;
}

// What a run killed part-way left as it kept originals: an older original
// moved to a stale name goes back where the run stopped before the file
// was replaced, and is dropped where it was replaced; copies cut short go.
void Originals::tidy() {
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(folder_, &entries, nullptr))
    return;
  clearLeftoversIn(fileSystem_, folder_);
  for (const FolderEntry& entry : entries) {
    for (const ShaderFile& file : shaderList) {
      if (!isStaleNameOf(entry.name, file))
        continue;
      const std::string stale = joinPath(folder_, entry.name);
      const std::string kept = keptPath(file);
      // Still the shader's second name: the run was killed before it
      // replaced the shader, which would have given it another file.
      FileIdentity keptId;
      FileIdentity shaderId;
      const bool unreplaced =
          fileSystem_.identityOf(kept, &keptId) &&
          fileSystem_.identityOf(shaderPath(shadersFolder_, file),
                                 &shaderId) &&
          keptId == shaderId;
      if (unreplaced)
        fileSystem_.remove(kept, nullptr);
      Failure failure;
      if (fileSystem_.kindOfLink(kept) == PathKind::Missing)
        fileSystem_.publish(stale, kept, &failure);
    }
  }
  dropUnusedSecondNames(entries);
}

// A killed run's second name for a shader it never replaced holds what the
// shader holds still, and no record names it: it goes.
void Originals::dropUnusedSecondNames(const std::vector<FolderEntry>& entries) {
  for (const FolderEntry& entry : entries) {
    for (const ShaderFile& file : shaderList) {
      if (!isNewerNameOf(entry.name, file) ||
          record_.keptName(placeOf(file)) == entry.name)
        continue;
      const std::string path = joinPath(folder_, entry.name);
      FileIdentity keptId;
      FileIdentity shaderId;
      if (entry.kind == PathKind::File &&
          fileSystem_.identityOf(path, &keptId) &&
          fileSystem_.identityOf(shaderPath(shadersFolder_, file),
                                 &shaderId) &&
          keptId == shaderId)
        fileSystem_.remove(path, nullptr);
    }
  }
}

bool Originals::keep(const ShaderFile& file, Failure* failure) {
  Kept& kept = kept_[placeOf(file)];
  if (kept.made || kept.found)
    return true;
  // Nothing new is begun once the user asked to stop.
  if (fileSystem_.stopRequested() != 0)
    return fail(failure, "the run was stopped");
  const std::string shader = shaderPath(shadersFolder_, file);
  if (fileSystem_.kindOfLink(shader) == PathKind::Link)
    return true;
  if (!makeFolder(failure))
    return cannotKeep(folder_, failure);
  // A killed run's second name for the very file to convert is its
  // original kept already.
  const std::string own = joinPath(folder_, fileNameOf(file));
  FileIdentity keptId;
  FileIdentity shaderId;
  if (fileSystem_.kindOfLink(own) == PathKind::File &&
      fileSystem_.identityOf(own, &keptId) &&
      fileSystem_.identityOf(shader, &shaderId) && keptId == shaderId) {
    kept.found = true;
    kept.name = fileNameOf(file);
    kept.identity = keptId;
    unsynced_ = true;
    return true;
  }
  kept.name = freeNameFor(file);
  return keepData(file, failure) || cannotKeep(folder_, failure);
}

bool Originals::keepData(const ShaderFile& file, Failure* failure) {
  Kept& kept = kept_[placeOf(file)];
  const std::string shader = shaderPath(shadersFolder_, file);
  const std::string path = keptPath(file);
  if (fileSystem_.link(shader, path, failure)) {
    kept.made = true;
    kept.copied = false;
    unsynced_ = true;
    if (fileSystem_.identityOf(path, &kept.identity))
      return true;
    return fail(failure,
                "its kept link cannot be looked at: " + shownName(path));
  }
  if (failure->kind == FailureKind::Exists)
    return fail(failure, "another run kept an original under its name");
  if (!copy(shader, path, &kept.copyHash, failure))
    return false;
  kept.made = true;
  kept.copied = true;
  unsynced_ = true;
  return true;
}

// The folder, and in it the record naming its pack, before the first
// original: a run killed after keeping one leaves a folder that says what
// it is.
bool Originals::makeFolder(Failure* failure) {
  if (fileSystem_.createFolder(folder_, failure)) {
    madeFolder_ = true;
  } else if (failure->kind != FailureKind::Exists ||
             fileSystem_.kindOfLink(folder_) != PathKind::Folder) {
    return false;
  }
  if (recordMade_ || fileSystem_.kindOfLink(joinPath(folder_, kRecordName)) !=
                         PathKind::Missing)
    return true;
  record_.folder = baseName(absolutePath(shadersFolder_));
  failure->kind = FailureKind::Other;
  if (madeFolder_) {
    if (!fileSystem_.syncFolder(directoryOf(folder_), &failure->reason))
      return false;
    // Made and on the disk: makeDurable need not sync its place again.
    madeFolder_ = false;
  }
  if (fileSystem_.stopRequested() != 0)
    return fail(failure, "the run was stopped");
  if (!writeRecord(fileSystem_, folder_, record_, &failure->reason))
    return false;
  recordMade_ = true;
  return true;
}

bool Originals::makeDurable(Failure* failure) {
  if (!unsynced_)
    return true;
  failure->kind = FailureKind::Other;
  if ((madeFolder_ &&
       !fileSystem_.syncFolder(directoryOf(folder_), &failure->reason)) ||
      !fileSystem_.syncFolder(folder_, &failure->reason))
    return cannotKeep(folder_, failure);
  unsynced_ = false;
  return true;
}

bool Originals::confirm(const ShaderFile& file, const ReadFile& read,
                        Failure* failure) {
  if (!keep(file, failure))
    return false;
  Kept& kept = kept_[placeOf(file)];
  const auto isRead = [&] {
    return kept.copied ? kept.copyHash == read.hash
                       : kept.identity == read.identity;
  };
  if (!isRead()) {
    // Saved anew between its keeping and its reading: what was kept is an
    // older original, which stays, and the file read is the one to keep.
    keepOlder(file, keptPath(file));
    kept.found = false;
    kept.name = freeNameFor(file);
    if (!keepData(file, failure))
      return cannotKeep(folder_, failure);
    if (!isRead())
      return fail(failure, "it changed while it was being converted");
  }
  return makeDurable(failure);
}

bool Originals::replaceLink(const ShaderFile& file, const std::string& temp,
                            const ContentHash& converted,
                            const FileIdentity& written, Failure* failure) {
  const std::string shader = shaderPath(shadersFolder_, file);
  RecordEntry entry;
  entry.link = true;
  entry.converted = converted;
  entry.written = written;
  failure->kind = FailureKind::Other;
  if (!fileSystem_.readLink(shader, &entry.target, &failure->reason) ||
      !makeFolder(failure))
    return cannotKeep(folder_, failure);
  kept_[placeOf(file)].name = freeNameFor(file);
  const std::string path = keptPath(file);
  if (!fileSystem_.publish(shader, path, failure))
    return cannotKeep(folder_, failure);
  unsynced_ = true;
  Failure unused;
  if (!makeDurable(failure)) {
    fileSystem_.publish(path, shader, &unused);
    return false;
  }
  // The name stands empty for a moment: a file another program puts there
  // meanwhile is its own, and the link stays kept.
  if (!fileSystem_.publish(temp, shader, failure)) {
    if (failure->kind != FailureKind::Exists)
      fileSystem_.publish(path, shader, &unused);
    return false;
  }
  replaced(file, entry);
  return true;
}

// The original the record named before stays, as an older one.
void Originals::replaced(const ShaderFile& file, const RecordEntry& entry) {
  Kept& kept = kept_[placeOf(file)];
  auto& recorded = record_.entries[placeOf(file)];
  if (recorded && recorded->kept != kept.name &&
      fileSystem_.kindOfLink(joinPath(folder_, recorded->kept)) !=
          PathKind::Missing) {
    OlderOriginal older;
    older.place = placeOf(file);
    older.kept = recorded->kept;
    older.link = recorded->link;
    older.target = recorded->target;
    older.original = recorded->original;
    record_.older.push_back(older);
  }
  recorded = entry;
  recorded->kept = kept.name.empty() ? fileNameOf(file) : kept.name;
  kept.replaced = true;
  replacedAny_ = true;
}

// What this run kept of a file that changed before it was read stays, as
// an older original: it may be the only copy of what the file held.
void Originals::keepOlder(const ShaderFile& file, const std::string& path) {
  OlderOriginal older;
  older.place = placeOf(file);
  older.kept = baseName(path);
  older.link = fileSystem_.kindOfLink(path) == PathKind::Link;
  std::string reason;
  if (older.link) {
    if (!fileSystem_.readLink(path, &older.target, &reason))
      return;
  } else {
    Inspection inspection;
    if (!inspect(fileSystem_, path, &inspection, &reason))
      return;
    older.original = inspection.hash;
  }
  record_.older.push_back(older);
  recordChanged_ = true;
}

// A file this run kept and did not replace has what it had before: the
// second name this run gave it goes, and an older original moved aside for
// it comes back.
void Originals::takeBack(const ShaderFile& file, Kept& kept) {
  const std::string path = keptPath(file);
  FileIdentity now;
  if (kept.made || kept.found) {
    if (kept.copied || (fileSystem_.identityOf(path, &now) &&
                        now == kept.identity))
      fileSystem_.remove(path, nullptr);
  }
  kept = Kept();
}

bool Originals::finish(std::string* reason) {
  for (const ShaderFile& file : shaderList) {
    Kept& kept = kept_[placeOf(file)];
    if (!kept.replaced && (kept.made || kept.found))
      takeBack(file, kept);
  }
  if (!replacedAny_ && !recordChanged_) {
    leaveAsFound();
    return true;
  }
  // A run the user stopped begins nothing new; the files it replaced are
  // known by their originals' conversion until a later run records them.
  if (fileSystem_.stopRequested() != 0)
    return true;
  record_.folder = baseName(absolutePath(shadersFolder_));
  if (replacedAny_) {
    listKilledRunsOriginals();
    record_.release = kRelease;
    record_.convertedAt = utcText(fileSystem_.secondsSinceEpoch());
  }
  if (fileSystem_.stopRequested() != 0)
    return true;
  return writeRecord(fileSystem_, folder_, record_, reason);
}

// Originals that runs killed before they wrote the record kept under names
// of their own are older than the ones this run recorded: the record
// lists them so, and what no record lists is then a newer one, kept by a
// run killed after this one.
void Originals::listKilledRunsOriginals() {
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(folder_, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries) {
    for (const ShaderFile& file : shaderList) {
      if (!isNewerNameOf(entry.name, file) && !isStaleNameOf(entry.name, file))
        continue;
      bool listed = false;
      for (const auto& recorded : record_.entries)
        listed = listed || (recorded && recorded->kept == entry.name);
      for (const OlderOriginal& older : record_.older)
        listed = listed || older.kept == entry.name;
      if (!listed)
        keepOlder(file, joinPath(folder_, entry.name));
    }
  }
}

// A run that replaced nothing takes back the record and the folder it
// made; a record with no entries, alone in its folder, goes too.
void Originals::leaveAsFound() {
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(folder_, &entries, nullptr))
    return;
  const bool onlyRecord = entries.size() == 1 &&
                          entries.front().name == kRecordName &&
                          record_.holdsNoEntry();
  if (!onlyRecord)
    return;
  removeRecord(fileSystem_, folder_, nullptr);
  if (fileSystem_.removeFolder(folder_, nullptr))
    fileSystem_.syncFolder(directoryOf(folder_), nullptr);
}

// Under a name of its own first, flushed, and only then given the kept
// name, which must still be free: a copy cut short by a crash is never
// taken for an original.
bool Originals::copy(const std::string& from, const std::string& to,
                     ContentHash* hash, Failure* failure) {
  const std::string temp = to + kTempSuffix + "-" + names_.token();
  std::unique_ptr<OutputFile> output =
      fileSystem_.createExclusive(temp, from, failure);
  if (output == nullptr)
    return false;
  failure->kind = FailureKind::Other;
  const bool copied = copyData(from, *output, hash, failure) &&
                      output->flushToDisk(&failure->reason) &&
                      output->close(&failure->reason);
  output.reset();
  if (copied && fileSystem_.publish(temp, to, failure))
    return true;
  fileSystem_.remove(temp, nullptr);
  return false;
}

bool Originals::copyData(const std::string& from, OutputFile& to,
                         ContentHash* hash, Failure* failure) {
  std::unique_ptr<InputFile> input = fileSystem_.openForReading(from, failure);
  if (input == nullptr)
    return false;
  failure->kind = FailureKind::Other;
  Hasher hasher;
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    std::size_t got = 0;
    if (!input->read(buffer.data(), buffer.size(), &got, &failure->reason))
      return false;
    if (got == 0) {
      *hash = hasher.digest();
      return true;
    }
    hasher.add(buffer.data(), got);
    if (!to.write(buffer.data(), got, &failure->reason))
      return false;
  }
}
