// The command line: duoptix [--check] [--force] [--output PATH] PATH...,
// duoptix --restore [--force] [FOLDER...].
#ifndef DUOPTIX_CONSOLE_COMMAND_LINE_H_
#define DUOPTIX_CONSOLE_COMMAND_LINE_H_

#include <string>
#include <vector>

struct Options {
  bool check = false;
  bool force = false;
  bool restore = false;
  bool help = false;
  bool version = false;
  // Where the converted copy of a pack archive goes; empty: beside it.
  std::string output;
  // Folders and pack archives, in the order given. None: the shaders
  // folder next to the executable.
  std::vector<std::string> paths;
};

// False, with a one-line message, for arguments that make no sense.
bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error);

// Runs what the arguments ask for and returns the exit status.
int runCommandLine(const std::vector<std::string>& arguments);

#endif  // DUOPTIX_CONSOLE_COMMAND_LINE_H_
