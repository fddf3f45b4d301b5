#include "console/command_line.h"

#include <memory>
#include <string>
#include <vector>

#include "build_commit.h"
#include "console/screens.h"
#include "conversion/shader_list.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "session/pack_place.h"
#include "session/session.h"

namespace {

const char kUsage[] =
    "usage: duoptix [--check] [--force] [--output PATH] PATH...\n"
    "       duoptix --check\n"
    "       duoptix --restore [--force] [FOLDER...]\n"
    "       duoptix --help | --version\n";

const char kHelp[] =
    "Converts the VORDEL Shader Pack v10.1 for Cairnholt to 3D Vision "
    "stereo.\n"
    "\n"
    "Without arguments, shows the menu. Each PATH is a pack: a folder, the\n"
    "pack's \"shaders\" folder or one that holds it at any depth, which is\n"
    "converted in place, its originals kept in \"shaders-original\" beside\n"
    "it; or PACK.zip, the pack as downloaded, of which a converted copy,\n"
    "<name>-3D.zip, is written beside it, leaving PACK.zip as it is. A pack\n"
    "whose files do not look like release 10.1 is refused before anything\n"
    "is written. Several PATHs are handled in turn, as if each were alone.\n"
    "\n"
    "  --check        write nothing: show what a conversion would change in\n"
    "                 each file and whether the pack looks like release 10.1\n"
    "                 (without PATH: the \"shaders\" folder next to duoptix)\n"
    "  --force        convert files that do not look like release 10.1 too;\n"
    "                 with --restore, restore files changed since too\n"
    "  --output PATH  the converted copy of PACK.zip: a path ending in .zip,\n"
    "                 or a folder to put <name>-3D.zip in; never overwritten\n"
    "  --restore      put back the originals a conversion in place kept\n"
    "                 (without FOLDER: the \"shaders\" folder next to duoptix)\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 every file converted or already converted (with --check:\n"
    "all twelve found and the pack looks like release 10.1; with --restore:\n"
    "every original back); 1 a file is missing or could not be read or\n"
    "written, or PACK.zip is broken; 2 wrong usage, or the converted copy\n"
    "exists already; 3 the pack does not look like release 10.1. With\n"
    "several PATHs, the status of the first that did not give 0.\n";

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
      } else if (argument == "--restore") {
        options->restore = true;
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
    if (argument.empty()) {
      *error = "PATH is empty";
      return false;
    }
    options->paths.push_back(argument);
  }
  return true;
}

namespace {

// What the options make no sense together with; empty if they do.
std::string conflictOf(const Options& options) {
  if (options.restore && options.check)
    return "--check and --restore: one or the other";
  if (options.restore && !options.output.empty())
    return "--restore writes no copy, so --output means nothing";
  if (!options.output.empty() && options.check)
    return "--check writes nothing, so --output means nothing";
  if (options.paths.empty() && !options.check && !options.restore)
    return "PATH is missing: a pack folder or PACK.zip";
  return std::string();
}

// Caught before anything is done: a single path that is not there, or an
// --output that cannot be. Of several paths, each stands on its own.
std::string pathErrorOf(FileSystem& fileSystem, const Options& options) {
  if (options.paths.size() > 1) {
    if (!options.output.empty() && !fileSystem.isFolder(options.output))
      return "--output '" + options.output +
             "' must be an existing folder when several PATHs are given";
    return std::string();
  }
  if (options.paths.empty())
    return std::string();
  const std::string& path = options.paths.front();
  const PathKind kind = fileSystem.kindOf(path);
  if (kind == PathKind::Missing)
    return "'" + path + "' does not exist";
  if (kind != PathKind::Folder && kind != PathKind::File)
    return "'" + path + "' is neither a folder nor a file";
  PackPlace place;
  place.kind = kind == PathKind::Folder ? PackPlace::Kind::Folder
                                        : PackPlace::Kind::Archive;
  place.path = path;
  std::string unused;
  std::string error;
  if (!options.output.empty() &&
      !copyPathFor(fileSystem, place, options.output, &unused, &error))
    return error;
  return std::string();
}

// A window opened for a drop starts in a folder the user never chose, such
// as the profile folder or system32: the log goes beside what was dropped.
std::string logPathFor(const Options& options) {
  if (options.paths.empty() || !consoleBelongsToThisProcessAlone())
    return kLogFileName;
  return joinPath(directoryOf(absolutePath(options.paths.front())),
                  kLogFileName);
}

Request requestOf(const Options& options) {
  Request request;
  request.action = options.check     ? Request::Action::Check
                   : options.restore ? Request::Action::Restore
                                     : Request::Action::Convert;
  request.force = options.force;
  request.output = options.output;
  request.inputs = options.paths;
  return request;
}

}  // namespace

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
  error = conflictOf(options);
  FileSystem& fileSystem = systemFileSystem();
  if (error.empty())
    error = pathErrorOf(fileSystem, options);
  if (!error.empty())
    return usageError(error);

  StandardConsole console;
  Session session(fileSystem, console, nativeLineEnd(), logPathFor(options));
  return session.run(requestOf(options));
}
