#include "session/session.h"

#include <array>
#include <utility>

#include "conversion/folder_archive_pack.h"
#include "conversion/folder_pack.h"
#include "conversion/originals.h"
#include "conversion/restore_run.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "session/pack_place.h"

namespace {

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

// Once per session: the inputs of one call share a log.
void Session::startLog() {
  if (logStarted_)
    return;
  logStarted_ = true;
  std::string reason;
  if (!log_.deleteLog(&reason)) {
    logLost_ = true;
    console_.printError("duoptix: the log of the last run, " +
                        absolutePath(log_.path()) +
                        ", could not be deleted.\n    " + reason + "\n");
  }
}

// The log is the record the user keeps; losing it is said once, on the
// console, as nowhere else is left to say it.
void Session::log(const std::string& text) {
  std::string reason;
  if (!logHeading_.empty()) {
    const std::string heading = logHeading_;
    logHeading_.clear();
    log(heading);
  }
  if (log_.logMessage(text, &reason) || logLost_)
    return;
  logLost_ = true;
  console_.printError("duoptix: the log " + absolutePath(log_.path()) +
                      " could not be written; its entries are lost.\n    " +
                      reason + "\n");
}

void Session::sayNoneFound(const std::string& shadersFolder) {
  console_.print("No shader files found in: " + absolutePath(shadersFolder) +
                 "\n");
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

// The originals of the files to convert are kept all at once, before the
// first is replaced: one sync of their folder serves them all. The files
// are only skimmed for that, without waiting for one another program
// holds: its original is kept as it is replaced.
RunTally Session::convertInPlace(const std::string& shadersFolder,
                                 bool locked, bool* flushed,
                                 std::string* originals) {
  FolderPack pack(fileSystem_, shadersFolder, lineEnd_, locked);
  pack.clearLeftovers();
  FolderPack skimmed(fileSystem_, shadersFolder, lineEnd_, locked, 0);
  pack.keepOriginals(filesToConvert(skimmed));
  ConvertingRunner runner(pack);
  RunTally tally;
  std::size_t done = 0;
  const bool whole = runPack(runner, pack, [&](const FileOutcome& outcome) {
    report(outcome);
    tally.add(outcome);
    ++done;
  });
  if (pack.originals().keptAny())
    *originals = pack.originals().folder();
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
  std::string originals;
  const RunTally tally =
      convertInPlace(shadersFolder, lock != nullptr, &flushed, &originals);
  if (tally.noneFound()) {
    sayNoneFound(shadersFolder);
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
  // What helps most comes first: a user who dropped the pack on the
  // program has no options to add, and a pack that is not VORDEL at all
  // is not made right by forcing.
  console_.printError(
      warnings +
      "duoptix: nothing was converted: the pack does not look like VORDEL "
      "Pack v10.1.\n"
      "Duoptix converts release 10.1 of the VORDEL pack only; get that "
      "release and convert it.\n"
      "To apply the rules to this pack all the same, run duoptix again with "
      "the command-line option --force.\n");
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
  std::string originals;
  const RunTally tally =
      convertInPlace(shadersFolder, lock != nullptr, &flushed, &originals);
  if (tally.noneFound())
    sayNoneFound(shadersFolder);
  console_.print(tally.summary());
  if (!originals.empty())
    console_.print("Originals: " + originals + "\n");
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

int Session::check(Pack& pack, RunTally* counted) {
  DryRunner runner(pack);
  RunTally scratch;
  RunTally& tally = counted != nullptr ? *counted : scratch;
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

int Session::checkArchive(const std::string& archive,
                          const std::string& output) {
  ZipPack pack(fileSystem_);
  std::string error;
  if (!pack.open(archive, &error))
    return archiveError(archive, error);
  console_.print("Checking " + absolutePath(archive) + ", folder " +
                 pack.packFolder() + "\n");
  RunTally tally;
  const int status = check(pack, &tally);
  PackPlace place;
  place.kind = PackPlace::Kind::Archive;
  place.path = archive;
  std::string copy;
  if (!copyPathFor(fileSystem_, place, output, &copy, &error) ||
      fileSystem_.kindOf(copy) == PathKind::Missing)
    return status;
  // What the conversion would meet after the check.
  if (tally.converted == 0)
    console_.print("The converted copy " + absolutePath(copy) +
                   " exists already; converting would leave it alone, as "
                   "nothing is left to convert.\n");
  else
    console_.print("The converted copy " + absolutePath(copy) +
                   " exists already: converting would stop with exit status "
                   "2 and write nothing. Delete or rename it, or choose "
                   "another with --output.\n");
  return status;
}

int Session::convertArchive(const std::string& archive,
                            const std::string& output, bool force) {
  ZipPack pack(fileSystem_);
  std::string error;
  if (!pack.open(archive, &error))
    return stopped() ? interrupted(kNothingWritten)
                     : archiveError(archive, error);
  return convertIntoCopy(pack, archive, output, force);
}

// Under the folder's turn, so that a conversion in place is not taken
// half done; the folder itself is only read.
int Session::convertFolderToArchive(const std::string& shadersFolder,
                                    bool alone, const std::string& output,
                                    bool force) {
  const std::unique_ptr<FolderLock> lock = takeTurn(shadersFolder);
  FolderArchivePack pack(fileSystem_, shadersFolder, alone);
  std::string error;
  if (!pack.scan(&error))
    return stopped() ? interrupted(kNothingWritten)
                     : archiveError(pack.root(), error);
  return convertIntoCopy(pack, pack.root(), output, force);
}

int Session::copyExists(const std::string& output) {
  console_.printError("duoptix: " + output +
                      " already exists; nothing was written. Delete or "
                      "rename it, or choose another with --output.\n");
  return kExitUsage;
}

// Creating the copy failed, so its folder cannot be written: another one
// can.
int Session::copyNotStarted(const std::string& output,
                            const Failure& failure) {
  return copyNotWritten(output, failure,
                        "Choose another folder for the copy with --output.\n");
}

int Session::copyNotWritten(const std::string& output, const Failure& failure,
                            const std::string& advice) {
  if (failure.kind == FailureKind::Exists)
    return copyExists(output);
  console_.printError("duoptix: " + output +
                      " could not be written; nothing was written.\n    " +
                      failure.reason + "\n" + advice);
  return kExitFileFailed;
}

// A copy is all or nothing: whichever let it down, what was read or the
// copy written, is named with the reason, and nothing of the run is
// reported or logged.
int Session::copyFailed(const CopyPack& pack, const std::string& source,
                        const std::string& output, const Failure& failure) {
  if (pack.sourceFailed())
    return archiveError(source, pack.failure());
  return copyNotWritten(output, failure, std::string());
}

// Only reports: with nothing to write, the log of an earlier run is left
// as it is.
int Session::nothingToWrite(const std::string& source,
                            const ListOutcomes& outcomes) {
  RunTally tally;
  for (const FileOutcome& outcome : outcomes) {
    console_.print(reportOf(outcome));
    tally.add(outcome);
  }
  console_.print(tally.summary());
  if (tally.alreadyConverted == static_cast<int>(shaderList.size()))
    console_.print("Nothing was written: every shader in " + source +
                   " is converted already.\n");
  else
    console_.print("Nothing was written: no shader left to convert in " +
                   source + ".\n");
  return tally.anyFailed() ? kExitFileFailed : kExitOk;
}

// Check, create, convert, finish, report. The dry run comes first, so that
// another release is refused, and a pack with nothing left to convert
// done with, before anything is created. Nothing is said of the copy
// until it is complete and has its name, so that the report never tells
// of files converted into a copy that then failed; nor is the log touched
// by a copy refused or failed.
int Session::convertIntoCopy(CopyPack& pack, const std::string& source,
                             const std::string& output, bool force) {
  DryRunner checker(pack);
  const ListOutcomes checked = runInListOrder(checker, pack);
  if (stopped())
    return interrupted(kNothingWritten);
  RunTally tally;
  for (const FileOutcome& outcome : checked) {
    tally.add(outcome);
    // What was read let the shader down: the source is broken.
    if (outcome.status == FileStatus::NotRead)
      return archiveError(source,
                          pack.readFailure(outcome.name, outcome.reason));
  }
  if (!force && refuse(warningsOf(checked)))
    return kExitNotRelease;
  if (tally.converted == 0)
    return nothingToWrite(source, checked);

  if (fileSystem_.kindOf(output) != PathKind::Missing)
    return copyExists(output);
  Failure failure;
  if (!pack.startCopy(output, &failure))
    return stopped() ? interrupted(kNothingWritten)
                     : copyNotStarted(output, failure);
  ConvertingRunner runner(pack);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (stopped())
    return interrupted(kNothingWritten);
  for (const FileOutcome& outcome : outcomes)
    if (outcome.status == FileStatus::NotRead)
      return archiveError(source,
                          pack.readFailure(outcome.name, outcome.reason));
  for (const FileOutcome& outcome : outcomes)
    if (outcome.status == FileStatus::NotWritten) {
      failure.reason = outcome.reason;
      return copyFailed(pack, source, output, failure);
    }
  const bool finished = pack.finish(&failure);
  if (!finished && !pack.published())
    return stopped() ? interrupted(kNothingWritten)
                     : copyFailed(pack, source, output, failure);
  return reportCopy(outcomes, output,
                    finished ? std::string() : failure.reason);
}

// The copy has its name: now the run is reported and logged, and a folder
// that could not be flushed after it fails the run.
int Session::reportCopy(const ListOutcomes& outcomes, const std::string& output,
                        const std::string& flushFailure) {
  startLog();
  RunTally tally;
  for (const FileOutcome& outcome : outcomes) {
    report(outcome);
    tally.add(outcome);
  }
  console_.print(tally.summary());
  int status = tally.anyFailed() ? kExitFileFailed : kExitOk;
  if (!flushFailure.empty()) {
    reportFlushFailure(formatMessage("The folder of %s", absolutePath(output)),
                       flushFailure);
    status = kExitFileFailed;
  }
  console_.print("Converted copy: " + absolutePath(output) + "\n");
  sayWhereTheLogIs();
  if (stopped())
    return fileSystem_.stopRequested();
  return status;
}

int Session::restoreFolder(const std::string& shadersFolder, bool force) {
  const std::string originals = originalsFolderFor(shadersFolder);
  const PathKind kind = fileSystem_.kindOfLink(originals);
  if (kind != PathKind::Folder) {
    console_.printError(
        "duoptix: nothing to restore: " +
        (kind == PathKind::Missing ? "there is no folder " + originals
                                   : originals + " is not a folder") +
        "\n");
    return kExitFileFailed;
  }
  // Every file of a folder deleted since is missing, so restored.
  Failure failure;
  fileSystem_.createFolder(shadersFolder, &failure);
  const std::unique_ptr<FolderLock> lock = takeTurn(shadersFolder);
  startLog();
  RestoreRun run(fileSystem_, shadersFolder, force);
  RestoreTally tally;
  std::size_t done = 0;
  for (const ShaderFile& file : shaderList) {
    // Between files: each is either restored or not, never half.
    if (stopped()) {
      reportUndone(FolderPack(fileSystem_, shadersFolder, lineEnd_, false),
                   done);
      break;
    }
    ++done;
    const RestoreOutcome outcome = run.restore(file);
    tally.add(outcome);
    const std::string text = restoreReportOf(outcome);
    if (!text.empty()) {
      log(text);
      console_.print(text);
    }
  }
  std::string folder;
  std::string reason;
  const bool flushed = run.finish(&folder, &reason);
  if (!flushed)
    reportFlushFailure(formatMessage("The folder %s", absolutePath(folder)),
                       reason);
  console_.print(tally.summary());
  if (run.originalsRemoved())
    console_.print("Every original is back; " + originals +
                   " was removed.\n");
  sayWhereTheLogIs();
  if (stopped())
    return fileSystem_.stopRequested();
  return tally.anyLeft() || !flushed ? kExitFileFailed : kExitOk;
}

namespace {

// A failure of the input is the call's exit status, unless an earlier
// input failed first.
int firstFailure(int status, int next) {
  return status != kExitOk ? status : next;
}

}  // namespace

int Session::run(const Request& request) {
  int status = kExitOk;
  if (request.inputs.empty()) {
    PackPlace place;
    place.kind = PackPlace::Kind::Folder;
    place.path = shadersFolderNextToExe(console_);
    status = handle(request, std::string(), place);
  }
  const std::size_t count = request.inputs.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& input = request.inputs[i];
    if (count > 1) {
      const std::string heading = "[" + std::to_string(i + 1) + "/" +
                                  std::to_string(count) + "] " +
                                  absolutePath(input) + "\n";
      console_.print(heading);
      logHeading_ = heading;
    }
    status = firstFailure(status, runInput(request, input));
    logHeading_.clear();
  }
  // The entries lost are part of what the call was asked to do.
  return firstFailure(status, logLost_ ? kExitFileFailed : kExitOk);
}

int Session::runInput(const Request& request, const std::string& input) {
  const PackPlace place = placeOf(fileSystem_, input);
  switch (place.kind) {
    case PackPlace::Kind::Missing:
      console_.printError("duoptix: '" + input + "' does not exist\n");
      return kExitUsage;
    case PackPlace::Kind::Other:
      console_.printError("duoptix: '" + input +
                          "' is neither a folder nor a file\n");
      return kExitUsage;
    case PackPlace::Kind::Ambiguous:
      console_.printError(
          "duoptix: " + input +
          " holds more than one folder named \"shaders\" with the pack's "
          "files in it: " +
          place.candidates.text([](const std::string& name) {
            return "'" + name + "'";
          }) +
          "; name the one to convert.\n");
      return kExitFileFailed;
    case PackPlace::Kind::Folder:
    case PackPlace::Kind::Archive:
      break;
  }
  return handle(request, input, place);
}

int Session::handle(const Request& request, const std::string& input,
                    const PackPlace& place) {
  const bool folder = place.kind == PackPlace::Kind::Folder;
  switch (request.action) {
    case Request::Action::Check:
      return folder ? checkFolder(place.path) : checkArchive(place.path);
    case Request::Action::Restore:
      if (folder)
        return restoreFolder(place.path, request.force);
      console_.printError("duoptix: '" + input +
                          "' is a file: only a folder converted in place has "
                          "originals to restore; a converted copy is undone "
                          "by deleting it\n");
      return kExitUsage;
    case Request::Action::Convert:
      break;
  }
  if (folder && request.output.empty())
    return convertFolder(place.path, request.force);
  std::string output;
  std::string error;
  if (!copyPathFor(fileSystem_, place, request.output, &output, &error)) {
    console_.printError("duoptix: " + error + "\n");
    return kExitUsage;
  }
  if (folder)
    return convertFolderToArchive(place.path, place.givenShadersFolder,
                                  output, request.force);
  return convertArchive(place.path, output, request.force);
}
