#include "conversion/zip_pack.h"

#include <algorithm>
#include <map>
#include <utility>

#include "conversion/folder_pack.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"

namespace {

const char kShadersFolder[] = "shaders/";

std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

// The folder part of an entry's name, up to and with its last slash.
std::string_view folderOf(std::string_view name) {
  const std::string_view::size_type slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : name.substr(0, slash + 1);
}

bool isShadersFolder(std::string_view folder) {
  const std::size_t length = sizeof kShadersFolder - 1;
  return folder.size() >= length &&
         folder.compare(folder.size() - length, length, kShadersFolder) == 0 &&
         (folder.size() == length || folder[folder.size() - length - 1] == '/');
}

std::size_t listIndexOf(std::string_view fileName) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == fileName)
      return i;
  return shaderList.size();
}

}  // namespace

// The copy's file, which tells a failure to write it from a failure to
// read the archive that the zip writer reports alike.
class ZipPack::CopyFile : public OutputFile {
 public:
  explicit CopyFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

  bool failed() const { return failed_; }

  bool write(const char* data, std::size_t size,
             std::string* reason) override {
    return noted(file_->write(data, size, reason));
  }
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size,
               std::string* reason) override {
    return noted(file_->writeAt(offset, data, size, reason));
  }
  bool flushToDisk(std::string* reason) override {
    return noted(file_->flushToDisk(reason));
  }
  bool close(std::string* reason) override {
    return noted(file_->close(reason));
  }

 private:
  bool noted(bool done) {
    failed_ = failed_ || !done;
    return done;
  }

  std::unique_ptr<OutputFile> file_;
  bool failed_ = false;
};

// One shader's entry in the copy. An entry begun and never ended leaves
// the copy unfinishable.
class ZipPack::EntryOutput : public ShaderOutput {
 public:
  EntryOutput(ZipPack& pack, zip::Writer& writer)
      : pack_(pack), writer_(writer) {}
  ~EntryOutput() override {
    if (!committed_)
      pack_.setFault(Fault::Copy,
                     "the copy of " + quoted(pack_.entryName_) +
                         " was not finished");
  }

  bool write(const char* data, std::size_t size) override {
    if (writer_.write(data, size, &writeFailure_))
      return true;
    pack_.setFault(Fault::Copy, writeFailure_);
    return false;
  }

  const std::string& writeFailure() const override { return writeFailure_; }

  bool commit(Failure* failure) override {
    failure->kind = FailureKind::Other;
    committed_ = writer_.end(&failure->reason);
    if (!committed_)
      pack_.setFault(Fault::Copy, failure->reason);
    return committed_;
  }

 private:
  ZipPack& pack_;
  zip::Writer& writer_;
  std::string writeFailure_;
  bool committed_ = false;
};

ZipPack::ZipPack(FileSystem& fileSystem) : fileSystem_(fileSystem) {
  entryOf_.fill(kAbsent);
}

ZipPack::~ZipPack() {
  writer_.reset();
  output_.reset();
  if (!temp_.empty())
    fileSystem_.remove(temp_, nullptr);
}

bool ZipPack::open(const std::string& archive, std::string* error) {
  Failure failure;
  input_ = fileSystem_.openForReading(archive, &failure);
  if (input_ == nullptr) {
    *error = failure.reason;
    return false;
  }
  reader_ = std::make_unique<zip::Reader>(*input_);
  if (!reader_->open(error))
    return false;

  // Each folder named "shaders" with the files of the pack in it.
  std::map<std::string, std::array<std::size_t, kShaderCount>> candidates;
  std::array<std::size_t, kShaderCount> absent;
  absent.fill(kAbsent);
  for (std::size_t i = 0; i < reader_->count(); ++i) {
    const std::string_view name = reader_->name(i);
    const std::string_view folder = folderOf(name);
    if (!isShadersFolder(folder))
      continue;
    const std::size_t file = listIndexOf(name.substr(folder.size()));
    if (file == shaderList.size())
      continue;
    candidates.emplace(std::string(folder), absent).first->second[file] = i;
  }
  if (candidates.empty()) {
    *error = "no folder named \"shaders\" with the pack's shader files in it";
    return false;
  }
  if (candidates.size() > 1) {
    *error = "more than one folder named \"shaders\" with the pack's shader "
             "files in it:";
    for (const auto& candidate : candidates)
      *error += " " + quoted(candidate.first);
    return false;
  }
  packFolder_ = candidates.begin()->first;
  entryOf_ = candidates.begin()->second;
  for (std::size_t index : entryOf_) {
    if (index == kAbsent)
      continue;
    *error = zip::unsupported(reader_->entry(index));
    if (!error->empty())
      return false;
  }
  return true;
}

