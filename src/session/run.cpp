#include "session/run.h"

#include <utility>

#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"

const char kNothingConverted[] = "nothing was converted.\n";
const char kNothingWritten[] = "nothing was written.\n";
const char kNothingRestored[] = "nothing was restored.\n";
const char kCheckUnfinished[] = "the check was not finished.\n";

const unsigned kLogPatienceSeconds = 60;

namespace {

// Between tries at the log's place.
const unsigned kLogTryMilliseconds = 100;

}  // namespace

std::string shownPath(const std::string& path) {
  return shownName(absolutePath(path));
}

std::string warningsOf(const ListOutcomes& outcomes) {
  std::string warnings;
  for (const FileOutcome& outcome : outcomes)
    warnings += releaseWarning(outcome);
  return warnings;
}

Run::Run(FileSystem& fileSystem, Console& console, std::string lineEnd,
         std::string logPath)
    : fileSystem_(fileSystem),
      console_(console),
      lineEnd_(std::move(lineEnd)),
      log_(fileSystem, std::move(logPath)) {}

void Run::record(const std::string& text) {
  log(text);
  say(text);
}

// Without the lock the run still goes on: every file is replaced in one
// step all the same, under names no other run takes.
void Run::takeTurn(const std::string& folder) {
  std::string reason;
  turn_ = fileSystem_.lock(
      folder,
      [&] {
        say("Another run of this tool is converting " + shownPath(folder) +
            "; waiting for it to finish...\n");
      },
      &reason);
  // A folder that is not there holds no files to take turns on; a wait cut
  // short by the user is no failure of the lock.
  if (turn_ == nullptr && !stopped() && fileSystem_.isFolder(folder))
    sayError("Notice: the folder " + shownPath(folder) +
             " cannot be locked, so runs of this tool on it do not take "
             "turns.\n    " +
             reason + "\n");
}

// A link in the log's place is never locked, nor written through: it goes
// itself, as the log's start takes it, and the log's own file takes its
// place.
std::unique_ptr<FolderLock> Run::tryLogPlace(Failure* failure) {
  std::unique_ptr<FolderLock> place =
      fileSystem_.lockLog(log_.path(), failure);
  if (place == nullptr && failure->kind != FailureKind::Busy &&
      fileSystem_.kindOfLink(log_.path()) == PathKind::Link &&
      log_.deleteLog(nullptr))
    place = fileSystem_.lockLog(log_.path(), failure);
  return place;
}

void Run::takeLogPlace() {
  if (logPlaceAsked_)
    return;
  logPlaceAsked_ = true;
  const unsigned tries = kLogPatienceSeconds * 1000 / kLogTryMilliseconds;
  for (unsigned tried = 0;; ++tried) {
    Failure failure;
    logPlace_ = tryLogPlace(&failure);
    if (logPlace_ != nullptr || stopped())
      return;
    // A folder that is not there holds no log to take turns on: writing
    // it says why.
    if (failure.kind != FailureKind::Busy) {
      if (failure.kind != FailureKind::NotFound)
        sayError("Notice: the log " + shownPath(log_.path()) +
                 " cannot be locked, so runs of this tool that log there do "
                 "not take turns.\n    " +
                 failure.reason + "\n");
      return;
    }
    if (tried == 0)
      say("Another run of this tool is writing the log " +
          shownPath(log_.path()) + "; waiting for it to finish...\n");
    if (tried == tries)
      break;
    fileSystem_.pause(kLogTryMilliseconds);
  }
  // Its log stays whole, and this run's console says all the log would.
  logsNothing_ = true;
  logLost_ = true;
  sayError("duoptix: this run logs nothing: another run of this tool has "
           "been writing the log " +
           shownPath(log_.path()) + " for " +
           std::to_string(kLogPatienceSeconds) +
           " seconds and is still at it.\n");
}

void Run::startLog() {
  if (logStarted_ || logsNothing_)
    return;
  logStarted_ = true;
  std::string reason;
  if (!log_.deleteLog(&reason)) {
    logLost_ = true;
    sayError("duoptix: the log of the last run, " + shownPath(log_.path()) +
             ", could not be deleted.\n    " + reason + "\n");
  }
}

