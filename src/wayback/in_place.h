// A conversion in place that can always be undone: before any shader is
// replaced, its original is kept in the pack's own originals folder and
// named in a record on the disk.
//
// 1. Each file that holds no conversion is converted into a temporary
//    file of its own, flushed, with what is read and what is written
//    hashed. The pack is read once: the check of its release comes with
//    this step, and a refused pack loses only the temporary files.
// 2. Each converted file's original is kept: a hard link, or a flushed
//    copy where the file system has none, or an earlier keeping that still
//    holds exactly the shader's bytes; it must be the file, or the bytes,
//    that step 1 read.
// 3. The record is written and flushed, with the originals folder.
// 4. A shader is replaced only if it still holds the bytes that were read:
//    it is moved aside into the originals folder, what was moved is
//    hashed, and it goes back if it differs; only then does the converted
//    text take its name. Each file's fate is told in list order as it is
//    settled.
// 5. The shaders folder is flushed, and what was kept for shaders that
//    were not replaced is taken back.
#ifndef DUOPTIX_WAYBACK_IN_PLACE_H_
#define DUOPTIX_WAYBACK_IN_PLACE_H_

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/folder_pack.h"
#include "conversion/retry_budget.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"
#include "wayback/record.h"

class InPlaceConversion {
 public:
  InPlaceConversion(FileSystem& fileSystem, std::string shadersFolder,
                    std::string lineEnd, bool folderLocked,
                    unsigned retryMilliseconds = RetryBudget::kRunMilliseconds);

  // Whether the originals can be kept: the originals folder is one, and
  // its record is whole. False, with the refusal to show, if not.
  bool start(std::string* refusal);

  // Converts each file that holds no conversion into a temporary file of
  // its own, nothing replaced: which files hold a conversion, and which do
  // not look like the release. The temporary files go with this object
  // unless run() puts them in place.
  const ListOutcomes& prepare();

  // Converts; `settled` hears each file's outcome in list order once its
  // fate is settled. False if the user stopped it: `undone` then names, in
  // order, the files left as they were without an outcome told.
  bool run(const std::function<void(const FileOutcome&)>& settled,
           std::vector<std::string>* undone);

  // What went wrong with the run as a whole: the shaders folder or the
  // record could not be flushed or written ("The folder <path>", reason).
  struct Trouble {
    std::string what;
    std::string reason;
  };
  const std::vector<Trouble>& troubles() const { return troubles_; }

  bool replacedAny() const { return replacedAny_; }
  const std::string& originalsFolder() const { return originals_; }

 private:
  // How the original of a file to convert is kept.
  struct Keep {
    // An earlier keeping that holds the shader's bytes.
    bool reused = false;
    // Made by this run: a second name, or a copy.
    bool made = false;
    bool copied = false;
    FileIdentity identity;
    ContentHash copyHash;
    // A shader that is a link, kept as the link when it is replaced.
    bool link = false;
    std::string target;
    std::string name;
    // Why it could not be kept.
    std::string failure;
    // What the reused entry said the converted text was.
    ContentHash formerConverted;
    bool replaced = false;
    // Its name stands for what it was read as, whatever happened later.
    bool stays = false;
  };

  bool makeFolder(Failure* failure);
  void keep(const ShaderFile& file);
  void keepFresh(const ShaderFile& file, Keep& keep);
  bool adoptSecondName(const ShaderFile& file, Keep& keep);
  bool reusable(const ShaderFile& file, const KeptOriginal& latest);
  bool keepsWhatWasRead(const ShaderFile& file) const;
  void keepConverted(ListOutcomes& outcomes);
  bool writeRecordFirst(ListOutcomes& outcomes);
  bool replaceOne(const ShaderFile& file, FileOutcome& outcome);
  bool moveAside(const ShaderFile& file, std::string* aside, Failure* failure);
  void putBack(const ShaderFile& file, const std::string& aside);
  bool takeBackReplaced(const ShaderFile& file, const std::string& temp,
                        const std::string& aside);
  void notWritten(FileOutcome& outcome, const std::string& reason);
  void takeBack();
  void leaveAsFound();
  std::string keptPath(const std::string& name) const;

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string originals_;
  const bool folderLocked_;
  FolderPack pack_;
  UniqueNames names_;
  Record record_;
  bool recordChanged_ = false;
  // What the record said of the last run that replaced a file, before
  // this one wrote it.
  std::string formerRelease_;
  std::string formerConvertedAt_;
  bool preparedDone_ = false;
  ListOutcomes outcomes_;
  std::array<Keep, kShaderCount> keeps_{};
  bool madeFolder_ = false;
  bool replacedAny_ = false;
  std::vector<Trouble> troubles_;
};

#endif  // DUOPTIX_WAYBACK_IN_PLACE_H_
