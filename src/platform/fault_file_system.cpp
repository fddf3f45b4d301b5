/*
 * An in-memory file system for tests, which can fail a chosen call, interrupt the run at it or cut
 * the power. Most operations go through faulted() first, then check and change the maps of files,
 * folders, links and special entries, and record what they did. Streams share their inode with the
 * maps, so they go on working when a name moves or goes. Live and durable state are kept apart:
 * flushToDisk() saves a file's contents, syncFolder() the names in a folder, and powerCut() falls
 * back to what those two saved.
 */
#include "platform/fault_file_system.h"
#include "platform/platform-common.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <utility>

namespace {

const char kNoSuchFile[] = "No such file or directory";

// Both overloads return false, so that a caller fails and fills in the reason in one statement; a
// null target drops the reason.
bool failWith(std::string* reason, const std::string& why) {
  if (reason != nullptr)
    *reason = why;
  return false;
}

bool failWith(Failure* failure, FailureKind kind, const std::string& why) {
  if (failure != nullptr) {
    failure->kind = kind;
    failure->reason = why;
  }
  return false;
}

// A part that ends in "$" has to stand at the path's end: ".log$" fits "a/x.log" but not
// "a/x.log.tmp". Other parts fit anywhere in the path.
bool matches(const std::string& path, const std::string& pathPart) {
  if (!pathPart.empty() && pathPart.back() == '$') {
    const std::size_t length = pathPart.size() - 1;
    return path.size() >= length &&
           path.compare(path.size() - length, length, pathPart, 0, length) ==
               0;
  }
  return path.find(pathPart) != std::string::npos;
}

// The folder that holds `path`, as far as the paths tests use go.
std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The file's place in memory stands for its inode number.
FileIdentity identityOfInode(const FaultFileSystem::Inode* inode) {
  FileIdentity id;
  // Links get volume 2 in identityOf(), so an inode's address cannot be mistaken for a link's
  // small number. The address tells files apart as long as the inode lives.
  id.volume = 1;
  id.file = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(inode));
  return id;
}

class FaultInputFile : public InputFile {
 public:
  FaultInputFile(FaultFileSystem& fileSystem, std::string path,
                 std::shared_ptr<FaultFileSystem::Inode> inode,
                 std::size_t failAfter, std::string failReason,
                 std::size_t readLimit)
      : fileSystem_(fileSystem),
        path_(std::move(path)),
        inode_(std::move(inode)),
        failAfter_(failAfter),
        failReason_(std::move(failReason)),
        readLimit_(readLimit) {}

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    // The position moves on after a success alone, so a failed read can be tried again from the
    // same place.
    if (!readAt(position_, buffer, capacity, got, reason))
      return false;
    position_ += *got;
    return true;
  }

  bool readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
              std::size_t* got, std::string* reason) override {
    if (fileSystem_.faulted(FaultFileSystem::Op::Read, path_, reason))
      return false;
    // Bytes before the limit are still served: with failAfter_ 10 and a buffer of 16, the first
    // read gets 10 bytes and the next one, at offset 10, fails.
    if (offset >= failAfter_)
      return failWith(reason, failReason_);
    const std::size_t length = inode_->data.size();
    // An offset past the end is moved back to it, so the read succeeds with 0 bytes, which means
    // end of file.
    const std::size_t start =
        offset < length ? static_cast<std::size_t>(offset) : length;
    std::size_t size = std::min(capacity, length - start);
    // Cannot wrap: start is at most offset, which is below failAfter_ here.
    size = std::min(size, failAfter_ - start);
    // Makes reads come up short, so that callers have to loop; 0 sets no limit.
    if (readLimit_ > 0)
      size = std::min(size, readLimit_);
    if (size > 0)
      std::memcpy(buffer, inode_->data.data() + start, size);
    *got = size;
    return true;
  }

  bool size(std::uint64_t* size, std::string*) override {
    *size = inode_->data.size();
    return true;
  }

  bool identity(FileIdentity* id, std::string*) override {
    *id = identityOfInode(inode_.get());
    return true;
  }

 private:
  FaultFileSystem& fileSystem_;
  const std::string path_;
  std::shared_ptr<FaultFileSystem::Inode> inode_;
  std::size_t position_ = 0;
  const std::size_t failAfter_;
  const std::string failReason_;
  const std::size_t readLimit_;
};

