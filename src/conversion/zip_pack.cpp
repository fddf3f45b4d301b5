#include "conversion/zip_pack.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include "conversion/folder_pack.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"

namespace {

const char kShadersFolder[] = "shaders/";

std::string quoted(std::string_view name) {
  return "'" + zip::shownName(name) + "'";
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

// A folder below a shaders folder, such as "shaders/world-1/": its files
// of the pack's names are not the pack's.
bool isInShadersFolder(std::string_view folder) {
  for (std::string_view rest = folder; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "shaders")
      return true;
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash + 1);
  }
  return false;
}

std::size_t listIndexOf(std::string_view fileName) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == fileName)
      return i;
  return shaderList.size();
}

bool isZipName(std::string_view name) {
  static const char kZip[] = ".zip";
  const std::size_t length = sizeof kZip - 1;
  if (name.size() <= length)
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(
            name[name.size() - length + i])) != kZip[i])
      return false;
  return true;
}

// Names, as many as a message can take: a hostile archive can give
// thousands.
class NameList {
 public:
  void add(std::string_view name) {
    if (names_.size() < kShown)
      names_.push_back(std::string(name));
    ++count_;
  }

  std::size_t count() const { return count_; }
  const std::string& first() const { return names_.front(); }

  // "a", "a and b", "a, b and c", "a, b, c and 4 more", each shown by
  // `show`.
  template <typename Show>
  std::string text(Show show) const {
    std::string text;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const bool last = i + 1 == names_.size() && count_ == names_.size();
      text += i == 0 ? "" : last ? " and " : ", ";
      text += show(names_[i]);
    }
    if (count_ > names_.size())
      text += " and " + std::to_string(count_ - names_.size()) + " more";
    return text;
  }

 private:
  static constexpr std::size_t kShown = 3;
  std::vector<std::string> names_;
  std::size_t count_ = 0;
};

// What an archive with no shaders folder holding the pack's files holds
// instead, as far as it tells what to do: the files elsewhere, the pack as
// an archive inside the archive, or a shaders folder of something else.
std::string withoutPack(const zip::Reader& reader) {
  // The folder that holds the most of the pack's files, of those that do.
  std::map<std::string_view, int> holding;
  NameList archives;
  std::string_view shadersFolder;
  bool hasShadersFolder = false;
  for (std::size_t i = 0; i < reader.count(); ++i) {
    const std::string_view name = reader.name(i);
    const std::string_view folder = folderOf(name);
    const std::string_view file = name.substr(folder.size());
    if (isShadersFolder(folder) && !hasShadersFolder) {
      shadersFolder = folder;
      hasShadersFolder = true;
    }
    if (listIndexOf(file) != shaderList.size() && !isInShadersFolder(folder))
      ++holding[folder];
    else if (isZipName(file))
      archives.add(name);
  }
  if (!holding.empty()) {
    auto most = holding.begin();
    for (auto it = holding.begin(); it != holding.end(); ++it)
      if (it->second > most->second)
        most = it;
    return most->first.empty()
               ? "the shader files are at the archive's root, not in a "
                 "shaders folder"
               : "the shader files are in " + quoted(most->first) +
                     ", not in a shaders folder";
  }
  if (archives.count() == 1)
    return "it holds " + zip::shownName(archives.first()) +
           ": convert that archive instead";
  if (archives.count() > 1)
    return "it holds " + archives.text(zip::shownName) +
           ": convert the one that holds the pack instead";
  if (hasShadersFolder)
    return "it has a shaders folder, " + quoted(shadersFolder) +
           ", but none of the pack's twelve files in it";
  return "no folder named \"shaders\" with the pack's shader files in it";
}

}  // namespace

// One shader's entry in the copy.
class ZipPack::EntryOutput : public ShaderOutput {
 public:
  explicit EntryOutput(zip::Writer& writer) : writer_(writer) {}

  bool write(const char* data, std::size_t size) override {
    return writer_.write(data, size, &writeFailure_);
  }

  const std::string& writeFailure() const override { return writeFailure_; }

  bool commit(Failure* failure) override {
    failure->kind = FailureKind::Other;
    return writer_.end(&failure->reason);
  }

 private:
  zip::Writer& writer_;
  std::string writeFailure_;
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

