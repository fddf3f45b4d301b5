// Puts the originals kept beside the shaders folder back in it, one file at
// a time, deciding by the record kept with them and by bytes, never by a
// name:
// - a file goes back only from an original whose bytes match the record
//   of it, or, for a file without an entry (kept before there was a
//   record, or by a run killed before it wrote it), from the original that
//   converts to what the shader holds now;
// - it goes back only over a file that is missing, that still holds the
//   converted text, or, if forced, that carries the conversion line; never
//   over a file of the user's;
// - the shader is moved aside first, in one rename, and what is decided is
//   decided on the bytes moved; the original then takes the name only if
//   it is still free. A file that was not the conversion's goes back, or,
//   where a new file took its name meanwhile, stays in the originals
//   folder under a name the report gives.
//
// The folder of originals that loose packs shared before there was a
// record may serve a pack with none of its own; from it, only files that
// pass the comparison are taken, and nothing else there is touched.
#ifndef DUOPTIX_CONVERSION_RESTORE_RUN_H_
#define DUOPTIX_CONVERSION_RESTORE_RUN_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/originals_record.h"
#include "conversion/retry_budget.h"
#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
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
  // The file or its original could not be read, or the original could not
  // take the file's place.
  Failed,
};

struct RestoreOutcome {
  const ShaderFile* file = nullptr;
  RestoreStatus status = RestoreStatus::NoOriginal;
  // Why, for a file changed, refused or failed.
  std::string reason;
  // Changed after the conversion, the file still carries the conversion
  // line: --force would give it its original back.
  bool forcible = false;
  // Left as it was, while its original is still kept: where.
  std::string keptOriginal;
};

// Why nothing of a pack is restored when the record of its originals
// cannot be read (`error`, as readRecord gives it), and the way out.
std::string brokenRecordRefusal(const std::string& error,
                                const std::string& originalsFolder);

class RestoreRun {
 public:
  // `shared`: the originals are the shared folder of loose packs.
  // `force`: converted files that the user edited get their originals back
  // too, as long as they still carry the conversion line.
  // `folderLocked`: this run holds the shaders folder's lock.
  RestoreRun(FileSystem& fileSystem, std::string shadersFolder,
             std::string originalsFolder, bool shared, bool force,
             bool folderLocked = false,
             unsigned retryMilliseconds = RetryBudget::kRunMilliseconds);

  const std::string& originalsFolder() const { return originals_; }
  const std::string& shadersFolder() const { return shadersFolder_; }

  // Reads the record, settles what a restore killed part-way left, and
  // clears the temporary files of runs that are gone, beside the shaders
  // and the originals alike.
  // False, with what is wrong, for a broken record: nothing may be
  // restored then.
  bool start(std::string* error);

  RestoreOutcome restore(const ShaderFile& file);

  // Writes what is left of the record, makes the moves durable and removes
  // the originals folder once nothing is left in it. False, with the
  // folder and the reason, if that failed.
  bool finish(std::string* folder, std::string* reason);

  // The originals folder is gone: every original is back.
  bool originalsRemoved() const { return originalsRemoved_; }

  // What stays in the originals folder once the restore has finished:
  // older originals the record lists, and files that no record names.
  int olderStaying() const { return olderStaying_; }
  int othersStaying() const { return othersStaying_; }
  // Originals that the shared folder's record names for the pack it
  // belongs to, which stay for it.
  int anothersStaying() const { return anothersStaying_; }
  // Originals the record keeps for files that hold no conversion now.
  int unusedStaying() const { return unusedStaying_; }
  const std::string& namedPack() const { return namedPack_; }
  // Files that got a copy of an original that stays for its own pack.
  int copiesMade() const { return copiesMade_; }
  // The log, which a restore run from inside the originals folder writes
  // there, stays in it.
  void logTo(const std::string& logPath) { logPath_ = logPath; }
  bool logStays() const { return logStays_; }

 private:
  // The original the record names, by its bytes, among those kept.
  struct Source {
    // The one that matches; empty if none does, or there is no entry.
    std::string path;
    // Kept, and none matches: why that file may not be restored.
    std::string mismatch;
  };

  std::vector<std::string> keptOf(const ShaderFile& file) const;
  RestoreOutcome withoutOriginal(const ShaderFile& file);
  Source recordedSource(const ShaderFile& file,
                        const std::vector<std::string>& kept);
  std::string latest(const std::vector<std::string>& kept) const;
  RestoreOutcome restoreFile(const ShaderFile& file,
                             const std::vector<std::string>& kept,
                             const Source& recorded);
  bool matchesOriginal(const ShaderFile& file,
                       const std::vector<std::string>& kept,
                       const ContentHash& hash);
  bool renameIfFree(const std::string& from, const std::string& to,
                    Failure* failure);
  void putBackAside(const std::string& aside, const std::string& path,
                    RestoreOutcome* outcome);
  RestoreOutcome ended(const ShaderFile& file, RestoreStatus status,
                       const std::string& reason);
  void countWhatStays(const std::vector<FolderEntry>& left);
  std::string newestKept(const ShaderFile& file,
                         const std::vector<std::string>& kept) const;
  bool isRecordedOlder(const std::string& name) const;
  RestoreOutcome restoreMissingFromShared(const ShaderFile& file,
                                          const std::string& path);
  RestoreOutcome intoFreePlace(const ShaderFile& file,
                               const std::string& source,
                               const std::string& path);
  bool sharedSourceOf(const ShaderFile& file, const ContentHash& text,
                      std::string* source);
  // The packs these originals may belong to, other than the one restored:
  // the one the record names, and the one the folder is named after.
  std::vector<std::string> ownPacks() const;
  bool namedPackHolds(const ShaderFile& file, const ContentHash& text);
  bool copyIfFree(const std::string& from, const std::string& to,
                  Failure* failure);
  bool moveOriginal(const std::string& from, const std::string& to,
                    Failure* failure);
  void dropRecordedCopy(const std::optional<RecordEntry>& entry,
                        const ContentHash& hash);

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string originals_;
  const bool shared_;
  const bool force_;
  const bool folderLocked_;
  RetryBudget retries_;
  UniqueNames names_;
  OriginalsRecord record_;
  std::vector<FolderEntry> entries_;
  bool movedAny_ = false;
  bool originalsRemoved_ = false;
  int olderStaying_ = 0;
  int othersStaying_ = 0;
  int anothersStaying_ = 0;
  int unusedStaying_ = 0;
  int copiesMade_ = 0;
  OriginalsRecord sharedRecord_;
  std::string namedPack_;
  std::string logPath_;
  bool logStays_ = false;
};

#endif  // DUOPTIX_CONVERSION_RESTORE_RUN_H_
