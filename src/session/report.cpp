/*
 * Turns the outcomes of conversions, checks and restores into the sentences a user reads, and
 * counts them for a closing line. A tally starts at zero, takes one outcome per add call, and is
 * then asked for its summary or its yes-or-no questions. The report functions keep no state: each
 * builds its text from a single outcome, ends it with a newline, and gives an empty string where
 * there is nothing to say, so a caller can join the results as they come. Printing and logging are
 * left to the caller.
 */
#include "session/report.h"

#include <vector>

#include "log/log.h"
#include "platform/shown_name.h"

namespace {

// `message` has to end in a newline already, since the reason is set on the line below it,
// indented by four spaces.
std::string withReason(const std::string& message,
                       const FileOutcome& outcome) {
  return message + "    " + outcome.reason + "\n";
}

// A file converted before whose first line the user put a line, or whose
// conversion line was deleted: converting it again would declare the
// stereo uniforms twice.
const char kConvertedLate[] =
    " holds a conversion already, though its first line is not the "
    "conversion line: that line was changed, or is gone";

// Only 1 is singular: a count of 0 reads "0 lines".
std::string linesText(unsigned long long count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

}  // namespace

// Convertible, a dry run's outcome for a file it would convert, shares the count of Converted.
// After a dry run `converted` therefore means files still to convert, and the verdict of a check
// relies on that.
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

// True only once an outcome for each file of the list has been added, all of them NotFound; a
// tally filled in part falls short of the list's size and answers false.
bool RunTally::noneFound() const {
  return notFound == static_cast<int>(shaderList.size());
}

bool RunTally::anyFailed() const {
  return notFound + notRead + notWritten > 0;
}

std::string RunTally::summary() const {
  return std::to_string(converted) + " converted, " +
         std::to_string(alreadyConverted) + " already converted, " +
         std::to_string(notFound) + " not found, " +
         std::to_string(notRead) + " could not be read, " +
         std::to_string(notWritten) + " could not be written.\n";
}

std::string reportOf(const FileOutcome& outcome) {
  switch (outcome.status) {
    case FileStatus::Converted:
      return formatMessage("File %s converted to Stereo 3D!\n", outcome.name);
    case FileStatus::AlreadyConverted:
      // This message names no file; only the indented note after it does, when the conversion was
      // recognised late.
      return std::string(
                 "Shader already converted to 3D Vision Stereo 3D ! "
                 "Skipping\n") +
             (outcome.convertedLate ? "    " + outcome.name + kConvertedLate +
                                          "\n"
                                    : std::string());
    case FileStatus::NotFound:
      return formatMessage("Filename %s not found!\n", outcome.name);
    case FileStatus::NotRead:
      return withReason(
          formatMessage("File %s could not be read!\n", outcome.name),
          outcome);
    case FileStatus::NotWritten:
      return withReason(
          formatMessage("File %s could not be written!\n", outcome.name),
          outcome);
    // A file that was only examined has no report here and ends in the empty string; checkReportOf
    // describes it instead.
    case FileStatus::Convertible:
      break;
  }
  return std::string();
}

bool isLogged(const FileOutcome& outcome) {
  // An already converted file has a report for the console yet stays out of the log; a convertible
  // one has no report at all.
  return outcome.status != FileStatus::AlreadyConverted &&
         outcome.status != FileStatus::Convertible;
}

std::string releaseWarning(const FileOutcome& outcome) {
  const std::vector<RuleId> missing = missingCorrections(outcome);
  if (missing.empty())
    return std::string();
  std::string text = "Warning: " + outcome.name +
                     " does not look like VORDEL Pack v10.1: no line found "
                     "for the ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // The opening text ends in "for the ", so the first name goes in bare: two missing rules A and
    // B read "for the A, the B."
    if (i > 0)
      text += ", the ";
    text += ruleOf(missing[i]).name;
  }
  return text + ".\n";
}

