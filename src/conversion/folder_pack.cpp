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
    hasher_.add(data, size);
    return output_->write(data, size, &writeFailure_);
  }

  const std::string& writeFailure() const override { return writeFailure_; }

  // The data must be on disk before the rename is: a file system may keep
  // the rename through a power cut and lose unflushed data.
  bool commit(Failure* failure) override {
    failure->kind = FailureKind::Other;
    FileIdentity written;
    if (!output_->flushToDisk(&failure->reason) ||
        !output_->identity(&written, &failure->reason) ||
        !output_->close(&failure->reason))
      return false;
    output_.reset();
    if (!pack_.replace(file_, temp_, path_, hasher_.digest(), written,
                       failure))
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
  Hasher hasher_;
};

// A shader as it is read, hashed as the bytes pass, and known by the file
// that was opened.
class HashedInput : public InputStream {
 public:
  HashedInput(std::unique_ptr<InputFile> input, FolderPack::Reading& reading)
      : input_(std::move(input)), reading_(reading) {
    reading_.hasher.reset();
    reading_.whole = false;
    std::string unused;
    if (!input_->identity(&reading_.identity, &unused))
      reading_.identity = FileIdentity();
  }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    if (!input_->read(buffer, capacity, got, reason))
      return false;
    reading_.hasher.add(buffer, *got);
    reading_.whole = *got == 0;
    return true;
  }

 private:
  std::unique_ptr<InputFile> input_;
  FolderPack::Reading& reading_;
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

bool FolderPack::loadOriginals(std::string* error) {
  return originals_.load(error);
}

bool FolderPack::finishOriginals(std::string* reason) {
  return originals_.finish(reason);
}

void FolderPack::keepOriginals(const std::vector<const ShaderFile*>& files) {
  std::vector<std::size_t> kept;
  for (const ShaderFile* file : files) {
    const std::size_t index = placeOf(*file);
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
  clearShaderLeftovers(fileSystem_, folder_, folderLocked_);
}

std::string FolderPack::nameOf(const ShaderFile& file) const {
  return file.entry;
}

std::unique_ptr<InputStream> FolderPack::open(const ShaderFile& file,
                                              Failure* failure) {
  std::unique_ptr<InputFile> input =
      retries_.open(shaderPath(folder_, file), failure);
  if (input == nullptr || !hashReads_)
    return input;
  return std::make_unique<HashedInput>(std::move(input),
                                       readings_[placeOf(file)]);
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
      notKept_[placeOf(file)];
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
// that a power cut never leaves a converted shader without its original;
// and it is the very file that was read. A file saved over the shader
// while it was converted is the user's, and stays.
bool FolderPack::replace(const ShaderFile& file, const std::string& temp,
                         const std::string& path, const ContentHash& converted,
                         const FileIdentity& written, Failure* failure) {
  if (fileSystem_.kindOfLink(path) == PathKind::Link) {
    if (!originals_.replaceLink(file, temp, converted, written, failure))
      return false;
    replacedAny_ = true;
    return true;
  }
  const Reading& reading = readings_[placeOf(file)];
  ReadFile read;
  read.identity = reading.identity;
  read.hash = reading.hasher.digest();
  if (!reading.whole) {
    failure->kind = FailureKind::Other;
    failure->reason = "it was not read to its end";
    return false;
  }
  if (!originals_.confirm(file, read, failure))
    return false;
  FileIdentity now;
  if (!fileSystem_.identityOf(path, &now) || now != read.identity) {
    failure->kind = FailureKind::Other;
    failure->reason = "it changed while it was being converted";
    return false;
  }
  if (!retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.replace(temp, path, why);
      }))
    return false;
  RecordEntry entry;
  entry.original = read.hash;
  entry.converted = converted;
  entry.written = written;
  originals_.replaced(file, entry);
  replacedAny_ = true;
  return true;
}

bool FolderPack::finish(std::string* reason) {
  return !replacedAny_ || fileSystem_.syncFolder(folder_, reason);
}

bool FolderPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}
