#include "conversion/folder_archive_pack.h"

#include <algorithm>
#include <utility>

#include "conversion/leftovers.h"
#include "conversion/originals.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

const std::size_t kCopyPiece = 512 * 1024;
// A shader's converted text is longer than it was; the writer only needs
// to know when it may come near 4 GiB.
const std::uint64_t kGrowth = 2;

// What this tool leaves in a pack's folders, which is not the pack's.
bool isOwn(const FolderEntry& entry) {
  if (entry.kind == PathKind::Folder)
    return entry.name == kSharedOriginalsName;
  return entry.name == kLogFileName ||
         entry.name.find(kTempSuffix) != std::string::npos;
}

// Where the files that go in are: the shaders folder itself, or the
// folder that holds it.
std::string rootOf(const std::string& shadersFolder, bool alone) {
  const std::string parent = directoryOf(shadersFolder);
  if (alone)
    return shadersFolder;
  return parent == shadersFolder ? std::string(".") : parent;
}

bool interrupted(std::string* failure) {
  *failure = "interrupted";
  return false;
}

}  // namespace

FolderArchivePack::FolderArchivePack(FileSystem& fileSystem,
                                     std::string shadersFolder, bool alone)
    : fileSystem_(fileSystem),
      shadersFolder_(std::move(shadersFolder)),
      alone_(alone),
      root_(rootOf(shadersFolder_, alone)),
      retries_(fileSystem, RetryBudget::kRunMilliseconds),
      copy_(fileSystem, retries_) {
  itemOf_.fill(kAbsent);
}

bool FolderArchivePack::scan(std::string* error) {
  items_.clear();
  std::string prefix;
  if (alone_) {
    // Its own time, as its folder lists it; the start of zip time if that
    // cannot be had.
    std::int64_t modified = 0;
    std::vector<FolderEntry> beside;
    const std::string folder = absolutePath(shadersFolder_);
    if (fileSystem_.listFolder(directoryOf(folder), &beside, nullptr))
      for (const FolderEntry& entry : beside)
        if (entry.name == baseName(folder))
          modified = entry.modified;
    prefix = std::string(kShadersFolderName) + "/";
    items_.push_back({prefix, shadersFolder_, modified, 0, true});
  }
  if (!scanFolder(root_, prefix, error))
    return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    for (std::size_t file = 0; file < shaderList.size(); ++file)
      if (!items_[i].folder &&
          items_[i].path == shaderPath(shadersFolder_, shaderList[file]))
        itemOf_[file] = i;
  return true;
}

// Depth first, each folder's names in byte order: the order does not
// depend on the file system or the platform. A link to a folder is not
// followed, so no loop can hold the scan; a link to a file is the file.
bool FolderArchivePack::scanFolder(const std::string& folder,
                                   const std::string& prefix,
                                   std::string* error) {
  std::vector<FolderEntry> entries;
  std::string reason;
  if (!fileSystem_.listFolder(folder, &entries, &reason)) {
    *error = folder + ": " + reason;
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  for (const FolderEntry& entry : entries) {
    if (isOwn(entry))
      continue;
    const std::string path = joinPath(folder, entry.name);
    const std::string name = prefix + entry.name;
    PathKind kind = entry.kind;
    if (kind == PathKind::Link && fileSystem_.kindOf(path) == PathKind::File)
      kind = PathKind::File;
    if (kind == PathKind::Folder) {
      items_.push_back({name + "/", path, entry.modified, 0, true});
      if (!scanFolder(path, name + "/", error))
        return false;
    } else if (kind == PathKind::File) {
      items_.push_back({name, path, entry.modified, entry.size, false});
    }
  }
  return true;
}

std::size_t FolderArchivePack::indexOf(const ShaderFile& file) const {
  return itemOf_[static_cast<std::size_t>(&file - shaderList.data())];
}

// In the archive's order, so that it is written front to back.
std::vector<const ShaderFile*> FolderArchivePack::readingOrder() const {
  return inPlaceOrder(itemOf_);
}

std::string FolderArchivePack::nameOf(const ShaderFile& file) const {
  return file.entry;
}

std::unique_ptr<InputStream> FolderArchivePack::open(const ShaderFile& file,
                                                     Failure* failure) {
  return retries_.open(shaderPath(shadersFolder_, file), failure);
}

std::string FolderArchivePack::lineEndFor(bool firstLineEndsInCrLf) const {
  return firstLineEndsInCrLf ? "\r\n" : "\n";
}

bool FolderArchivePack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}

