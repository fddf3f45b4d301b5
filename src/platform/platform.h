// The one place that knows the operating system. Each platform has its own
// implementation file; the build picks the right one. File operations are
// in file_system.h.
#ifndef DUOPTIX_PLATFORM_PLATFORM_H_
#define DUOPTIX_PLATFORM_PLATFORM_H_

#include <cstdio>
#include <string>
#include <vector>

// Clears the console before a screen is drawn.
void clearScreen();

// Prints the "press a key" prompt and waits for one fresh key press.
void waitForKey();

// Writes `text` (UTF-8 on Windows) to standard output or standard error.
void writeConsole(std::FILE* stream, const std::string& text);

// Text written to `stream` goes out as it is, lines not made to end in
// CR LF where the system's text streams do that.
void useBinaryOutput(std::FILE* stream);

// True when the console window goes away with this process: started by a
// double-click or a drop on it, not from a command prompt.
bool consoleBelongsToThisProcessAlone();

// The program's arguments after its name, as paths the file operations
// take.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Full path of the running executable; false if it cannot be had.
bool executablePath(std::string* path);

// The folder where programs keep the user's own data, as the environment
// names it: %APPDATA% on Windows, $HOME elsewhere. False, with why in
// `reason`, where it names none.
bool userDataFolder(std::string* folder, std::string* reason);

std::string currentDirectory();

// `path` made absolute against the working directory, links not resolved,
// so that a path through a link to a folder stays beside the link. On
// POSIX systems lexically: "." parts and repeated or trailing separators
// go, ".." parts stay, as a link before one decides where it leads; on
// Windows as the system makes a full path.
std::string absolutePath(const std::string& path);

// Turns a backslash-separated shader entry into a path the platform opens.
std::string nativeEntryPath(const std::string& entry);

// `folder` and `name` joined with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// The folder part of `path`: all before its last separator (a backslash or
// a slash on Windows, only a slash elsewhere, where a backslash is a byte
// of a name like any other), or the root itself for a path in one ("/",
// "C:\"); all of `path` if it has no separator.
std::string directoryOf(const std::string& path);

// The last part of `path`, after its last separator; all of it if it has
// none.
std::string baseName(const std::string& path);

// How a line ends in a text file written on this platform.
const char* nativeLineEnd();

// --- interrupts --------------------------------------------------------------

// Called first thing. From then on an interrupt (Ctrl+C, SIGTERM, SIGHUP;
// on Windows Ctrl+C, Ctrl+Break, closing the console window, logoff,
// shutdown) ends the process at once, as it would by default, but removes
// the process's temporary files first; and a file-size limit makes a write
// fail rather than end the process.
void handleInterrupts();

// While on, the first interrupt only asks the run to stop at its next safe
// point (FileSystem::stopRequested), and a second ends the process at once.
void stopRunsAtSafePoints(bool on);

// Ends the process as the interrupt that stopped the run would have: by its
// signal, which shells show as 128 plus its number, or with the Ctrl+C exit
// status on Windows. Returns if there was none.
void endIfInterrupted();

struct LeftoverFile {
  std::string path;
  // In the operating system's words.
  std::string reason;
};

// Removes the process's temporary files that are still there, as it ends;
// gives those that could not be removed.
std::vector<LeftoverFile> removeTemporaryFiles();

#endif  // DUOPTIX_PLATFORM_PLATFORM_H_
