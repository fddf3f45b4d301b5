// A pack as the `shaders` folder itself. A conversion writes each file's
// converted text into a temporary file of its own beside it, flushed to
// disk, and hashes what it reads and what it writes; what takes the
// file's place, and when, is up to the caller, which keeps the original
// first (wayback/in_place.h).
#ifndef DUOPTIX_CONVERSION_FOLDER_PACK_H_
#define DUOPTIX_CONVERSION_FOLDER_PACK_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/pack.h"
#include "conversion/retry_budget.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

class FolderPack : public Pack {
 public:
  // `folderLocked`: this run holds the folder's lock, so no other run
  // writes there and a temporary file is a killed run's leftover.
  // `retryMilliseconds`: how long the run may wait in all for files that
  // other programs hold.
  FolderPack(FileSystem& fileSystem, std::string shadersFolder,
             std::string lineEnd, bool folderLocked,
             unsigned retryMilliseconds = RetryBudget::kRunMilliseconds);
  // Removes the temporary files that were not taken.
  ~FolderPack() override;

  const std::string& folder() const { return folder_; }

  // The pack is only read, for a check: what is read is not hashed.
  void readOnly() { hashReads_ = false; }

  // Removes the temporary files of runs that are gone: under the folder's
  // lock, those of the shaders' names at once; others as clearLeftover
  // does.
  void clearLeftovers();

  // A file's converted text, whole and on the disk under a temporary name,
  // with what was read of the file and what was written.
  struct Prepared {
    bool ready = false;
    std::string temp;
    FileIdentity readIdentity;
    ContentHash read;
    ContentHash converted;
  };
  const Prepared& prepared(const ShaderFile& file) const {
    return prepared_[placeOf(file)];
  }
  // The temporary file is the caller's from now on.
  void take(const ShaderFile& file) { prepared_[placeOf(file)].temp.clear(); }
  // The temporary file goes: the file keeps its place.
  void drop(const ShaderFile& file);

  RetryBudget& retries() { return retries_; }

  std::string nameOf(const ShaderFile& file) const override;
  std::unique_ptr<InputStream> open(const ShaderFile& file,
                                    Failure* failure) override;
  std::string lineEndFor(bool firstLineEndsInCrLf) const override;
  std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                       Failure* failure) override;
  bool finish(std::string* reason) override;
  bool stopRequested() const override;

  // Called by an output once its text is whole and on the disk.
  bool prepare(const ShaderFile& file, const std::string& temp,
               const ContentHash& converted, Failure* failure);

  // What was read of each file, as it was read.
  struct Reading {
    FileIdentity identity;
    Hasher hasher;
    bool whole = false;
  };

 private:
  std::unique_ptr<OutputFile> createTemp(const std::string& path,
                                         std::string* temp, Failure* failure);

  FileSystem& fileSystem_;
  const std::string folder_;
  const std::string lineEnd_;
  const bool folderLocked_;
  RetryBudget retries_;
  // For a run without the lock.
  UniqueNames names_;
  bool hashReads_ = true;
  std::array<Reading, kShaderCount> readings_;
  std::array<Prepared, kShaderCount> prepared_;
};

#endif  // DUOPTIX_CONVERSION_FOLDER_PACK_H_
