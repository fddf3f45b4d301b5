// Pauses between tries at a file that another program holds (a virus
// scanner, an editor, the game): about five seconds for a file, enough for
// a scanner to let go, and ten in all for a run, so that files held for
// good are reported while the user still waits.
#ifndef DUOPTIX_CONVERSION_RETRY_BUDGET_H_
#define DUOPTIX_CONVERSION_RETRY_BUDGET_H_

#include <memory>
#include <string>

#include "platform/file_system.h"

class RetryBudget {
 public:
  static const unsigned kRunMilliseconds = 10000;

  RetryBudget(FileSystem& fileSystem, unsigned milliseconds)
      : fileSystem_(fileSystem), left_(milliseconds) {}

  // Calls `attempt` until it succeeds, fails for a reason other than Busy,
  // or the time for it is up, or the user asks the run to stop.
  template <typename Attempt>
  bool retry(Failure* failure, Attempt attempt) {
    for (unsigned delay : kDelays) {
      if (attempt(failure))
        return true;
      if (failure->kind != FailureKind::Busy || delay > left_)
        return false;
      fileSystem_.pause(delay);
      left_ -= delay;
      if (fileSystem_.stopRequested() != 0)
        return false;
    }
    return attempt(failure);
  }

  // Opens `path` for reading, trying again while another program holds
  // it. Null, with the failure, if it cannot be opened.
  std::unique_ptr<InputFile> open(const std::string& path, Failure* failure) {
    std::unique_ptr<InputFile> input;
    retry(failure, [&](Failure* why) {
      input = fileSystem_.openForReading(path, why);
      return input != nullptr;
    });
    return input;
  }

 private:
  static const unsigned kDelays[7];
  FileSystem& fileSystem_;
  unsigned left_;
};

#endif  // DUOPTIX_CONVERSION_RETRY_BUDGET_H_
