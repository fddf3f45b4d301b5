#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/menu.h"
#include "console/screens.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  handleInterrupts();
  const std::vector<std::string> arguments = commandLineArguments(argc, argv);
  if (arguments.empty()) {
    showMainMenu();
    menuLoop();
    return 0;
  }
  const int status =
      runStoppable([&] { return runCommandLine(arguments); });
  // A window opened for a double-click or a drop closes with the process;
  // the user gets to read it first.
  if (consoleBelongsToThisProcessAlone())
    waitForKey();
  return status;
}