bool FolderArchivePack::startCopy(const std::string& output,
                                  Failure* failure) {
  return copy_.start(output, failure);
}

// The first failure: once the copy has failed, every later step fails
// too, and says why the first one did.
const std::string& FolderArchivePack::failure() const {
  return failure_.empty() && copy_.started() ? copy_.writer().failure()
                                             : failure_;
}

std::string FolderArchivePack::readFailure(const std::string& name,
                                           const std::string& reason) const {
  return name + ": " + reason;
}

bool FolderArchivePack::failed(Failure* why) const {
  why->kind = FailureKind::Other;
  why->reason = failure();
  return false;
}

bool FolderArchivePack::addUpTo(std::size_t index) {
  for (; added_ < index; ++added_)
    if (stopRequested() ? interrupted(&failure_) : !add(items_[added_]))
      return false;
  return true;
}

bool FolderArchivePack::add(const Item& item) {
  zip::NewEntry entry;
  entry.name = item.name;
  entry.modified = item.modified;
  entry.expectedSize = item.size;
  std::string error;
  zip::Writer& writer = copy_.writer();
  return writer.begin(entry, &error) &&
         (item.folder || addData(item, writer)) && writer.end(&error);
}

// The file's bytes as they are, read in pieces, with a stop between them.
bool FolderArchivePack::addData(const Item& item, zip::Writer& writer) {
  Failure failure;
  std::unique_ptr<InputFile> input = retries_.open(item.path, &failure);
  if (input == nullptr) {
    sourceFailed_ = true;
    failure_ = item.path + ": " + failure.reason;
    return false;
  }
  buffer_.resize(kCopyPiece);
  std::string error;
  for (;;) {
    if (stopRequested())
      return interrupted(&failure_);
    std::size_t got = 0;
    if (!input->read(buffer_.data(), buffer_.size(), &got, &failure.reason)) {
      sourceFailed_ = true;
      failure_ = item.path + ": " + failure.reason;
      return false;
    }
    if (got == 0)
      return true;
    if (!writer.write(buffer_.data(), got, &error))
      return false;
  }
}

std::unique_ptr<ShaderOutput> FolderArchivePack::create(const ShaderFile& file,
                                                        Failure* failure) {
  const std::size_t index = indexOf(file);
  if (!copy_.started() || index == kAbsent || index < added_) {
    failure_ = "the converted copy was not started";
    failed(failure);
    return nullptr;
  }
  if (!this->failure().empty() || !addUpTo(index)) {
    failed(failure);
    return nullptr;
  }
  const Item& item = items_[index];
  zip::NewEntry entry;
  entry.name = item.name;
  entry.modified = item.modified;
  entry.expectedSize = item.size * kGrowth;
  std::string error;
  if (!copy_.writer().begin(entry, &error)) {
    failed(failure);
    return nullptr;
  }
  added_ = index + 1;
  return std::make_unique<EntryOutput>(copy_.writer());
}

bool FolderArchivePack::finish(Failure* failure) {
  std::string error;
  if (!copy_.started()) {
    failure_ = "the converted copy was not started";
    return failed(failure);
  }
  if (!this->failure().empty() || !addUpTo(items_.size()) ||
      !copy_.writer().finish(std::string(), &error))
    return failed(failure);
  if (copy_.publish(std::string(), failure))
    return true;
  if (!copy_.published())
    failure_ = failure->reason;
  return false;
}
