// Puts back the originals kept in a pack's own originals folder, one
// shader at a time, deciding by the record and by bytes, never by a name:
// - a shader's latest original goes back, by a rename that never
//   replaces, when the shader is missing, when it holds exactly the
//   converted text recorded for it, or, forced, when it holds a
//   conversion; a shader with no conversion in it is already original and
//   is never replaced;
// - the shader is moved aside first, and what is decided is decided on the
//   bytes moved: the converted text goes, an edit that --force gives up is
//   kept, under "<name>.edited-<n>", listed in the record;
// - an original whose kept file does not match the record never goes back;
// - a shader with no entry in the record may get, as a copy, what a
//   release before 1.5.0 kept beside the pack (older_folders.h).
#ifndef DUOPTIX_WAYBACK_RESTORE_H_
#define DUOPTIX_WAYBACK_RESTORE_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/retry_budget.h"
#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"
#include "wayback/older_folders.h"
#include "wayback/record.h"
#include "wayback/settle.h"

enum class RestoreStatus {
  // The original is back in the file's place.
  Restored,
  // The file holds no conversion: it is original already.
  AlreadyOriginal,
  // The file holds something other than its converted original.
  Changed,
  // No original is kept for the file.
  NoOriginal,
  // The file or its original could not be read, or the original could not
  // take the file's place.
  Failed,
};

struct RestoreOutcome {
  const ShaderFile* file = nullptr;
  RestoreStatus status = RestoreStatus::NoOriginal;
  // Why, for a file left, refused or failed.
  std::string reason;
  // Changed after the conversion, the file still holds a conversion:
  // --force would give it its original back.
  bool forcible = false;
  // Left as it was, while its original is still kept: where.
  std::string keptOriginal;
  // Restored with --force over an edit, which is kept: where.
  std::string keptEdit;
};

class Restore {
 public:
  // `force`: a shader that holds a conversion gets its latest original
  // back even if it changed since, its edit kept. `folderLocked`: this run
  // holds the shaders folder's lock. `olderNamed`: the user named the
  // pack or its older originals folder, so that a missing shader may be
  // copied from there.
  Restore(FileSystem& fileSystem, std::string shadersFolder, bool force,
          bool folderLocked, bool olderNamed = false,
          unsigned retryMilliseconds = RetryBudget::kRunMilliseconds);

  const std::string& originalsFolder() const { return originals_; }
  const std::string& shadersFolder() const { return shadersFolder_; }

  // Whether the pack has anything a restore reads: its own originals
  // folder, or an older one beside it.
  bool keepsAnything();

  // Checks the originals folder and reads its record, then settles what a
  // run killed part-way left. False, with the refusal, if the folder or
  // its record is not fit: nothing may be restored then.
  bool start(std::string* refusal);

  RestoreOutcome restore(const ShaderFile& file);

  // Writes what is left of the record, makes the moves durable, and
  // removes the originals folder once nothing is left in it but the record
  // (and the log, which stays). False, with what could not be done and
  // why.
  bool finish(std::string* what, std::string* reason);

  // No shader holds a conversion, and each that had a latest original
  // holds it: judged before any entry is dropped.
  bool everyOriginalBack() const;
  // No shader holds a conversion, but these hold a file of the user's own
  // in place of their latest original, which stays kept.
  const std::vector<std::string>& yourOwn() const { return yourOwn_; }
  bool noConversionLeft() const;
  bool originalsRemoved() const { return originalsRemoved_; }

  // What stays in the originals folder once the restore has finished.
  struct Staying {
    int older = 0;
    int latest = 0;
    int edits = 0;
    int unlisted = 0;
    bool log = false;
  };
  const Staying& staying() const { return staying_; }
  // What stays of the folders older releases kept beside the pack.
  std::string olderFoldersNote() const { return older_.note(); }

  // The log, which a restore run from inside the originals folder writes
  // there, stays in it.
  void logTo(const std::string& logPath) { logPath_ = logPath; }

 private:
  // What a shader holds once the restore has done with it.
  struct After {
    bool known = false;
    bool conversion = false;
    bool latest = false;
    bool restored = false;
    // The bytes it holds, where they are known.
    bool hashKnown = false;
    ContentHash hash;
  };

  RestoreOutcome ended(const ShaderFile& file, RestoreStatus status,
                       const std::string& reason);
  RestoreOutcome withOnlyOlder(const ShaderFile& file,
                               const ShaderState& state);
  RestoreOutcome fromOlderFolder(const ShaderFile& file,
                                 const ShaderState& state);
  RestoreOutcome intoItsPlace(const ShaderFile& file,
                              const KeptOriginal& latest);
  RestoreOutcome swapIn(const ShaderFile& file, const std::string& source,
                        bool copy, const ContentHash& converted);
  std::string keptProblem(const KeptOriginal& kept);
  bool moveOriginal(const std::string& from, const std::string& to,
                    bool copy, Failure* failure);
  bool makeFolder();
  void keepEdit(const ShaderFile& file, const std::string& aside,
                const ContentHash& hash, RestoreOutcome* outcome);
  void putBack(const ShaderFile& file, const std::string& aside,
               const ContentHash& hash, RestoreOutcome* outcome);
  void dropSpentCopies();
  void countWhatStays();

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string originals_;
  const bool force_;
  const bool folderLocked_;
  RetryBudget retries_;
  UniqueNames names_;
  Record record_;
  // The latest original of each shader as the restore began.
  std::array<std::optional<KeptOriginal>, kShaderCount> latest_{};
  std::array<After, kShaderCount> after_{};
  OlderOriginals older_;
  std::vector<std::string> yourOwn_;
  // The originals folder was there before this restore.
  bool hadOriginals_ = false;
  bool movedAny_ = false;
  bool madeShadersFolder_ = false;
  bool recordChanged_ = false;
  bool originalsRemoved_ = false;
  Staying staying_;
  std::string logPath_;
};

#endif  // DUOPTIX_WAYBACK_RESTORE_H_