class FaultOutputFile : public OutputFile {
 public:
  FaultOutputFile(FaultFileSystem& fileSystem, std::string path,
                  std::shared_ptr<FaultFileSystem::Inode> inode)
      : fileSystem_(fileSystem), path_(std::move(path)), inode_(std::move(inode)) {}

  bool write(const char* data, std::size_t size,
             std::string* reason) override {
    if (fileSystem_.faulted(FaultFileSystem::Op::Write, path_, reason))
      return false;
    // Goes to the end of the data, whatever writeAt() changed before. The durable contents stay as
    // they were until flushToDisk().
    inode_->data.append(data, size);
    inode_->changed = fileSystem_.now();
    return true;
  }

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size,
               std::string* reason) override {
    if (fileSystem_.faulted(FaultFileSystem::Op::Write, path_, reason))
      return false;
    // Replaces bytes already there and cannot make the file longer: in a file of 10 bytes, 2 bytes
    // at offset 8 fit and 3 do not. The size is compared with what is left, since offset + size
    // could overflow.
    if (offset > inode_->data.size() || size > inode_->data.size() - offset)
      return failWith(reason, "writeAt past the end");
    inode_->data.replace(static_cast<std::size_t>(offset), size, data, size);
    inode_->changed = fileSystem_.now();
    return true;
  }

  bool flushToDisk(std::string* reason) override {
    if (fileSystem_.faulted(FaultFileSystem::Op::Flush, path_, reason))
      return false;
    fileSystem_.record("flush " + path_);
    // Saves the contents but not the name: a new file flushed here is still lost in a power cut
    // until its folder is synced.
    inode_->durable = inode_->data;
    return true;
  }

  bool identity(FileIdentity* id, std::string*) override {
    *id = identityOfInode(inode_.get());
    return true;
  }

  bool close(std::string* reason) override {
    if (fileSystem_.faulted(FaultFileSystem::Op::Close, path_, reason))
      return false;
    fileSystem_.record("close " + path_);
    return true;
  }

 private:
  FaultFileSystem& fileSystem_;
  const std::string path_;
  std::shared_ptr<FaultFileSystem::Inode> inode_;
};

class FaultFolderLock : public FolderLock {
 public:
  FaultFolderLock(FaultFileSystem& fileSystem, std::string folder)
      : fileSystem_(fileSystem), folder_(std::move(folder)) {}
  ~FaultFolderLock() override { fileSystem_.record("unlock " + folder_); }

 private:
  FaultFileSystem& fileSystem_;
  const std::string folder_;
};

}  // namespace

// Keeps the log's path in ownLogs_ for as long as the lock lives, so that logHeld() refuses a
// second lock on it within the same run.
class FaultLogLock : public FolderLock {
 public:
  FaultLogLock(FaultFileSystem& fileSystem, std::string path)
      : fileSystem_(fileSystem), path_(std::move(path)) {
    fileSystem_.ownLogs_.insert(path_);
  }
  // A log still empty goes, as the system's lock removes it.
  ~FaultLogLock() override {
    // Looked up by name at this point, since the file may have been written to, moved or removed
    // while the lock was held.
    const auto file = fileSystem_.files_.find(path_);
    if (file != fileSystem_.files_.end() && file->second->data.empty()) {
      fileSystem_.files_.erase(file);
      fileSystem_.record("remove " + path_);
    }
    fileSystem_.ownLogs_.erase(path_);
    fileSystem_.record("unlock log " + path_);
  }

 private:
  FaultFileSystem& fileSystem_;
  const std::string path_;
};

