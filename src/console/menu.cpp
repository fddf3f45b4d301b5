#include "console/menu.h"

#include <cstdio>
#include <memory>
#include <string>

#include "console/screens.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/session.h"

namespace {

// The screen on display decides what "1" and "2" do: "2" starts a run from
// the main menu only, and "1" leaves any other screen for the main menu.
enum class Screen { MainMenu, Instructions, Conversion };

void runConversion() {
  clearScreen();
  showBanner();
  showConversionIntro();
  waitForKey();
  StandardConsole console;
  Session session(systemFileSystem(), console, nativeLineEnd());
  runStoppable([&] {
    // The menu ends with 0 whatever the run gave; its screen has said it.
    Request request;
    request.fromMenu = true;
    session.run(request);
    return static_cast<int>(kExitOk);
  });
  showOptionsFooter();
}

Screen handleKey(int key, Screen screen) {
  if (key == '1') {
    if (screen != Screen::MainMenu) {
      showMainMenu();
      return Screen::MainMenu;
    }
    showInstructions();
    return Screen::Instructions;
  }
  if (key == '2' && screen == Screen::MainMenu) {
    runConversion();
    return Screen::Conversion;
  }
  return screen;
}

}  // namespace

int runStoppable(const std::function<int()>& run) {
  stopRunsAtSafePoints(true);
  int status = run();
  stopRunsAtSafePoints(false);
  for (const LeftoverFile& left : removeTemporaryFiles()) {
    printError("duoptix: the temporary file " + shownName(left.path) +
               " could not be removed.\n    " + left.reason + "\n");
    if (status == kExitOk)
      status = kExitFileFailed;
  }
  endIfInterrupted();
  return status;
}

void menuLoop() {
  // Input is line-buffered: the user types a digit and Enter, and every
  // other character, the line feed included, means nothing. The end of
  // input quits like "3", as there is nobody left to type it.
  Screen screen = Screen::MainMenu;
  int key;
  do {
    std::fflush(stdout);
    key = std::getchar();
    screen = handleKey(key, screen);
  } while (key != '3' && key != EOF);
}
