#include "console/menu.h"

#include <cstdio>

#include "console/screens.h"
#include "conversion/conversion_run.h"

namespace {

void handleKey(int key) {
  if (key == '1') {
    if (instructionsShown || conversionShown) {
      instructionsShown = false;
      conversionShown = false;
      showMainMenu();
    } else {
      showInstructions();
    }
  } else if (key == '2' && !convertLocked) {
    runConversion();
  }
}

}  // namespace

void menuLoop() {
  // Input is line-buffered: the user types a digit and Enter, and every
  // other character, the line feed included, means nothing. The end of
  // input quits like "3", as there is nobody left to type it.
  int key;
  do {
    std::fflush(stdout);
    key = std::getchar();
    handleKey(key);
  } while (key != '3' && key != EOF);
}