// Puts a file in place as if it had long been on disk: name and contents are durable at once, and
// no fault or call count applies. A file already at the path gets a new inode, while streams open
// on the old one keep that.
void FaultFileSystem::addFile(const std::string& path, const std::string& data,
                              unsigned mode) {
  auto inode = std::make_shared<Inode>();
  inode->data = data;
  inode->durable = data;
  inode->mode = mode;
  inode->changed = now();
  files_[path] = inode;
  durableFiles_[path] = inode;
}

// Changes the contents within the same inode, so the file's identity, mode and open streams stay,
// unlike with addFile(). A link is followed, and a path with no file is ignored.
void FaultFileSystem::editInPlace(const std::string& path,
                                  const std::string& data) {
  auto file = files_.find(resolved(path));
  if (file == files_.end())
    return;
  file->second->data = data;
  file->second->durable = data;
  file->second->changed = now();
}

void FaultFileSystem::addFolder(const std::string& path) {
  folders_.insert(path);
  durableFolders_.insert(path);
}

void FaultFileSystem::addSpecial(const std::string& path, OtherKind kind) {
  specials_[path] = kind;
}

void FaultFileSystem::addSymlink(const std::string& path,
                                 const std::string& target) {
  // A link made again at the same path gets a new number, so identityOf() tells it from the one
  // before.
  links_[path] = {target, nextLinkId_++};
}

std::string FaultFileSystem::linkTarget(const std::string& path) const {
  auto link = links_.find(path);
  return link == links_.end() ? std::string() : link->second.target;
}

// Follows a single link, and just where the whole path is the link's name. A link to another link
// therefore ends at a name that kindOf() reports as missing.
std::string FaultFileSystem::resolved(const std::string& path) const {
  auto link = links_.find(path);
  return link == links_.end() ? path : link->second.target;
}

// A dangling link takes its name too. Files in unnamed_ take none until they are published.
bool FaultFileSystem::taken(const std::string& path) const {
  return files_.count(path) > 0 || folders_.count(path) > 0 ||
         specials_.count(path) > 0 || links_.count(path) > 0;
}

bool FaultFileSystem::exists(const std::string& path) const {
  return files_.count(path) > 0;
}

std::string FaultFileSystem::contents(const std::string& path) const {
  auto file = files_.find(path);
  return file == files_.end() ? std::string() : file->second->data;
}

unsigned FaultFileSystem::mode(const std::string& path) const {
  auto file = files_.find(path);
  return file == files_.end() ? 0 : file->second->mode;
}

std::vector<std::string> FaultFileSystem::files() const {
  std::vector<std::string> paths;
  for (const auto& file : files_)
    paths.push_back(file.first);
  return paths;
}

// The first `skip` matching calls pass and the next `times` fail; a negative `times` fails for
// good. With skip 1 and times 2, call 1 passes, calls 2 and 3 fail and call 4 passes again.
void FaultFileSystem::failOn(Op op, const std::string& pathPart,
                             const std::string& reason, int skip, int times,
                             FailureKind kind) {
  faults_.push_back({op, pathPart, reason, skip, times, kind});
}

void FaultFileSystem::failReadAfter(const std::string& pathPart,
                                    std::size_t bytes,
                                    const std::string& reason) {
  readFaults_.push_back({pathPart, bytes, reason});
}

// Names go back to the last syncFolder() and contents to the last flushToDisk(), so a new file
// whose folder was synced but whose data was not flushed comes back empty. Links, special entries
// and origin marks stay as they are.
void FaultFileSystem::powerCut() {
  files_ = durableFiles_;
  folders_ = durableFolders_;
  for (auto& file : files_)
    file.second->data = file.second->durable;
  // Nothing but the process kept them.
  unnamed_.clear();
  // No run owns the files that survived any more, so removeIfAbandoned() no longer takes them for
  // held on this account.
  temporaries_.clear();
}

std::vector<std::string> FaultFileSystem::temporaries() const {
  return std::vector<std::string>(temporaries_.begin(), temporaries_.end());
}

std::string FaultFileSystem::originMark(const std::string& path) const {
  auto mark = marks_.find(path);
  return mark == marks_.end() ? std::string() : mark->second;
}

