// One conversion session, whichever front end starts it: it takes the
// folder's turn, keeps the log, runs the pack check, the conversion or
// both, tallies the outcomes and settles the exit status. It prints
// through a Console and touches files only through a FileSystem, so that
// a test can stand in for both.
#ifndef DUOPTIX_SESSION_SESSION_H_
#define DUOPTIX_SESSION_SESSION_H_

#include <memory>
#include <string>

#include "conversion/conversion_run.h"
#include "conversion/zip_pack.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "session/report.h"

enum ExitStatus {
  kExitOk = 0,
  // A file is missing or could not be read or written.
  kExitFileFailed = 1,
  kExitUsage = 2,
  // The pack does not look like the release the rules are made for.
  kExitNotRelease = 3,
};

// Where the session's text goes.
class Console {
 public:
  virtual ~Console() = default;
  // What the run reports.
  virtual void print(const std::string& text) = 0;
  // Notices and errors beside it.
  virtual void printError(const std::string& text) = 0;
};

class Session {
 public:
  // `lineEnd`: how lines end in files converted in place.
  Session(FileSystem& fileSystem, Console& console, std::string lineEnd,
          std::string logPath = kLogFileName);

  // The menu's conversion: every file of the folder is converted, with a
  // warning after each that does not look like the release, and reported
  // on the console and in the log as it is done.
  void convertFromMenu(const std::string& shadersFolder);

  // A pack of another release is refused before anything is written,
  // unless `force`; then the folder is converted as from the menu, and
  // counts and the log's place end the report.
  int convertFolder(const std::string& shadersFolder, bool force);

  // Reads every file through the rules and shows what a conversion would
  // change, with a verdict; writes nothing, not even the log.
  int checkFolder(const std::string& shadersFolder);

  // Writes a converted copy of the pack archive at `output`, which must
  // not exist yet, and leaves the archive as it was. The pack check comes
  // first, as for a folder; a broken archive or a shader that cannot be
  // converted leaves nothing written at all. Reports come in list order,
  // as for a folder, once the copy is complete.
  int convertArchive(const std::string& archive, const std::string& output,
                     bool force);

  // As checkFolder, for the pack inside an archive.
  int checkArchive(const std::string& archive);

 private:
  std::unique_ptr<FolderLock> takeTurn(const std::string& shadersFolder);
  void startLog();
  void log(const std::string& text);
  void report(const FileOutcome& outcome);
  void sayWhereTheLogIs();
  void reportFlushFailure(const std::string& folder, const std::string& reason);
  RunTally convertInPlace(const std::string& shadersFolder, bool locked,
                          bool* flushed);
  bool stopped();
  int interrupted(const std::string& undone);
  void reportUndone(const Pack& pack, std::size_t done);
  bool refuseOtherRelease(const std::string& shadersFolder);
  bool refuse(const std::string& warnings);
  int check(Pack& pack);
  int archiveError(const std::string& archive, const std::string& error);
  int copyFailed(const std::string& output, const Failure& failure);
  int failedCopy(const ZipPack& pack, const std::string& archive,
                 const std::string& output, const Failure& failure);
  void sayNothingToWrite(const std::string& archive, const RunTally& tally);

  FileSystem& fileSystem_;
  Console& console_;
  const std::string lineEnd_;
  ConversionLog log_;
  bool logLost_ = false;
};

#endif  // DUOPTIX_SESSION_SESSION_H_
