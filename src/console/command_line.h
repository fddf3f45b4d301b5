// The command line: duoptix [--force] [--output PATH] PATH...,
// duoptix --check [PATH...],
// duoptix --diff [--force] [PATH...],
// duoptix --restore [--force] [FOLDER...]; and the same program under a
// name that holds "restore", which is duoptix --restore.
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

// True for an executable whose file name, without its folder, holds
// "restore" in any case: restore.exe, "Restore (1).exe", duoptix-restore.
// Such a copy takes its arguments after an implied --restore, so that a
// folder dropped on it reaches the program as a drop on duoptix.exe does,
// with no command interpreter in between to misread it; and without
// arguments it restores the shaders folder next to it.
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