// Sets the stop at the call with the number interruptAt_ and does not fail that call for it; stop_
// stays set for the calls that follow.
void FaultFileSystem::countCall() {
  if (++calls_ != interruptAt_)
    return;
  stop_ = interruptStatus_;
  record("interrupt");
}

// A name moves to another, a link as the link itself; whatever `to` named
// before goes.
bool FaultFileSystem::rename(const std::string& from, const std::string& to) {
  auto link = links_.find(from);
  if (link != links_.end()) {
    // A copy, since erasing the entry ends the original. Erasing before inserting also keeps the
    // link if both names are the same.
    const Link moving = link->second;
    links_.erase(link);
    files_.erase(to);
    links_[to] = moving;
    moved(from, to);
    return true;
  }
  // An unnamed file moves from unnamed_ to files_ here, which is how it gets its first name. The
  // inode itself moves, so identity and open streams carry over.
  auto& source = unnamed_.count(from) > 0 ? unnamed_ : files_;
  auto file = source.find(from);
  if (file == source.end())
    return false;
  const std::shared_ptr<Inode> inode = file->second;
  source.erase(file);
  links_.erase(to);
  files_[to] = inode;
  moved(from, to);
  return true;
}

// A temporary file that got its final name is no longer one: temporaries() lists what is left
// over.
void FaultFileSystem::moved(const std::string& from, const std::string& to) {
  temporaries_.erase(from);
  // A rename keeps a file's streams.
  auto mark = marks_.find(from);
  if (mark != marks_.end()) {
    marks_[to] = mark->second;
    marks_.erase(mark);
  }
}

// True if the call has to fail. Hooks run first, so that they can change the files just before the
// operation looks at them; then the call is counted, and the power and the faults are checked.
bool FaultFileSystem::faulted(Op op, const std::string& path,
                              Failure* failure) {
  // Checked before countCall(), so a creation at which the interrupt itself arrives does not count
  // as one after the stop.
  if (stop_ != 0 && op == Op::Create)
    ++createdAfterStop_;
  for (Hook& hook : hooks_) {
    if (hook.op != op || !hook.action || !matches(path, hook.pathPart))
      continue;
    // Taken out of the hook before it runs: the action may call this file system and come back
    // here, and would otherwise start itself again without end. A hook thus runs once.
    const std::function<void()> action = std::move(hook.action);
    hook.action = nullptr;
    action();
  }
  countCall();
  // Calls left until the machine goes off, where -1 sets no limit: with 2, two calls get past this
  // check and those after them fail. failWith() returns false, hence the negation.
  if (callsLeft_ == 0)
    return !failWith(failure, FailureKind::Other, "The machine is off");
  if (callsLeft_ != static_cast<std::size_t>(-1))
    --callsLeft_;
  // The first fault that is due ends the loop, so later ones that match the same call keep their
  // skip and times counts.
  for (Fault& fault : faults_) {
    if (fault.op != op || !matches(path, fault.pathPart) || fault.times == 0)
      continue;
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.times > 0)
      --fault.times;
    return !failWith(failure, fault.kind, fault.reason);
  }
  return false;
}

bool FaultFileSystem::faulted(Op op, const std::string& path,
                              std::string* reason) {
  // Goes through the other overload, so that hooks, counts and faults work alike for both; the
  // failure's kind is dropped.
  Failure failure;
  if (!faulted(op, path, &failure))
    return false;
  return !failWith(reason, failure.reason);
}

std::unique_ptr<InputFile> FaultFileSystem::openForReading(
    const std::string& linkPath, Failure* failure) {
  const std::string path = resolved(linkPath);
  // Faults on opening match the name the caller gave, while those on reading match the link's
  // target, the path the stream is opened with.
  if (faulted(Op::Open, linkPath, failure))
    return nullptr;
  if (folders_.count(path) > 0) {
    failWith(failure, FailureKind::NotRegular, "Is a directory");
    return nullptr;
  }
  if (specials_.count(path) > 0) {
    failWith(failure, FailureKind::NotRegular, "Not a regular file");
    return nullptr;
  }
  auto file = files_.find(path);
  if (file == files_.end()) {
    failWith(failure, FailureKind::NotFound, kNoSuchFile);
    return nullptr;
  }
  record("open " + path);
  std::size_t failAfter = static_cast<std::size_t>(-1);
  std::string failReason;
  // The last matching limit wins. It is fixed at opening, so a failReadAfter() made later does not
  // change streams already open.
  for (const ReadFault& fault : readFaults_) {
    if (matches(path, fault.pathPart)) {
      failAfter = fault.bytes;
      failReason = fault.reason;
    }
  }
  return std::make_unique<FaultInputFile>(*this, path, file->second, failAfter,
                                          failReason, readLimit_);
}