bool ZipPack::startCopy(const std::string& output, Failure* failure) {
  target_ = output;
  // A name of its own, so that runs at once do not meet.
  const std::string temp = output + kTempSuffix + "-" + UniqueNames().token();
  std::unique_ptr<OutputFile> file =
      fileSystem_.createExclusive(temp, std::string(), failure);
  if (file == nullptr)
    return false;
  output_ = std::make_unique<CopyFile>(std::move(file));
  temp_ = temp;
  writer_ = std::make_unique<zip::Writer>(*output_);
  return true;
}

std::size_t ZipPack::indexOf(const ShaderFile& file) const {
  return entryOf_[static_cast<std::size_t>(&file - shaderList.data())];
}

std::vector<const ShaderFile*> ZipPack::readingOrder() const {
  std::vector<const ShaderFile*> order = Pack::readingOrder();
  // In the archive's order, so that the copy is written front to back; the
  // files it lacks at the end.
  std::stable_sort(order.begin(), order.end(),
                   [&](const ShaderFile* a, const ShaderFile* b) {
                     return indexOf(*a) < indexOf(*b);
                   });
  return order;
}

std::string ZipPack::nameOf(const ShaderFile& file) const {
  return packFolder_ + fileNameOf(file);
}

std::unique_ptr<InputStream> ZipPack::open(const ShaderFile& file,
                                           Failure* failure) {
  const std::size_t index = indexOf(file);
  if (index == kAbsent) {
    failure->kind = FailureKind::NotFound;
    failure->reason = "not in the archive";
    return nullptr;
  }
  failure->kind = FailureKind::Other;
  return reader_->openContents(index, &failure->reason);
}

std::string ZipPack::lineEndFor(bool firstLineEndsInCrLf) const {
  return firstLineEndsInCrLf ? "\r\n" : "\n";
}

void ZipPack::setFault(Fault fault, const std::string& reason) {
  if (fault_ != Fault::None)
    return;
  fault_ = fault;
  faultReason_ = reason;
}

// The zip writer fails alike whether the archive or the copy let it down;
// the copy's file knows which.
bool ZipPack::failCopy(const std::string& error, Failure* failure) {
  setFault(output_ != nullptr && output_->failed() ? Fault::Copy
                                                   : Fault::Archive,
           error);
  failure->kind = FailureKind::Other;
  failure->reason = faultReason_;
  return false;
}

bool ZipPack::copyUpTo(std::size_t index, std::string* error) {
  for (; copied_ < index; ++copied_)
    if (!writer_->copy(*reader_, copied_, error))
      return false;
  return true;
}

std::unique_ptr<ShaderOutput> ZipPack::create(const ShaderFile& file,
                                              Failure* failure) {
  std::string error;
  const std::size_t index = indexOf(file);
  if (writer_ == nullptr || fault_ != Fault::None || index < copied_) {
    failCopy(fault_ == Fault::None ? "the converted copy was not started"
                                   : faultReason_,
             failure);
    return nullptr;
  }
  if (!copyUpTo(index, &error) || !writer_->begin(*reader_, index, &error)) {
    failCopy(error, failure);
    return nullptr;
  }
  copied_ = index + 1;
  entryName_ = reader_->name(index);
  return std::make_unique<EntryOutput>(*this, *writer_);
}

bool ZipPack::finish(std::string* reason) {
  Failure failure;
  const bool finished = finish(&failure);
  *reason = failure.reason;
  return finished;
}

bool ZipPack::finish(Failure* failure) {
  std::string error;
  if (writer_ == nullptr || fault_ != Fault::None)
    return failCopy(fault_ == Fault::None ? "the converted copy was not started"
                                          : faultReason_,
                    failure);
  failure->kind = FailureKind::Other;
  if (!copyUpTo(reader_->count(), &error) ||
      !writer_->finish(reader_->comment(), &error))
    return failCopy(error, failure);
  writer_.reset();
  // On the disk before it has its name, as every shader replaced in place.
  if (!output_->flushToDisk(&failure->reason) ||
      !output_->close(&failure->reason)) {
    setFault(Fault::Copy, failure->reason);
    return false;
  }
  output_.reset();
  if (!fileSystem_.publish(temp_, target_, failure)) {
    setFault(Fault::Copy, failure->reason);
    return false;
  }
  temp_.clear();
  published_ = true;
  const std::string folder = directoryOf(target_);
  return fileSystem_.syncFolder(folder == target_ ? "." : folder,
                                &failure->reason);
}
