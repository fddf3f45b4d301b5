/*
 * Writes a new archive beside its target and gives it the target's name only at the end. The order
 * is start, then the entries through writer(), then publish. Until publish has succeeded in naming
 * it, temp_ holds any temporary name, and the destructor removes that file.
 */
#include "conversion/archive_copy.h"

#include <vector>

#include "conversion/leftovers.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"

namespace {

bool interrupted(Failure* failure) {
  failure->kind = FailureKind::Other;
  failure->reason = "interrupted";
  return false;
}

}  // namespace

ArchiveCopy::ArchiveCopy(FileSystem& fileSystem, RetryBudget& retries)
    : fileSystem_(fileSystem), retries_(retries) {}

// The writer works on *output_, so it goes first; the file is let go before it is removed, as
// Windows may refuse to delete an open one.
ArchiveCopy::~ArchiveCopy() {
  writer_.reset();
  output_.reset();
  if (!temp_.empty())
    fileSystem_.remove(temp_, nullptr);
}

void ArchiveCopy::clearLeftovers(const std::string& target) {
  const std::string folder = directoryOf(target);
  const bool bare = folder == target;
  const std::string temp =
      (bare ? target : target.substr(folder.size() + 1)) + kTempSuffix;
  // "a.zip" has no folder part and lists ".", "/a.zip" lists "/", and "out/a.zip" lists "out".
  const std::string listed = bare ? "." : folder.empty() ? "/" : folder;
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(listed, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries)
    if (UniqueNames::isTokenOf(entry.name, temp))
      clearLeftover(fileSystem_,
                    bare ? entry.name : joinPath(listed, entry.name),
                    entry.secondsSinceChange);
}

bool ArchiveCopy::start(const std::string& target, Failure* failure) {
  target_ = target;
  clearLeftovers(target);
  if (fileSystem_.stopRequested() != 0)
    return interrupted(failure);
  // A name of its own where it needs a name, so that runs at once do not
  // meet.
  UniqueNames names;
  std::string temp;
  // Only a name already taken is worth another token; any other failure ends the loop at once.
  for (int i = 0; i < kTempNameTries; ++i) {
    output_ = fileSystem_.createTemporary(
        target + kTempSuffix + "-" + names.token(), &temp, failure);
    if (output_ != nullptr || failure->kind != FailureKind::Exists)
      break;
  }
  if (output_ == nullptr)
    return false;
  temp_ = temp;
  writer_ = std::make_unique<zip::Writer>(*output_);
  return true;
}

// On the disk before it has its name, as every shader replaced in place,
// and marked as the download it came from is.
bool ArchiveCopy::publish(const std::string& origin, Failure* failure) {
  // The steps below fill in only a reason, so the kind is set beforehand.
  failure->kind = FailureKind::Other;
  if (!output_->flushToDisk(&failure->reason) ||
      !output_->close(&failure->reason) ||
      (!origin.empty() &&
       !fileSystem_.copyOriginMark(origin, temp_, &failure->reason)))
    return false;
  output_.reset();
  if (fileSystem_.stopRequested() != 0)
    return interrupted(failure);
  if (!retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.publish(temp_, target_, why);
      }))
    return false;
  // The temporary name is gone now, so the destructor must not remove it. A failed folder flush
  // below returns false with published() already true.
  temp_.clear();
  published_ = true;
  const std::string folder = directoryOf(target_);
  return fileSystem_.syncFolder(folder == target_ ? "." : folder,
                                &failure->reason);
}
