#ifndef DUOPTIX_CONSOLE_MENU_H_
#define DUOPTIX_CONSOLE_MENU_H_

// Reads menu keys from standard input until "3" or the end of input; the
// main menu must be on display when it starts.
void menuLoop();

#endif  // DUOPTIX_CONSOLE_MENU_H_
