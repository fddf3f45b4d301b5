// The file operations a conversion needs, behind one small interface: the
// operating system's implementation lives in the platform's own file, and
// tests swap in a double that injects faults.
//
// Paths are byte strings: UTF-8 on Windows, whatever the file system holds
// on POSIX systems. Every operation that can fail says why in `reason`, in
// the operating system's words, when it is given one.
#ifndef DUOPTIX_PLATFORM_FILE_SYSTEM_H_
#define DUOPTIX_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a caller must tell apart about a failure.
enum class FailureKind {
  // Anything else: denied for good, an I/O error, a full disk.
  Other,
  // Nothing at the path, or a folder on the way to it is missing.
  NotFound,
  // Something is at the path that is no file to read: a folder, a FIFO, a
  // device.
  NotRegular,
  // Another program holds the file for now; worth another try shortly.
  Busy,
  // The path to be created is taken.
  Exists,
  // A rename between two file systems, which no system makes.
  OtherDevice,
};

struct Failure {
  FailureKind kind = FailureKind::Other;
  // In the operating system's words.
  std::string reason;
};

// What tells a file from every other on its volume, whatever its names:
// device and inode number, or volume serial number and file ID. Two names
// of one file (hard links) share it; a file saved anew under its old name
// has another.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;

  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Read front to back.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to `capacity` bytes; `*got` is 0 at the end.
  virtual bool read(char* buffer, std::size_t capacity, std::size_t* got,
                    std::string* reason) = 0;
};

class InputFile : public InputStream {
 public:
  // Reads up to `capacity` bytes from `offset`; `*got` is 0 past the end.
  // Leaves where `read` goes on from alone.
  virtual bool readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
                      std::size_t* got, std::string* reason) = 0;
  virtual bool size(std::uint64_t* size, std::string* reason) = 0;
  // The file that is open, whatever has its name by now.
  virtual bool identity(FileIdentity* id, std::string* reason) {
    (void)id;
    *reason = "no identity known";
    return false;
  }
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `data` at the end or fails.
  virtual bool write(const char* data, std::size_t size,
                     std::string* reason) = 0;
  // Overwrites bytes already written, from `offset`; the end stays where it
  // is.
  virtual bool writeAt(std::uint64_t offset, const char* data,
                       std::size_t size, std::string* reason) = 0;
  // Returns once the written data is on the disk itself.
  virtual bool flushToDisk(std::string* reason) = 0;
  // A file that is destroyed unclosed is closed without a check.
  virtual bool close(std::string* reason) = 0;
  // The file being written; valid until it is closed.
  virtual bool identity(FileIdentity* id, std::string* reason) {
    (void)id;
    *reason = "no identity known";
    return false;
  }
};

// Held while it lives; the operating system lets go of it when the process
// dies, however it dies.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// `Link`: a symbolic link, or on Windows a junction, told apart only where
// a path is looked at without following it. Other reparse points, such as
// a cloud file's placeholder or a deduplicated file, are the files and
// folders they stand for (reparse_points.h).
enum class PathKind { Missing, File, Folder, Other, Link };

// What a name is that is neither a file, a folder nor a link
// (PathKind::Other), as far as the system tells.
enum class OtherKind { Unknown, Fifo, Socket, Device };

struct FolderEntry {
  std::string name;
  // How long ago it was last changed.
  std::int64_t secondsSinceChange = 0;
  // What the name itself is: a link is not followed.
  PathKind kind = PathKind::Other;
  // When it was last changed, in seconds since 1970 (UTC).
  std::int64_t modified = 0;
  // In bytes, for a file.
  std::uint64_t size = 0;
  // What it is, for PathKind::Other.
  OtherKind other = OtherKind::Unknown;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Null, with the failure, if `path` is no regular file or cannot be
  // opened. Never waits for a FIFO's writer or a device.
  virtual std::unique_ptr<InputFile> openForReading(const std::string& path,
                                                    Failure* failure) = 0;

  // Creates `path`, which must not exist yet (Exists otherwise), with the
  // permission bits and owner of the file at `like` as far as the file
  // system and this process allow, or, if `like` is empty, those any new
  // file gets.
  virtual std::unique_ptr<OutputFile> createExclusive(
      const std::string& path, const std::string& like, Failure* failure) = 0;

  // Moves `from` over `to` in one step.
  virtual bool replace(const std::string& from, const std::string& to,
                       Failure* failure) = 0;

  // Moves `from` to `to` in one step, unless `to` exists (Exists then).
  virtual bool publish(const std::string& from, const std::string& to,
                       Failure* failure) = 0;

  virtual bool remove(const std::string& path, std::string* reason) = 0;

  // Makes the renames done in `folder` survive a power cut.
  virtual bool syncFolder(const std::string& folder, std::string* reason) = 0;

  // Returns once no other process holds `folder`; calls `waiting` first if
  // it has to wait. Null if no lock could be had at all, or a stop was
  // requested while it waited.
  virtual std::unique_ptr<FolderLock> lock(
      const std::string& folder, const std::function<void()>& waiting,
      std::string* reason) = 0;

