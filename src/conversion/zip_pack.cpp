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
std::string folderOf(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string()
                                    : name.substr(0, slash + 1);
}

bool isShadersFolder(const std::string& folder) {
  const std::size_t length = sizeof kShadersFolder - 1;
  return folder.size() >= length &&
         folder.compare(folder.size() - length, length, kShadersFolder) == 0 &&
         (folder.size() == length || folder[folder.size() - length - 1] == '/');
}

std::size_t listIndexOf(const std::string& fileName) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == fileName)
      return i;
  return shaderList.size();
}

// What keeps the tool from reading a shader's entry, if anything.
std::string unreadable(const zip::Entry& entry) {
  if (entry.encrypted())
    return "entry " + quoted(entry.name) + " is encrypted";
  if (entry.method != zip::kStored && entry.method != zip::kDeflated)
    return "entry " + quoted(entry.name) + " is compressed with method " +
           std::to_string(entry.method) +
           "; only stored and deflated entries can be converted";
  return std::string();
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

ZipPack::ZipPack(FileSystem& fileSystem)
    : fileSystem_(fileSystem),
      retries_(fileSystem, RetryBudget::kRunMilliseconds) {
  entryOf_.fill(kAbsent);
}

ZipPack::~ZipPack() {
  writer_.reset();
  output_.reset();
  if (!temp_.empty())
    fileSystem_.remove(temp_, nullptr);
}

bool ZipPack::open(const std::string& archive, std::string* error) {
  archive_ = archive;
  Failure failure;
  retries_.retry(&failure, [&](Failure* why) {
    input_ = fileSystem_.openForReading(archive, why);
    return input_ != nullptr;
  });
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
  const std::vector<zip::Entry>& entries = reader_->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string folder = folderOf(entries[i].name);
    if (!isShadersFolder(folder))
      continue;
    const std::size_t file =
        listIndexOf(entries[i].name.substr(folder.size()));
    if (file == shaderList.size())
      continue;
    candidates.emplace(folder, absent).first->second[file] = i;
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
    *error = unreadable(entries[index]);
    if (!error->empty())
      return false;
  }
  return true;
}

void ZipPack::clearLeftovers(const std::string& target) {
  const std::string folder = directoryOf(target);
  const bool bare = folder == target;
  const std::string temp =
      (bare ? target : target.substr(folder.size() + 1)) + kTempSuffix;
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

bool ZipPack::startCopy(const std::string& output, Failure* failure) {
  target_ = output;
  clearLeftovers(output);
  if (stopRequested()) {
    failure->kind = FailureKind::Other;
    failure->reason = "interrupted";
    return false;
  }
  // A name of its own where it needs a name, so that runs at once do not
  // meet.
  UniqueNames names;
  std::unique_ptr<OutputFile> file;
  std::string temp;
  for (int i = 0; i < kTempNameTries; ++i) {
    file = fileSystem_.createTemporary(
        output + kTempSuffix + "-" + names.token(), &temp, failure);
    if (file != nullptr || failure->kind != FailureKind::Exists)
      break;
  }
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
  if (!copyUpTo(index, &error) ||
      !writer_->begin(reader_->entries()[index], &error)) {
    failCopy(error, failure);
    return nullptr;
  }
  copied_ = index + 1;
  entryName_ = reader_->entries()[index].name;
  return std::make_unique<EntryOutput>(*this, *writer_);
}

bool ZipPack::finish(std::string* reason) {
  Failure failure;
  const bool finished = finish(&failure);
  *reason = failure.reason;
  return finished;
}

bool ZipPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}

bool ZipPack::finish(Failure* failure) {
  std::string error;
  if (stopRequested())
    return failCopy("interrupted", failure);
  if (writer_ == nullptr || fault_ != Fault::None)
    return failCopy(fault_ == Fault::None ? "the converted copy was not started"
                                          : faultReason_,
                    failure);
  failure->kind = FailureKind::Other;
  if (!copyUpTo(reader_->entries().size(), &error) ||
      !writer_->finish(reader_->comment(), &error))
    return failCopy(error, failure);
  writer_.reset();
  // On the disk before it has its name, as every shader replaced in place,
  // and marked as the download is.
  if (!output_->flushToDisk(&failure->reason) ||
      !output_->close(&failure->reason) ||
      !fileSystem_.copyOriginMark(archive_, temp_, &failure->reason)) {
    setFault(Fault::Copy, failure->reason);
    return false;
  }
  output_.reset();
  if (stopRequested())
    return failCopy("interrupted", failure);
  if (!retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.publish(temp_, target_, why);
      })) {
    setFault(Fault::Copy, failure->reason);
    return false;
  }
  temp_.clear();
  published_ = true;
  const std::string folder = directoryOf(target_);
  return fileSystem_.syncFolder(folder == target_ ? "." : folder,
                                &failure->reason);
}
