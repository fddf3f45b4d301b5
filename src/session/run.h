// What every road of a session stands on: the folder's turn, the log, how
// outcomes are reported on the console and in the log, and the user's
// stop. A road uses these, and never another road.
#ifndef DUOPTIX_SESSION_RUN_H_
#define DUOPTIX_SESSION_RUN_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "log/log.h"
#include "platform/file_system.h"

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

// A path as the console and the log show it: made absolute, and escaped
// as every name is (platform/shown_name.h).
std::string shownPath(const std::string& path);

// The warnings of every file that does not look like the release.
std::string warningsOf(const ListOutcomes& outcomes);

// How long a run waits for another that writes the log in its place.
extern const unsigned kLogPatienceSeconds;

// What a run that the user stopped left undone, after the reports of what
// it finished.
extern const char kNothingConverted[];
extern const char kNothingWritten[];
extern const char kNothingRestored[];
extern const char kCheckUnfinished[];

// Why a converted copy was not written.
enum class CopyFailure {
  // What was read, the archive or a file of the folder, let it down.
  Source,
  // Its name is taken.
  Exists,
  // It could not be created where it goes.
  NotCreated,
  // It could not be written, flushed or named.
  NotWritten,
};

// How advice names what the user can do: an option to run the command
// line with again; or, in a window opened for a drop or a double-click,
// where no option can be given, a drop, or a command to type in a command
// prompt, the executable named by its full path.
struct Advice {
  bool forDrop = false;
  std::string executable;
};

class Run {
 public:
  Run(FileSystem& fileSystem, Console& console, std::string lineEnd,
      std::string logPath);

  FileSystem& fileSystem() { return fileSystem_; }
  // How lines end in files converted in place.
  const std::string& lineEnd() const { return lineEnd_; }

  void say(const std::string& text) { console_.print(text); }
  void sayError(const std::string& text) { console_.printError(text); }
  // A line that belongs in the log as much as on the console.
  void record(const std::string& text);

  // Waits for other runs on `folder` to finish, saying so, and holds the
  // folder until endTurn. Where the folder cannot be locked, the run goes
  // on without its turn, with a notice; so does it when a stop ends the
  // wait, for the stop to be settled.
  void takeTurn(const std::string& folder);
  void endTurn() { turn_.reset(); }
  // No other run writes in the folder meanwhile, so a temporary file there
  // is a killed run's leftover.
  bool holdsTurn() const { return turn_ != nullptr; }

  // Takes the log's place for the rest of the session, once: another run
  // that logs in the same folder waits for it, and it for them, saying so,
  // up to kLogPatienceSeconds. A run that waited that long logs nothing,
  // and says so; one where the place cannot be locked logs all the same,
  // with a notice. Taken before any folder's turn, never while holding
  // one, so that no two runs wait for each other. A stop ends the wait. A
  // link in the log's place goes, as the log's start would take it.
  void takeLogPlace();
  // Lets another run have the log's place: the session's last entry is
  // written.
  void letGoOfLog() { logPlace_.reset(); }

  // Clears the log of the last run, once per session: the inputs of one
  // call share a log.
  void startLog();
  // The line that names the input whose entries come next; written before
  // the first of them.
  void headLogWith(const std::string& heading) { logHeading_ = heading; }
  void log(const std::string& text);
  // Some entry of this session could not be written.
  bool logLost() const { return logLost_; }
  // Where the log goes.
  const std::string& logPath() const { return log_.path(); }
  // A run started by a drop gets a working directory the user did not
  // choose; says where the log went.
  void sayWhereTheLogIs();
  // While held, sayWhereTheLogIs says nothing: a call of several inputs
  // says it once, after them all.
  void holdLogLine(bool held) { logLineHeld_ = held; }

  void report(const FileOutcome& outcome);
  // The files a stopped run did not get to.
  void reportUndone(const std::vector<std::string>& names);
  void reportFlushFailure(const std::string& folder, const std::string& reason);
  void sayNoneFound(const std::string& shadersFolder);
  void adviseWith(const Advice& advice) { advice_ = advice; }
  bool forDrop() const { return advice_.forDrop; }
  // The executable's file name, as a drop user sees it.
  std::string executableName() const;
  // "<goal>, run duoptix again with the command-line option <options>.",
  // or what a user who dropped `target` can do instead.
  std::string adviceToRunAgain(const std::string& goal,
                               const std::string& options,
                               const std::string& target) const;

  // The run's copies go into the game's folder of shader packs, `folder`,
  // made when the first copy is about to be written if it is not there.
  void installInto(const std::string& folder) { installFolder_ = folder; }
  bool installing() const { return !installFolder_.empty(); }
  // Makes the game's folder of shader packs if the run installs and it is
  // not there yet (never the game's folder around it); false, with the
  // failure, if it cannot be made.
  bool makeInstallFolder(Failure* failure);
  // The closing line after a pack converted in place, or a .zip's copy
  // written, outside an install: the command that puts the pack into the
  // game, named as the user gave it (`given`), or by its `path` where it
  // was not given; or for a drop, the drop that does.
  void sayHowToInstall(const std::string& given, const std::string& path,
                       bool force);

  // Refuses a pack of another release at `target`, with `warnings` and
  // what to do; false if there are none.
  bool refuse(const std::string& warnings, const std::string& target);
  // Says why the copy of `path` (the pack read for Source) was not
  // written, and gives the exit status.
  int copyFailed(CopyFailure why, const std::string& path,
                 const std::string& reason);

  bool stopped() { return stopStatus() != 0; }
  // The exit status of a run the user stopped; 0 if none was.
  int stopStatus() { return fileSystem_.stopRequested(); }
  // Says what the stop left undone, and gives the stop's status.
  int stop(const char* undone);

 private:
  std::unique_ptr<FolderLock> tryLogPlace(Failure* failure);

  FileSystem& fileSystem_;
  Console& console_;
  const std::string lineEnd_;
  std::unique_ptr<FolderLock> turn_;
  ConversionLog log_;
  std::unique_ptr<FolderLock> logPlace_;
  bool logPlaceAsked_ = false;
  // Another run kept the log's place past the wait: nothing is logged.
  bool logsNothing_ = false;
  bool logStarted_ = false;
  bool logLost_ = false;
  bool logLineHeld_ = false;
  std::string logHeading_;
  Advice advice_;
  std::string installFolder_;
};

#endif  // DUOPTIX_SESSION_RUN_H_
