// The screens of the console front end and the flags that record which one
// is on display.
#ifndef DUOPTIX_CONSOLE_SCREENS_H_
#define DUOPTIX_CONSOLE_SCREENS_H_

// While true, the key "2" is ignored.
extern bool convertLocked;
// The instructions screen is on display.
extern bool instructionsShown;
// The conversion screen is on display.
extern bool conversionShown;

// The title, notice and credits block that heads every screen.
void showBanner();

void showMainMenu();

void showInstructions();

// The options that close the instructions and conversion screens.
void showOptionsFooter();

#endif  // DUOPTIX_CONSOLE_SCREENS_H_
