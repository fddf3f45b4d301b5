// How the outcomes of a conversion run reach the console and the log.
#ifndef DUOPTIX_CONSOLE_REPORT_H_
#define DUOPTIX_CONSOLE_REPORT_H_

#include <memory>
#include <string>

#include "conversion/conversion_run.h"

// How many files of a run ended which way.
struct RunTally {
  int converted = 0;
  int alreadyConverted = 0;
  int notFound = 0;
  int notRead = 0;
  int notWritten = 0;

  void add(const FileOutcome& outcome);
  bool noneFound() const;
  // A file is missing or could not be read or written.
  bool anyFailed() const;
};

// The shaders folder next to the executable, or in the working directory
// if the executable's path cannot be had.
std::string shadersFolderNextToExe();

// The line that says a file does not look like the pack's release and
// which corrections found no line; empty if it looks like it.
std::string releaseWarning(const FileOutcome& outcome);

// Waits, saying so, until no other run works on the folder, and keeps
// other runs out while it lives. Null if the folder cannot be locked.
std::unique_ptr<FolderLock> takeTurn(const std::string& shadersFolder);

// Converts every file of the folder and reports each on the console and in
// the log as it is done. `folderLocked`: this process holds the folder's
// lock.
RunTally convertAndReport(const std::string& shadersFolder,
                          bool folderLocked);

#endif  // DUOPTIX_CONSOLE_REPORT_H_
