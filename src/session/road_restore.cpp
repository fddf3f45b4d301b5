#include <string>
#include <vector>

#include "conversion/leftovers.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"
#include "wayback/older_folders.h"
#include "wayback/originals_folder.h"
#include "wayback/record.h"
#include "wayback/restore.h"

namespace {

// A file changed after the conversion comes back only when forced.
std::string forceAdvice(const Run& run, const std::string& reason,
                        const std::string& folder) {
  if (!run.forDrop())
    return reason + "; --force gives it its original back all the same, "
                    "and keeps what it holds";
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

std::string deleteWhenDone(int count) {
  return count == 1 ? "; delete it when you no longer need it."
                    : "; delete them when you no longer need them.";
}

// What stays in the originals folder, and why: "may be deleted" is said
// of older originals and kept edits only, never of a latest original.
std::string whatStays(const Restore& restore) {
  const Restore::Staying& stays = restore.staying();
  const std::string folder = shownName(restore.originalsFolder());
  std::string text;
  if (stays.older > 0)
    text += " " +
            countOf(stays.older,
                    "older original, from before a reinstall, is",
                    "older originals, from before a reinstall, are") +
            " still kept in " + folder + deleteWhenDone(stays.older);
  if (stays.edits > 0)
    text += " " +
            countOf(stays.edits, "edit that --force replaced is",
                    "edits that --force replaced are") +
            " kept in " + folder + deleteWhenDone(stays.edits);
  if (stays.latest > 0)
    text += " " +
            countOf(stays.latest, "original stays", "originals stay") +
            " in " + folder + " for files that hold your own text now.";
  if (stays.unlisted > 0)
    text += " " +
            countOf(stays.unlisted, "file that no record names stays",
                    "files that no record names stay") +
            " in " + folder +
            (stays.unlisted == 1 ? ", as it was." : ", as they were.");
  if (stays.log)
    text += stays.older + stays.edits + stays.latest + stays.unlisted > 0
                ? " The log is there too."
                : " Only the log is left in " + folder +
                      ", the folder this was run from, which cannot be "
                      "removed while it is in use: delete it once you have "
                      "read the log.";
  return text;
}

// With nothing kept for it, a pack that holds no conversion has nothing to
// undo: restoring it twice, or one never converted, is done. One that
// holds a conversion lacks its originals.
int nothingKept(Run& run, const Step& step) {
  int converted = 0;
  for (const ShaderFile& file : shaderList) {
    const ShaderState state =
        stateOf(run.fileSystem(), shaderPath(step.path, file));
    converted += state.read && state.holdsConversion ? 1 : 0;
  }
  const std::string input =
      step.given.empty() ? shownPath(step.path) : step.given;
  if (converted == 0) {
    // A conversion killed before it kept anything leaves only its
    // temporary files, which go as a conversion would clear them.
    clearShaderLeftovers(run.fileSystem(), step.path, run.holdsTurn());
    run.say(input + ": nothing to restore: no file here holds a conversion.\n");
    return kExitOk;
  }
  run.sayError(
      "duoptix: nothing to restore: " + input + " holds " +
      countOf(converted, "converted file", "converted files") +
      ", but no originals of them were found: there is no folder " +
      shownName(originalsFolderOf(step.path)) +
      ". A pack converted into a copy, or extracted from one, is undone by "
      "getting the pack again as downloaded.\n");
  return kExitFileFailed;
}

// How the pack ended, once each file is reported: every original back,
// or the user's own files in place of some, or what is left.
void conclude(Run& run, const Restore& restore, const RestoreTally& tally,
              bool flushed) {
  const std::string folder = shownName(restore.originalsFolder());
  if (tally.anyLeft() || !flushed || !restore.noConversionLeft())
    return;
  if (restore.everyOriginalBack()) {
    if (restore.originalsRemoved())
      run.say("Every original is back; " + folder + " was removed.\n");
    else
      run.say("Every original is back." + whatStays(restore) + "\n");
    run.say(restore.olderFoldersNote());
    return;
  }
  std::string names;
  for (const std::string& name : restore.yourOwn())
    names += (names.empty() ? "" : ", ") + name;
  run.say("No file holds a conversion; these files are your own, and their "
          "originals are kept in " +
          folder + ": " + names + "." + whatStays(restore) + "\n");
}

// The pack at `path` gets its originals back; `named`, the user named it
// (or the older folder that names it).
int restorePack(Run& run, const Step& step, const std::string& path,
                bool named) {
  Restore restore(run.fileSystem(), path, step.force, run.holdsTurn(), named);
  restore.logTo(run.logPath());
  std::string refusal;
  if (!restore.start(&refusal)) {
    run.sayError(refusal);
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
      outcome.reason = forceAdvice(run, outcome.reason, path);
    // No original kept, and no conversion: original, by an earlier
    // restore or never converted.
    if (outcome.status == RestoreStatus::NoOriginal && outcome.reason.empty()) {
      ++tally.alreadyOriginal;
      continue;
    }
    tally.add(outcome);
    const std::string text = restoreReportOf(outcome);
    if (!text.empty())
      run.record(text);
  }
  std::string what;
  std::string reason;
  const bool flushed = restore.finish(&what, &reason);
  if (!flushed)
    run.reportFlushFailure(formatMessage("The folder %s", shownPath(what)),
                           reason);
  run.say(tally.summary());
  conclude(run, restore, tally, flushed);
  return tally.anyLeft() || !flushed || !restore.noConversionLeft()
             ? kExitFileFailed
             : kExitOk;
}

// The packs an older release's originals folder recorded, found beside
// it by hashes; where none is, the pack its record names, made again only
// where nothing of that name stands.
int restoreFromOlderFolder(Run& run, const Step& step) {
  std::string named;
  std::vector<std::string> packs =
      OlderOriginals::packsOf(run.fileSystem(), step.path, &named);
  if (packs.empty()) {
    if (run.fileSystem().kindOfLink(named) != PathKind::Missing) {
      run.sayError("duoptix: nothing was restored: " + shownName(named) +
                   " holds no file that " + shownName(step.path) +
                   " recorded as converted, and nothing else beside it "
                   "does. Restore a pack by its own name: duoptix --restore "
                   "FOLDER\n");
      return kExitFileFailed;
    }
    packs.push_back(named);
  }
  int status = kExitOk;
  for (const std::string& pack : packs) {
    if (packs.size() > 1)
      run.record("Restoring " + shownPath(pack) + "\n");
    run.takeTurn(pack);
    // The user named the folder that holds these packs' originals.
    const int packStatus = restorePack(run, step, pack, true);
    if (status == kExitOk)
      status = packStatus;
    if (run.stopped())
      break;
  }
  run.sayWhereTheLogIs();
  return status;
}

}  // namespace

// An originals folder or record that is not fit stops the restore before
// anything, the log included, is touched; so does a pack with nothing kept
// for it.
std::optional<int> refuseUnrestorable(Run& run, const Step& step) {
  if (step.olderFolder)
    return std::nullopt;
  std::string problem;
  Record record;
  const std::string originals = originalsFolderOf(step.path);
  if (!usableOriginalsFolder(run.fileSystem(), step.path, &problem) ||
      readRecord(run.fileSystem(), originals, &record, &problem) ==
          RecordState::Broken) {
    run.sayError(unfitOriginalsMessage("restored", problem, originals));
    return kExitFileFailed;
  }
  Restore restore(run.fileSystem(), step.path, step.force, false);
  if (!restore.keepsAnything())
    return nothingKept(run, step);
  return std::nullopt;
}

int restoreOriginals(Run& run, const Step& step) {
  if (step.olderFolder)
    return restoreFromOlderFolder(run, step);
  const int status = restorePack(run, step, step.path, true);
  run.sayWhereTheLogIs();
  return status;
}
