// The command line: duoptix [--force] [--output PATH] PATH...,
// duoptix --check [PATH...],
// duoptix --diff [--force] [PATH...],
// duoptix --restore [--force] [FOLDER...], duoptix --install [--force]
// [PATH...]; and the same program under a name that holds "restore" or
// "install", which is duoptix --restore or duoptix --install.
#ifndef DUOPTIX_CONSOLE_COMMAND_LINE_H_
#define DUOPTIX_CONSOLE_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "session/plan.h"

// A request to the session, and what the command line answers itself.
struct Options : Request {
  bool help = false;
  bool version = false;
};

// False, with a one-line message, for arguments that make no sense.
bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error);

// The option that an executable's file name, without its folder, stands
// for: "--restore" for a name that holds "restore" in any case
// (restore.exe, "Restore (1).exe", duoptix-restore), else "--install" for
// one that holds "install" (install.exe, "Install (1).exe"); empty for any
// other. Such a copy takes its arguments after that option, so that what
// is dropped on it reaches the program as a drop on duoptix.exe does, with
// no command interpreter in between to misread it; and without arguments
// it acts on the shaders folder next to it instead of showing the menu.
std::string optionByName(const std::string& executable);

// The name stands for --restore.
bool restoresByName(const std::string& executable);

// What a usage error says: on the command line, `message` and the usage;
// in a window opened for a drop, which takes no options, what to drop on
// `executable` instead.
std::string usageErrorText(const std::string& message,
                           const std::string& executable, bool forDrop);

// Runs what the arguments ask of `executable` (the program's path, whose
// name may make it restore) and returns the exit status.
int runCommandLine(const std::string& executable,
                   const std::vector<std::string>& arguments);

#endif  // DUOPTIX_CONSOLE_COMMAND_LINE_H_
