#include "session/session.h"

#include <array>
#include <utility>

#include "conversion/folder_pack.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"

namespace {

typedef std::array<FileOutcome, kShaderCount> ListOutcomes;

// Runs the pack in its own order and gives the outcomes in list order.
ListOutcomes runInListOrder(Runner& runner, const Pack& pack) {
  ListOutcomes outcomes;
  runPack(runner, pack, [&](const FileOutcome& outcome) {
    outcomes[static_cast<std::size_t>(outcome.file - shaderList.data())] =
        outcome;
  });
  return outcomes;
}

// What a run that the user stopped left undone, after the reports of what
// it finished.
const char kNothingConverted[] = "nothing was converted.\n";
const char kNothingWritten[] = "nothing was written.\n";
const char kCheckUnfinished[] = "the check was not finished.\n";

std::string warningsOf(const ListOutcomes& outcomes) {
  std::string warnings;
  for (const FileOutcome& outcome : outcomes)
    warnings += releaseWarning(outcome);
  return warnings;
}

}  // namespace

Session::Session(FileSystem& fileSystem, Console& console, std::string lineEnd,
                 std::string logPath)
    : fileSystem_(fileSystem),
      console_(console),
      lineEnd_(std::move(lineEnd)),
      log_(fileSystem, std::move(logPath)) {}

// Without the lock the run still goes on: every file is replaced in one
// step all the same, under names no other run takes.
std::unique_ptr<FolderLock> Session::takeTurn(
    const std::string& shadersFolder) {
  std::string reason;
  std::unique_ptr<FolderLock> lock = fileSystem_.lock(
      shadersFolder,
      [&] {
        console_.print("Another run of this tool is converting " +
                       absolutePath(shadersFolder) +
                       "; waiting for it to finish...\n");
      },
      &reason);
  // A folder that is not there holds no files to take turns on; a wait cut
  // short by the user is no failure of the lock.
  if (lock == nullptr && !stopped() && fileSystem_.isFolder(shadersFolder))
    console_.printError("Notice: the folder " + absolutePath(shadersFolder) +
                        " cannot be locked, so runs of this tool on it do "
                        "not take turns.\n    " +
                        reason + "\n");
  return lock;
}

void Session::startLog() {
  std::string reason;
  if (!log_.deleteLog(&reason))
    console_.printError("Notice: the log of the last run, " +
                        absolutePath(log_.path()) +
                        ", could not be deleted.\n    " + reason + "\n");
}

// The log is the record the user keeps; losing it is said once, on the
// console, as nowhere else is left to say it.
void Session::log(const std::string& text) {
  std::string reason;
  if (log_.logMessage(text, &reason) || logLost_)
    return;
  logLost_ = true;
  console_.printError("Notice: the log " + absolutePath(log_.path()) +
                      " could not be written; its entries are lost.\n    " +
                      reason + "\n");
}

// A run started by a drop gets a working directory the user did not
// choose; say where the log went.
void Session::sayWhereTheLogIs() {
  if (log_.written())
    console_.print("Log: " + absolutePath(log_.path()) + "\n");
}

// A failure of the run as a whole, beside the files' reports: on the
// console and in the log alike.
void Session::reportFlushFailure(const std::string& folder,
                                 const std::string& reason) {
  const std::string text =
      folder + " could not be flushed to disk!\n    " + reason + "\n";
  log(text);
  console_.print(text);
}

void Session::report(const FileOutcome& outcome) {
  const std::string text = reportOf(outcome);
  if (isLogged(outcome))
    log(text);
  console_.print(text);
  const std::string warning = releaseWarning(outcome);
  if (!warning.empty()) {
    log(warning);
    console_.print(warning);
  }
}

bool Session::stopped() {
  return fileSystem_.stopRequested() != 0;
}

// The run stopped as the user asked, with its temporary files removed; the
// process ends with the status the interrupt calls for.
int Session::interrupted(const std::string& undone) {
  console_.print("Interrupted: " + undone);
  return fileSystem_.stopRequested();
}

// The files a run did not get to, the rest of its reading order, on the
// console and in the log alike.
void Session::reportUndone(const Pack& pack, std::size_t done) {
  const std::vector<const ShaderFile*> order = pack.readingOrder();
  const std::size_t left = order.size() - done;
  std::string text = "Interrupted: " + std::to_string(left) +
                     (left == 1 ? " file is left as it was:\n"
                                : " files are left as they were:\n");
  for (std::size_t i = done; i < order.size(); ++i)
    text += "    " + pack.nameOf(*order[i]) + "\n";
  log(text);
  console_.print(text);
}