// The log is the record the user keeps; losing it is said once, on the
// console, as nowhere else is left to say it.
void Run::log(const std::string& text) {
  if (logsNothing_)
    return;
  if (!logHeading_.empty()) {
    const std::string heading = logHeading_;
    logHeading_.clear();
    log(heading);
  }
  std::string reason;
  if (log_.logMessage(text, &reason) || logLost_)
    return;
  logLost_ = true;
  sayError("duoptix: the log " + shownPath(log_.path()) +
           " could not be written; its entries are lost.\n    " + reason +
           "\n");
}

void Run::sayWhereTheLogIs() {
  if (log_.written() && !logLineHeld_)
    say("Log: " + shownPath(log_.path()) + "\n");
}

void Run::report(const FileOutcome& outcome) {
  const std::string text = reportOf(outcome);
  if (isLogged(outcome))
    log(text);
  say(text);
  const std::string warning = releaseWarning(outcome);
  if (!warning.empty())
    record(warning);
}

void Run::reportUndone(const std::vector<std::string>& names) {
  std::string text = "Interrupted: " + std::to_string(names.size()) +
                     (names.size() == 1 ? " file is left as it was:\n"
                                        : " files are left as they were:\n");
  for (const std::string& name : names)
    text += "    " + name + "\n";
  record(text);
}

// A failure of the run as a whole, beside the files' reports.
void Run::reportFlushFailure(const std::string& folder,
                             const std::string& reason) {
  record(folder + " could not be flushed to disk!\n    " + reason + "\n");
}

void Run::sayNoneFound(const std::string& shadersFolder) {
  say("No shader files found in: " + shownPath(shadersFolder) + "\n");
}

std::string Run::executableName() const {
  return advice_.executable.empty() ? std::string("duoptix")
                                    : baseName(advice_.executable);
}

