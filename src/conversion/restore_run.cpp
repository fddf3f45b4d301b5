#include "conversion/restore_run.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/originals.h"
#include "platform/platform.h"

namespace {

// What a name in the originals folder holds instead of a file.
std::string notAFile(const std::string& path, PathKind kind) {
  switch (kind) {
    case PathKind::Link:
      return path + " is a link, not a file; it was left alone";
    case PathKind::Folder:
      return path + " is a folder, not a file; it was left alone";
    default:
      return path + " is no regular file; it was left alone";
  }
}

const char kChanged[] =
    "it was changed after the conversion; --force gives it its original "
    "back all the same";

}  // namespace

RestoreRun::RestoreRun(FileSystem& fileSystem, std::string shadersFolder,
                       bool force, unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      originals_(originalsFolderFor(shadersFolder_)),
      force_(force),
      retries_(fileSystem, retryMilliseconds) {}

RestoreOutcome RestoreRun::restore(const ShaderFile& file) {
  RestoreOutcome outcome;
  outcome.file = &file;
  const std::string original = joinPath(originals_, fileNameOf(file));
  const PathKind kept = fileSystem_.kindOfLink(original);
  if (kept == PathKind::Missing)
    return outcome;
  if (kept != PathKind::File) {
    outcome.status = RestoreStatus::Refused;
    outcome.reason = notAFile(original, kept);
    return outcome;
  }
  const std::string path = shaderPath(shadersFolder_, file);
  outcome.status = compare(original, file, path, &outcome.reason);
  if (outcome.status == RestoreStatus::AlreadyOriginal) {
    // Its copy in the originals folder is no longer needed.
    if (!fileSystem_.remove(original, &outcome.reason))
      outcome.status = RestoreStatus::Failed;
    else
      movedAny_ = true;
    return outcome;
  }
  if (outcome.status == RestoreStatus::Failed ||
      (outcome.status == RestoreStatus::Changed && !force_))
    return outcome;
  outcome.status = putBack(original, path, &outcome.reason)
                       ? RestoreStatus::Restored
                       : RestoreStatus::Failed;
  return outcome;
}

// Restored means the file is what converting its original gave: with the
// platform's line ends, or the other platform's, as a pack moved between
// the two would have.
RestoreStatus RestoreRun::compare(const std::string& original,
                                  const ShaderFile& file,
                                  const std::string& path,
                                  std::string* reason) {
  const PathKind kind = fileSystem_.kindOfLink(path);
  if (kind == PathKind::Missing)
    return RestoreStatus::Restored;
  if (kind != PathKind::File) {
    *reason = notAFile(path, kind);
    return RestoreStatus::Changed;
  }
  if (sameBytes(original, path, reason))
    return RestoreStatus::AlreadyOriginal;
  if (!reason->empty())
    return RestoreStatus::Failed;
  for (const char* lineEnd : {"\n", "\r\n"}) {
    std::unique_ptr<InputFile> originalText;
    std::unique_ptr<InputFile> text;
    if (!openBoth(original, path, &originalText, &text, reason))
      return RestoreStatus::Failed;
    switch (convertsTo(std::move(originalText), file.kind, lineEnd, *text,
                       reason)) {
      case Match::Same:
        return RestoreStatus::Restored;
      case Match::ReadFailed:
        return RestoreStatus::Failed;
      case Match::Differs:
        break;
    }
  }
  *reason = kChanged;
  return RestoreStatus::Changed;
}

bool RestoreRun::openBoth(const std::string& a, const std::string& b,
                          std::unique_ptr<InputFile>* first,
                          std::unique_ptr<InputFile>* second,
                          std::string* reason) {
  Failure failure;
  *first = retries_.open(a, &failure);
  if (*first != nullptr)
    *second = retries_.open(b, &failure);
  if (*first != nullptr && *second != nullptr)
    return true;
  *reason = failure.reason;
  return false;
}

// False with an empty reason if they differ; with the reason if one could
// not be read.
bool RestoreRun::sameBytes(const std::string& a, const std::string& b,
                           std::string* reason) {
  reason->clear();
  std::unique_ptr<InputFile> first;
  std::unique_ptr<InputFile> second;
  if (!openBoth(a, b, &first, &second, reason))
    return false;
  const std::size_t kPiece = 64 * 1024;
  std::vector<char> left(kPiece);
  std::vector<char> right(kPiece);
  for (;;) {
    std::size_t got = 0;
    if (!first->read(left.data(), kPiece, &got, reason))
      return false;
    if (got == 0) {
      std::size_t more = 0;
      return second->read(right.data(), 1, &more, reason) && more == 0;
    }
    std::size_t matched = 0;
    while (matched < got) {
      std::size_t more = 0;
      if (!second->read(right.data() + matched, got - matched, &more, reason))
        return false;
      if (more == 0)
        return false;
      matched += more;
    }
    if (std::memcmp(left.data(), right.data(), got) != 0)
      return false;
  }
}

// The original itself moves back, in one step: no copy, and the file gets
// the very data, permission bits and owner it had before the conversion.
bool RestoreRun::putBack(const std::string& original, const std::string& path,
                         std::string* reason) {
  Failure failure;
  if (!retries_.retry(&failure, [&](Failure* why) {
        return fileSystem_.replace(original, path, why);
      })) {
    *reason = failure.reason;
    return false;
  }
  movedAny_ = true;
  return true;
}

bool RestoreRun::finish(std::string* folder, std::string* reason) {
  if (movedAny_) {
    for (const std::string& moved : {shadersFolder_, originals_}) {
      *folder = moved;
      if (!fileSystem_.syncFolder(moved, reason))
        return false;
    }
  }
  std::vector<FolderEntry> left;
  if (!fileSystem_.listFolder(originals_, &left, nullptr) || !left.empty() ||
      !fileSystem_.removeFolder(originals_, nullptr))
    return true;
  originalsRemoved_ = true;
  *folder = directoryOf(originals_);
  return fileSystem_.syncFolder(*folder, reason);
}
