/*
 * Converts the files of a shaders folder and tells how each one ended. convertAndReport drives it:
 * for each outcome the runner delivers, reportOutcome writes the message and RunTally counts it,
 * and the returned tally lets the caller judge the run. takeTurn is a separate step whose lock the
 * caller holds, telling convertAndReport through `folderLocked` whether it has it.
 */
#include "console/report.h"

#include <cstdio>
#include <memory>

#include "console/screens.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace {

// The report line goes to the log and the console alike; the operating
// system's reason for a failure follows it on a line of its own.
void report(const char* format, const FileOutcome& outcome,
            bool withReason) {
  // `format` must take exactly one string, the entry. The reason is added after formatting, so the
  // buffer's size does not limit it.
  char message[kMessageBufferSize];
  formatMessage(message, format, outcome.file->entry);
  std::string text = message;
  if (withReason)
    text += "    " + outcome.reason + "\n";
  // As data, not as a format: an entry is text, not formatting.
  logMessage("%s", text.c_str());
  print(text);
}

void reportOutcome(const FileOutcome& outcome) {
  switch (outcome.status) {
    case FileStatus::Converted: {
      report("File %s converted to Stereo 3D!\n", outcome, false);
      const std::string warning = releaseWarning(outcome);
      if (!warning.empty()) {
        logMessage("%s", warning.c_str());
        print(warning);
      }
      break;
    }
    // Said on the console only; the log gets no line for it.
    case FileStatus::AlreadyConverted:
      print("Shader already converted to 3D Vision Stereo 3D ! Skipping\n");
      break;
    case FileStatus::NotFound:
      report("Filename %s not found!\n", outcome, false);
      break;
    case FileStatus::NotRead:
      report("File %s could not be read!\n", outcome, true);
      break;
    case FileStatus::NotWritten:
      report("File %s could not be written!\n", outcome, true);
      break;
    // Nothing is said for this status, although RunTally::add counts it as converted.
    case FileStatus::Convertible:
      break;
  }
}

}  // namespace

// Each outcome raises exactly one counter, so the counters add up to the files reported.
void RunTally::add(const FileOutcome& outcome) {
  switch (outcome.status) {
    case FileStatus::Converted:
    case FileStatus::Convertible:
      ++converted;
      break;
    case FileStatus::AlreadyConverted:
      ++alreadyConverted;
      break;
    case FileStatus::NotFound:
      ++notFound;
      break;
    case FileStatus::NotRead:
      ++notRead;
      break;
    case FileStatus::NotWritten:
      ++notWritten;
      break;
  }
}

// Holds only for the tally of a whole run, with one outcome for each entry of shaderList; a single
// file found makes it false.
bool RunTally::noneFound() const {
  return notFound == static_cast<int>(shaderList.size());
}

bool RunTally::anyFailed() const {
  return notFound + notRead + notWritten > 0;
}

std::string shadersFolderNextToExe() {
  std::string directory;
  if (!exeDirectory(&directory)) {
    directory = currentDirectory();
    // Static, so that the warning comes once per process however often the folder is asked for.
    static bool warned = false;
    if (!warned) {
      printError("duoptix: cannot find the executable's path; looking for "
                 "the shaders folder in " + directory + " instead\n");
      warned = true;
    }
  }
  return joinPath(directory, kShadersFolderName);
}

std::string releaseWarning(const FileOutcome& outcome) {
  const std::vector<RuleId> missing = missingCorrections(outcome);
  if (missing.empty())
    return std::string();
  std::string text = std::string("Warning: ") + outcome.file->entry +
                     " does not look like VORDEL Pack v10.1: no line found "
                     "for the ";
  // The opening text already ends in "the ", so only later names bring their own: two give "for
  // the A, the B."
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0)
      text += ", the ";
    text += ruleOf(missing[i]).name;
  }
  return text + ".\n";
}

std::unique_ptr<FolderLock> takeTurn(const std::string& shadersFolder) {
  std::string reason;
  // Without a lock the run still goes on: every file is replaced in one
  // step all the same, and a missing folder only means missing files.
  return systemFileSystem().lock(
      shadersFolder,
      [&] {
        print("Another run of this tool is converting " +
              absolutePath(shadersFolder) + "; waiting for it to finish...\n");
        // print does not flush, and the wait would otherwise begin with the line still in the
        // buffer.
        std::fflush(stdout);
      },
      &reason);
}

RunTally convertAndReport(const std::string& shadersFolder,
                          bool folderLocked) {
  ConvertingRunner runner(systemFileSystem(), shadersFolder, nativeLineEnd(),
                          folderLocked);
  RunTally tally;
  runShaderList(runner, [&](const FileOutcome& outcome) {
    reportOutcome(outcome);
    tally.add(outcome);
  });
  std::string reason;
  // A failed flush is only a warning: it does not enter the tally, so anyFailed() can still be
  // false.
  if (!runner.finish(&reason))
    print("Warning: the folder " + shadersFolder +
          " could not be flushed to disk!\n    " + reason + "\n");
  if (tally.noneFound())
    print("No shader files found in: " + absolutePath(shadersFolder) + "\n");
  return tally;
}
