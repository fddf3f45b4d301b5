// A file system in memory for tests, where any operation can be made to
// fail, with the kind of failure the system would give, a power cut can be
// simulated, and an interrupt requested at any call. Nothing here touches
// the disk, and nothing waits: a pause only moves the file system's own
// clock on.
#ifndef DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_
#define DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

class FaultFileSystem : public FileSystem {
 public:
  enum class Op {
    Open,
    Read,
    Create,
    Write,
    Flush,
    Close,
    Replace,
    Publish,
    Remove,
    SyncFolder,
    Lock,
    // Taking the log's place.
    LockLog,
    List,
    Append,
    Link,
    CreateFolder,
    RemoveFolder,
    // Copying the origin mark.
    Mark,
    // Emptying a file where it stands (the log's start).
    Empty,
  };

  void addFile(const std::string& path, const std::string& data,
               unsigned mode = 0644);
  void addFolder(const std::string& path);
  // Something that is no regular file, such as a FIFO or a device.
  void addSpecial(const std::string& path, OtherKind kind = OtherKind::Fifo);
  // A symbolic link to `target`, which opening it follows.
  void addSymlink(const std::string& path, const std::string& target);
  // The target of the link at `path`; empty if there is none.
  std::string linkTarget(const std::string& path) const;

  // Another program writes `data` into the file at `path` itself, as an
  // editor that saves in place does: every name of the file sees it.
  void editInPlace(const std::string& path, const std::string& data);

  bool exists(const std::string& path) const;
  bool folderExists(const std::string& path) const {
    return folders_.count(path) > 0;
  }
  std::string contents(const std::string& path) const;
  unsigned mode(const std::string& path) const;
  // Every file's path, in order.
  std::vector<std::string> files() const;

  // Calls of `op` on a path that contains `pathPart` (or ends in it, if it
  // ends in "$": "/pack/shaders$") fail with `reason` and
  // `kind`, after `skip` calls that succeed; `times` calls fail, or all if
  // -1.
  void failOn(Op op, const std::string& pathPart, const std::string& reason,
              int skip = 0, int times = -1,
              FailureKind kind = FailureKind::Other);

  // Reading a file whose path contains `pathPart` fails once `bytes` of it
  // have been read.
  void failReadAfter(const std::string& pathPart, std::size_t bytes,
                     const std::string& reason);

  // Runs `action` once, just before the first call of `op` on a path that
  // contains `pathPart` (as failOn matches it): another program's doing
  // between two steps of a run.
  void beforeOp(Op op, const std::string& pathPart,
                std::function<void()> action) {
    hooks_.push_back({op, pathPart, std::move(action)});
  }

  // The machine dies after `calls` more calls: every call after them
  // fails, as if the process had stopped there. powerCut() then shows
  // what the disk holds.
  void dieAfter(std::size_t calls) { callsLeft_ = calls; }
  // The process that died is gone, and with it the locks it held: its
  // temporary files are anybody's leftovers now, and calls work again, as
  // for the next run.
  void processEnded() {
    callsLeft_ = static_cast<std::size_t>(-1);
    temporaries_.clear();
  }

  // A read returns at most this much, so texts arrive in odd pieces.
  void limitReads(std::size_t bytes) { readLimit_ = bytes; }

  // Another process holds every folder's lock: lock() says it waits first.
  void setLockBusy(bool busy) { lockBusy_ = busy; }
  // The user asks the process to stop while it waits for a folder's lock,
  // which ends the wait without the lock, as the system's does.
  void stopWhileWaiting(int status = 130) { stopWhileWaiting_ = status; }

  // Another process holds the turn of the log at `path` for `seconds` of
  // the file system's clock from now, or for good if -1.
  void holdLog(const std::string& path, std::int64_t seconds) {
    logsHeld_[path] = seconds < 0 ? -1 : now() + seconds;
  }
  // Whether a lock of this file system, or another process, holds the
  // turn of the log at `path` now.
  bool logHeld(const std::string& path) const;

