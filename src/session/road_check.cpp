#include <string>

#include "conversion/folder_pack.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"

namespace {

int verdictOn(Run& run, Pack& pack, RunTally& tally) {
  DryRunner runner(pack);
  int unlike = 0;
  const ListOutcomes outcomes = runInListOrder(runner, pack);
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
  if (!run.stopped() &&
      run.fileSystem().kindOf(step.output) != PathKind::Missing)
    sayCopyExists(run, step.output, tally);
  return status;
}

}  // namespace

int checkPack(Run& run, const Step& step) {
  if (step.archive)
    return checkArchive(run, step);
  run.say("Checking " + shownPath(step.path) + "\n");
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false);
  pack.readOnly();
  RunTally tally;
  return verdictOn(run, pack, tally);
}
