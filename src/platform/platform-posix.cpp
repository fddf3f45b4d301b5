#include "platform/file_system.h"
#include "platform/platform-common.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

// Saved terminal settings while waitForKey has the terminal in raw mode, so
// a signal handler can put them back before the process dies.
struct termios g_savedTerminal;
volatile std::sig_atomic_t g_terminalRaw = 0;

// --- interrupts and temporary files ------------------------------------------
//
// The signal handlers touch no more than the stop state and the table of
// temporary files, which they only unlink.

using platform_common::takeStopRequest;
using platform_common::stopRequest;
using platform_common::stopStatus;

// SIGINT, SIGTERM and SIGHUP ask a run to stop. SIGQUIT does not: it ends
// the process at once, with its core, but takes the temporary files first.
const int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Held {
  // An O_TMPFILE file has no name to unlink: it goes with its descriptor.
  bool unnamed = false;
  // Holds the lock on a named file, or keeps an unnamed one; -1 if neither.
  int descriptor = -1;
};

platform_common::TemporaryFiles<char, Held> g_temporaries;

bool track(const std::string& path, int descriptor, bool unnamed) {
  Held held;
  held.unnamed = unnamed;
  held.descriptor = descriptor;
  return g_temporaries.track(path, held);
}

bool isUnnamed(const std::string& path) {
  const auto* file = g_temporaries.tracked(path);
  return file != nullptr && file->held.unnamed;
}

// It has its place, or is gone; its lock goes with it.
void forget(const std::string& path) {
  Held held;
  if (g_temporaries.forget(path, &held) && held.descriptor >= 0)
    ::close(held.descriptor);
}

// Async-signal-safe.
void unlinkTemporaries() {
  g_temporaries.forEachLive([](const auto& file) {
    if (!file.held.unnamed)
      unlink(file.path);
  });
}

void setDefaultAction(int sig) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void onSignal(int sig) {
  const int savedErrno = errno;
  if (sig != SIGQUIT && takeStopRequest(sig, 128 + sig)) {
    errno = savedErrno;
    return;
  }
  if (g_terminalRaw)
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  unlinkTemporaries();
  setDefaultAction(sig);
  // Blocked while its handler runs, the signal ends the process as the
  // handler returns, as it would have without one.
  raise(sig);
  errno = savedErrno;
}

// Keeps the handlers away from a file in a state that no interrupt may
// find it in.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kHandledSignals)
      sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

void sleepFor(unsigned milliseconds) {
  struct timespec left = {static_cast<std::time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Waits are taken in steps this long, so that a stop requested meanwhile
// is seen within one.
const unsigned kWaitStepMilliseconds = 50;

void readOneKeyRaw() {
  if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
    return;
  struct termios raw = g_savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  g_terminalRaw = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  // Straight from the descriptor: characters already sitting in stdin's
  // buffer belong to the menu, not to this prompt.
  char key;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);

  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  g_terminalRaw = 0;
}

// --- files -------------------------------------------------------------------

bool fail(std::string* reason) {
  if (reason != nullptr)
    *reason = std::strerror(errno);
  return false;
}

FailureKind kindOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FailureKind::NotFound;
    case EEXIST:
      return FailureKind::Exists;
    case EXDEV:
      return FailureKind::OtherDevice;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return FailureKind::Busy;
    default:
      return FailureKind::Other;
  }
}

bool failWith(int error, Failure* failure) {
  if (failure != nullptr) {
    failure->kind = kindOfErrno(error);
    failure->reason = std::strerror(error);
  }
  return false;
}

bool fail(Failure* failure) {
  return failWith(errno, failure);
}

bool notRegular(const struct stat& info, Failure* failure) {
  if (failure != nullptr) {
    failure->kind = FailureKind::NotRegular;
    failure->reason =
        S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
  }
  return false;
}

PathKind kindOfMode(mode_t mode) {
  if (S_ISLNK(mode))
    return PathKind::Link;
  if (S_ISDIR(mode))
    return PathKind::Folder;
  return S_ISREG(mode) ? PathKind::File : PathKind::Other;
}

