// The one place that knows the operating system. Each platform has its own
// implementation file; the build picks the right one.
#ifndef DUOPTIX_PLATFORM_PLATFORM_H_
#define DUOPTIX_PLATFORM_PLATFORM_H_

#include <string>

// Clears the console before a screen is drawn.
void clearScreen();

// Prints the "press a key" prompt and waits for one fresh key press.
void waitForKey();

// Full path of the running executable; false if it cannot be had.
bool executablePath(std::string* path);

std::string currentDirectory();

// Turns a backslash-separated shader entry into a path the platform opens.
std::string nativeEntryPath(const std::string& entry);

// Moves `from` over `to` in one step, replacing `to` if it exists.
bool replaceFile(const std::string& from, const std::string& to);

#endif  // DUOPTIX_PLATFORM_PLATFORM_H_
