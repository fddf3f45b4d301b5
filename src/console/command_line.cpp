#include "console/command_line.h"

#include <memory>
#include <string>
#include <vector>

#include "console/screens.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "session/pack_place.h"
#include "session/session.h"

namespace {

const char kUsage[] =
    "usage: duoptix [--check] [--force] [FOLDER]\n"
    "       duoptix --help | --version\n";

const char kHelp[] =
    "Converts the VORDEL Shader Pack v10.1 for Cairnholt to 3D Vision "
    "stereo.\n"
    "\n"
    "Without arguments, shows the menu. With FOLDER, the pack's \"shaders\"\n"
    "folder or a folder that holds it, converts that folder at once. A pack\n"
    "whose files do not look like release 10.1 is refused before anything\n"
    "is written.\n"
    "\n"
    "  --check    write nothing: show what a conversion would change in each\n"
    "             file and whether the pack looks like release 10.1\n"
    "             (FOLDER defaults to the \"shaders\" folder next to duoptix)\n"
    "  --force    convert files that do not look like release 10.1 as well\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 every file converted or already converted (with --check:\n"
    "all twelve found and the pack looks like release 10.1); 1 a file is\n"
    "missing or could not be read or written; 2 wrong usage; 3 the pack does\n"
    "not look like release 10.1.\n";

int usageError(const std::string& message) {
  printError("duoptix: " + message + "\n" + kUsage);
  return kExitUsage;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error) {
  bool optionsEnded = false;
  bool haveFolder = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--check") {
        options->check = true;
      } else if (argument == "--force") {
        options->force = true;
      } else if (argument == "--help" || argument == "-h") {
        options->help = true;
      } else if (argument == "--version") {
        options->version = true;
      } else {
        *error = "unknown option '" + argument + "'";
        return false;
      }
      continue;
    }
    if (haveFolder) {
      *error = "one FOLDER only, not also '" + argument + "'";
      return false;
    }
    if (argument.empty()) {
      *error = "FOLDER is empty";
      return false;
    }
    options->folder = argument;
    haveFolder = true;
  }
  return true;
}

int runCommandLine(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!parseArguments(arguments, &options, &error))
    return usageError(error);
  if (options.help) {
    print(std::string(kUsage) + "\n" + kHelp);
    return kExitOk;
  }
  if (options.version) {
    print("duoptix " DUOPTIX_VERSION "\n");
    return kExitOk;
  }
  if (options.folder.empty() && !options.check)
    return usageError("FOLDER is missing");

  FileSystem& fileSystem = systemFileSystem();
  StandardConsole console;
  Session session(fileSystem, console, nativeLineEnd());
  if (options.folder.empty())
    return session.checkFolder(shadersFolderNextToExe(console));
  const PackPlace place = placeOf(fileSystem, options.folder);
  if (place.kind != PackPlace::Kind::Folder)
    return usageError("'" + options.folder + "' is not a folder");
  if (options.check)
    return session.checkFolder(place.path);
  return session.convertFolder(place.path, options.force);
}
