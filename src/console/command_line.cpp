/*
 * Turns the program's arguments, and the name it was started under, into one session run and an
 * exit status. The name is read first, as it may put an option in front of the typed arguments;
 * parseArguments then fills an Options from the whole list. Help and version are answered on the
 * spot, while any other request is probed, checked by usageErrorOf and handed to a Session. Usage
 * errors leave by one way, usageErrorText, whose wording depends on whether the window was opened
 * for a drop.
 */
#include "console/command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "build_commit.h"
#include "console/screens.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "session/plan.h"
#include "session/probe.h"
#include "session/session.h"

namespace {

// Ends in a line feed because usageErrorText puts it last; the help adds the blank line after it.
const char kUsage[] =
    "usage: duoptix [--force] [--output PATH] PATH...\n"
    "       duoptix --install [--force] [PATH...]\n"
    "       duoptix --check [PATH...]\n"
    "       duoptix --diff [--force] [PATH...]\n"
    "       duoptix --restore [--force] [FOLDER...]\n"
    "       duoptix --help | --version\n";

// Nothing ties this text to the code: a change to an option, an exit status or the name of a copy
// has to be carried over here, and into kUsage, by hand.
const char kHelp[] =
    "Converts the VORDEL Shader Pack v10.1 for Cairnholt to 3D Vision "
    "stereo.\n"
    "\n"
    "Without arguments, shows the menu. Each PATH is a pack: a folder, the\n"
    "pack's \"shaders\" folder or one that holds it at any depth, which is\n"
    "converted in place, its originals kept in \"duoptix-originals\" inside\n"
    "it; or PACK.zip, the pack as downloaded, of which a converted copy,\n"
    "<name>-3D.zip, is written beside it, leaving PACK.zip as it is. A pack\n"
    "whose files do not look like release 10.1 is refused before anything\n"
    "is written. Several PATHs are handled in turn, as if each were alone.\n"
    "\n"
    "  --check        write nothing: show what a conversion would change in\n"
    "                 each file and whether the pack looks like release 10.1\n"
    "                 (without PATH: the \"shaders\" folder next to duoptix)\n"
    "  --diff         write nothing: show what a conversion would change, as\n"
    "                 a unified diff on standard output, for patch -p1 in the\n"
    "                 folder that holds the \"shaders\" folder, or that\n"
    "                 PACK.zip was extracted into; for a pack that does not\n"
    "                 look like release 10.1, what --force would change, with\n"
    "                 exit status 3 unless --force is given (without PATH:\n"
    "                 the \"shaders\" folder next to duoptix)\n"
    "  --force        convert files that do not look like release 10.1 too;\n"
    "                 with --restore, restore files changed since too,\n"
    "                 keeping what they hold in \"duoptix-originals\"\n"
    "  --install      write the converted copy that --output would, named\n"
    "                 <name>-3D.zip, into the game's folder of shader packs:\n"
    "                 %APPDATA%\\.cairnholt\\shaderpacks on Windows,\n"
    "                 $HOME/.cairnholt/shaderpacks elsewhere; never\n"
    "                 overwritten (without PATH: the \"shaders\" folder next\n"
    "                 to duoptix)\n"
    "  --output PATH  where the converted copy goes: a path ending in .zip,\n"
    "                 or a folder to put <name>-3D.zip in; never\n"
    "                 overwritten. Given with a pack folder, it makes a\n"
    "                 converted .zip of the folder, leaving it as it is\n"
    "  --restore      put back the originals a conversion in place kept\n"
    "                 (without FOLDER: the \"shaders\" folder next to duoptix)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 every file converted or already converted (with --check\n"
    "or --diff: all twelve found and the pack looks like release 10.1; with\n"
    "--restore: no file holds a conversion, or none to undo); 1 a file is\n"
    "missing or could not be read or written, PACK.zip is broken, the diff\n"
    "could not be written, or the game's folder of shader packs is not\n"
    "there; 2 wrong usage, or the converted copy exists already; 3 the pack\n"
    "does not look like release 10.1. With several PATHs, the status of the\n"
    "first that did not give 0.\n";

// The commit is there when the build found the source in a git checkout,
// so that a binary can be traced to the source it came from.
std::string versionText() {
  std::string text = "duoptix " DUOPTIX_VERSION;
  // The size of a string literal counts its closing null, so an empty commit has size 1 and adds
  // nothing, while one of seven characters has size 8.
  if constexpr (sizeof(DUOPTIX_COMMIT) > 1)
    text += " (commit " DUOPTIX_COMMIT ")";
  return text + "\n";
}

// Said with the help and with a usage error of a copy that acts by its
// name: the user typed no --restore or --install, and an error about it
// would otherwise be a riddle.
std::string namedNote(const std::string& executable) {
  const std::string option = optionByName(executable);
  if (option.empty())
    return std::string();
  return "Named " + baseName(executable) + ", duoptix " +
         (option == "--restore" ? "restores" : "installs") +
         ": its arguments come after " + option + ".\n";
}

// The candidates for unknownOption's suggestion, kept apart from what parseArguments accepts: an
// option added there is suggested only once it stands here too. Of two equally close, the earlier
// wins.
const char* const kOptions[] = {"--check",   "--diff",    "--force",
                                "--install", "--output",  "--restore",
                                "--help",    "--version"};

// The edits that turn `a` into `b`, one character at a time.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // row[j] is the distance from the first i characters of `a` to the first j of `b`. One row is
  // enough, as each is made from the one before; it starts at i = 0, where j insertions are
  // needed.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The row is overwritten from left to right, so the previous row's value at j - 1, which a
    // replacement builds on, has to be carried along here.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The cheapest of dropping a[i - 1], inserting b[j - 1], and replacing one with the other,
      // which is free if they are equal. "--chek" to "--check" comes to 1, by one insertion.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// An option typed wrong: the one it is closest to, if it is close, and
// where every option is told.
std::string unknownOption(const std::string& argument) {
  // A value would count as edits, so it is cut off: "--forse=yes" is compared as "--forse", 1 away
  // from "--force". Without a '=' the whole argument is kept.
  const std::string typed = argument.substr(0, argument.find('='));
  const char* closest = nullptr;
  // One more than the edits still taken for a slip: an option two away is suggested, one three
  // away is not. "-x" is at least four from even the shortest option, so it gets the general hint.
  std::size_t best = 3;
  for (const char* option : kOptions) {
    const std::size_t distance = editDistance(typed, option);
    if (distance < best) {
      best = distance;
      closest = option;
    }
  }
  return "unknown option '" + argument + "'; " +
         (closest != nullptr ? "did you mean " + std::string(closest) +
                                   "? See duoptix --help"
                             : std::string("duoptix --help lists every "
                                           "option"));
}

}  // namespace

