#include "console/command_line.h"

#include <memory>
#include <string>
#include <vector>

#include "console/report.h"
#include "console/screens.h"
#include "conversion/conversion_run.h"
#include "log/log.h"
#include "platform/file_system.h"
#include "platform/platform.h"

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

// FOLDER is either the shaders folder or the extracted pack around it.
std::string shadersFolderIn(FileSystem& fileSystem,
                            const std::string& folder) {
  const std::string inner = joinPath(folder, kShadersFolderName);
  return fileSystem.isFolder(inner) ? inner : folder;
}

std::string linesText(unsigned long long count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

void printCheckedFile(const FileOutcome& outcome) {
  const std::string entry = outcome.file->entry;
  switch (outcome.status) {
    case FileStatus::NotFound:
      print(entry + ": not found\n");
      return;
    case FileStatus::NotRead:
      print(entry + ": found, could not be read\n    " + outcome.reason +
            "\n");
      return;
    case FileStatus::AlreadyConverted:
      print(entry + ": found, already converted\n");
      return;
    default:
      break;
  }
  print(entry + ": found, not converted yet\n");
  const RuleSet& rules = ruleSetFor(outcome.file->kind);
  const std::vector<RuleId> missing = missingCorrections(outcome);
  for (RuleId id : rules.tried) {
    std::string line = std::string("    ") + ruleOf(id).name + ": " +
                       linesText(outcome.counts[static_cast<std::size_t>(id)]);
    for (RuleId absent : missing)
      if (absent == id)
        line += " (release 10.1 has at least one)";
    print(line + "\n");
  }
}

int check(const std::string& shadersFolder) {
  print("Checking " + absolutePath(shadersFolder) + "\n");
  DryRunner runner(systemFileSystem(), shadersFolder);
  RunTally tally;
  int unlike = 0;
  runShaderList(runner, [&](const FileOutcome& outcome) {
    printCheckedFile(outcome);
    tally.add(outcome);
    if (!missingCorrections(outcome).empty())
      ++unlike;
  });
  if (unlike > 0) {
    print("Verdict: " + std::to_string(unlike) +
          (unlike == 1 ? " file does" : " files do") +
          " not look like VORDEL Pack v10.1; converting would be refused "
          "without --force.\n");
    return kExitNotRelease;
  }
  if (tally.anyFailed()) {
    const int failed = tally.notFound + tally.notRead;
    print("Verdict: " + std::to_string(failed) + " of " +
          std::to_string(shaderList.size()) +
          " files missing or unreadable; the pack is not complete.\n");
    return kExitFileFailed;
  }
  if (tally.converted == 0) {
    print("Verdict: the pack is already converted.\n");
    return kExitOk;
  }
  print("Verdict: the pack looks like VORDEL Pack v10.1 and can be "
        "converted.\n");
  return kExitOk;
}

// The dry run first, so that a pack of another release is refused before
// a single file is written; under the folder's lock, so that nothing
// changes between the check and the conversion.
bool refuseOtherRelease(const std::string& shadersFolder) {
  DryRunner runner(systemFileSystem(), shadersFolder);
  std::string warnings;
  runShaderList(runner, [&](const FileOutcome& outcome) {
    warnings += releaseWarning(outcome);
  });
  if (warnings.empty())
    return false;
  printError(warnings +
             "duoptix: nothing was converted: the pack does not look like "
             "VORDEL Pack v10.1. Use --force to convert it anyway.\n");
  return true;
}

int convert(const std::string& shadersFolder, bool force) {
  const std::unique_ptr<FolderLock> lock = takeTurn(shadersFolder);
  if (!force && refuseOtherRelease(shadersFolder))
    return kExitNotRelease;
  deleteLog();
  const RunTally tally = convertAndReport(shadersFolder, lock != nullptr);
  print(std::to_string(tally.converted) + " converted, " +
        std::to_string(tally.alreadyConverted) + " already converted, " +
        std::to_string(tally.notFound) + " not found, " +
        std::to_string(tally.notRead) + " could not be read, " +
        std::to_string(tally.notWritten) + " could not be written.\n");
  // A run started by a drop gets a working directory the user did not
  // choose; say where the log went.
  if (systemFileSystem().openForReading(kLogFileName, nullptr) != nullptr)
    print(std::string("Log: ") + absolutePath(kLogFileName) + "\n");
  return tally.anyFailed() ? kExitFileFailed : kExitOk;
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
  FileSystem& fileSystem = systemFileSystem();
  if (!options.folder.empty() && !fileSystem.isFolder(options.folder))
    return usageError("'" + options.folder + "' is not a folder");
  if (options.folder.empty() && !options.check)
    return usageError("FOLDER is missing");

  const std::string shadersFolder =
      options.folder.empty() ? shadersFolderNextToExe()
                             : shadersFolderIn(fileSystem, options.folder);
  if (options.check)
    return check(shadersFolder);
  return convert(shadersFolder, options.force);
}
