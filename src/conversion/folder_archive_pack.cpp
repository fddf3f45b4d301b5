#include "conversion/folder_archive_pack.h"

#include <algorithm>
#include <map>
#include <utility>

#include "archive/zip_reader.h"
#include "conversion/leftovers.h"
#include "conversion/own_names.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

namespace {

const std::size_t kCopyPiece = 512 * 1024;
// A shader's converted text is longer than it was; the writer only needs
// to know when it may come near 4 GiB.
const std::uint64_t kGrowth = 2;

// What this tool leaves in a pack's folders, which is not the pack's: the
// log, temporary files, and the folder where releases before 1.5.0 kept
// originals beside loose packs.
bool isOwn(const FolderEntry& entry) {
  if (entry.kind == PathKind::Folder)
    return entry.name == kOlderSharedOriginalsName;
  return entry.name == kLogFileName ||
         entry.name.find(kTempSuffix) != std::string::npos;
}

// The originals of a conversion in place stay out, and the report says
// so: a converted copy is undone by deleting it.
const char kOriginalsLeftOut[] =
    "the originals of a conversion in place, which a converted copy does not "
    "need: it is undone by deleting it";

// Where the files that go in are: the shaders folder itself, or the
// folder that holds it.
std::string rootOf(const std::string& shadersFolder, bool alone) {
  const std::string parent = directoryOf(shadersFolder);
  if (alone)
    return shadersFolder;
  return parent == shadersFolder ? std::string(".") : parent;
}

// What a name that is no file, folder or link is, as the line that
// leaves it out says it.
const char* otherKindText(OtherKind kind) {
  switch (kind) {
    case OtherKind::Fifo:
      return "a FIFO";
    case OtherKind::Socket:
      return "a socket";
    case OtherKind::Device:
      return "a device";
    case OtherKind::Unknown:
      break;
  }
  return "neither a file nor a folder";
}

bool interrupted(std::string* failure) {
  *failure = "interrupted";
  return false;
}

// Why a file is not read: the name the scan listed leads elsewhere now, to
// whatever was put there since, a link or another file.
const char kNotListed[] =
    "another file has taken its name since its folder was listed";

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
  leftOut_.clear();
  itemOf_.fill(kAbsent);
  for (std::string& why : shaderLeftOut_)
    why.clear();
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
  settleLinks();
  std::vector<Item> kept;
  for (Item& item : items_) {
    if (item.leftOut.empty()) {
      kept.push_back(std::move(item));
      continue;
    }
    leftOut_.push_back("Left out of the copy: " + shownName(item.name) +
                       ": " + item.leftOut + "\n");
    // A shader left out, or its folder, is never read at all.
    for (std::size_t file = 0; file < shaderList.size(); ++file) {
      const std::string shader = shaderPath(shadersFolder_, shaderList[file]);
      if (item.path == shader)
        shaderLeftOut_[file] = item.leftOut;
      else if (item.path == directoryOf(shader))
        shaderLeftOut_[file] =
            "reached through " + shownName(item.name) + ", " + item.leftOut;
    }
  }
  items_ = std::move(kept);
  for (std::size_t i = 0; i < items_.size(); ++i)
    for (std::size_t file = 0; file < shaderList.size(); ++file)
      if (!items_[i].folder &&
          items_[i].path == shaderPath(shadersFolder_, shaderList[file]))
        itemOf_[file] = i;
  return true;
}