std::unique_ptr<OutputFile> FaultFileSystem::createExclusive(
    const std::string& path, const std::string& like, Failure* failure) {
  if (faulted(Op::Create, path, failure))
    return nullptr;
  if (taken(path)) {
    failWith(failure, FailureKind::Exists, "File exists");
    return nullptr;
  }
  auto inode = std::make_shared<Inode>();
  // The new file takes the mode of `like`; if no file has that name, it keeps the inode's default.
  auto original = files_.find(like);
  if (original != files_.end())
    inode->mode = original->second->mode;
  inode->changed = now();
  // The name goes into the live map alone, so a power cut loses it until syncFolder(). Listing it
  // in temporaries_ marks it as this run's own, which removeIfAbandoned() leaves alone.
  files_[path] = inode;
  temporaries_.insert(path);
  record("create " + path);
  return std::make_unique<FaultOutputFile>(*this, path, inode);
}

std::unique_ptr<OutputFile> FaultFileSystem::createTemporary(
    const std::string& fallback, std::string* path, Failure* failure) {
  if (!unnamedFiles_) {
    *path = fallback;
    return createExclusive(fallback, std::string(), failure);
  }
  if (faulted(Op::Create, fallback, failure))
    return nullptr;
  // Named for the journal and for faults on the fallback's name.
  *path = "unnamed:" + fallback;
  auto inode = std::make_shared<Inode>();
  inode->changed = now();
  // Kept out of files_, so listFolder() and taken() do not see it before publish() or replace()
  // gives it a name.
  unnamed_[*path] = inode;
  temporaries_.insert(*path);
  record("create " + *path);
  return std::make_unique<FaultOutputFile>(*this, *path, inode);
}

std::size_t FaultFileSystem::deviceOf(const std::string& path) const {
  // Devices are told apart by the start of the path: the first prefix that fits gives its index
  // plus one, and 0 is the device of all other paths.
  for (std::size_t i = 0; i < otherDevices_.size(); ++i)
    if (path.rfind(otherDevices_[i], 0) == 0)
      return i + 1;
  return 0;
}

bool FaultFileSystem::crossesDevices(const std::string& from,
                                     const std::string& to,
                                     Failure* failure) const {
  if (deviceOf(from) == deviceOf(to))
    return false;
  failWith(failure, FailureKind::OtherDevice, "Invalid cross-device link");
  return true;
}

bool FaultFileSystem::replace(const std::string& from, const std::string& to,
                              Failure* failure) {
  // Faults match the destination's name, not the source's. A call refused further down has still
  // been counted and may have used up a fault.
  if (faulted(Op::Replace, to, failure) || crossesDevices(from, to, failure))
    return false;
  if (folders_.count(to) > 0)
    return failWith(failure, FailureKind::Other, "Is a directory");
  if (!rename(from, to))
    return failWith(failure, FailureKind::NotFound, kNoSuchFile);
  record("replace " + from + " " + to);
  return true;
}

bool FaultFileSystem::publish(const std::string& from, const std::string& to,
                              Failure* failure) {
  if (faulted(Op::Publish, to, failure) || crossesDevices(from, to, failure))
    return false;
  // Unlike replace(), refuses a name that anything holds, a dangling link included, and leaves the
  // source where it is.
  if (taken(to))
    return failWith(failure, FailureKind::Exists, "File exists");
  if (!rename(from, to))
    return failWith(failure, FailureKind::NotFound, kNoSuchFile);
  record("publish " + from + " " + to);
  return true;
}