RunTally Session::convertInPlace(const std::string& shadersFolder,
                                 bool locked, bool* flushed) {
  FolderPack pack(fileSystem_, shadersFolder, lineEnd_, locked);
  pack.clearLeftovers();
  ConvertingRunner runner(pack);
  RunTally tally;
  std::size_t done = 0;
  const bool whole = runPack(runner, pack, [&](const FileOutcome& outcome) {
    report(outcome);
    tally.add(outcome);
    ++done;
  });
  if (!whole)
    reportUndone(pack, done);
  std::string reason;
  *flushed = pack.finish(&reason);
  if (!*flushed) {
    reportFlushFailure(
        formatMessage("The folder %s", absolutePath(shadersFolder)), reason);
  }
  return tally;
}

void Session::convertFromMenu(const std::string& shadersFolder) {
  const std::unique_ptr<FolderLock> lock = takeTurn(shadersFolder);
  if (stopped()) {
    interrupted(kNothingConverted);
    return;
  }
  // Only once the turn has come, or a run started twice from one place
  // would delete the log of the run it waits for.
  startLog();
  bool flushed = true;
  const RunTally tally =
      convertInPlace(shadersFolder, lock != nullptr, &flushed);
  if (tally.noneFound()) {
    console_.print("No shader files found in: " +
                   absolutePath(shadersFolder) + "\n");
    console_.print(
        "A pack .zip is converted by dropping it on this program, or with: "
        "duoptix PACK.zip\n");
  }
}

// The dry run first, so that a pack of another release is refused before
// a single file is written; under the folder's lock, so that nothing
// changes between the check and the conversion. A file held by another
// program tells nothing about the release; the conversion waits for it.
bool Session::refuseOtherRelease(const std::string& shadersFolder) {
  FolderPack pack(fileSystem_, shadersFolder, lineEnd_, false, 0);
  DryRunner runner(pack);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  return !stopped() && refuse(warningsOf(outcomes));
}

bool Session::refuse(const std::string& warnings) {
  if (warnings.empty())
    return false;
  console_.printError(
      warnings +
      "duoptix: nothing was converted: the pack does not look like VORDEL "
      "Pack v10.1. Use --force to convert it anyway.\n");
  return true;
}

int Session::convertFolder(const std::string& shadersFolder, bool force) {
  const std::unique_ptr<FolderLock> lock = takeTurn(shadersFolder);
  if (!stopped() && !force && refuseOtherRelease(shadersFolder))
    return kExitNotRelease;
  if (stopped())
    return interrupted(kNothingConverted);
  startLog();
  bool flushed = true;
  const RunTally tally =
      convertInPlace(shadersFolder, lock != nullptr, &flushed);
  console_.print(tally.summary());
  sayWhereTheLogIs();
  if (stopped())
    return fileSystem_.stopRequested();
  return tally.anyFailed() || !flushed ? kExitFileFailed : kExitOk;
}

int Session::checkFolder(const std::string& shadersFolder) {
  console_.print("Checking " + absolutePath(shadersFolder) + "\n");
  FolderPack pack(fileSystem_, shadersFolder, lineEnd_, false);
  return check(pack);
}

int Session::check(Pack& pack) {
  DryRunner runner(pack);
  RunTally tally;
  int unlike = 0;
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (stopped())
    return interrupted(kCheckUnfinished);
  for (const FileOutcome& outcome : outcomes) {
    console_.print(checkReportOf(outcome));
    tally.add(outcome);
    if (!missingCorrections(outcome).empty())
      ++unlike;
  }
  if (unlike > 0) {
    console_.print("Verdict: " + std::to_string(unlike) +
                   (unlike == 1 ? " file does" : " files do") +
                   " not look like VORDEL Pack v10.1; converting would be "
                   "refused without --force.\n");
    return kExitNotRelease;
  }
  if (tally.anyFailed()) {
    const int failed = tally.notFound + tally.notRead;
    console_.print("Verdict: " + std::to_string(failed) + " of " +
                   std::to_string(shaderList.size()) +
                   " files missing or unreadable; the pack is not "
                   "complete.\n");
    return kExitFileFailed;
  }
  if (tally.converted == 0) {
    console_.print("Verdict: the pack is already converted.\n");
    return kExitOk;
  }
  console_.print(
      "Verdict: the pack looks like VORDEL Pack v10.1 and can be "
      "converted.\n");
  return kExitOk;
}