namespace {

// What a command prompt does not take as typed, even between quotes: it
// expands %NAME% and, with delayed expansion, !NAME!; and nobody can type
// a control character.
bool typeable(const std::string& text) {
  for (const char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c == '%' || c == '!' || c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

}  // namespace

std::string Run::adviceToRunAgain(const std::string& goal,
                                  const std::string& options,
                                  const std::string& target) const {
  if (!advice_.forDrop)
    return goal + ", run duoptix again with the command-line option " +
           options + ".\n";
  const std::string path = absolutePath(target);
  const std::string folder = directoryOf(path);
  const std::string command = "\"" + advice_.executable + "\" " + options +
                              " \"" + baseName(path) + "\"";
  if (!typeable(command + folder))
    return goal + ", first rename the folders on the way to " +
           shownName(path) +
           " so that no name holds %, ! or a control character, which a "
           "command prompt does not take as typed; then open a command "
           "prompt in the folder that holds it and type " +
           shownName(advice_.executable) + " in quotes, then " + options +
           ", then its name in quotes.\n";
  return goal + ", open a command prompt in " + folder +
         " and type:\n    " + command + "\n";
}

bool Run::makeInstallFolder(Failure* failure) {
  if (!installing() || fileSystem_.isFolder(installFolder_))
    return true;
  // Another run may have made it meanwhile.
  if (!fileSystem_.createFolder(installFolder_, failure) &&
      failure->kind != FailureKind::Exists)
    return false;
  // The copy's folder is flushed once it has its name; the folder it is in
  // is new too.
  std::string reason;
  if (!fileSystem_.syncFolder(directoryOf(installFolder_), &reason)) {
    *failure = Failure{FailureKind::Other, reason};
    return false;
  }
  return true;
}

namespace {

// Bytes that POSIX shells, PowerShell and the command prompt all take as
// they are, wherever they stand in a name (but for a dash in front). A
// backslash is one only where it separates folders: the command prompt
// and PowerShell take it as it is, and a POSIX shell, where it is a byte
// of a name, as an escape.
bool typedAsItIs(char byte, bool backslashSeparates) {
  const unsigned char c = static_cast<unsigned char>(byte);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string("_-./:+=").find(byte) != std::string::npos ||
         (byte == '\\' && backslashSeparates);
}

// `path` as the user types it after a command: as it is where nothing in
// it needs quotes; in double quotes, which POSIX shells, PowerShell and
// the command prompt all take, where only spaces and the like do; in
// single quotes, as a POSIX shell takes anything, otherwise.
std::string typedPath(const std::string& path) {
  const bool backslashSeparates = directoryOf("a\\b") == "a";
  // Not to be taken for an option.
  std::string typed = !path.empty() && path[0] == '-' ? "./" + path : path;
  bool asItIs = true;
  bool quotable = true;
  for (const char byte : typed) {
    const unsigned char c = static_cast<unsigned char>(byte);
    asItIs = asItIs && typedAsItIs(byte, backslashSeparates);
    quotable = quotable && c >= 0x20 && c != 0x7f &&
               std::string("\"$`%!").find(byte) == std::string::npos &&
               (byte != '\\' || backslashSeparates);
  }
  if (asItIs && !typed.empty())
    return typed;
  if (quotable) {
    // "C:\My Pack\" would end in a quote that the backslash escapes.
    if (!typed.empty() && typed.back() == '\\')
      typed += '.';
    return "\"" + typed + "\"";
  }
  std::string quoted = "'";
  for (const char byte : typed)
    quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

}  // namespace

void Run::sayHowToInstall(const std::string& given, const std::string& path,
                          bool force) {
  if (advice_.forDrop) {
    say("To install it in the game, drop it on install.exe.\n");
    return;
  }
  say(std::string("Install it in the game with: duoptix --install ") +
      (force ? "--force " : "") +
      typedPath(given.empty() ? shownName(path) : given) + "\n");
}

bool Run::refuse(const std::string& warnings, const std::string& target) {
  if (warnings.empty())
    return false;
  // What helps most comes first: a pack that is not VORDEL at all is not
  // made right by forcing.
  sayError(warnings +
           "duoptix: nothing was converted: the pack does not look like "
           "VORDEL Pack v10.1.\n"
           "Duoptix converts release 10.1 of the VORDEL pack only; get that "
           "release and convert it.\n" +
           adviceToRunAgain("To apply the rules to this pack all the same",
                            "--force", target));
  return true;
}

// A copy is all or nothing: whichever let it down, what was read or the
// copy written, is named with the reason.
int Run::copyFailed(CopyFailure why, const std::string& path,
                    const std::string& reason) {
  switch (why) {
    case CopyFailure::Source:
      sayError("duoptix: " + shownName(path) +
               " could not be converted; nothing was written.\n    " + reason +
               "\n");
      return kExitFileFailed;
    case CopyFailure::Exists:
      sayError("duoptix: " + shownName(path) +
               " already exists; nothing was written. " +
               (advice_.forDrop
                    ? "Delete or rename it, then drop the pack on " +
                          baseName(advice_.executable) + " again.\n"
                : installing()
                    ? std::string("Delete or rename it, then install "
                                  "again.\n")
                    : std::string("Delete or rename it, or choose another "
                                  "with --output.\n")));
      return kExitUsage;
    case CopyFailure::NotCreated:
    case CopyFailure::NotWritten:
      break;
  }
  // A copy that could not be created cannot be written in that folder at
  // all; another one can.
  std::string advice;
  // The game's folder is where the copy must go: the way out is to make it
  // writable, or, on the command line, a copy elsewhere.
  if (why == CopyFailure::NotCreated && installing())
    advice = advice_.forDrop
                 ? "Make sure you may write in " + shownName(installFolder_) +
                       ", then drop the pack on " +
                       baseName(advice_.executable) + " again.\n"
                 : "Make sure you may write in " + shownName(installFolder_) +
                       " and install again, or write the copy elsewhere with "
                       "--output in place of --install.\n";
  else if (why == CopyFailure::NotCreated)
    advice = advice_.forDrop
                 ? "Copy the pack to a folder you can write to, such as your "
                   "Desktop, and drop it on " +
                       baseName(advice_.executable) + " from there.\n"
                 : "Choose another folder for the copy with --output.\n";
  sayError("duoptix: " + shownName(path) +
           " could not be written; nothing was written.\n    " + reason + "\n" +
           advice);
  return kExitFileFailed;
}

int Run::stop(const char* undone) {
  say(std::string("Interrupted: ") + undone);
  return stopStatus();
}