bool FaultFileSystem::remove(const std::string& path, std::string* reason) {
  if (faulted(Op::Remove, path, reason))
    return false;
  if (folders_.count(path) > 0)
    return failWith(reason, "Is a directory");
  // Stops at the first map that held the name; a link goes itself and its target stays.
  // durableFiles_ is left alone, so a power cut before syncFolder() brings a durable file back.
  if (files_.erase(path) == 0 && specials_.erase(path) == 0 &&
      links_.erase(path) == 0 && unnamed_.erase(path) == 0)
    return failWith(reason, kNoSuchFile);
  temporaries_.erase(path);
  marks_.erase(path);
  record("remove " + path);
  return true;
}

FileSystem::Leftover FaultFileSystem::removeIfAbandoned(
    const std::string& path) {
  // Asked first, since a file this run or another still holds must stay even where locks are not
  // supported. Without locks nobody can tell whether the owner is gone, hence Unknown.
  if (temporaries_.count(path) > 0 || held_.count(path) > 0)
    return Leftover::Held;
  if (!takesLocks_ || folders_.count(path) > 0 || specials_.count(path) > 0)
    return Leftover::Unknown;
  // A file that is already gone counts as removed, since nothing is left to do.
  if (files_.count(path) == 0)
    return Leftover::Removed;
  // Goes through remove(), so a fault set on removing applies here too and gives Unknown.
  return remove(path, nullptr) ? Leftover::Removed : Leftover::Unknown;
}

bool FaultFileSystem::copyOriginMark(const std::string& from,
                                     const std::string& to,
                                     std::string* reason) {
  if (faulted(Op::Mark, to, reason))
    return false;
  // A source with no mark is a success that changes nothing and leaves no record.
  auto mark = marks_.find(from);
  if (mark != marks_.end()) {
    marks_[to] = mark->second;
    record("mark " + to);
  }
  return true;
}

bool FaultFileSystem::syncFolder(const std::string& folder,
                                 std::string* reason) {
  if (faulted(Op::SyncFolder, folder, reason))
    return false;
  record("sync " + folder);
  // The folder's own entries are dropped and taken again from the live map, so that removals and
  // renames become durable as well as new names. Folders below it are not included: a move from
  // "a" to "b" is whole on disk once both are synced.
  for (auto file = durableFiles_.begin(); file != durableFiles_.end();)
    file = folderOf(file->first) == folder ? durableFiles_.erase(file)
                                           : std::next(file);
  for (const auto& file : files_)
    if (folderOf(file.first) == folder)
      durableFiles_.insert(file);
  // The name of a folder is an entry of its parent, so a new folder survives a power cut once the
  // parent is synced.
  for (auto path = durableFolders_.begin(); path != durableFolders_.end();)
    path = folderOf(*path) == folder ? durableFolders_.erase(path)
                                     : std::next(path);
  for (const std::string& path : folders_)
    if (folderOf(path) == folder)
      durableFolders_.insert(path);
  return true;
}

std::unique_ptr<FolderLock> FaultFileSystem::lock(
    const std::string& folder, const std::function<void()>& waiting,
    std::string* reason) {
  if (faulted(Op::Lock, folder, reason))
    return nullptr;
  // Plays a lock that someone else holds: `waiting` is called once, and the lock is then granted
  // unless a stop is pending or arrives during the wait.
  if (lockBusy_) {
    record("wait " + folder);
    waiting();
    if (stopWhileWaiting_ != 0 && stop_ == 0) {
      stop_ = stopWhileWaiting_;
      record("interrupt");
    }
    if (stop_ != 0) {
      failWith(reason, "Interrupted system call");
      return nullptr;
    }
  }
  record("lock " + folder);
  return std::make_unique<FaultFolderLock>(*this, folder);
}

bool FaultFileSystem::logHeld(const std::string& path) const {
  if (ownLogs_.count(path) > 0)
    return true;
  const auto held = logsHeld_.find(path);
  // A negative time holds the log for good; any other holds it until now() reaches that time.
  return held != logsHeld_.end() && (held->second < 0 || now() < held->second);
}

