// The command line: duoptix [--check] [--force] [--output PATH] PATH...,
// duoptix --restore [--force] [FOLDER...].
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

// Runs what the arguments ask for and returns the exit status.
int runCommandLine(const std::vector<std::string>& arguments);

#endif  // DUOPTIX_CONSOLE_COMMAND_LINE_H_