// `message` comes without prefix or line feed; both are added here. The note about the program's
// name goes with the usage only, as the drop wording already says what this copy takes.
std::string usageErrorText(const std::string& message,
                           const std::string& executable, bool forDrop) {
  if (!forDrop)
    return "duoptix: " + message + "\n" + namedNote(executable) + kUsage;
  // A drop takes no options: what it can do is another drop.
  return "duoptix: " + message + "\n" +
         (restoresByName(executable)
              ? "Drop a folder that Duoptix converted on " +
                    baseName(executable) + ".\n"
              : "Drop a pack folder, or the pack's .zip as downloaded, on " +
                    baseName(executable) + ".\n");
}

// Goes through the arguments once, so options and paths may be mixed, and stops at the first error
// with `options` filled as far as it got. Whether the options go together is not judged here:
// runCommandLine asks usageErrorOf about that request afterwards.
bool parseArguments(const std::vector<std::string>& arguments,
                    Options* options, std::string* error) {
  bool optionsEnded = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" counts as a PATH, and so does whatever follows "--", which is how a folder named
    // "-x" can be given.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--output" || argument.rfind("--output=", 0) == 0) {
        if (argument == "--output" && i + 1 == arguments.size()) {
          *error = "--output needs a PATH";
          return false;
        }
        // The separate form takes the next argument whatever it looks like, even "--force", and
        // moves i past it so that it is not read again. 9 is the length of "--output=":
        // "--output=a.zip" gives "a.zip".
        options->output =
            argument == "--output" ? arguments[++i] : argument.substr(9);
        // Catches an empty value in both forms. It is tested before the repetition, so a second
        // --output that is empty is reported as empty.
        if (options->output.empty() || haveOutput) {
          *error = options->output.empty() ? "--output PATH is empty"
                                           : "one --output only";
          return false;
        }
        haveOutput = true;
      } else if (argument == "--check") {
        options->check = true;
      } else if (argument == "--diff") {
        options->diff = true;
      } else if (argument == "--force") {
        options->force = true;
      } else if (argument == "--restore") {
        options->restore = true;
      } else if (argument == "--install") {
        options->install = true;
      } else if (argument == "--help" || argument == "-h") {
        options->help = true;
      } else if (argument == "--version") {
        options->version = true;
      } else {
        *error = unknownOption(argument);
        return false;
      }
      continue;
    }
    // Also reached after "--", so an empty PATH is refused there too.
    if (argument.empty()) {
      *error = "PATH is empty";
      return false;
    }
    options->inputs.push_back(argument);
  }
  return true;
}

