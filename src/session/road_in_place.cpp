#include <string>
#include <vector>

#include "conversion/folder_pack.h"
#include "platform/platform.h"
#include "session/report.h"
#include "session/roads.h"

// The dry run comes first, under the folder's turn, so that nothing
// changes between the check and the conversion. A file held by another
// program tells nothing about the release; the conversion waits for it.
std::optional<int> refuseAnotherRelease(Run& run, const Step& step) {
  if (step.force || step.fromMenu)
    return std::nullopt;
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false, 0);
  DryRunner runner(pack);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (!run.stopped() && run.refuse(warningsOf(outcomes)))
    return kExitNotRelease;
  return std::nullopt;
}

namespace {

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

}  // namespace

// The originals of the files to convert are kept all at once, before the
// first is replaced: one sync of their folder serves them all. The files
// are only skimmed for that, without waiting for one another program
// holds: its original is kept as it is replaced.
int convertInPlace(Run& run, const Step& step) {
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), run.holdsTurn());
  pack.clearLeftovers();
  FolderPack skimmed(run.fileSystem(), step.path, run.lineEnd(),
                     run.holdsTurn(), 0);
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
  std::string reason;
  const bool flushed = pack.finish(&reason);
  if (!flushed)
    run.reportFlushFailure(
        formatMessage("The folder %s", absolutePath(step.path)), reason);
  if (step.fromMenu)
    return concludeFromMenu(run, step, tally);
  if (tally.noneFound())
    run.sayNoneFound(step.path);
  run.say(tally.summary());
  if (pack.originals().keptAny())
    run.say("Originals: " + pack.originals().folder() + "\n");
  run.sayWhereTheLogIs();
  return tally.anyFailed() || !flushed ? kExitFileFailed : kExitOk;
}
