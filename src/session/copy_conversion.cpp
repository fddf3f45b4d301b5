/*
 * Makes a converted copy in two passes over the shader list: a dry run, whose outcomes decide
 * whether anything is created, and a converting run into the started copy. After each pass a stop
 * is looked for first, then an unreadable source. Outcomes are reported at the end, by reportCopy
 * or, where there is nothing to convert, by nothingToWrite. Each way out returns the run's exit
 * status.
 */
#include "session/copy_conversion.h"

#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"

namespace {

// Only reports: with nothing to write, the log of an earlier run is left
// as it is.
int nothingToWrite(Run& run, const std::string& source,
                   const ListOutcomes& outcomes) {
  RunTally tally;
  for (const FileOutcome& outcome : outcomes) {
    run.say(reportOf(outcome));
    tally.add(outcome);
  }
  run.say(tally.summary());
  // The first message needs the whole list converted; a single shader with another outcome gets
  // the weaker wording.
  if (tally.alreadyConverted == static_cast<int>(shaderList.size()))
    run.say("Nothing was written: every shader in " + shownName(source) +
            " is converted already.\n");
  else
    run.say("Nothing was written: no shader left to convert in " +
            shownName(source) +
            ".\n");
  return tally.anyFailed() ? kExitFileFailed : kExitOk;
}

// Whichever let the copy down, what was read or the copy written.
int notWritten(Run& run, const CopyPack& pack, const std::string& source,
               const std::string& output, const Failure& failure) {
  // The pack's own record of a source failure goes first, so that a read that broke off while the
  // copy was written is blamed on the source and not on the output.
  if (pack.sourceFailed())
    return run.copyFailed(CopyFailure::Source, source, pack.failure());
  return run.copyFailed(failure.kind == FailureKind::Exists
                            ? CopyFailure::Exists
                            : CopyFailure::NotWritten,
                        output, failure.reason);
}

// A shader that could not be read: the source is broken.
bool unreadable(const ListOutcomes& outcomes, const FileOutcome** found) {
  // Gives the first one in list order. `found` points into `outcomes`, so it must not be used
  // after that list is gone.
  for (const FileOutcome& outcome : outcomes)
    if (outcome.status == FileStatus::NotRead) {
      *found = &outcome;
      return true;
    }
  return false;
}

// The copy has its name: now the run is reported and logged, with what
// the copy left out, and a folder that could not be flushed after it fails
// the run.
int reportCopy(Run& run, const CopyPack& pack, const ListOutcomes& outcomes,
               const std::string& output, const std::string& flushFailure) {
  // The log is started here, not earlier, because a run that ends before the copy has its name
  // must leave the old log alone.
  run.startLog();
  RunTally tally;
  for (const FileOutcome& outcome : outcomes) {
    run.report(outcome);
    tally.add(outcome);
  }
  run.say(tally.summary());
  for (const std::string& line : pack.leftOut())
    run.record(line);
  int status = tally.anyFailed() ? kExitFileFailed : kExitOk;
  if (!flushFailure.empty()) {
    run.reportFlushFailure(
        formatMessage("The folder of %s", shownPath(output)), flushFailure);
    // The copy exists under its name even so, and is still announced below; the exit status alone
    // turns to failure.
    status = kExitFileFailed;
  }
  run.say("Converted copy: " + shownPath(output) + "\n");
  run.sayWhereTheLogIs();
  return status;
}

}  // namespace

int convertIntoCopy(Run& run, CopyPack& pack, const std::string& source,
                    const std::string& output, bool force, bool asItIs) {
  DryRunner checker(pack);
  const ListOutcomes checked = runInListOrder(checker, pack);
  if (run.stopped())
    return run.stop(kNothingWritten);
  const FileOutcome* broken = nullptr;
  if (unreadable(checked, &broken))
    return run.copyFailed(CopyFailure::Source, source,
                          pack.readFailure(broken->name, broken->reason));
  if (!force && run.refuse(warningsOf(checked), source))
    return kExitNotRelease;
  RunTally tally;
  for (const FileOutcome& outcome : checked)
    tally.add(outcome);
  // With 0 converted and 5 converted already, the copy goes ahead if `asItIs` is set and ends here
  // if not; with 0 and 0 it ends here either way.
  if (tally.converted == 0 && !(asItIs && tally.alreadyConverted > 0))
    return nothingToWrite(run, source, checked);

  // Anything at the path counts, a folder or a link too. startCopy can still report Exists, so
  // that case is handled again below.
  if (run.fileSystem().kindOf(output) != PathKind::Missing)
    return run.copyFailed(CopyFailure::Exists, output, std::string());
  Failure failure;
  if (!run.makeInstallFolder(&failure) || !pack.startCopy(output, &failure))
    return run.stopped() ? run.stop(kNothingWritten)
                         : run.copyFailed(failure.kind == FailureKind::Exists
                                              ? CopyFailure::Exists
                                              : CopyFailure::NotCreated,
                                          output, failure.reason);
  ConvertingRunner runner(pack);
  // The runner has to learn these from the dry run before its own pass starts.
  for (const FileOutcome& outcome : checked)
    if (outcome.convertedLate)
      runner.knownConverted(*outcome.file);
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (run.stopped())
    return run.stop(kNothingWritten);
  if (unreadable(outcomes, &broken))
    return run.copyFailed(CopyFailure::Source, source,
                          pack.readFailure(broken->name, broken->reason));
  // One shader that could not be written gives up the whole copy, before finish can give it its
  // name.
  for (const FileOutcome& outcome : outcomes)
    if (outcome.status == FileStatus::NotWritten)
      return notWritten(run, pack, source, output,
                        Failure{FailureKind::Other, outcome.reason});
  failure = Failure();
  const bool finished = pack.finish(&failure);
  // finish can fail after the copy has its name. Then the run goes on to the report, with the
  // reason passed as the flush failure; before that point it is a failed copy.
  if (!finished && !pack.published())
    return run.stopped() ? run.stop(kNothingWritten)
                         : notWritten(run, pack, source, output, failure);
  return reportCopy(run, pack, outcomes, output,
                    finished ? std::string() : failure.reason);
}
