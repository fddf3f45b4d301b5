// A session's console for tests: what it printed, on each stream.
#ifndef DUOPTIX_TESTS_SUPPORT_RECORDING_CONSOLE_H_
#define DUOPTIX_TESTS_SUPPORT_RECORDING_CONSOLE_H_

#include <string>

#include "session/session.h"

class RecordingConsole : public Console {
 public:
  void print(const std::string& text) override { out += text; }
  void printError(const std::string& text) override { err += text; }
  std::string out;
  std::string err;
};

#endif  // DUOPTIX_TESTS_SUPPORT_RECORDING_CONSOLE_H_