std::string checkReportOf(const FileOutcome& outcome) {
  switch (outcome.status) {
    case FileStatus::NotFound:
      return outcome.name + ": not found\n";
    case FileStatus::NotRead:
      return outcome.name + ": found, could not be read\n    " +
             outcome.reason + "\n";
    case FileStatus::AlreadyConverted:
      return outcome.name + ": found, already converted\n" +
             (outcome.convertedLate ? "    " + outcome.name + kConvertedLate +
                                          "\n"
                                    : std::string());
    default:
      break;
  }
  // Statuses not handled above, Convertible among them, get the count of each rule. `outcome.file`
  // must be set by now, as its kind picks the rules.
  std::string text = outcome.name + ": found, not converted yet\n";
  const std::vector<RuleId> missing = missingCorrections(outcome);
  for (RuleId id : ruleSetFor(outcome.file->kind).tried) {
    // `counts` is indexed by the rule id's numeric value, not by the rule's place in `tried`.
    text += std::string("    ") + ruleOf(id).name + ": " +
            linesText(outcome.counts[static_cast<std::size_t>(id)]);
    // The note depends on missingCorrections, not on the count just printed: a rule at 0 lines
    // gets none unless it is in that list.
    for (RuleId absent : missing)
      if (absent == id)
        text += " (release 10.1 has at least one)";
    text += "\n";
  }
  return text;
}

// NoOriginal has a count of its own, apart from Changed and Failed, because anyLeft sums just
// those two: a file with no original to put back does not make a restore incomplete.
void RestoreTally::add(const RestoreOutcome& outcome) {
  switch (outcome.status) {
    case RestoreStatus::Restored:
      ++restored;
      break;
    case RestoreStatus::AlreadyOriginal:
      ++alreadyOriginal;
      break;
    case RestoreStatus::Changed:
      ++changed;
      break;
    case RestoreStatus::NoOriginal:
      ++noOriginal;
      break;
    case RestoreStatus::Failed:
      ++failed;
      break;
  }
}

std::string RestoreTally::summary() const {
  return std::to_string(restored) + " restored, " +
         std::to_string(alreadyOriginal) + " already original, " +
         std::to_string(changed) + " changed since the conversion, " + std::to_string(noOriginal) +
         " without an original, " + std::to_string(failed) +
         " could not be restored.\n";
}

std::string restoreReportOf(const RestoreOutcome& outcome) {
  const std::string name = outcome.file->entry;
  // Where the original of a file left as it is still waits.
  const std::string kept =
      outcome.keptOriginal.empty()
          ? std::string()
          : "    its original is kept as " + shownName(outcome.keptOriginal) +
                "\n";
  switch (outcome.status) {
    case RestoreStatus::Restored:
      return "File " + name + " restored to its original.\n" +
             (outcome.keptEdit.empty()
                  ? std::string()
                  : "    what it held is kept as " +
                        shownName(outcome.keptEdit) + "\n");
    case RestoreStatus::AlreadyOriginal:
      // A reason changes the wording to "left as it is", but RestoreTally still counts the file as
      // already original.
      if (!outcome.reason.empty())
        return "File " + name + " was left as it is.\n    " + outcome.reason +
               "\n";
      return "File " + name + " holds its original already.\n";
    // `kept` is added for Changed and Failed alone; it is empty when the outcome names no kept
    // original, and the report then ends after the reason.
    case RestoreStatus::Changed:
      return "File " + name + " was left as it is!\n    " + outcome.reason +
             "\n" + kept;
    case RestoreStatus::Failed:
      return "File " + name + " could not be restored!\n    " +
             outcome.reason + "\n" + kept;
    case RestoreStatus::NoOriginal:
      // With a reason the file is reported even so; without one the result is the empty string,
      // though the tally counts the file either way.
      if (!outcome.reason.empty())
        return "File " + name + " was left as it is!\n    " + outcome.reason +
               "\n";
      break;
  }
  return std::string();
}
