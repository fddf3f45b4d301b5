#ifndef DUOPTIX_CONSOLE_MENU_H_
#define DUOPTIX_CONSOLE_MENU_H_

#include <functional>

// Reads menu keys from standard input until "3" or the end of input; the
// main menu must be on display when it starts. Ctrl+C ends it at once
// there, and while it waits for a key.
void menuLoop();

// Runs a conversion or check and returns its exit status. Meanwhile an
// interrupt stops it at its next safe point; then it ends the process as
// the interrupt would. A temporary file it could not remove is said, and
// fails a run that went well.
int runStoppable(const std::function<int()>& run);

#endif  // DUOPTIX_CONSOLE_MENU_H_
