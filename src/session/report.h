// How the outcomes of a run read on the console and in the log.
#ifndef DUOPTIX_SESSION_REPORT_H_
#define DUOPTIX_SESSION_REPORT_H_

#include <string>

#include "conversion/conversion_run.h"
#include "wayback/restore.h"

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
  // "12 converted, 0 already converted, ..."
  std::string summary() const;
};

// The report of a file that a conversion handled, as the console and the
// log show it; the operating system's reason for a failure follows on a
// line of its own. Empty for what is not reported.
std::string reportOf(const FileOutcome& outcome);

// Whether the report of this outcome goes to the log as well.
bool isLogged(const FileOutcome& outcome);

// The line that says a file does not look like the pack's release and
// which corrections found no line; empty if it looks like it.
std::string releaseWarning(const FileOutcome& outcome);

// What a dry run found in a file: whether it is there and converted, and
// the lines each rule would change.
std::string checkReportOf(const FileOutcome& outcome);

// How many files of a restore ended which way.
struct RestoreTally {
  int restored = 0;
  int alreadyOriginal = 0;
  int changed = 0;
  int noOriginal = 0;
  int failed = 0;

  void add(const RestoreOutcome& outcome);
  // A file still lacks its original where one is kept.
  bool anyLeft() const { return changed + failed > 0; }
  std::string summary() const;
};

// The report of a file that a restore handled, as the console and the log
// show it; empty for a file with no original kept.
std::string restoreReportOf(const RestoreOutcome& outcome);

#endif  // DUOPTIX_SESSION_REPORT_H_