std::unique_ptr<FolderLock> FaultFileSystem::lockLog(const std::string& path,
                                                     Failure* failure) {
  if (faulted(Op::LockLog, path, failure))
    return nullptr;
  if (folders_.count(resolved(folderOf(path))) == 0) {
    failWith(failure, FailureKind::NotFound, kNoSuchFile);
    return nullptr;
  }
  // A link is refused rather than followed, so that neither the lock nor a new log lands on a file
  // elsewhere.
  if (links_.count(path) > 0) {
    failWith(failure, FailureKind::Other, platform_common::kLinkNotFollowed);
    return nullptr;
  }
  if (folders_.count(path) > 0) {
    failWith(failure, FailureKind::NotRegular, "Is a directory");
    return nullptr;
  }
  if (specials_.count(path) > 0) {
    failWith(failure, FailureKind::NotRegular, "Not a regular file");
    return nullptr;
  }
  // The lock is on the file itself, so a missing log is made first, before the check for another
  // holder. FaultLogLock removes it again if it is still empty at the end.
  if (files_.count(path) == 0) {
    auto inode = std::make_shared<Inode>();
    inode->changed = now();
    files_[path] = inode;
    record("make log " + path);
  }
  if (logHeld(path)) {
    record("log held " + path);
    failWith(failure, FailureKind::Busy, "Resource temporarily unavailable");
    return nullptr;
  }
  record("lock log " + path);
  return std::make_unique<FaultLogLock>(*this, path);
}

bool FaultFileSystem::empty(const std::string& path, std::string* reason) {
  if (faulted(Op::Empty, path, reason))
    return false;
  if (links_.count(path) > 0)
    return failWith(reason, platform_common::kLinkNotFollowed);
  if (folders_.count(path) > 0)
    return failWith(reason, "Is a directory");
  const auto file = files_.find(path);
  if (file == files_.end())
    return failWith(reason, kNoSuchFile);
  // Clears the data but keeps the inode, so the log is still the same file. The durable contents
  // stay, and a power cut brings them back.
  file->second->data.clear();
  file->second->changed = now();
  record("empty " + path);
  return true;
}

// Follows a link, so a dangling one is Missing; kindOfLink() reports the link itself.
PathKind FaultFileSystem::kindOf(const std::string& linkPath) {
  const std::string path = resolved(linkPath);
  if (folders_.count(path) > 0)
    return PathKind::Folder;
  if (specials_.count(path) > 0)
    return PathKind::Other;
  return files_.count(path) > 0 ? PathKind::File : PathKind::Missing;
}

OtherKind FaultFileSystem::otherKindOf(const std::string& linkPath) {
  const auto special = specials_.find(resolved(linkPath));
  return special == specials_.end() ? OtherKind::Unknown : special->second;
}

bool FaultFileSystem::listFolder(const std::string& folder,
                                 std::vector<FolderEntry>* entries,
                                 std::string* reason) {
  if (faulted(Op::List, folder, reason))
    return false;
  if (folders_.count(folder) == 0)
    return failWith(reason, kNoSuchFile);
  // Cleared after the checks, so a failed call leaves the caller's list as it was. Entries come
  // grouped as files, folders, special entries and links, not sorted by name as a whole.
  entries->clear();
  const std::string prefix = folder + "/";
  for (const auto& file : files_)
    if (folderOf(file.first) == folder)
      entries->push_back({file.first.substr(prefix.size()),
                          now() - file.second->changed, PathKind::File,
                          file.second->changed, file.second->data.size()});
  for (const std::string& path : folders_)
    if (folderOf(path) == folder)
      entries->push_back({path.substr(prefix.size()), 0, PathKind::Folder, 0});
  for (const auto& special : specials_)
    if (folderOf(special.first) == folder)
      entries->push_back({special.first.substr(prefix.size()), 0,
                          PathKind::Other, 0, 0, special.second});
  // Links are listed as links, with the length of the target's path as their size, and are not
  // followed.
  for (const auto& link : links_)
    if (folderOf(link.first) == folder)
      entries->push_back({link.first.substr(prefix.size()), 0, PathKind::Link,
                          0, link.second.target.size()});
  return true;
}

