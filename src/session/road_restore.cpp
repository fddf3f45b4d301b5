#include <string>
#include <vector>

#include "conversion/originals_record.h"
#include "conversion/restore_run.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"

namespace {

// A file changed after the conversion comes back only when forced.
std::string forceAdvice(const Run& run, const std::string& reason,
                        const std::string& folder) {
  if (!run.forDrop())
    return reason + "; --force gives it its original back all the same";
  std::string advice = run.adviceToRunAgain(
      reason + "; to give it its original back all the same",
      "--restore --force", folder);
  advice.pop_back();
  return advice;
}

std::vector<std::string> entriesFrom(std::size_t done) {
  std::vector<std::string> names;
  for (std::size_t i = done; i < shaderList.size(); ++i)
    names.push_back(shaderList[i].entry);
  return names;
}

std::string countOf(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Every shader holds its original, and the folder stays for what is not
// the restore's to remove.
std::string whatStays(const RestoreRun& restore) {
  std::string text = "Every original is back.";
  const std::string folder = shownName(restore.originalsFolder());
  if (restore.olderStaying() > 0)
    text += " " +
            countOf(restore.olderStaying(), "older original, from before a "
                                            "reinstall, is",
                    "older originals, from before a reinstall, are") +
            " still kept in " + folder +
            "; delete them when you no longer need them.";
  if (restore.logStays())
    text += restore.olderStaying() + restore.othersStaying() > 0
                ? " The log is there too."
                : " Only the log is left in " + folder +
                      ", the folder this was run from, which cannot be "
                      "removed while it is in use: delete it once you have "
                      "read the log.";
  if (restore.anothersStaying() > 0)
    text += " " +
            countOf(restore.anothersStaying(), "original", "originals") +
            " of " + shownName(restore.namedPack()) +
            (restore.anothersStaying() == 1 ? " stays" : " stay") + " in " +
            folder + ", for that pack, which still holds their conversion: " +
            shownName(absolutePath(restore.shadersFolder())) + " got copies.";
  if (restore.unusedStaying() > 0)
    text += " " +
            countOf(restore.unusedStaying(), "original stays", "originals stay") +
            " in " + folder +
            " for files that hold no conversion now; delete them when you no "
            "longer need them.";
  if (restore.othersStaying() > 0)
    text += " " +
            countOf(restore.othersStaying(),
                    "file that Duoptix did not keep stays",
                    "files that Duoptix did not keep stay") +
            " in " + folder + ", as they were.";
  return text + "\n";
}

}  // namespace

// A record that cannot be read stops the restore before anything, the
// log included, is touched.
std::optional<int> refuseBrokenRecord(Run& run, const Step& step) {
  if (step.sharedOriginals)
    return std::nullopt;
  OriginalsRecord record;
  std::string why;
  if (readRecord(run.fileSystem(), step.originals, &record, &why) !=
      RecordState::Broken)
    return std::nullopt;
  run.sayError("duoptix: " + brokenRecordRefusal(why, step.originals) + "\n");
  return kExitFileFailed;
}

int restoreOriginals(Run& run, const Step& step) {
  RestoreRun restore(run.fileSystem(), step.path, step.originals,
                     step.sharedOriginals, step.force, run.holdsTurn());
  restore.logTo(run.logPath());
  std::string error;
  if (!restore.start(&error)) {
    run.sayError("duoptix: " + error + "\n");
    return kExitFileFailed;
  }
  RestoreTally tally;
  for (std::size_t done = 0; done < shaderList.size(); ++done) {
    // Between files: each is either restored or not, never half.
    if (run.stopped()) {
      run.reportUndone(entriesFrom(done));
      break;
    }
    RestoreOutcome outcome = restore.restore(shaderList[done]);
    if (outcome.forcible)
      outcome.reason = forceAdvice(run, outcome.reason, step.path);
    tally.add(outcome);
    const std::string text = restoreReportOf(outcome);
    if (!text.empty())
      run.record(text);
  }
  std::string folder;
  std::string reason;
  const bool flushed = restore.finish(&folder, &reason);
  if (!flushed)
    run.reportFlushFailure(formatMessage("The folder %s", shownPath(folder)),
                           reason);
  run.say(tally.summary());
  if (restore.originalsRemoved())
    run.say("Every original is back; " + shownName(restore.originalsFolder()) +
            " was removed.\n");
  else if (!tally.anyLeft() && flushed)
    run.say(whatStays(restore));
  run.sayWhereTheLogIs();
  return tally.anyLeft() || !flushed ? kExitFileFailed : kExitOk;
}
