#include "conversion/folder_pack.h"

#include <utility>

#include "conversion/leftovers.h"
#include "platform/platform.h"

namespace {

class FolderOutput : public ShaderOutput {
 public:
  FolderOutput(FileSystem& fileSystem, FolderPack& pack, const ShaderFile& file,
               std::unique_ptr<OutputFile> output, std::string temp,
               std::string path)
      : fileSystem_(fileSystem),
        pack_(pack),
        file_(file),
        output_(std::move(output)),
        temp_(std::move(temp)),
        path_(std::move(path)) {}

  ~FolderOutput() override {
    if (!temp_.empty()) {
      output_.reset();
      fileSystem_.remove(temp_, nullptr);
    }
  }

  bool write(const char* data, std::size_t size) override {
    return output_->write(data, size, &writeFailure_);
  }

  const std::string& writeFailure() const override { return writeFailure_; }

  // The data must be on disk before the rename is: a file system may keep
  // the rename through a power cut and lose unflushed data.
  bool commit(Failure* failure) override {
    failure->kind = FailureKind::Other;
    if (!output_->flushToDisk(&failure->reason) ||
        !output_->close(&failure->reason))
      return false;
    output_.reset();
    if (!pack_.replace(file_, temp_, path_, failure))
      return false;
    temp_.clear();
    return true;
  }

 private:
  FileSystem& fileSystem_;
  FolderPack& pack_;
  const ShaderFile& file_;
  std::unique_ptr<OutputFile> output_;
  // Empty once it has taken the file's place.
  std::string temp_;
  const std::string path_;
  std::string writeFailure_;
};

}  // namespace

FolderPack::FolderPack(FileSystem& fileSystem, std::string shadersFolder,
                       std::string lineEnd, bool folderLocked,
                       unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      folder_(std::move(shadersFolder)),
      lineEnd_(std::move(lineEnd)),
      folderLocked_(folderLocked),
      retries_(fileSystem, retryMilliseconds),
      originals_(fileSystem, folder_) {}

void FolderPack::keepOriginals(const std::vector<const ShaderFile*>& files) {
  std::vector<std::size_t> kept;
  for (const ShaderFile* file : files) {
    const std::size_t index = static_cast<std::size_t>(file - shaderList.data());
    Failure failure;
    if (originals_.keep(*file, &failure))
      kept.push_back(index);
    else
      notKept_[index] = failure.reason;
  }
  Failure failure;
  if (!originals_.makeDurable(&failure))
    for (std::size_t index : kept)
      notKept_[index] = failure.reason;
}

void FolderPack::clearLeftovers() {
  // Under the lock no other run writes here. A folder in the way stays,
  // and creating the file then fails.
  if (folderLocked_)
    for (const ShaderFile& file : shaderList)
      fileSystem_.remove(shaderPath(folder_, file) + kTempSuffix, nullptr);
  std::vector<FolderEntry> entries;
  if (!fileSystem_.listFolder(folder_, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries) {
    for (const ShaderFile& file : shaderList) {
      const std::string temp = fileNameOf(file) + kTempSuffix;
      if (entry.name == temp || UniqueNames::isTokenOf(entry.name, temp))
        clearLeftover(fileSystem_, joinPath(folder_, entry.name),
                      entry.secondsSinceChange);
    }
  }
}

std::string FolderPack::nameOf(const ShaderFile& file) const {
  return file.entry;
}

std::unique_ptr<InputStream> FolderPack::open(const ShaderFile& file,
                                              Failure* failure) {
  return retries_.open(shaderPath(folder_, file), failure);
}

std::string FolderPack::lineEndFor(bool) const {
  return lineEnd_;
}

std::unique_ptr<OutputFile> FolderPack::createTemp(const std::string& path,
                                                   std::string* temp,
                                                   Failure* failure) {
  if (folderLocked_) {
    *temp = path + kTempSuffix;
    return fileSystem_.createExclusive(*temp, path, failure);
  }
  // Without the lock another run may be writing beside the same file: each
  // run takes names of its own.
  for (int i = 0; i < kTempNameTries; ++i) {
    *temp = path + kTempSuffix + "-" + names_.token();
    std::unique_ptr<OutputFile> output =
        fileSystem_.createExclusive(*temp, path, failure);
    if (output != nullptr || failure->kind != FailureKind::Exists)
      return output;
  }
  return nullptr;
}

std::unique_ptr<ShaderOutput> FolderPack::create(const ShaderFile& file,
                                                 Failure* failure) {
  const std::string& notKept =
      notKept_[static_cast<std::size_t>(&file - shaderList.data())];
  if (!notKept.empty()) {
    failure->kind = FailureKind::Other;
    failure->reason = notKept;
    return nullptr;
  }
  const std::string path = shaderPath(folder_, file);
  std::string temp;
  std::unique_ptr<OutputFile> output = createTemp(path, &temp, failure);
  if (output == nullptr)
    return nullptr;
  return std::make_unique<FolderOutput>(fileSystem_, *this, file,
                                        std::move(output), temp, path);
}

// The original is on the disk before the file's name is taken from it, so
// that a power cut never leaves a converted shader without its original.
bool FolderPack::replace(const ShaderFile& file, const std::string& temp,
                         const std::string& path, Failure* failure) {
  if (!originals_.keep(file, failure) || !originals_.makeDurable(failure))
    return false;
  if (!retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.replace(temp, path, why);
      }))
    return false;
  replacedAny_ = true;
  return true;
}

bool FolderPack::finish(std::string* reason) {
  return !replacedAny_ || fileSystem_.syncFolder(folder_, reason);
}

bool FolderPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}