// Lowers only A to Z, independent of the locale, and then looks for the word anywhere in the name:
// "Duoptix-INSTALL2.exe" gives "--install".
std::string optionByName(const std::string& executable) {
  std::string name = baseName(executable);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  // A restore writes nothing new: where a name holds both, it is the one
  // taken.
  if (name.find("restore") != std::string::npos)
    return "--restore";
  if (name.find("install") != std::string::npos)
    return "--install";
  return std::string();
}

bool restoresByName(const std::string& executable) {
  return optionByName(executable) == "--restore";
}

int runCommandLine(const std::string& executable,
                   const std::vector<std::string>& given) {
  std::vector<std::string> arguments;
  const std::string implied = optionByName(executable);
  // The implied option goes before the given ones: behind them, a "--" would turn it into a PATH
  // and a trailing "--output" would take it as its value.
  if (!implied.empty())
    arguments.push_back(implied);
  const std::string note = namedNote(executable);
  const auto usageError = [&](const std::string& message, bool forDrop) {
    printError(usageErrorText(message, executable, forDrop));
    return kExitUsage;
  };
  arguments.insert(arguments.end(), given.begin(), given.end());

  Options options;
  std::string error;
  // Whether the window was opened for a drop is known only from probeCall, further down, so errors
  // found here get the command-line wording.
  if (!parseArguments(arguments, &options, &error))
    return usageError(error, false);
  // Answered before anything is probed, and help wins over version. Both come after parsing, so a
  // wrong option beside --help is still a usage error.
  if (options.help) {
    print(std::string(kUsage) + "\n" + (note.empty() ? "" : note + "\n") +
          kHelp);
    return kExitOk;
  }
  if (options.version) {
    print(versionText());
    return kExitOk;
  }
  // The same object seen as its base, without a copy: from here on only the session's part of the
  // options matters.
  const Request& request = options;
  FileSystem& fileSystem = systemFileSystem();
  const CallFacts facts = probeCall(fileSystem, request);
  error = usageErrorOf(request, facts);
  if (!error.empty())
    return usageError(error, facts.windowOwned);

  // The diff's CRs are the files' own, for patch to apply.
  if (request.diff)
    useBinaryOutput(stdout);
  // Declared before the session, so that it is destroyed after it.
  StandardConsole console;
  Session session(fileSystem, console, nativeLineEnd(),
                  logPathFor(request, facts));
  // Having no data folder does not end the call here: the session gets an empty path together with
  // the reason.
  if (request.install) {
    std::string dataFolder;
    std::string whyNone;
    if (!userDataFolder(&dataFolder, &whyNone))
      dataFolder.clear();
    session.findGameIn(dataFolder, whyNone);
  }
  Advice advice;
  advice.forDrop = facts.windowOwned;
  if (!executablePath(&advice.executable))
    advice.executable = "duoptix";
  session.adviseWith(advice);
  const int status = session.run(request);
  // The diff is what the call is for: one lost on its way out fails it.
  if (request.diff && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    // The flush shows a failure of the last piece, ferror one of any piece written earlier. A
    // status that already tells of a failure is kept; only success is turned into kExitFileFailed.
    printError("duoptix: the diff could not be written to standard output.\n");
    return status == kExitOk ? kExitFileFailed : status;
  }
  return status;
}