  // Takes the turn of the log at `path` for this process, without
  // waiting: until the lock is let go, another process that asks for the
  // turn of the same log, by whatever path, is refused. The turn is a lock
  // on the log file itself, opened for writing, never through a link, and
  // made, empty, where there is none: so only a process that may write the
  // log can hold it, nothing is made outside the log's folder, and what a
  // killed holder leaves is the log. Let go, it removes the log if that is
  // still empty, as a run that logged nothing leaves no log. Null, with the
  // failure: Busy while another process holds it, NotFound where the
  // folder is not there, NotRegular where a folder stands in its place,
  // Other where no lock can be had, a link stands in its place, the log
  // may not be written, or a program holds it locked for reading (which no
  // run does: where the system tells, no run waits for that). A lock apart
  // from the folder's own (lock), on
  // another file, so that a run can hold the log's turn and then wait for
  // a folder's, never the other way round, and never its own when the log
  // is in that folder.
  virtual std::unique_ptr<FolderLock> lockLog(const std::string& path,
                                              Failure* failure) = 0;

  // Empties the file at `path` where it stands, never through a link: it
  // stays the same file, so a lock on it (lockLog) holds on.
  virtual bool empty(const std::string& path, std::string* reason) = 0;

  // What `path` leads to, links followed: Missing for a dangling one.
  virtual PathKind kindOf(const std::string& path) = 0;

  bool isFolder(const std::string& path) {
    return kindOf(path) == PathKind::Folder;
  }

  // What `path` leads to, links followed, where kindOf says Other.
  virtual OtherKind otherKindOf(const std::string& path) = 0;

  // The names in `folder`, each with its age.
  virtual bool listFolder(const std::string& folder,
                          std::vector<FolderEntry>* entries,
                          std::string* reason) = 0;

  // Appends `text` to the file at `path`, creating it if need be.
  virtual bool append(const std::string& path, const std::string& text,
                      std::string* reason) = 0;

  // Waits before another try at a busy file; returns early once a stop is
  // requested.
  virtual void pause(unsigned milliseconds) = 0;

  // Seconds since 1970 (UTC) now: what the record of the originals is
  // dated by.
  virtual std::int64_t secondsSinceEpoch() {
    return static_cast<std::int64_t>(std::time(nullptr));
  }

  // What `path` itself is, a link not followed (Link then).
  virtual PathKind kindOfLink(const std::string& path) = 0;

  // A second name, `newPath`, for the data of the file `existing` leads to
  // (Exists if `newPath` is taken): a symbolic link at `existing` is
  // followed, on every platform. File systems without hard links, such as
  // FAT and exFAT, refuse.
  virtual bool link(const std::string& existing, const std::string& newPath,
                    Failure* failure) = 0;

  // Creates the folder `path` (Exists if something is there already).
  virtual bool createFolder(const std::string& path, Failure* failure) = 0;

  // Removes the folder `path`, which must be empty.
  virtual bool removeFolder(const std::string& path, std::string* reason) = 0;

  // The identity of what `path` names itself, a link not followed. False
  // if nothing is there or it cannot be had.
  virtual bool identityOf(const std::string& path, FileIdentity* id) = 0;

  // The target that the symbolic link at `path` holds, as it is written.
  virtual bool readLink(const std::string& path, std::string* target,
                        std::string* reason) = 0;
  // --- Temporary files, and stopping a run -----------------------------------
  //
  // A file made by createExclusive or createTemporary is a temporary file
  // of this process until replace or publish gives it its place or remove
  // removes it. While it is one, the process holds a lock on it where the
  // file system takes locks, and an interrupt or the end of the process
  // removes it.

  // Creates a file that only publish gives a name: unnamed until then where
  // the system allows it (O_TMPFILE on Linux), so that not even a kill or a
  // power cut leaves it behind; elsewhere `fallback`, created as
  // createExclusive does. `*path` is what publish and remove take for it.
  virtual std::unique_ptr<OutputFile> createTemporary(
      const std::string& fallback, std::string* path, Failure* failure) = 0;

  enum class Leftover {
    // Removed, or gone already.
    Removed,
    // A live process holds it.
    Held,
    // The file system keeps no locks, or it could not be removed: only its
    // age tells.
    Unknown,
  };
  // Removes `path`, another run's temporary file, if that run is gone.
  virtual Leftover removeIfAbandoned(const std::string& path) = 0;

  // Gives `to` the mark that says where `from` came from, if it has one and
  // `to`'s file system can keep it: on Windows the Zone.Identifier stream
  // (Mark of the Web), so that what is extracted from a converted download
  // is treated as a download still. Nothing elsewhere.
  virtual bool copyOriginMark(const std::string& from, const std::string& to,
                              std::string* reason) = 0;

  // 0, or, once the user asked the process to stop (Ctrl+C, SIGTERM,
  // SIGHUP; on Windows also Ctrl+Break, a closed console window, logoff,
  // shutdown), the exit status it ends with: 128 plus the signal's number,
  // or the Ctrl+C exit status on Windows. A run stops at its next safe
  // point then.
  virtual int stopRequested() = 0;
};

// The operating system's file system.
FileSystem& systemFileSystem();

#endif  // DUOPTIX_PLATFORM_FILE_SYSTEM_H_
