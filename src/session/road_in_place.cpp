#include <string>
#include <vector>

#include "conversion/folder_pack.h"
#include "conversion/originals.h"
#include "conversion/originals_record.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"

namespace {

// Keeping more originals beside a record that cannot be read could lose
// the ones it names.
int recordBroken(Run& run, const std::string& error) {
  run.sayError("duoptix: nothing was converted: " + error +
               ".\nThe originals kept are plain files in that folder: put "
               "them back by hand, then move the folder away.\n");
  return kExitFileFailed;
}

std::vector<std::string> namesFrom(const Pack& pack, std::size_t done) {
  const std::vector<const ShaderFile*> order = pack.readingOrder();
  std::vector<std::string> names;
  for (std::size_t i = done; i < order.size(); ++i)
    names.push_back(pack.nameOf(*order[i]));
  return names;
}

// The menu says what to do about an empty folder; the command line counts.
int concludeFromMenu(Run& run, const Step& step, const RunTally& tally) {
  if (tally.noneFound()) {
    run.sayNoneFound(step.path);
    run.say(
        "A pack .zip is converted by dropping it on this program, or with: "
        "duoptix PACK.zip\n");
  }
  return kExitOk;
}

// The renames durable, then the record of the originals written: either
// failing fails the run.
bool finishFolder(Run& run, FolderPack& pack, const Step& step) {
  std::string reason;
  bool finished = pack.finish(&reason);
  if (!finished)
    run.reportFlushFailure(
        formatMessage("The folder %s", shownPath(step.path)), reason);
  if (!pack.finishOriginals(&reason)) {
    run.record("The record of the originals in " +
               shownName(pack.originals().folder()) +
               " could not be written!\n    " + reason + "\n");
    finished = false;
  }
  return finished;
}

}  // namespace

// The dry run comes first, under the folder's turn, so that nothing
// changes between the check and the conversion. A file held by another
// program tells nothing about the release; the conversion waits for it.
std::optional<int> refuseAnotherRelease(Run& run, const Step& step) {
  OriginalsRecord record;
  std::string why;
  const std::string originals = originalsFolderFor(step.path);
  const RecordState state =
      readRecord(run.fileSystem(), originals, &record, &why);
  if (state == RecordState::Broken)
    return recordBroken(run, why);
  // Moved with its originals folder, a pack keeps them there; a record
  // that names another folder is this pack's only if its hashes say so.
  if (state == RecordState::Read && !record.folder.empty() &&
      record.folder != baseName(absolutePath(step.path)) &&
      !holdsRecordedFile(run.fileSystem(), step.path, record)) {
    run.sayError("duoptix: nothing was converted: the record in " +
                 shownName(originals) + " names the pack " +
                 shownName(joinPath(directoryOf(absolutePath(step.path)),
                                    record.folder)) +
                 ", and no file of " + shownName(step.path) +
                 " is one it recorded. Put that folder back beside its own "
                 "pack, or rename it, then convert again.\n");
    return kExitFileFailed;
  }
  if (state == RecordState::Missing &&
      run.fileSystem().kindOfLink(originals) == PathKind::Folder &&
      baseName(originals) != kSharedOriginalsName) {
    // Without a record it is the user's own folder, a copy of the pack
    // perhaps: no original is kept among its files.
    run.sayError("duoptix: nothing was converted: " + shownName(originals) +
                 " is a folder of your own, not one where Duoptix keeps "
                 "originals (it holds no " + kRecordName +
                 "), and that is where the originals of " +
                 shownName(step.path) +
                 " would be kept. Rename it, then convert again.\n");
    return kExitFileFailed;
  }
  if (step.force || step.fromMenu)
    return std::nullopt;
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false, 0);
  pack.readOnly();
  DryRunner runner(pack);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (!run.stopped() && run.refuse(warningsOf(outcomes), step.path))
    return kExitNotRelease;
  return std::nullopt;
}

// The originals of the files to convert are kept all at once, before the
// first is replaced: one sync of their folder serves them all. The files
// are only skimmed for that, without waiting for one another program
// holds: its original is kept as it is replaced.
int convertInPlace(Run& run, const Step& step) {
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), run.holdsTurn());
  std::string error;
  if (!pack.loadOriginals(&error))
    return recordBroken(run, error);
  pack.clearLeftovers();
  FolderPack skimmed(run.fileSystem(), step.path, run.lineEnd(),
                     run.holdsTurn(), 0);
  skimmed.readOnly();
  pack.keepOriginals(filesToConvert(skimmed));
  ConvertingRunner runner(pack);
  RunTally tally;
  std::size_t done = 0;
  const bool whole = runPack(runner, pack, [&](const FileOutcome& outcome) {
    run.report(outcome);
    tally.add(outcome);
    ++done;
  });
  if (!whole)
    run.reportUndone(namesFrom(pack, done));
  const bool finished = finishFolder(run, pack, step);
  if (step.fromMenu)
    return concludeFromMenu(run, step, tally);
  if (tally.noneFound())
    run.sayNoneFound(step.path);
  run.say(tally.summary());
  if (pack.originals().keptAny())
    run.say("Originals: " + shownName(pack.originals().folder()) + "\n");
  run.sayWhereTheLogIs();
  const int status = tally.anyFailed() || !finished ? kExitFileFailed : kExitOk;
  if (status == kExitOk && !run.stopped())
    run.sayHowToInstall(step.given, step.path, step.force);
  return status;
}
