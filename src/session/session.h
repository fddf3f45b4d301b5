// One session, whichever front end starts it: it takes the call's inputs in
// turn, plans each one's step from what a probe finds on the disk just
// before, and starts every road the same way. It prints through a Console
// and touches files only through a FileSystem, so that a test can stand in
// for both.
#ifndef DUOPTIX_SESSION_SESSION_H_
#define DUOPTIX_SESSION_SESSION_H_

#include <string>

#include "log/log.h"
#include "platform/file_system.h"
#include "session/plan.h"
#include "session/run.h"

class Session {
 public:
  // `lineEnd`: how lines end in files converted in place.
  Session(FileSystem& fileSystem, Console& console, std::string lineEnd,
          std::string logPath = kLogFileName);

  // The whole call: each input in turn, its report headed by its name when
  // there are several, one log for them all. The exit status of the first
  // input that did not give 0, or 0; after a stop, no later input starts,
  // and the status is the stop's.
  int run(const Request& request);

  // One step, started as every road is: the folder's turn taken where the
  // road takes one, a stop during the wait ending it before anything is
  // done, the road's own check, the log started where the road starts it,
  // the road, and its exit status settled.
  int runStep(const Step& step);

  // How advice reads: for a window opened for a drop, it names what a
  // drop, or a command typed in a prompt, can do.
  void adviseWith(const Advice& advice) { run_.adviseWith(advice); }

  // Where an install looks for the game's folder: the folder the system
  // names for the user's data, or none, for `whyNone`.
  void findGameIn(const std::string& dataFolder, const std::string& whyNone) {
    dataFolder_ = dataFolder;
    dataFolderUnknown_ = whyNone;
  }

 private:
  int startRoad(const Step& step);

  FileSystem& fileSystem_;
  Console& console_;
  Run run_;
  std::string dataFolder_;
  std::string dataFolderUnknown_;
};

#endif  // DUOPTIX_SESSION_SESSION_H_