OtherKind otherKindOfMode(mode_t mode) {
  if (S_ISFIFO(mode))
    return OtherKind::Fifo;
  if (S_ISSOCK(mode))
    return OtherKind::Socket;
  return S_ISCHR(mode) || S_ISBLK(mode) ? OtherKind::Device
                                        : OtherKind::Unknown;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileIdentity identityOfStat(const struct stat& info) {
  FileIdentity id;
  id.volume = static_cast<std::uint64_t>(info.st_dev);
  id.file = static_cast<std::uint64_t>(info.st_ino);
  return id;
}

bool identityOfDescriptor(int fd, FileIdentity* id, std::string* reason) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return fail(reason);
  *id = identityOfStat(info);
  return true;
}

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    ssize_t n;
    do {
      n = ::read(fd_, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      return fail(reason);
    *got = static_cast<std::size_t>(n);
    return true;
  }

  bool readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
              std::size_t* got, std::string* reason) override {
    if (offset > static_cast<std::uint64_t>(
                     std::numeric_limits<off_t>::max())) {
      *got = 0;
      return true;
    }
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      return fail(reason);
    *got = static_cast<std::size_t>(n);
    return true;
  }

  bool size(std::uint64_t* size, std::string* reason) override {
    struct stat info;
    if (fstat(fd_, &info) != 0)
      return fail(reason);
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

  bool identity(FileIdentity* id, std::string* reason) override {
    return identityOfDescriptor(fd_, id, reason);
  }

 private:
  int fd_;
};

// At the end of the file, or from `*offset` if it is given.
bool writeAll(int fd, const char* data, std::size_t size,
              const std::uint64_t* offset, std::string* reason) {
  std::uint64_t at = offset != nullptr ? *offset : 0;
  while (size > 0) {
    const ssize_t n = offset != nullptr
                          ? ::pwrite(fd, data, size, static_cast<off_t>(at))
                          : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(reason);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0)
      ::close(fd_);
  }

  bool write(const char* data, std::size_t size,
             std::string* reason) override {
    return writeAll(fd_, data, size, nullptr, reason);
  }

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size,
               std::string* reason) override {
    return writeAll(fd_, data, size, &offset, reason);
  }

  bool flushToDisk(std::string* reason) override {
#if defined(__APPLE__)
    // fsync on macOS stops at the drive's cache; F_FULLFSYNC goes through.
    if (fcntl(fd_, F_FULLFSYNC) == 0)
      return true;
    const int result = fsync(fd_);
#else
    const int result = fdatasync(fd_);
#endif
    return result == 0 || fail(reason);
  }

  bool identity(FileIdentity* id, std::string* reason) override {
    return identityOfDescriptor(fd_, id, reason);
  }

  bool close(std::string* reason) override {
    const int fd = fd_;
    fd_ = -1;
    // After a failed close the descriptor is gone all the same on Linux;
    // retrying could close another thread's file.
    return ::close(fd) == 0 || fail(reason);
  }

 private:
  int fd_;
};

class PosixFolderLock : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}
  ~PosixFolderLock() override { ::close(fd_); }

 private:
  int fd_;
};

// Whether `fd` is still the file named `path`: a holder that let go may
// have removed it, and another run made a new one there.
bool namesOpenFile(const std::string& path, int fd) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The turn of a log: a write lock on the log file itself, held by its open
// file description (not by the process, which opens and closes the log for
// each entry), so that the kernel lets go of it when the holder dies. Only
// a descriptor open for writing takes a write lock: only a user who may
// write the log can hold its turn.
#if defined(F_OFD_SETLK)
struct flock wholeFile(short type) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