  // Paths under `folder` are on a file system of their own: no rename or
  // hard link crosses into or out of it.
  void putOnOtherDevice(const std::string& folder) {
    otherDevices_.push_back(folder + "/");
  }

  // Time passes: files written before are that much older.
  void advanceClock(std::int64_t seconds) { clock_ += seconds; }
  // The clock starts at 2026-12-20 00:00:00 UTC.
  static const std::int64_t kClockStart = 1797724800;
  std::int64_t secondsSinceEpoch() override { return kClockStart + now(); }
  // Milliseconds spent in pause() so far.
  std::uint64_t paused() const { return paused_; }

  // The power goes off: the worst a file system may do. Each folder keeps
  // the names it had when it was last synced (or set up), each file only
  // the data that was flushed to disk.
  void powerCut();

  // The operations done so far, "create <path>", "replace <from> <to>" and
  // so on, in order.
  const std::vector<std::string>& journal() const { return journal_; }

  // The user asks the process to stop during the `call`th call (counted
  // from 1 over every operation but kindOf and stopRequested), which ends
  // with `status`.
  // The journal says "interrupt" where it comes. 0 takes it back.
  void interruptAt(std::uint64_t call, int status = 130) {
    interruptAt_ = call;
    interruptStatus_ = status;
    stop_ = 0;
  }
  // The calls made so far.
  std::uint64_t calls() const { return calls_; }
  // Files created, and pauses begun, once the stop had been requested.
  int createdAfterStop() const { return createdAfterStop_; }
  int pausedAfterStop() const { return pausedAfterStop_; }

  // createTemporary makes unnamed files, as Linux does with O_TMPFILE.
  void makeUnnamedFiles(bool unnamed) { unnamedFiles_ = unnamed; }
  // Another live run holds `path`, a temporary file of its own.
  void holdFile(const std::string& path) { held_.insert(path); }
  // The file system takes no locks (some network file systems).
  void takeNoLocks() { takesLocks_ = false; }
  // This process's temporary files: made by createExclusive or
  // createTemporary, and neither given their place nor removed. Unnamed
  // ones too, which files() does not show.
  std::vector<std::string> temporaries() const;

  // The Zone.Identifier stream, as Windows keeps it beside a download.
  void setOriginMark(const std::string& path, const std::string& mark) {
    marks_[path] = mark;
  }
  // Empty if it has none.
  std::string originMark(const std::string& path) const;

