#include <string>
#include <vector>

#include "conversion/originals_record.h"
#include "conversion/restore_run.h"
#include "conversion/set_aside.h"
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
            folder + ", for that pack" +
            (restore.copiesMade() > 0
                 ? ", which still holds their conversion: " +
                       shownName(absolutePath(restore.shadersFolder())) +
                       " got copies."
                 : ".");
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
            " in " + folder +
            (restore.othersStaying() == 1 ? ", as it was." : ", as they were.");
  return text + "\n";
}

}  // namespace

namespace {

enum class Held { Conversion, NoConversion, Unknown };

// What the shader in `folder` holds, as far as it can be read.
Held heldBy(Run& run, const std::string& folder, const ShaderFile& file) {
  const std::string path = shaderPath(folder, file);
  Inspection inspection;
  std::string unused;
  if (run.fileSystem().kindOfLink(path) != PathKind::File ||
      !inspect(run.fileSystem(), path, &inspection, &unused))
    return Held::Unknown;
  return inspection.holdsConversion ? Held::Conversion : Held::NoConversion;
}

// With no originals folder, a pack that holds no conversion has nothing to
// undo: restoring it twice, or one never converted, is done. One that
// holds a conversion lacks its originals.
int nothingKept(Run& run, const Step& step) {
  int converted = 0;
  for (const ShaderFile& file : shaderList)
    converted += heldBy(run, step.path, file) == Held::Conversion ? 1 : 0;
  const std::string input =
      step.given.empty() ? shownPath(step.path) : step.given;
  if (converted == 0) {
    run.say(input + ": nothing to restore: no file here holds a conversion.\n");
    return kExitOk;
  }
  run.sayError(
      "duoptix: nothing to restore: " + input + " holds " +
      countOf(converted, "converted file", "converted files") +
      ", but no originals of them were found beside it: there is no "
      "folder " +
      shownPath(step.originals) +
      ". A pack converted into a copy, or extracted from one, is undone by "
      "getting the pack again as downloaded.\n");
  return kExitFileFailed;
}

}  // namespace

// A record that cannot be read stops the restore before anything, the
// log included, is touched; so does a pack with no originals folder.
std::optional<int> refuseUnrestorable(Run& run, const Step& step) {
  if (step.sharedOriginals)
    return std::nullopt;
  if (run.fileSystem().kindOfLink(step.originals) == PathKind::Missing)
    return nothingKept(run, step);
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
    // A file with no original kept that holds no conversion is original:
    // restored by an earlier run, or never converted.
    if (outcome.status == RestoreStatus::NoOriginal &&
        heldBy(run, step.path, shaderList[done]) == Held::NoConversion) {
      ++tally.alreadyOriginal;
      continue;
    }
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
