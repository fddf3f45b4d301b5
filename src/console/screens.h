// The screens of the console front end and the text they print.
#ifndef DUOPTIX_CONSOLE_SCREENS_H_
#define DUOPTIX_CONSOLE_SCREENS_H_

#include <string>

#include "session/session.h"

// Console text goes through here, so that it reaches a Windows console
// whatever its code page.
void print(const std::string& text);
void printError(const std::string& text);

// A session's text on standard output and standard error, each piece out
// at once: a run may wait for another, and the user must see why.
class StandardConsole : public Console {
 public:
  void print(const std::string& text) override;
  void printError(const std::string& text) override;
};

// The title, notice and credits block that heads every screen.
void showBanner();

void showMainMenu();

void showInstructions();

// The top of the conversion screen, up to the wait for a key.
void showConversionIntro();

// The options that close the instructions and conversion screens.
void showOptionsFooter();

#endif  // DUOPTIX_CONSOLE_SCREENS_H_
