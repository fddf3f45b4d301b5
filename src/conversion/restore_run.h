// Puts the originals kept in "shaders-original" back in the shaders
// folder, one file at a time. A file is given its original back only if it
// still holds what converting that original gave (with either line end),
// or is missing; one that holds anything else was changed after the
// conversion and is left as it is, unless forced.
//
// "shaders-original" is a folder anyone can write to, so only the twelve
// names of the pack are taken from it, and only regular files: a link or a
// folder under one of those names is refused, and nothing is changed for
// it.
#ifndef DUOPTIX_CONVERSION_RESTORE_RUN_H_
#define DUOPTIX_CONVERSION_RESTORE_RUN_H_

#include <memory>
#include <string>

#include "conversion/retry_budget.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

enum class RestoreStatus {
  // The original is back in the file's place.
  Restored,
  // The file held its original already.
  AlreadyOriginal,
  // The file holds something other than its converted original.
  Changed,
  // No original is kept for the file.
  NoOriginal,
  // What is kept under the file's name is no regular file.
  Refused,
  // The file or its original could not be read, or the original could not
  // take the file's place.
  Failed,
};

struct RestoreOutcome {
  const ShaderFile* file = nullptr;
  RestoreStatus status = RestoreStatus::NoOriginal;
  // Why, for a file changed, refused or failed.
  std::string reason;
};

class RestoreRun {
 public:
  // `force`: files changed after the conversion get their originals back
  // too.
  RestoreRun(FileSystem& fileSystem, std::string shadersFolder, bool force,
             unsigned retryMilliseconds = RetryBudget::kRunMilliseconds);

  const std::string& originalsFolder() const { return originals_; }

  RestoreOutcome restore(const ShaderFile& file);

  // Makes the moves durable and removes the originals folder once nothing
  // is left in it. False, with the folder and the reason, if a folder
  // could not be flushed.
  bool finish(std::string* folder, std::string* reason);

  // The originals folder is gone: every original is back.
  bool originalsRemoved() const { return originalsRemoved_; }

 private:
  RestoreStatus compare(const std::string& original, const ShaderFile& file,
                        const std::string& path, std::string* reason);
  bool sameBytes(const std::string& a, const std::string& b,
                 std::string* reason);
  // Both files open for reading, or false with why one is not.
  bool openBoth(const std::string& a, const std::string& b,
                std::unique_ptr<InputFile>* first,
                std::unique_ptr<InputFile>* second, std::string* reason);
  bool putBack(const std::string& original, const std::string& path,
               std::string* reason);

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string originals_;
  const bool force_;
  RetryBudget retries_;
  bool movedAny_ = false;
  bool originalsRemoved_ = false;
};

#endif  // DUOPTIX_CONVERSION_RESTORE_RUN_H_
