// A file system in memory for tests, where any operation can be made to
// fail and a power cut can be simulated. Nothing here touches the disk.
#ifndef DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_
#define DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_

#include <cstddef>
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
    Remove,
    SyncFolder,
    Lock,
    Append,
  };

  void addFile(const std::string& path, const std::string& data,
               unsigned mode = 0644);
  void addFolder(const std::string& path);

  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  unsigned mode(const std::string& path) const;
  // Every file's path, in order.
  std::vector<std::string> files() const;

  // Calls of `op` on a path that contains `pathPart` fail with `reason`,
  // after `skip` calls that succeed; `times` calls fail, or all if -1.
  void failOn(Op op, const std::string& pathPart, const std::string& reason,
              int skip = 0, int times = -1);

  // Reading a file whose path contains `pathPart` fails once `bytes` of it
  // have been read.
  void failReadAfter(const std::string& pathPart, std::size_t bytes,
                     const std::string& reason);

  // A read returns at most this much, so texts arrive in odd pieces.
  void limitReads(std::size_t bytes) { readLimit_ = bytes; }

  // Another process holds every folder's lock: lock() says it waits first.
  void setLockBusy(bool busy) { lockBusy_ = busy; }

  // The power goes off: the worst a file system may do. Every rename and
  // every new file is kept, but each file keeps only the data that was
  // flushed to disk.
  void powerCut();

  // The operations done so far, "create <path>", "replace <from> <to>" and
  // so on, in order.
  const std::vector<std::string>& journal() const { return journal_; }

  std::unique_ptr<InputFile> openForReading(const std::string& path,
                                            std::string* reason) override;
  std::unique_ptr<OutputFile> createExclusive(const std::string& path,
                                              const std::string& like,
                                              std::string* reason) override;
  bool replace(const std::string& from, const std::string& to,
               std::string* reason) override;
  bool remove(const std::string& path, std::string* reason) override;
  bool syncFolder(const std::string& folder, std::string* reason) override;
  std::unique_ptr<FolderLock> lock(const std::string& folder,
                                   const std::function<void()>& waiting,
                                   std::string* reason) override;
  bool isFolder(const std::string& path) override;
  bool append(const std::string& path, const std::string& text,
              std::string* reason) override;

  struct Inode {
    std::string data;
    // What survives a power cut.
    std::string durable;
    unsigned mode = 0644;
  };

  // True if this call of `op` on `path` is to fail; says why.
  bool faulted(Op op, const std::string& path, std::string* reason);
  void record(const std::string& entry) { journal_.push_back(entry); }

 private:
  struct Fault {
    Op op;
    std::string pathPart;
    std::string reason;
    int skip;
    int times;
  };
  struct ReadFault {
    std::string pathPart;
    std::size_t bytes;
    std::string reason;
  };

  std::map<std::string, std::shared_ptr<Inode>> files_;
  std::set<std::string> folders_;
  std::vector<Fault> faults_;
  std::vector<ReadFault> readFaults_;
  std::size_t readLimit_ = 0;
  bool lockBusy_ = false;
  std::vector<std::string> journal_;
};

#endif  // DUOPTIX_PLATFORM_FAULT_FILE_SYSTEM_H_
