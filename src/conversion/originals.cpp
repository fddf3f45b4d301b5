#include "conversion/originals.h"

#include <memory>
#include <utility>
#include <vector>

#include "conversion/leftovers.h"
#include "platform/platform.h"

const char kOriginalsFolderName[] = "shaders-original";

namespace {

const std::size_t kCopyPiece = 256 * 1024;

// A failure to keep an original is the shader's failure to be written.
bool cannotKeep(const std::string& folder, Failure* failure) {
  failure->reason =
      "its original could not be kept in " + folder + ": " + failure->reason;
  return false;
}

const char* whatIsInTheWay(PathKind kind) {
  switch (kind) {
    case PathKind::Folder:
      return "a folder has its name";
    case PathKind::Link:
      return "a link has its name";
    default:
      return "something that is no file has its name";
  }
}

}  // namespace

std::string originalsFolderFor(const std::string& shadersFolder) {
  return joinPath(directoryOf(absolutePath(shadersFolder)),
                  kOriginalsFolderName);
}

Originals::Originals(FileSystem& fileSystem, std::string shadersFolder)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      folder_(originalsFolderFor(shadersFolder_)) {}

bool Originals::keep(const ShaderFile& file, Failure* failure) {
  const std::size_t index =
      static_cast<std::size_t>(&file - shaderList.data());
  if (kept_[index])
    return true;
  const std::string kept = joinPath(folder_, fileNameOf(file));
  PathKind kind = fileSystem_.kindOfLink(kept);
  if (kind == PathKind::Missing) {
    if (!makeFolder(failure))
      return cannotKeep(folder_, failure);
    const std::string original = shaderPath(shadersFolder_, file);
    if (fileSystem_.link(original, kept, failure) ||
        (failure->kind != FailureKind::Exists &&
         copy(original, kept, failure))) {
      kept_[index] = true;
      keptAny_ = true;
      unsynced_ = true;
      return true;
    }
    if (failure->kind != FailureKind::Exists)
      return cannotKeep(folder_, failure);
    // Another run kept it in the meantime.
    kind = fileSystem_.kindOfLink(kept);
  }
  if (kind != PathKind::File) {
    failure->kind = FailureKind::Other;
    failure->reason = std::string(whatIsInTheWay(kind)) + ": " + kept;
    return cannotKeep(folder_, failure);
  }
  // Kept by an earlier run, which may have died before it was synced.
  kept_[index] = true;
  unsynced_ = true;
  return true;
}

bool Originals::makeFolder(Failure* failure) {
  if (fileSystem_.createFolder(folder_, failure)) {
    madeFolder_ = true;
    return true;
  }
  return failure->kind == FailureKind::Exists &&
         fileSystem_.kindOfLink(folder_) == PathKind::Folder;
}

bool Originals::makeDurable(Failure* failure) {
  if (!unsynced_)
    return true;
  failure->kind = FailureKind::Other;
  if ((madeFolder_ &&
       !fileSystem_.syncFolder(directoryOf(folder_), &failure->reason)) ||
      !fileSystem_.syncFolder(folder_, &failure->reason))
    return cannotKeep(folder_, failure);
  madeFolder_ = false;
  unsynced_ = false;
  return true;
}

// Under a name of its own first, flushed, and only then given the kept
// name, which must still be free: a copy cut short by a crash is never
// taken for an original.
bool Originals::copy(const std::string& from, const std::string& to,
                     Failure* failure) {
  const std::string temp = to + kTempSuffix + "-" + names_.token();
  std::unique_ptr<OutputFile> output =
      fileSystem_.createExclusive(temp, from, failure);
  if (output == nullptr)
    return false;
  failure->kind = FailureKind::Other;
  const bool copied = copyData(from, *output, failure) &&
                      output->flushToDisk(&failure->reason) &&
                      output->close(&failure->reason);
  output.reset();
  if (copied && fileSystem_.publish(temp, to, failure))
    return true;
  fileSystem_.remove(temp, nullptr);
  return false;
}

bool Originals::copyData(const std::string& from, OutputFile& to,
                         Failure* failure) {
  std::unique_ptr<InputFile> input = fileSystem_.openForReading(from, failure);
  if (input == nullptr)
    return false;
  failure->kind = FailureKind::Other;
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    std::size_t got = 0;
    if (!input->read(buffer.data(), buffer.size(), &got, &failure->reason))
      return false;
    if (got == 0)
      return true;
    if (!to.write(buffer.data(), got, &failure->reason))
      return false;
  }
}