int Session::archiveError(const std::string& archive,
                          const std::string& error) {
  console_.printError("duoptix: " + archive +
                      " could not be converted; nothing was written.\n    " +
                      error + "\n");
  return kExitFileFailed;
}

int Session::checkArchive(const std::string& archive) {
  ZipPack pack(fileSystem_);
  std::string error;
  if (!pack.open(archive, &error))
    return archiveError(archive, error);
  console_.print("Checking " + absolutePath(archive) + ", folder " +
                 pack.packFolder() + "\n");
  return check(pack);
}

void Session::sayNothingToWrite(const std::string& archive,
                                const RunTally& tally) {
  if (tally.alreadyConverted == static_cast<int>(shaderList.size()))
    console_.print("Nothing was written: every shader in " + archive +
                   " is converted already.\n");
  else
    console_.print("Nothing was written: no shader left to convert in " +
                   archive + ".\n");
}

int Session::copyFailed(const std::string& output, const Failure& failure) {
  if (failure.kind == FailureKind::Exists) {
    console_.printError("duoptix: " + output +
                        " already exists; nothing was written.\n");
    return kExitUsage;
  }
  console_.printError("duoptix: " + output +
                      " could not be written; nothing was written.\n    " +
                      failure.reason + "\n");
  return kExitFileFailed;
}

// A copy that failed is all or nothing: whichever file let it down, the
// archive read or the copy written, is named with the reason, and nothing
// of the run is reported or logged.
int Session::failedCopy(const ZipPack& pack, const std::string& archive,
                        const std::string& output, const Failure& failure) {
  if (pack.fault() == ZipPack::Fault::Archive)
    return archiveError(archive, pack.faultReason());
  return copyFailed(output, failure);
}

// Nothing is said of the copy until it is complete and has its name, so
// that the report never tells of files converted into a copy that then
// failed; nor is the log touched by a copy refused or failed.
int Session::convertArchive(const std::string& archive,
                            const std::string& output, bool force) {
  ZipPack pack(fileSystem_);
  std::string error;
  if (!pack.open(archive, &error))
    return stopped() ? interrupted(kNothingWritten)
                     : archiveError(archive, error);
  Failure failure;
  if (fileSystem_.kindOf(output) != PathKind::Missing) {
    failure.kind = FailureKind::Exists;
    return copyFailed(output, failure);
  }
  if (stopped() || !pack.startCopy(output, &failure))
    return stopped() ? interrupted(kNothingWritten)
                     : copyFailed(output, failure);
  ConvertingRunner runner(pack);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (stopped())
    return interrupted(kNothingWritten);
  RunTally tally;
  for (const FileOutcome& outcome : outcomes) {
    tally.add(outcome);
    // The archive's data let the shader down: the archive is broken.
    if (outcome.status == FileStatus::NotRead)
      return archiveError(archive, outcome.reason);
  }
  for (const FileOutcome& outcome : outcomes)
    if (outcome.status == FileStatus::NotWritten) {
      failure.reason = outcome.reason;
      return failedCopy(pack, archive, output, failure);
    }
  if (!force && refuse(warningsOf(outcomes)))
    return kExitNotRelease;

  const bool anyConverted = tally.converted > 0;
  const bool finished = anyConverted && pack.finish(&failure);
  if (anyConverted && !finished && !pack.published())
    return stopped() ? interrupted(kNothingWritten)
                     : failedCopy(pack, archive, output, failure);
  startLog();
  for (const FileOutcome& outcome : outcomes)
    report(outcome);
  int status = tally.anyFailed() ? kExitFileFailed : kExitOk;
  console_.print(tally.summary());
  if (!anyConverted) {
    sayNothingToWrite(archive, tally);
  } else {
    if (!finished) {
      reportFlushFailure(
          formatMessage("The folder of %s", absolutePath(output)),
          failure.reason);
      status = kExitFileFailed;
    }
    console_.print("Converted copy: " + absolutePath(output) + "\n");
  }
  sayWhereTheLogIs();
  if (stopped())
    return fileSystem_.stopRequested();
  return status;
}