bool tryLogLock(int fd) {
  struct flock range = wholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// A lock for reading is never a run's: some program that may only read
// the log holds it, and waiting for it could take forever.
bool heldForReading(int fd) {
  struct flock range = wholeFile(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type == F_RDLCK;
}
#else
bool tryLogLock(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool heldForReading(int) {
  return false;
}
#endif

class PosixLogLock : public FolderLock {
 public:
  PosixLogLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLogLock() override {
    // A log still empty, made for the turn or emptied for a run that then
    // logged nothing, goes, under the lock; a waiting run that finds its
    // file gone makes a new one.
    struct stat opened;
    if (fstat(fd_, &opened) == 0 && opened.st_size == 0 &&
        namesOpenFile(path_, fd_))
      unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  const std::string path_;
};

// Best effort, as `sed -i` does it: a file system that keeps no owners or
// permission bits (FAT, exFAT, some network shares) refuses both, and the
// converted file then has the folder's defaults. Owner first: changing the
// owner may clear the set-user-ID bits that the mode then puts back, as far
// as they are allowed.
void copyMetadata(int fd, const std::string& like) {
  struct stat original;
  if (stat(like.c_str(), &original) != 0)
    return;
  // Only the owner or root may give a file away; others keep their own.
  (void)fchown(fd, original.st_uid, original.st_gid);
  (void)fchmod(fd, original.st_mode & 07777);
}

#if defined(__linux__)
bool renameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}
#else
bool renameNoReplace(const char*, const char*) {
  errno = ENOSYS;
  return false;
}
#endif

// What a file system or kernel answers for an operation it lacks, rather
// than for one that failed.
bool isUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP ||
         error == EOPNOTSUPP;
}

// Linux answers EPERM to a hard link on a file system without them (FAT,
// vboxsf, many FUSE file systems).
bool linksUnsupported(int error) {
  return isUnsupported(error) || error == EPERM;
}

// A run clearing leftovers may have taken this file for one in the moment
// between its creation and its lock: then it is gone, and its name free.
bool stillNamed(int fd) {
  struct stat info;
  return fstat(fd, &info) != 0 || info.st_nlink > 0;
}

// The lock on a temporary file says that a live run writes it. Held by a
// second descriptor of the same open file, it lasts until the file has its
// place or is removed, however early the writer closes. Where the file
// system takes no locks, the file is written all the same; -1 only if no
// descriptor is left.
int holdLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// How often creating a temporary file may lose its race with a run that
// clears leftovers before it gives up.
const int kCreateTries = 4;

// The folder that holds `path`.
std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

#if defined(O_TMPFILE)
// An O_TMPFILE file in `folder`, or -1 where the kernel or the file system
// has none. Its name is the descriptor's link in /proc, which linkat turns
// into a real name; without /proc it is no use.
int createUnnamed(const std::string& folder, std::string* path) {
  const int fd = openRetrying(folder.c_str(), O_WRONLY | O_TMPFILE, 0666);
  if (fd < 0)
    return -1;
  const int keep = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  *path = "/proc/self/fd/" + std::to_string(keep);
  if (keep >= 0 && access(path->c_str(), F_OK) == 0 &&
      track(*path, keep, true))
    return fd;
  if (keep >= 0)
    ::close(keep);
  ::close(fd);
  return -1;
}
#else
int createUnnamed(const std::string&, std::string*) {
  return -1;
}
#endif

// Where neither a rename that refuses to replace nor a hard link works, the
// name is taken first by an empty file, made exclusively, that the rename
// then replaces. No interrupt may come between the two and leave the empty
// file.
bool publishOverPlaceholder(const std::string& from, const std::string& to,
                            Failure* failure) {
  InterruptsHeld held;
  const int fd = openRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    return fail(failure);
  ::close(fd);
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return failWith(error, failure);
  }
  forget(from);
  return true;
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openForReading(const std::string& path,
                                            Failure* failure) override {
    // Looked at first, so that a FIFO or a device is never opened at all.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      fail(failure);
      return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
      notRegular(info, failure);
      return nullptr;
    }
    // Non-blocking all the same: whatever took the file's place in the
    // meantime must not stop the run.
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      fail(failure);
      return nullptr;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (S_ISREG(info.st_mode))
        fail(failure);
      else
        notRegular(info, failure);
      ::close(fd);
      return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
      (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<PosixInputFile>(fd);
  }

  std::unique_ptr<OutputFile> createExclusive(const std::string& path,
                                              const std::string& like,
                                              Failure* failure) override {
    for (int i = 0; i < kCreateTries; ++i) {
      // Private until the original's bits are copied onto it; a file like
      // no other gets what any new file gets.
      const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL,
                                  like.empty() ? 0666 : 0600);
      if (fd < 0) {
        fail(failure);
        return nullptr;
      }
      const int lock = holdLock(fd);
      if (lock >= 0 && !stillNamed(fd)) {
        ::close(lock);
        ::close(fd);
        continue;
      }
      if (lock < 0 || !track(path, lock, false)) {
        const int error = lock < 0 ? errno : EMFILE;
        if (lock >= 0)
          ::close(lock);
        unlink(path.c_str());
        ::close(fd);
        failWith(error, failure);
        return nullptr;
      }
      copyMetadata(fd, like);
      return std::make_unique<PosixOutputFile>(fd);
    }
    failWith(ENOENT, failure);
    return nullptr;
  }

  std::unique_ptr<OutputFile> createTemporary(const std::string& fallback,
                                              std::string* path,
                                              Failure* failure) override {
    const int fd = createUnnamed(folderOf(fallback), path);
    if (fd >= 0)
      return std::make_unique<PosixOutputFile>(fd);
    *path = fallback;
    return createExclusive(fallback, std::string(), failure);
  }

  bool replace(const std::string& from, const std::string& to,
               Failure* failure) override {
    if (std::rename(from.c_str(), to.c_str()) != 0)
      return fail(failure);
    forget(from);
    return true;
  }

  // An unnamed file gets its name from linkat, which fails on a name that
  // is taken. A named one is renamed with renameat2 where the kernel and
  // file system have it; otherwise hard-linked, which fails on a taken
  // name as well, and its old name goes. A temporary name that cannot go
  // stays a temporary file, for the end of the process to report.
  bool publish(const std::string& from, const std::string& to,
               Failure* failure) override {
    if (isUnnamed(from)) {
      if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
        return fail(failure);
      forget(from);
      return true;
    }
    if (renameNoReplace(from.c_str(), to.c_str())) {
      forget(from);
      return true;
    }
    if (!isUnsupported(errno))
      return fail(failure);
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0)
        forget(from);
      return true;
    }
    if (!linksUnsupported(errno))
      return fail(failure);
    return publishOverPlaceholder(from, to, failure);
  }

  bool remove(const std::string& path, std::string* reason) override {
    if (!isUnnamed(path) && unlink(path.c_str()) != 0)
      return fail(reason);
    forget(path);
    return true;
  }

  // Under a lock of its own, so that the run that made it, if it lives,
  // keeps it; and only the file that was looked at.
  Leftover removeIfAbandoned(const std::string& path) override {
    const int fd =
        openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
      return errno == ENOENT ? Leftover::Removed : Leftover::Unknown;
    Leftover state = Leftover::Unknown;
    struct stat opened;
    struct stat named;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK)
        state = Leftover::Held;
    } else if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
               lstat(path.c_str(), &named) == 0 &&
               named.st_dev == opened.st_dev &&
               named.st_ino == opened.st_ino && unlink(path.c_str()) == 0) {
      state = Leftover::Removed;
    }
    ::close(fd);
    return state;
  }

  bool copyOriginMark(const std::string&, const std::string&,
                      std::string*) override {
    return true;
  }

  int stopRequested() override { return stopStatus(); }

  bool syncFolder(const std::string& folder, std::string* reason) override {
    const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
      return fail(reason);
    const bool synced = fsync(fd) == 0 || fail(reason);
    ::close(fd);
    return synced;
  }

  // flock on the folder itself: no lock file to leave behind, and the
  // kernel drops the lock with the last descriptor of a dead process.
  std::unique_ptr<FolderLock> lock(const std::string& folder,
                                   const std::function<void()>& waiting,
                                   std::string* reason) override {
    const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      fail(reason);
      return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        fail(reason);
        ::close(fd);
        return nullptr;
      }
      waiting();
      if (!waitForLock(fd, reason)) {
        ::close(fd);
        return nullptr;
      }
    }
    return std::make_unique<PosixFolderLock>(fd);
  }

  // The log's own file is the lock: nothing is made outside its folder. A
  // run starts its log by emptying that file, never by deleting it, so all
  // runs lock the one file the log's name stands for; a holder removes it
  // only when letting go, and a run that finds the file it locked gone
  // from the name tries again.
  std::unique_ptr<FolderLock> lockLog(const std::string& path,
                                      Failure* failure) override {
    for (int attempt = 0; attempt < 16; ++attempt) {
      int fd = openRetrying(path.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      bool made = false;
      if (fd < 0 && errno == ENOENT) {
        fd = openRetrying(path.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        made = fd >= 0;
      }
      if (fd < 0 && errno == EEXIST)
        continue;
      if (fd < 0) {
        if (errno == ELOOP && failure != nullptr) {
          failure->kind = FailureKind::Other;
          failure->reason = platform_common::kLinkNotFollowed;
        } else if (errno == EISDIR && failure != nullptr) {
          failure->kind = FailureKind::NotRegular;
          failure->reason = std::strerror(EISDIR);
        } else {
          fail(failure);
        }
        return nullptr;
      }
      struct stat opened;
      if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (S_ISREG(opened.st_mode))
          fail(failure);
        else
          notRegular(opened, failure);
        ::close(fd);
        return nullptr;
      }
      if (!tryLogLock(fd)) {
        const int error = errno;
        if (error != EAGAIN && error != EACCES && error != EWOULDBLOCK) {
          // Made for nothing: no turn can be had on it.
          if (made && namesOpenFile(path, fd))
            unlink(path.c_str());
          failWith(error, failure);
        } else if (heldForReading(fd)) {
          failWith(ENOLCK, failure);
          if (failure != nullptr)
            failure->reason = "another program holds it locked for reading";
        } else {
          failWith(EAGAIN, failure);
        }
        ::close(fd);
        return nullptr;
      }
      if (namesOpenFile(path, fd))
        return std::make_unique<PosixLogLock>(fd, path);
      ::close(fd);
    }
    failWith(EAGAIN, failure);
    return nullptr;
  }

  bool empty(const std::string& path, std::string* reason) override {
    const int fd = openRetrying(
        path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ELOOP && reason != nullptr) {
      *reason = platform_common::kLinkNotFollowed;
      return false;
    }
    if (fd < 0)
      return fail(reason);
    PosixOutputFile file(fd);
    return file.close(reason);
  }

  PathKind kindOf(const std::string& path) override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
      return PathKind::Missing;
    return kindOfMode(info.st_mode);
  }

  OtherKind otherKindOf(const std::string& path) override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
      return OtherKind::Unknown;
    return otherKindOfMode(info.st_mode);
  }

  bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries,
                  std::string* reason) override {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
      return fail(reason);
    const std::time_t now = std::time(nullptr);
    entries->clear();
    errno = 0;
    while (const struct dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      struct stat info;
      if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        continue;  // gone in the meantime
      entries->push_back({name, static_cast<std::int64_t>(now - info.st_mtime),
                          kindOfMode(info.st_mode),
                          static_cast<std::int64_t>(info.st_mtime),
                          static_cast<std::uint64_t>(info.st_size),
                          otherKindOfMode(info.st_mode)});
      errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
      errno = error;
      return fail(reason);
    }
    return true;
  }

  bool append(const std::string& path, const std::string& text,
              std::string* reason) override {
    // A link planted where the file goes is never followed: nothing is
    // written where it leads.
    const int fd = openRetrying(path.c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                                0666);
    if (fd < 0 && errno == ELOOP && reason != nullptr) {
      *reason = platform_common::kLinkNotFollowed;
      return false;
    }
    if (fd < 0)
      return fail(reason);
    PosixOutputFile file(fd);
    return file.write(text.data(), text.size(), reason) && file.close(reason);
  }

  void pause(unsigned milliseconds) override {
    while (milliseconds > 0 && stopStatus() == 0) {
      const unsigned step = std::min(milliseconds, kWaitStepMilliseconds);
      sleepFor(step);
      milliseconds -= step;
    }
  }

 private:
  // Tried again and again rather than waited for in the kernel, which a
  // signal does not wake, so that a stop requested meanwhile ends the wait.
  static bool waitForLock(int fd, std::string* reason) {
    for (;;) {
      if (stopStatus() != 0) {
        errno = EINTR;
        return fail(reason);
      }
      sleepFor(kWaitStepMilliseconds);
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
      if (errno != EWOULDBLOCK && errno != EINTR)
        return fail(reason);
    }
  }

  PathKind kindOfLink(const std::string& path) override {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      return PathKind::Missing;
    return kindOfMode(info.st_mode);
  }

  // Following a link in `existing`'s place, as CreateHardLinkW does on
  // Windows; a second name for the link itself would keep no data.
  bool link(const std::string& existing, const std::string& newPath,
            Failure* failure) override {
    return linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, newPath.c_str(),
                  AT_SYMLINK_FOLLOW) == 0 ||
           fail(failure);
  }

  bool createFolder(const std::string& path, Failure* failure) override {
    return mkdir(path.c_str(), 0777) == 0 || fail(failure);
  }

  bool removeFolder(const std::string& path, std::string* reason) override {
    return rmdir(path.c_str()) == 0 || fail(reason);
  }

  bool identityOf(const std::string& path, FileIdentity* id) override {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      return false;
    *id = identityOfStat(info);
    return true;
  }

  bool readLink(const std::string& path, std::string* target,
                std::string* reason) override {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
      if (n < 0)
        return fail(reason);
      if (static_cast<std::size_t>(n) < buffer.size()) {
        target->assign(buffer.data(), static_cast<std::size_t>(n));
        return true;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

// --- process and console -------------------------------------------------------

#if defined(__APPLE__)
bool executablePath(std::string* path) {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0)
    return false;
  *path = buffer.data();
  return true;
}
#else
bool executablePath(std::string* path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      path->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}
#endif

// The folder the game's own files go in, as the game finds it.
bool userDataFolder(std::string* folder, std::string* reason) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    *reason = "HOME is not set";
    return false;
  }
  *folder = home;
  return true;
}