// Depth first, each folder's names in byte order: the order does not
// depend on the file system or the platform. A link is not followed here,
// so no loop can hold the scan; settleLinks() decides on each once every
// file is known. A name left out takes a folder's contents with it.
bool FolderArchivePack::scanFolder(const std::string& folder,
                                   const std::string& prefix,
                                   std::string* error) {
  std::vector<FolderEntry> entries;
  std::string reason;
  if (!fileSystem_.listFolder(folder, &entries, &reason)) {
    *error = shownName(folder) + ": " + reason;
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  for (const FolderEntry& entry : entries) {
    if (isOwn(entry))
      continue;
    const bool isFolder = entry.kind == PathKind::Folder;
    const std::string path = joinPath(folder, entry.name);
    const std::string name = prefix + entry.name + (isFolder ? "/" : "");
    items_.push_back({name, path, entry.modified, isFolder ? 0 : entry.size,
                      isFolder});
    Item& item = items_.back();
    item.link = entry.kind == PathKind::Link;
    // What the name itself is, before anything can take its place.
    if (entry.kind == PathKind::File)
      item.identified = fileSystem_.identityOf(path, &item.identity);
    // A FIFO, a socket or a device has no bytes of its own to keep.
    item.leftOut = entry.kind == PathKind::Other
                       ? otherKindText(entry.other)
                   : isFolder && entry.name == kOriginalsFolderName
                       ? kOriginalsLeftOut
                       : zip::unportableName(entry.name);
    if (item.leftOut.empty() && isFolder && !scanFolder(path, name, error))
      return false;
  }
  return true;
}

// Where a link leads cannot be told from its target as written: through
// "..", a linked folder or a chain of links, a target that reads as inside
// the folder can lead out of it. So a link is told by the file it leads to,
// as the system opens it: it goes in only if that is the very file (by its
// identity, not by its name or its bytes) that the scan found under a name
// of its own in the folder, with no link on the way, and it is then read
// as that file, by that name. Nothing is read through a link, and a link
// changed after this look changes nothing.
void FolderArchivePack::settleLinks() {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> listed;
  // A file that goes in under one name wins over a name left out that is
  // the same file.
  for (const bool leftOut : {false, true})
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i].identified && items_[i].leftOut.empty() != leftOut)
        listed.emplace(std::make_pair(items_[i].identity.volume,
                                      items_[i].identity.file),
                       i);
  for (Item& item : items_) {
    if (!item.link || !item.leftOut.empty())
      continue;
    switch (fileSystem_.kindOf(item.path)) {
      case PathKind::File:
        break;
      case PathKind::Folder:
        item.leftOut = "a link to a folder";
        continue;
      case PathKind::Other:
        item.leftOut = std::string("a link to ") +
                       otherKindText(fileSystem_.otherKindOf(item.path));
        continue;
      default:
        item.leftOut = "a link that leads to no file";
        continue;
    }
    // Opened, to learn which file it is, and never read.
    Failure failure;
    FileIdentity id;
    std::unique_ptr<InputFile> target = retries_.open(item.path, &failure);
    if (target == nullptr || !target->identity(&id, &failure.reason)) {
      item.leftOut = "a link to a file that could not be opened (" +
                     failure.reason + ")";
      continue;
    }
    const auto found = listed.find(std::make_pair(id.volume, id.file));
    if (found == listed.end()) {
      item.leftOut = "a link to a file outside the pack";
      continue;
    }
    const Item& file = items_[found->second];
    // Nor is a file that is left out read through a link to it.
    if (!file.leftOut.empty()) {
      item.leftOut = "a link to " + shownName(file.name) +
                     ", which is left out: " + file.leftOut;
      continue;
    }
    item.source = file.path;
    item.identity = file.identity;
    item.identified = true;
    item.modified = file.modified;
    item.size = file.size;
  }
}

// Files are opened by following links, so a link, or another file, put
// in the place of the file the scan listed, or of a folder on the way to
// it, would be read in its stead: the file opened must be the one listed.
std::unique_ptr<InputFile> FolderArchivePack::openListed(
    const std::string& path, const FileIdentity* listed, Failure* failure) {
  std::unique_ptr<InputFile> input = retries_.open(path, failure);
  if (input == nullptr)
    return nullptr;
  failure->kind = FailureKind::Other;
  FileIdentity opened;
  if (listed != nullptr && !input->identity(&opened, &failure->reason))
    return nullptr;
  if (listed != nullptr && opened == *listed)
    return input;
  failure->reason = kNotListed;
  return nullptr;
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

// Never through a link: a shader that is one is read from the file of the
// pack it leads to.
std::unique_ptr<InputStream> FolderArchivePack::open(const ShaderFile& file,
                                                     Failure* failure) {
  const std::size_t place = static_cast<std::size_t>(&file - shaderList.data());
  if (!shaderLeftOut_[place].empty()) {
    failure->kind = FailureKind::Other;
    failure->reason = shaderLeftOut_[place];
    return nullptr;
  }
  const std::size_t index = itemOf_[place];
  if (index == kAbsent)
    return openListed(shaderPath(shadersFolder_, file), nullptr, failure);
  const Item& item = items_[index];
  return openListed(item.source, item.identified ? &item.identity : nullptr,
                    failure);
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
  std::unique_ptr<InputFile> input = openListed(
      item.source, item.identified ? &item.identity : nullptr, &failure);
  if (input == nullptr) {
    sourceFailed_ = true;
    failure_ = shownName(item.source) + ": " + failure.reason;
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
      failure_ = shownName(item.source) + ": " + failure.reason;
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
