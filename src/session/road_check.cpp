/*
 * Checks a pack without converting it: a dry run over the listed files, a report for each, then a
 * verdict that sets the exit status. checkPack handles a folder itself and hands an archive to
 * checkArchive; both go through verdictOn, which also fills the tally they pass in. They read that
 * tally afterwards to decide on a closing note: for an archive, that its converted copy exists
 * already; for a folder, who converted it and how to undo that. The notes leave the status as it
 * is, and a stopped run gets none of them.
 */
#include <optional>
#include <string>
#include <vector>

#include "conversion/content_hash.h"

#include "conversion/folder_pack.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"
#include "wayback/files.h"
#include "wayback/older_folders.h"
#include "wayback/originals_folder.h"
#include "wayback/record.h"

namespace {

// The verdicts are tried in order and the first that fits wins: with 2 files unlike the release
// and 1 missing, the status is kExitNotRelease, not kExitFileFailed.
int verdictOn(Run& run, Pack& pack, RunTally& tally) {
  DryRunner runner(pack);
  int unlike = 0;
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  // Returning here leaves `tally` as it came, so a caller has to ask run.stopped() before drawing
  // anything from it.
  if (run.stopped())
    return run.stop(kCheckUnfinished);
  for (const FileOutcome& outcome : outcomes) {
    run.say(checkReportOf(outcome));
    tally.add(outcome);
    if (!missingCorrections(outcome).empty())
      ++unlike;
  }
  if (unlike > 0) {
    run.say("Verdict: " + std::to_string(unlike) +
            (unlike == 1 ? " file does" : " files do") +
            " not look like VORDEL Pack v10.1; converting would be refused "
            "without --force.\n");
    return kExitNotRelease;
  }
  if (tally.anyFailed()) {
    const int failed = tally.notFound + tally.notRead;
    run.say("Verdict: " + std::to_string(failed) + " of " +
            std::to_string(shaderList.size()) +
            " files missing or unreadable; the pack is not complete.\n");
    return kExitFileFailed;
  }
  // In a dry run `converted` counts files still to convert. With failures ruled out above, 0 means
  // the whole list is converted already; a pack with 3 files left to convert gets the verdict
  // below.
  if (tally.converted == 0) {
    run.say("Verdict: the pack is already converted.\n");
    return kExitOk;
  }
  run.say("Verdict: the pack looks like VORDEL Pack v10.1 and can be "
          "converted.\n");
  return kExitOk;
}

// What the conversion would meet after the check: its copy there already.
void sayCopyExists(Run& run, const std::string& copy, const RunTally& tally) {
  if (tally.converted == 0)
    run.say("The converted copy " + shownPath(copy) +
            " exists already; converting would leave it alone, as nothing is "
            "left to convert.\n");
  else
    run.say("The converted copy " + shownPath(copy) +
            " exists already: converting would stop with exit status 2 and "
            "write nothing. Delete or rename it, or choose another with "
            "--output.\n");
}

int checkArchive(Run& run, const Step& step) {
  ZipPack pack(run.fileSystem());
  std::string error;
  // A check writes nothing, so only the check itself can fail here.
  if (!pack.open(step.path, &error)) {
    run.sayError("duoptix: " + shownName(step.path) +
                 " could not be checked.\n    " + error + "\n");
    return kExitFileFailed;
  }
  run.say("Checking " + shownPath(step.path) + ", folder " +
          pack.packFolder() + "\n");
  RunTally tally;
  const int status = verdictOn(run, pack, tally);
  // After a stop the tally is all zeros, and sayCopyExists would take that for a pack with nothing
  // left to convert.
  if (!run.stopped() &&
      run.fileSystem().kindOf(step.output) != PathKind::Missing)
    sayCopyExists(run, step.output, tally);
  return status;
}

// Which release converted a pack converted in place, where its originals
// are, and how to undo it where the user is.
void sayWhoConverted(Run& run, const Step& step) {
  FileSystem& fileSystem = run.fileSystem();
  const std::string originals = originalsFolderOf(step.path);
  Record record;
  std::string problem;
  // `recorded` says that the record fits the files as they stand now; `kept` says that the pack's
  // own originals folder can be pointed to.
  bool recorded = false;
  bool kept = false;
  // An originals folder that a restore would refuse is said to be so: its
  // files are there all the same.
  const RecordState state =
      usableOriginalsFolder(fileSystem, step.path, &problem)
          ? readRecord(fileSystem, originals, &record, &problem)
          : RecordState::Broken;
  if (state == RecordState::Read) {
    for (std::size_t i = 0; i < kShaderCount; ++i) {
      const KeptOriginal* latest = record.latest(i);
      if (latest == nullptr)
        continue;
      // One file whose present hash equals the one recorded for its conversion is enough to credit
      // the recorded release. If the shaders were all replaced since, nothing matches and the
      // vaguer sentence below is used.
      ContentHash hash;
      if (hashOfFile(fileSystem, shaderPath(step.path, shaderList[i]),
                     &hash) &&
          hash == latest->converted)
        recorded = true;
      kept = kept || fileSystem.kindOfLink(joinPath(
                         originals, latest->kept)) != PathKind::Missing;
    }
  }
  // Without a record, a restore still finds in the pack's own folder the
  // originals whose conversion the shaders hold.
  kept = kept || fileSystem.kindOfLink(originals) == PathKind::Folder;
  std::string where;
  // Returns before an undo command is offered, since the restore it names would refuse this
  // folder.
  if (state == RecordState::Broken) {
    run.say("Converted by Duoptix, but " + problem +
            ", which a restore refuses: the originals that Duoptix keeps are "
            "plain files in " +
            shownName(originals) + ", to copy back by hand.\n");
    return;
  }
  if (kept) {
    where = "its originals are kept in " + shownName(originals);
  } else {
    // Older folders are searched only when the pack's own has nothing. Two of them, A and B, read
    // "kept beside it, in A and B".
    OlderOriginals older(fileSystem, step.path, true);
    older.find();
    for (const std::string& folder : older.folders())
      where += (where.empty() ? "its originals are kept beside it, in "
                              : " and ") +
               shownName(folder);
  }
  // substr(0, 10) keeps the leading date of the recorded time, and takes a shorter text whole
  // instead of throwing.
  std::string text =
      recorded ? "Converted by Duoptix " + record.release + " on " +
                     record.convertedAt.substr(0, 10) + " (UTC); "
               : std::string("Converted by an earlier release of Duoptix, by "
                             "a run cut short, or extracted from a converted "
                             "copy; ");
  // The hint repeats the input as it was given, so that it can be used again in the same way; the
  // path stands in when nothing was given.
  const std::string input =
      step.given.empty() ? shownPath(step.path) : step.given;
  // An empty `where` means that neither search found originals, so no way to undo the conversion
  // is offered.
  if (where.empty())
    text += "no originals of its files were found.\n";
  else if (run.forDrop())
    text += where + "; to undo it, drop " + input + " on restore.exe.\n";
  else
    text += where + "; `duoptix --restore " + input + "` undoes it.\n";
  run.say(text);
}

}  // namespace

int checkPack(Run& run, const Step& step) {
  if (step.archive)
    return checkArchive(run, step);
  run.say("Checking " + shownPath(step.path) + "\n");
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false);
  pack.readOnly();
  RunTally tally;
  const int status = verdictOn(run, pack, tally);
  // One converted file is enough for this note, so a pack converted in part gets it too, even
  // after a verdict that failed.
  if (!run.stopped() && tally.alreadyConverted > 0)
    sayWhoConverted(run, step);
  return status;
}
