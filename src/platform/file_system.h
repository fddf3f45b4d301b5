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
#include <functional>
#include <memory>
#include <string>

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `capacity` bytes; `*got` is 0 at the end of the file.
  virtual bool read(char* buffer, std::size_t capacity, std::size_t* got,
                    std::string* reason) = 0;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `data` or fails.
  virtual bool write(const char* data, std::size_t size,
                     std::string* reason) = 0;
  // Returns once the written data is on the disk itself.
  virtual bool flushToDisk(std::string* reason) = 0;
  // A file that is destroyed unclosed is closed without a check.
  virtual bool close(std::string* reason) = 0;
};

// Held while it lives; the operating system lets go of it when the process
// dies, however it dies.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Null if `path` is not a regular file or cannot be opened.
  virtual std::unique_ptr<InputFile> openForReading(const std::string& path,
                                                    std::string* reason) = 0;

  // Creates `path`, which must not exist yet, with the permission bits and
  // owner of the file at `like`, as far as this process may set them.
  virtual std::unique_ptr<OutputFile> createExclusive(
      const std::string& path, const std::string& like,
      std::string* reason) = 0;

  // Moves `from` over `to` in one step.
  virtual bool replace(const std::string& from, const std::string& to,
                       std::string* reason) = 0;

  virtual bool remove(const std::string& path, std::string* reason) = 0;

  // Makes the renames done in `folder` survive a power cut.
  virtual bool syncFolder(const std::string& folder, std::string* reason) = 0;

  // Returns once no other process holds `folder`; calls `waiting` first if
  // it has to wait. Null if no lock could be had at all.
  virtual std::unique_ptr<FolderLock> lock(
      const std::string& folder, const std::function<void()>& waiting,
      std::string* reason) = 0;

  virtual bool isFolder(const std::string& path) = 0;

  // Appends `text` to the file at `path`, creating it if need be.
  virtual bool append(const std::string& path, const std::string& text,
                      std::string* reason) = 0;
};

// The operating system's file system.
FileSystem& systemFileSystem();

#endif  // DUOPTIX_PLATFORM_FILE_SYSTEM_H_