  // The entries of the pack's names in folders named "shaders", by folder;
  // each folder is a candidate. Indices only: memory stays at a few bytes
  // an entry, however many candidates a hostile archive has.
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < reader_->count(); ++i) {
    const std::string_view name = reader_->name(i);
    const std::string_view folder = folderOf(name);
    if (isShadersFolder(folder) &&
        listIndexOf(name.substr(folder.size())) != shaderList.size())
      found.push_back(i);
  }
  if (found.empty()) {
    *error = withoutPack(*reader_);
    return false;
  }
  std::stable_sort(found.begin(), found.end(),
                   [&](std::size_t a, std::size_t b) {
                     return folderOf(reader_->name(a)) <
                            folderOf(reader_->name(b));
                   });
  NameList candidates;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string_view folder = folderOf(reader_->name(found[i]));
    if (i == 0 || folder != folderOf(reader_->name(found[i - 1])))
      candidates.add(folder);
  }
  if (candidates.count() > 1) {
    *error = "more than one folder named \"shaders\" with the pack's shader "
             "files in it: " +
             candidates.text(quoted);
    return false;
  }
  const std::string_view folder = folderOf(reader_->name(found.front()));
  packFolder_ = zip::shownName(folder);
  for (std::size_t index : found) {
    const std::string_view name = reader_->name(index);
    entryOf_[listIndexOf(name.substr(folder.size()))] = index;
  }
  for (std::size_t index : entryOf_) {
    if (index == kAbsent)
      continue;
    *error = zip::unsupported(reader_->entry(index));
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
  std::string temp;
  for (int i = 0; i < kTempNameTries; ++i) {
    output_ = fileSystem_.createTemporary(
        output + kTempSuffix + "-" + names.token(), &temp, failure);
    if (output_ != nullptr || failure->kind != FailureKind::Exists)
      break;
  }
  if (output_ == nullptr)
    return false;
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

bool ZipPack::sourceFailed() const {
  return writer_ != nullptr && writer_->archiveFailed();
}

const std::string& ZipPack::failure() const {
  return writer_ != nullptr && !writer_->failure().empty() ? writer_->failure()
                                                           : failure_;
}

// The reader's reasons name the entry already; a line too long is found
// by the rewriter, which knows no entries.
std::string ZipPack::readFailure(const std::string& name,
                                 const std::string& reason) const {
  const std::string prefix = "entry '";
  return reason.compare(0, prefix.size(), prefix) == 0
             ? reason
             : prefix + name + "': " + reason;
}

// The copy cannot go on: why, the first reason it failed for.
bool ZipPack::failed(Failure* why) const {
  why->kind = FailureKind::Other;
  why->reason = failure();
  return false;
}

// Stops between entries if the user asks: a copy can be gigabytes.
bool ZipPack::copyUpTo(std::size_t index) {
  std::string error;
  for (; copied_ < index; ++copied_) {
    if (stopRequested()) {
      failure_ = "interrupted";
      return false;
    }
    if (!writer_->copy(*reader_, copied_, &error))
      return false;
  }
  return true;
}

std::unique_ptr<ShaderOutput> ZipPack::create(const ShaderFile& file,
                                              Failure* failure) {
  const std::size_t index = indexOf(file);
  std::string error;
  if (writer_ == nullptr || index < copied_) {
    failure_ = "the converted copy was not started";
    failed(failure);
    return nullptr;
  }
  if (!copyUpTo(index) || !writer_->begin(*reader_, index, &error)) {
    failed(failure);
    return nullptr;
  }
  copied_ = index + 1;
  return std::make_unique<EntryOutput>(*writer_);
}

bool ZipPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}

bool ZipPack::finish(Failure* failure) {
  std::string error;
  if (writer_ == nullptr) {
    failure_ = "the converted copy was not started";
    return failed(failure);
  }
  if (stopRequested()) {
    failure_ = "interrupted";
    return failed(failure);
  }
  if (!copyUpTo(reader_->count()) ||
      !writer_->finish(reader_->comment(), &error))
    return failed(failure);
  // On the disk before it has its name, as every shader replaced in place,
  // and marked as the download is.
  if (!output_->flushToDisk(&failure->reason) ||
      !output_->close(&failure->reason) ||
      !fileSystem_.copyOriginMark(archive_, temp_, &failure->reason)) {
    failure_ = failure->reason;
    return false;
  }
  output_.reset();
  if (stopRequested()) {
    failure_ = "interrupted";
    return failed(failure);
  }
  if (!retries_.retry(failure, [&](Failure* why) {
        return fileSystem_.publish(temp_, target_, why);
      })) {
    failure_ = failure->reason;
    return false;
  }
  temp_.clear();
  published_ = true;
  const std::string folder = directoryOf(target_);
  return fileSystem_.syncFolder(folder == target_ ? "." : folder,
                                &failure->reason);
}
