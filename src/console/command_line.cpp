#include "console/command_line.h"

#include <memory>
#include <string>
#include <vector>

#include "build_commit.h"
#include "console/screens.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "session/pack_place.h"
#include "session/session.h"

namespace {

const char kUsage[] =
    "usage: duoptix [--check] [--force] [--output PATH] [FOLDER | PACK.zip]\n"
    "       duoptix --help | --version\n";

const char kHelp[] =
    "Converts the VORDEL Shader Pack v10.1 for Cairnholt to 3D Vision "
    "stereo.\n"
    "\n"
    "Without arguments, shows the menu. With FOLDER, the pack's \"shaders\"\n"
    "folder or a folder that holds it, converts that folder at once. With\n"
    "PACK.zip, the pack as downloaded, writes a converted copy of it,\n"
    "<name>-3D.zip, beside it, and leaves PACK.zip as it is. A pack whose\n"
    "files do not look like release 10.1 is refused before anything is\n"
    "written.\n"
    "\n"
    "  --check        write nothing: show what a conversion would change in\n"
    "                 each file and whether the pack looks like release 10.1\n"
    "                 (without FOLDER: the \"shaders\" folder next to duoptix)\n"
    "  --force        convert files that do not look like release 10.1 too\n"
    "  --output PATH  the converted copy of PACK.zip: a path ending in .zip,\n"
    "                 or a folder to put <name>-3D.zip in; never overwritten\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 every file converted or already converted (with --check:\n"
    "all twelve found and the pack looks like release 10.1); 1 a file is\n"
    "missing or could not be read or written, or PACK.zip is broken; 2 wrong\n"
    "usage, or the converted copy exists already; 3 the pack does not look\n"
    "like release 10.1.\n";

// The commit is there when the build found the source in a git checkout,
// so that a binary can be traced to the source it came from.
std::string versionText() {
  std::string text = "duoptix " DUOPTIX_VERSION;
  if constexpr (sizeof(DUOPTIX_COMMIT) > 1)
    text += " (commit " DUOPTIX_COMMIT ")";
  return text + "\n";
}

int usageError(const std::string& message) {
  printError("duoptix: " + message + "\n" + kUsage);
  return kExitUsage;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error) {
  bool optionsEnded = false;
  bool haveFolder = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--output" || argument.rfind("--output=", 0) == 0) {
        if (argument == "--output" && i + 1 == arguments.size()) {
          *error = "--output needs a PATH";
          return false;
        }
        options->output =
            argument == "--output" ? arguments[++i] : argument.substr(9);
        if (options->output.empty() || haveOutput) {
          *error = options->output.empty() ? "--output PATH is empty"
                                           : "one --output only";
          return false;
        }
        haveOutput = true;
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
      *error = "one FOLDER or PACK.zip only, not also '" + argument + "'";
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
    print(versionText());
    return kExitOk;
  }
  if (options.folder.empty() && !options.check)
    return usageError("FOLDER or PACK.zip is missing");
  if (!options.output.empty() && options.check)
    return usageError("--check writes nothing, so --output means nothing");

  FileSystem& fileSystem = systemFileSystem();
  StandardConsole console;
  Session session(fileSystem, console, nativeLineEnd());
  if (options.folder.empty())
    return session.checkFolder(shadersFolderNextToExe(console));
  const PackPlace place = placeOf(fileSystem, options.folder);
  switch (place.kind) {
    case PackPlace::Kind::Missing:
      return usageError("'" + options.folder +
                        "' is neither a folder nor a file");
    case PackPlace::Kind::Folder:
      if (!options.output.empty())
        return usageError("--output is for a PACK.zip, not a folder");
      if (options.check)
        return session.checkFolder(place.path);
      return session.convertFolder(place.path, options.force);
    case PackPlace::Kind::Archive:
      break;
  }
  if (options.check)
    return session.checkArchive(place.path);
  std::string output;
  if (!copyPathFor(fileSystem, place.path, options.output, &output, &error))
    return usageError(error);
  return session.convertArchive(place.path, output, options.force);
}
