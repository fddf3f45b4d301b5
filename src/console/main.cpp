#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/menu.h"
#include "console/screens.h"
#include "platform/platform.h"

namespace {

// The program's own file, whose name may make it restore or install; where
// its path cannot be had, the name it was started by, so that a copy made
// to restore never converts instead.
std::string programPath(int argc, char** argv) {
  std::string path;
  if (!executablePath(&path) && argc > 0)
    path = argv[0];
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  handleInterrupts();
  const std::vector<std::string> arguments = commandLineArguments(argc, argv);
  const std::string program = programPath(argc, argv);
  // A copy that restores or installs, double-clicked, does so for the pack
  // next to it: the menu only converts.
  if (arguments.empty() && optionByName(program).empty()) {
    showMainMenu();
    menuLoop();
    return 0;
  }
  const int status =
      runStoppable([&] { return runCommandLine(program, arguments); });
  // A window opened for a double-click or a drop closes with the process;
  // the user gets to read it first.
  if (consoleBelongsToThisProcessAlone())
    waitForKey();
  return status;
}
