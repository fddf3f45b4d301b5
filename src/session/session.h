// One conversion session, whichever front end starts it: it takes the
// folder's turn, keeps the log, runs the pack check, the conversion or
// both, tallies the outcomes and settles the exit status. It prints
// through a Console and touches files only through a FileSystem, so that
// a test can stand in for both.
#ifndef DUOPTIX_SESSION_SESSION_H_
#define DUOPTIX_SESSION_SESSION_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "session/report.h"

struct PackPlace;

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

// A run's outcomes in the shader list's order.
typedef std::array<FileOutcome, kShaderCount> ListOutcomes;

// What the command line asks of a session.
struct Request {
  enum class Action { Convert, Check, Restore };
  Action action = Action::Convert;
  bool force = false;
  // Where converted copies go; empty: beside each archive.
  std::string output;
  // Folders and pack archives, each handled in turn as if it were alone.
  // None: the shaders folder next to the executable.
  std::vector<std::string> inputs;
};

class Session {
 public:
  // `lineEnd`: how lines end in files converted in place.
  Session(FileSystem& fileSystem, Console& console, std::string lineEnd,
          std::string logPath = kLogFileName);

  // The command line's whole call: each input in turn, its report headed
  // by its name when there are several, one log for them all. The exit
  // status of the first input that did not give 0, or 0.
  int run(const Request& request);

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
  // first, as for a folder, and a pack with nothing left to convert writes
  // nothing; a broken archive or a shader that cannot be converted leaves
  // nothing written at all. Reports come in list order, as for a folder,
  // once the copy is complete.
  int convertArchive(const std::string& archive, const std::string& output,
                     bool force);

  // Writes a converted archive of the pack folder at `output`, which must
  // not exist yet, and leaves the folder as it was: the shaders folder
  // alone, or everything in the folder that holds it, with "shaders/" at
  // the archive's root either way. Checked, refused and reported as a
  // pack archive's copy is.
  int convertFolderToArchive(const std::string& shadersFolder, bool alone,
                             const std::string& output, bool force);

  // As checkFolder, for the pack inside an archive; and then, if its
  // converted copy exists already (at `output`, or by default beside the
  // archive), says so and what a conversion would do about it.
  int checkArchive(const std::string& archive,
                   const std::string& output = std::string());

  // Puts back the originals that conversions of the folder kept, for each
  // file that still holds what its conversion gave, or every file if
  // `force`; reported and logged file by file.
  int restoreFolder(const std::string& shadersFolder, bool force);

 private:
  int runInput(const Request& request, const std::string& input);
  int handle(const Request& request, const std::string& input,
             const PackPlace& place);
  std::unique_ptr<FolderLock> takeTurn(const std::string& shadersFolder);
  void startLog();
  void log(const std::string& text);
  void report(const FileOutcome& outcome);
  void sayWhereTheLogIs();
  void sayNoneFound(const std::string& shadersFolder);
  void reportFlushFailure(const std::string& folder, const std::string& reason);
  RunTally convertInPlace(const std::string& shadersFolder, bool locked,
                          bool* flushed, std::string* originals);
  bool stopped();
  int interrupted(const std::string& undone);
  void reportUndone(const Pack& pack, std::size_t done);
  bool refuseOtherRelease(const std::string& shadersFolder);
  bool refuse(const std::string& warnings);
  int check(Pack& pack, RunTally* tally = nullptr);
  int archiveError(const std::string& archive, const std::string& error);
  int convertIntoCopy(CopyPack& pack, const std::string& source,
                      const std::string& output, bool force);
  int nothingToWrite(const std::string& source, const ListOutcomes& outcomes);
  int copyExists(const std::string& output);
  int copyNotStarted(const std::string& output, const Failure& failure);
  int copyNotWritten(const std::string& output, const Failure& failure,
                     const std::string& advice);
  int copyFailed(const CopyPack& pack, const std::string& source,
                 const std::string& output, const Failure& failure);
  int reportCopy(const ListOutcomes& outcomes, const std::string& output,
                 const std::string& flushFailure);

  FileSystem& fileSystem_;
  Console& console_;
  const std::string lineEnd_;
  ConversionLog log_;
  bool logStarted_ = false;
  bool logLost_ = false;
  // The line that names the input whose entries come next; written before
  // the first of them.
  std::string logHeading_;
};

#endif  // DUOPTIX_SESSION_SESSION_H_
