// The command line: duoptix [--check] [--force] [--output PATH] [FOLDER | PACK.zip].
#ifndef DUOPTIX_CONSOLE_COMMAND_LINE_H_
#define DUOPTIX_CONSOLE_COMMAND_LINE_H_

#include <string>
#include <vector>

struct Options {
  bool check = false;
  bool force = false;
  bool help = false;
  bool version = false;
  // Where the converted copy of a pack archive goes; empty: beside it.
  std::string output;
  // A folder or a pack archive. Empty: the shaders folder next to the
  // executable.
  std::string folder;
};

// False, with a one-line message, for arguments that make no sense.
bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error);

// Runs what the arguments ask for and returns the exit status.
int runCommandLine(const std::vector<std::string>& arguments);

#endif  // DUOPTIX_CONSOLE_COMMAND_LINE_H_