bool FaultFileSystem::append(const std::string& path, const std::string& text,
                             std::string* reason) {
  if (faulted(Op::Append, path, reason))
    return false;
  if (links_.count(path) > 0)
    return failWith(reason, platform_common::kLinkNotFollowed);
  // A new name gets a null pointer from the map, which the next lines replace with an empty inode.
  auto& inode = files_[path];
  if (!inode)
    inode = std::make_shared<Inode>();
  inode->data += text;
  return true;
}

void FaultFileSystem::pause(unsigned milliseconds) {
  // Checked before countCall(), so a pause during which the interrupt arrives is not counted as
  // one begun after the stop.
  if (stop_ != 0)
    ++pausedAfterStop_;
  countCall();
  record("pause " + std::to_string(milliseconds));
  // No real time passes; the milliseconds are added up instead. A pause counts toward the
  // interrupt but does not use up callsLeft_.
  paused_ += milliseconds;
}

PathKind FaultFileSystem::kindOfLink(const std::string& path) {
  return links_.count(path) > 0 ? PathKind::Link : kindOf(path);
}

bool FaultFileSystem::link(const std::string& existing,
                           const std::string& newPath, Failure* failure) {
  if (faulted(Op::Link, newPath, failure) ||
      crossesDevices(resolved(existing), newPath, failure))
    return false;
  auto file = files_.find(resolved(existing));
  if (file == files_.end())
    return failWith(failure, FailureKind::NotFound, kNoSuchFile);
  if (taken(newPath))
    return failWith(failure, FailureKind::Exists, "File exists");
  // Both names share one inode, so they have the same identity and a write through either shows in
  // both.
  files_[newPath] = file->second;
  record("link " + existing + " " + newPath);
  return true;
}

bool FaultFileSystem::createFolder(const std::string& path, Failure* failure) {
  if (faulted(Op::CreateFolder, path, failure))
    return false;
  if (taken(path))
    return failWith(failure, FailureKind::Exists, "File exists");
  folders_.insert(path);
  record("mkdir " + path);
  return true;
}

bool FaultFileSystem::removeFolder(const std::string& path,
                                   std::string* reason) {
  if (faulted(Op::RemoveFolder, path, reason))
    return false;
  if (folders_.count(path) == 0)
    return failWith(reason, kNoSuchFile);
  // The slash keeps neighbours apart: "a/bc" does not make "a/b" count as not empty, while "a/b/c"
  // does.
  const std::string prefix = path + "/";
  for (const std::string& other : files())
    if (other.rfind(prefix, 0) == 0)
      return failWith(reason, "Directory not empty");
  for (const std::string& other : folders_)
    if (other.rfind(prefix, 0) == 0)
      return failWith(reason, "Directory not empty");
  for (const auto& link : links_)
    if (link.first.rfind(prefix, 0) == 0)
      return failWith(reason, "Directory not empty");
  folders_.erase(path);
  record("rmdir " + path);
  return true;
}

// Does not follow a link, which has an identity of its own. Folders and special entries have none
// here, and give false.
bool FaultFileSystem::identityOf(const std::string& path, FileIdentity* id) {
  auto file = files_.find(path);
  if (file != files_.end()) {
    *id = identityOfInode(file->second.get());
    return true;
  }
  auto link = links_.find(path);
  if (link == links_.end())
    return false;
  id->volume = 2;
  id->file = link->second.id;
  return true;
}

bool FaultFileSystem::readLink(const std::string& path, std::string* target,
                               std::string* reason) {
  auto link = links_.find(path);
  // The two reasons are those of the system's readlink(): the name exists but is no link, or
  // nothing is there.
  if (link == links_.end())
    return failWith(reason, taken(path) ? "Invalid argument" : kNoSuchFile);
  *target = link->second.target;
  return true;
}