void clearScreen() {
  // Captured output (a pipe, a file) stays clean text.
  if (!isatty(STDOUT_FILENO))
    return;
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}

void waitForKey() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO))
    readOneKeyRaw();
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void writeConsole(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void useBinaryOutput(std::FILE*) {}

bool consoleBelongsToThisProcessAlone() {
  // A terminal outlives the programs started in it.
  return false;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string currentDirectory() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// No link is resolved: with links resolved, a path through a link to a
// folder would lead beside the link's target, and the originals of a
// linked shaders folder would be kept outside the pack. "." parts and
// repeated or trailing separators never involve a link and go; "name/.."
// goes only where `name` is a folder itself, not a link, as that is where
// it leads to the folder before it, whatever links came earlier.
std::string absolutePath(const std::string& path) {
  const std::string whole =
      !path.empty() && path[0] == '/' ? path
                                      : joinPath(currentDirectory(), path);
  std::string result;
  // Where each part kept begins in `result`, and whether it is a folder
  // itself.
  std::vector<std::string::size_type> starts;
  std::vector<bool> folders;
  std::string::size_type start = 0;
  while (start < whole.size()) {
    std::string::size_type end = whole.find('/', start);
    if (end == std::string::npos)
      end = whole.size();
    const std::string part = whole.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == ".." && (starts.empty() || folders.back())) {
      // The root's parent is the root.
      if (!starts.empty()) {
        result.erase(starts.back());
        starts.pop_back();
        folders.pop_back();
      }
      continue;
    }
    starts.push_back(result.size());
    result += "/" + part;
    struct stat info;
    folders.push_back(part != ".." && lstat(result.c_str(), &info) == 0 &&
                      S_ISDIR(info.st_mode));
  }
  return result.empty() ? "/" : result;
}

// A backslash is a byte of a name like any other.
const platform_common::PathSyntax platform_common::kNativePaths = {"/", false};

const char* nativeLineEnd() {
  return "\n";
}

void handleInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kHandledSignals)
    sigaddset(&action.sa_mask, sig);
  // Console output and the rest go on where a first request came in; the
  // waits that must end for it are taken in steps.
  action.sa_flags = SA_RESTART;
  for (int sig : kHandledSignals) {
    struct sigaction before;
    // What the user had ignored (nohup) stays ignored.
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away, as `duoptix PACK | head -1` does, must not end
  // a run part-way: a write to it fails, and the run finishes all the same.
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(unlinkTemporaries);
}

void endIfInterrupted() {
  const int sig = stopRequest();
  if (sig == 0)
    return;
  std::fflush(stdout);
  std::fflush(stderr);
  unlinkTemporaries();
  setDefaultAction(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);
}

std::vector<LeftoverFile> removeTemporaryFiles() {
  std::vector<LeftoverFile> left;
  std::vector<std::string> gone;
  g_temporaries.forEachLive([&](const auto& file) {
    gone.push_back(file.path);
    if (!file.held.unnamed && unlink(file.path) != 0 && errno != ENOENT) {
      const int error = errno;
      left.push_back({gone.back(), std::strerror(error)});
    }
  });
  for (const std::string& path : gone)
    forget(path);
  return left;
}
