#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"
#include "wayback/in_place.h"

namespace {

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

// Where the originals are, and how to undo the conversion where the user
// is.
std::string originalsLine(const Run& run, const Step& step,
                          const std::string& folder) {
  const std::string given =
      step.given.empty() ? std::string() : " " + step.given;
  return "Originals: " + shownName(folder) +
         (run.forDrop()
              ? " (to undo the conversion, drop" +
                    (given.empty() ? std::string(" the shaders folder") : given) +
                    " on restore.exe)\n"
              : " (`duoptix --restore" + given +
                    "` undoes the conversion)\n");
}

}  // namespace

// The pack is converted into temporary files first, under the folder's
// turn, and checked as it is read: a pack of another release is refused
// before any shader is replaced or the log is written, and its temporary
// files go. A file held by another program is waited for.
int convertInPlace(Run& run, const Step& step) {
  InPlaceConversion conversion(run.fileSystem(), step.path, run.lineEnd(),
                               run.holdsTurn());
  std::string refusal;
  if (!conversion.start(&refusal)) {
    run.sayError(refusal);
    return kExitFileFailed;
  }
  const ListOutcomes& checked = conversion.prepare();
  if (run.stopped())
    return run.stop(kNothingConverted);
  if (!step.force && !step.fromMenu &&
      run.refuse(warningsOf(checked), step.path))
    return kExitNotRelease;
  run.startLog();
  RunTally tally;
  std::vector<std::string> undone;
  conversion.run(
      [&](const FileOutcome& outcome) {
        run.report(outcome);
        tally.add(outcome);
      },
      &undone);
  if (!undone.empty())
    run.reportUndone(undone);
  for (const InPlaceConversion::Trouble& trouble : conversion.troubles())
    run.record(trouble.what + "\n    " + trouble.reason + "\n");
  const bool finished = conversion.troubles().empty();
  if (step.fromMenu)
    return concludeFromMenu(run, step, tally);
  if (tally.noneFound())
    run.sayNoneFound(step.path);
  run.say(tally.summary());
  if (conversion.replacedAny())
    run.say(originalsLine(run, step, conversion.originalsFolder()));
  run.sayWhereTheLogIs();
  const int status = tally.anyFailed() || !finished ? kExitFileFailed : kExitOk;
  if (status == kExitOk && !run.stopped())
    run.sayHowToInstall(step.given, step.path, step.force);
  return status;
}
