#include "conversion/zip_pack.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>

#include "conversion/name_list.h"
#include "conversion/own_names.h"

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

// An entry's name as a file's: a folder entry's without its last slash,
// so that a folder in a shader's place is found there, as in a folder.
std::string_view asFileName(std::string_view name) {
  return !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1)
                                             : name;
}

// Why a folder in a shader's place cannot be read: as the system says it
// of a folder opened as a file, the same from every platform.
const char kIsAFolder[] = "Is a directory";

std::size_t listIndexOf(std::string_view fileName) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == fileName)
      return i;
  return shaderList.size();
}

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
    else if (hasZipExtension(file))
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

ZipPack::ZipPack(FileSystem& fileSystem)
    : fileSystem_(fileSystem),
      retries_(fileSystem, RetryBudget::kRunMilliseconds),
      copy_(fileSystem, retries_) {
  entryOf_.fill(kAbsent);
}

ZipPack::~ZipPack() = default;

bool hasZipExtension(std::string_view name) {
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

bool ZipPack::open(const std::string& archive, std::string* error) {
  archive_ = archive;
  Failure failure;
  input_ = retries_.open(archive, &failure);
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
  const auto folderOfEntry = [&](std::size_t index) {
    return folderOf(asFileName(reader_->name(index)));
  };
  for (std::size_t i = 0; i < reader_->count(); ++i) {
    const std::string_view name = asFileName(reader_->name(i));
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
                     return folderOfEntry(a) < folderOfEntry(b);
                   });
  NameList candidates;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string_view folder = folderOfEntry(found[i]);
    if (i == 0 || folder != folderOfEntry(found[i - 1]))
      candidates.add(folder);
  }
  if (candidates.count() > 1) {
    *error = "more than one folder named \"shaders\" with the pack's shader "
             "files in it: " +
             candidates.text(quoted);
    return false;
  }
  const std::string_view folder = folderOfEntry(found.front());
  entryFolder_ = std::string(folder);
  packFolder_ = zip::shownName(folder);
  originalsPrefix_ = std::string(folder) + kOriginalsFolderName + "/";
  // A file of a shader's name is the shader, whatever folder entry of that
  // name there is beside it.
  for (const bool folders : {false, true})
    for (std::size_t index : found) {
      const std::string_view name = reader_->name(index);
      std::size_t& entry =
          entryOf_[listIndexOf(asFileName(name).substr(folder.size()))];
      if ((name.back() == '/') == folders && entry == kAbsent)
        entry = index;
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

bool ZipPack::startCopy(const std::string& output, Failure* failure) {
  return copy_.start(output, failure);
}

std::size_t ZipPack::indexOf(const ShaderFile& file) const {
  return entryOf_[static_cast<std::size_t>(&file - shaderList.data())];
}

// In the archive's order, so that the copy is written front to back.
std::vector<const ShaderFile*> ZipPack::readingOrder() const {
  return inPlaceOrder(entryOf_);
}

std::string ZipPack::nameOf(const ShaderFile& file) const {
  return packFolder_ + fileNameOf(file);
}

std::string ZipPack::entryName(const ShaderFile& file) const {
  return entryFolder_ + fileNameOf(file);
}

std::string ZipPack::entryFolderUnportable() const {
  return zip::unportableName(asFileName(entryFolder_));
}

std::unique_ptr<InputStream> ZipPack::open(const ShaderFile& file,
                                           Failure* failure) {
  const std::size_t index = indexOf(file);
  if (index == kAbsent) {
    failure->kind = FailureKind::NotFound;
    failure->reason = "not in the archive";
    return nullptr;
  }
  if (reader_->name(index).back() == '/') {
    failure->kind = FailureKind::NotRegular;
    failure->reason = kIsAFolder;
    return nullptr;
  }
  failure->kind = FailureKind::Other;
  return reader_->openContents(index, &failure->reason);
}

std::string ZipPack::lineEndFor(bool firstLineEndsInCrLf) const {
  return firstLineEndsInCrLf ? "\r\n" : "\n";
}

bool ZipPack::sourceFailed() const {
  return copy_.started() && copy_.writer().archiveFailed();
}

const std::string& ZipPack::failure() const {
  return copy_.started() && !copy_.writer().failure().empty()
             ? copy_.writer().failure()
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
    if (isOriginals(copied_))
      continue;
    if (!copy_.writer().copy(*reader_, copied_, &error))
      return false;
  }
  return true;
}

// A pack zipped after a conversion in place holds its originals; the copy
// leaves them out.
bool ZipPack::isOriginals(std::size_t index) const {
  const std::string_view name = reader_->name(index);
  return name.substr(0, originalsPrefix_.size()) == originalsPrefix_;
}

std::vector<std::string> ZipPack::leftOut() const {
  for (std::size_t i = 0; reader_ != nullptr && i < reader_->count(); ++i)
    if (isOriginals(i))
      return {"Left out of the copy: " + zip::shownName(originalsPrefix_) +
              ": the originals of a conversion in place, which a converted "
              "copy does not need: it is undone by deleting it\n"};
  return {};
}

std::unique_ptr<ShaderOutput> ZipPack::create(const ShaderFile& file,
                                              Failure* failure) {
  const std::size_t index = indexOf(file);
  std::string error;
  if (!copy_.started() || index < copied_) {
    failure_ = "the converted copy was not started";
    failed(failure);
    return nullptr;
  }
  if (!copyUpTo(index) || !copy_.writer().begin(*reader_, index, &error)) {
    failed(failure);
    return nullptr;
  }
  copied_ = index + 1;
  return std::make_unique<EntryOutput>(copy_.writer());
}

bool ZipPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}

bool ZipPack::finish(Failure* failure) {
  std::string error;
  if (!copy_.started()) {
    failure_ = "the converted copy was not started";
    return failed(failure);
  }
  if (stopRequested()) {
    failure_ = "interrupted";
    return failed(failure);
  }
  if (!copyUpTo(reader_->count()) ||
      !copy_.writer().finish(reader_->comment(), &error))
    return failed(failure);
  if (copy_.publish(archive_, failure))
    return true;
  if (!copy_.published())
    failure_ = failure->reason;
  return false;
}
