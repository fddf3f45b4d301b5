// A pack as the `shaders` folder itself: each file is replaced in place by
// its converted text, written beside it first and flushed to disk, so that
// a file is always either all old or all new.
#ifndef DUOPTIX_CONVERSION_FOLDER_PACK_H_
#define DUOPTIX_CONVERSION_FOLDER_PACK_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/originals.h"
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

  const std::string& folder() const { return folder_; }
  const Originals& originals() const { return originals_; }

  // Reads the record of the originals kept before, and tidies what a run
  // killed part-way left among them. False, with what is wrong, for a
  // record that is broken: then nothing may be converted.
  bool loadOriginals(std::string* error);

  // Keeps the originals of `files`, the ones a conversion is about to
  // replace, and makes them durable at once, so that replacing each costs
  // no sync of its own. A file whose original cannot be kept is not
  // replaced: creating its output fails with the reason.
  void keepOriginals(const std::vector<const ShaderFile*>& files);

  // Takes back the originals this run kept and did not need, and writes
  // the record of those it did. False, with the reason, if the record
  // could not be written.
  bool finishOriginals(std::string* reason);

  // The pack is only read, for a check: what is read is not hashed, as no
  // original is kept of it.
  void readOnly() { hashReads_ = false; }

  // Removes the temporary files of runs that are gone: under the folder's
  // lock, those of the shaders' names at once; others as clearLeftover
  // does.
  void clearLeftovers();

  std::string nameOf(const ShaderFile& file) const override;
  std::unique_ptr<InputStream> open(const ShaderFile& file,
                                    Failure* failure) override;
  std::string lineEndFor(bool firstLineEndsInCrLf) const override;
  std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                       Failure* failure) override;
  // Makes the renames durable.
  bool finish(std::string* reason) override;
  bool stopRequested() const override;

  // Called by an output as it takes the file's place, with what it wrote:
  // its original is kept first, and the file must still be the one read.
  bool replace(const ShaderFile& file, const std::string& temp,
               const std::string& path, const ContentHash& converted,
               const FileIdentity& written, Failure* failure);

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
  bool replacedAny_ = false;
  Originals originals_;
  // Why the original of each file, by its place in the list, could not be
  // kept; empty if it could.
  std::array<std::string, kShaderCount> notKept_;
  bool hashReads_ = true;
  std::array<Reading, kShaderCount> readings_;
};

#endif  // DUOPTIX_CONVERSION_FOLDER_PACK_H_
