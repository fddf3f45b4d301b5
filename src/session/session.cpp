#include "session/session.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "session/probe.h"
#include "session/roads.h"

namespace {

// Which folder's turn a road takes before it starts: only roads on a
// folder take one.
enum class Turn { None, Folder };

// When the log of the last run is deleted and this one's begun: before the
// road's work, or by the road itself once it knows it will write (a
// conversion in place once its pack passed the check, a copy once it has
// its name), or never, for a check.
enum class LogStart { BeforeWork, ByTheRoad, Never };

struct RoadStart {
  Road road;
  Turn turn;
  // What the road checks before the log starts: a status to end with, or
  // nothing to go on.
  std::optional<int> (*check)(Run& run, const Step& step);
  LogStart log;
  // What a stop before its work leaves undone.
  const char* nothingDone;
  int (*work)(Run& run, const Step& step);
};

const RoadStart kRoads[] = {
    {Road::InPlace, Turn::Folder, nullptr, LogStart::ByTheRoad,
     kNothingConverted, convertInPlace},
    {Road::Check, Turn::None, nullptr, LogStart::Never, kCheckUnfinished,
     checkPack},
    {Road::Diff, Turn::None, nullptr, LogStart::Never, kCheckUnfinished,
     diffPack},
    {Road::Restore, Turn::Folder, refuseUnrestorable,
     LogStart::BeforeWork, kNothingRestored, restoreOriginals},
    {Road::ArchiveCopy, Turn::None, nullptr, LogStart::ByTheRoad,
     kNothingWritten, copyArchive},
    {Road::FolderToArchive, Turn::Folder, nullptr, LogStart::ByTheRoad,
     kNothingWritten, archiveFolder},
};

const RoadStart& startOf(Road road) {
  for (const RoadStart& start : kRoads)
    if (start.road == road)
      return start;
  return kRoads[0];
}

// How the inputs of a call ended, for the line that closes a call of
// several: each by what it was asked, or as failed. An install that wrote
// no copy, of a .zip converted already, installed nothing.
class Outcomes {
 public:
  explicit Outcomes(bool install) : install_(install) {}

  void add(Road road, int status, bool copyWritten) {
    if (status != kExitOk)
      ++failed_;
    else if (install_ && copyWritten)
      ++installed_;
    else if (install_)
      ++convertedAlready_;
    else if (road == Road::Restore)
      ++restored_;
    else if (road == Road::Check || road == Road::Diff)
      ++checked_;
    else
      ++converted_;
  }

  // "3 packs: 2 converted, 1 failed; see above."
  std::string line(std::size_t count) const {
    std::string text = std::to_string(count) + " packs:";
    const char* separator = " ";
    const auto part = [&](int n, const char* what) {
      if (n == 0)
        return;
      text += separator + std::to_string(n) + " " + what;
      separator = ", ";
    };
    part(converted_, "converted");
    part(installed_, "installed");
    part(convertedAlready_, "converted already");
    part(restored_, "restored");
    part(checked_, "checked");
    part(failed_, "failed");
    return text + (failed_ > 0 ? "; see above.\n" : ".\n");
  }

 private:
  const bool install_;
  int converted_ = 0;
  int installed_ = 0;
  int convertedAlready_ = 0;
  int restored_ = 0;
  int checked_ = 0;
  int failed_ = 0;
};

// A failure of the input is the call's exit status, unless an earlier
// input failed first.
int firstFailure(int status, int next) {
  return status != kExitOk ? status : next;
}

}  // namespace

Session::Session(FileSystem& fileSystem, Console& console, std::string lineEnd,
                 std::string logPath)
    : fileSystem_(fileSystem),
      console_(console),
      run_(fileSystem, console, std::move(lineEnd), std::move(logPath)) {}

int Session::run(const Request& request) {
  int status = kExitOk;
  CallFacts call = probeCall(fileSystem_, request);
  // Whether the window was opened for this run is what the session was
  // told to advise for: the front end knows it, and a test stands in.
  call.windowOwned = run_.forDrop();
  call.executable = run_.executableName();
  if (request.install) {
    call.dataFolder = dataFolder_;
    call.dataFolderUnknown = dataFolderUnknown_;
    probeGameFolder(fileSystem_, &call);
    // Nothing is converted that cannot go where it was asked to.
    const std::string refusal = installRefusalOf(request, call);
    if (!refusal.empty()) {
      run_.sayError(refusal);
      return kExitFileFailed;
    }
    run_.installInto(shaderPacksFolderIn(call.dataFolder));
  }
  const std::size_t count = std::max<std::size_t>(request.inputs.size(), 1);
  // Several inputs end on one line that counts them, and the log's place
  // is said once, under it.
  const bool several = count > 1;
  run_.holdLogLine(several);
  Outcomes outcomes(request.install);
  for (std::size_t i = 0; i < count && !run_.stopped(); ++i) {
    const InputFacts input =
        request.inputs.empty() ? probeNextToExe(fileSystem_, console_)
                               : probeInput(fileSystem_, request.inputs[i]);
    const Step step = stepFor(request, i, input, call);
    if (!step.heading.empty()) {
      // Standard output carries a diff alone.
      if (request.diff)
        run_.sayError(step.heading);
      else
        run_.say(step.heading);
      run_.headLogWith(step.heading);
    }
    const int stepStatus = runStep(step);
    // A copy that is there now, where none could be before, is the step's.
    outcomes.add(step.road, stepStatus,
                 request.install && step.road != Road::Refused &&
                     fileSystem_.kindOf(step.output) == PathKind::File);
    status = firstFailure(status, stepStatus);
    run_.headLogWith(std::string());
  }
  run_.holdLogLine(false);
  if (several && !run_.stopped()) {
    // Standard output carries a diff alone.
    if (request.diff)
      run_.sayError(outcomes.line(count));
    else
      run_.say(outcomes.line(count));
  }
  if (several)
    run_.sayWhereTheLogIs();
  run_.letGoOfLog();
  if (run_.stopped())
    return run_.stopStatus();
  // The entries lost are part of what the call was asked to do.
  return firstFailure(status, run_.logLost() ? kExitFileFailed : kExitOk);
}

int Session::runStep(const Step& step) {
  const int status = startRoad(step);
  run_.endTurn();
  return run_.stopped() ? run_.stopStatus() : status;
}

int Session::startRoad(const Step& step) {
  if (step.road == Road::Refused) {
    run_.sayError(step.refusal);
    return step.status;
  }
  const RoadStart& road = startOf(step.road);
  // The log's place before the folder's turn, on every road that logs: a
  // run waiting for the log holds no folder, so no two runs wait for each
  // other. Taken before the last run's log is deleted: a run started twice
  // from one place would otherwise delete the log of the run it waits for.
  if (road.log != LogStart::Never) {
    run_.takeLogPlace();
    if (run_.stopped())
      return run_.stop(road.nothingDone);
  }
  if (road.turn != Turn::None) {
    run_.takeTurn(step.turn.empty() ? step.path : step.turn);
    if (run_.stopped())
      return run_.stop(road.nothingDone);
  }
  if (road.check != nullptr) {
    const std::optional<int> end = road.check(run_, step);
    if (end)
      return *end;
    if (run_.stopped())
      return run_.stop(road.nothingDone);
  }
  if (road.log == LogStart::BeforeWork)
    run_.startLog();
  return road.work(run_, step);
}