  std::unique_ptr<InputFile> openForReading(const std::string& path,
                                            Failure* failure) override;
  std::unique_ptr<OutputFile> createExclusive(const std::string& path,
                                              const std::string& like,
                                              Failure* failure) override;
  bool replace(const std::string& from, const std::string& to,
               Failure* failure) override;
  bool publish(const std::string& from, const std::string& to,
               Failure* failure) override;
  bool remove(const std::string& path, std::string* reason) override;
  std::unique_ptr<OutputFile> createTemporary(const std::string& fallback,
                                              std::string* path,
                                              Failure* failure) override;
  Leftover removeIfAbandoned(const std::string& path) override;
  bool copyOriginMark(const std::string& from, const std::string& to,
                      std::string* reason) override;
  int stopRequested() override { return stop_; }
  bool syncFolder(const std::string& folder, std::string* reason) override;
  std::unique_ptr<FolderLock> lock(const std::string& folder,
                                   const std::function<void()>& waiting,
                                   std::string* reason) override;
  // As the system's: the lock is the log's own file, made empty if it is
  // not there, and removed when let go if it is still empty.
  std::unique_ptr<FolderLock> lockLog(const std::string& path,
                                      Failure* failure) override;
  bool empty(const std::string& path, std::string* reason) override;
  PathKind kindOf(const std::string& path) override;
  OtherKind otherKindOf(const std::string& path) override;
  bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries,
                  std::string* reason) override;
  bool append(const std::string& path, const std::string& text,
              std::string* reason) override;
  void pause(unsigned milliseconds) override;
  PathKind kindOfLink(const std::string& path) override;
  bool link(const std::string& existing, const std::string& newPath,
            Failure* failure) override;
  bool createFolder(const std::string& path, Failure* failure) override;
  bool removeFolder(const std::string& path, std::string* reason) override;
  bool identityOf(const std::string& path, FileIdentity* id) override;
  bool readLink(const std::string& path, std::string* target,
                std::string* reason) override;

  struct Inode {
    std::string data;
    // What survives a power cut.
    std::string durable;
    unsigned mode = 0644;
    std::int64_t changed = 0;
  };

  // True if this call of `op` on `path` is to fail; says why.
  bool faulted(Op op, const std::string& path, Failure* failure);
  bool faulted(Op op, const std::string& path, std::string* reason);
  void record(const std::string& entry) { journal_.push_back(entry); }
  // Seconds on the file system's clock: what was advanced and paused.
  std::int64_t now() const {
    return clock_ + static_cast<std::int64_t>(paused_ / 1000);
  }

 private:
  struct Fault {
    Op op;
    std::string pathPart;
    std::string reason;
    int skip;
    int times;
    FailureKind kind;
  };
  struct Hook {
    Op op;
    std::string pathPart;
    std::function<void()> action;
  };
  struct Link {
    std::string target;
    // Its identity: a link is a file of its own.
    std::uint64_t id;
  };
  struct ReadFault {
    std::string pathPart;
    std::size_t bytes;
    std::string reason;
  };

  // The path a symbolic link at `path` leads to, or `path` itself.
  std::string resolved(const std::string& path) const;
  bool taken(const std::string& path) const;
  void countCall();
  bool rename(const std::string& from, const std::string& to);
  // Gives the temporary file at `from` its place at `to`.
  void moved(const std::string& from, const std::string& to);

  std::map<std::string, std::shared_ptr<Inode>> files_;
  std::map<std::string, std::shared_ptr<Inode>> unnamed_;
  std::set<std::string> temporaries_;
  std::set<std::string> held_;
  std::map<std::string, std::string> marks_;
  bool unnamedFiles_ = false;
  bool takesLocks_ = true;
  std::uint64_t calls_ = 0;
  std::uint64_t interruptAt_ = 0;
  int interruptStatus_ = 0;
  int stop_ = 0;
  int createdAfterStop_ = 0;
  int pausedAfterStop_ = 0;
  std::set<std::string> folders_;
  std::map<std::string, OtherKind> specials_;
  std::map<std::string, Link> links_;
  std::uint64_t nextLinkId_ = 1;
  std::vector<Hook> hooks_;
  // What a power cut leaves of the names: those each folder had when it
  // was last synced.
  std::map<std::string, std::shared_ptr<Inode>> durableFiles_;
  std::set<std::string> durableFolders_;
  std::vector<Fault> faults_;
  std::vector<ReadFault> readFaults_;
  std::size_t readLimit_ = 0;
  std::size_t callsLeft_ = static_cast<std::size_t>(-1);
  bool lockBusy_ = false;
  // When another process lets go of each log's turn, by the log's path, -1
  // never.
  std::map<std::string, std::int64_t> logsHeld_;
  // Logs whose turns this file system's own locks hold: a second session
  // over it is another run.
  std::set<std::string> ownLogs_;
  friend class FaultLogLock;
  int stopWhileWaiting_ = 0;
  std::int64_t clock_ = 0;
  std::vector<std::string> otherDevices_;
  // Which file system `path` is on, and whether `from` and `to` share one.
  std::size_t deviceOf(const std::string& path) const;
  bool crossesDevices(const std::string& from, const std::string& to,
                      Failure* failure) const;
  std::uint64_t paused_ = 0;
  std::vector<std::string> journal_;
};

#endif  // DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_
