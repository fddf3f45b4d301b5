// The file a converted copy of a pack is written to, as a zip archive: beside
// its target, unnamed where the system allows it or under a temporary name
// of its own, and given the target's name only once it is whole and on the
// disk, and only if that name is still free. Destroyed before that, it
// leaves nothing behind.
#ifndef DUOPTIX_CONVERSION_ARCHIVE_COPY_H_
#define DUOPTIX_CONVERSION_ARCHIVE_COPY_H_

#include <cstddef>
#include <memory>
#include <string>

#include "archive/zip_writer.h"
#include "conversion/retry_budget.h"
#include "conversion/pack.h"
#include "platform/file_system.h"

class ArchiveCopy {
 public:
  // `retries` serves the name's publishing, against a program that holds
  // the file for a moment.
  ArchiveCopy(FileSystem& fileSystem, RetryBudget& retries);
  ~ArchiveCopy();
  ArchiveCopy(const ArchiveCopy&) = delete;
  ArchiveCopy& operator=(const ArchiveCopy&) = delete;

  // Removes what runs now gone left beside `target`, then creates the file.
  bool start(const std::string& target, Failure* failure);

  bool started() const { return writer_ != nullptr; }
  // Valid once started.
  zip::Writer& writer() { return *writer_; }
  const zip::Writer& writer() const { return *writer_; }

  // Once the writer has finished: flushes the file to disk, gives it the
  // origin mark of `origin` if that is not empty, then its name, and
  // flushes the folder it is in. A stop asked for before it has its name
  // leaves it without one ("interrupted").
  bool publish(const std::string& origin, Failure* failure);

  // The copy has its name, whether or not its folder could be flushed.
  bool published() const { return published_; }

 private:
  void clearLeftovers(const std::string& target);

  FileSystem& fileSystem_;
  RetryBudget& retries_;
  std::unique_ptr<OutputFile> output_;
  std::unique_ptr<zip::Writer> writer_;
  std::string temp_;
  std::string target_;
  bool published_ = false;
};

// One shader's entry in a copy, its text given as it is converted.
class EntryOutput : public ShaderOutput {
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

#endif  // DUOPTIX_CONVERSION_ARCHIVE_COPY_H_
