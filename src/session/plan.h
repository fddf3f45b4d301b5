// What a call of the tool asks for, and the steps it takes: the road each
// input goes, on which folder or archive, with which output, and which log
// the call keeps. Planning touches nothing: what it needs to know of the
// disk comes from a probe (probe.h), run just before each input's step,
// since an earlier input can change what a later one finds; so a test can
// hand it facts as a table.
#ifndef DUOPTIX_SESSION_PLAN_H_
#define DUOPTIX_SESSION_PLAN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "conversion/name_list.h"
#include "platform/file_system.h"

// What the command line, the menu or a drop asks of a session.
struct Request {
  bool check = false;
  // What a conversion would change, as a diff on standard output.
  bool diff = false;
  bool restore = false;
  bool force = false;
  // Where converted copies go; empty: beside each pack.
  std::string output;
  // Converted copies go into the game's folder of shader packs, a folder's
  // too, as --output makes them.
  bool install = false;
  // Folders and pack archives, each handled in turn as if it were alone.
  // None: the shaders folder next to the executable.
  std::vector<std::string> inputs;
  // The menu's conversion: every file converted, with a warning after each
  // that does not look like the release, and no summary.
  bool fromMenu = false;
};

// What the probe found of one input.
struct InputFacts {
  enum class Kind {
    // `path` is the folder that holds the shader files.
    Folder,
    // `path` is a file, to be read as a pack archive.
    Archive,
    // Below the folder given are several folders that may be the pack's,
    // in `candidates`.
    Ambiguous,
    // Nothing at the input.
    Missing,
    // Something at the input that is neither a folder nor a file.
    Other,
    // The input is a pack's own originals folder, and `path` the pack;
    // `path` is empty for a folder of this release's originals under
    // another name, which no pack reads.
    Originals,
    // The input is where an older release kept originals beside packs.
    OlderOriginals,
    // A folder with no pack in it, but pack archives, in `candidates`.
    HoldsArchives,
  };
  Kind kind = Kind::Missing;
  std::string path;
  // The input made absolute, as headings show it.
  std::string absolute;
  // For a folder: the folder given was the shaders folder itself, not a
  // folder around it.
  bool givenShadersFolder = false;
  // For a folder: the name of the folder that holds it, which names its
  // converted copy; empty for a folder in a root.
  std::string packName;
  // For a folder: it is no pack at all (none of the pack's files, no
  // "shaders" folder with them, no originals of its own or beside it),
  // and these folders below it hold a converted pack.
  bool notAPack = false;
  NameList convertedBelow;
  // For a folder, or an input that is not there: where an older release
  // kept its originals beside it, and what stands there. For an originals
  // folder given itself: that folder.
  std::string originals;
  PathKind originalsKind = PathKind::Missing;
  NameList candidates;
  // For a file: it does not begin as a zip archive does, and its name is
  // not one of a .zip; and whether it is named as one of the pack's shader
  // files.
  bool notArchive = false;
  bool shaderFile = false;
};

// What the probe found of the call as a whole, before anything is done.
struct CallFacts {
  // The console window was opened for this run alone: a drop or a
  // double-click, which starts in a folder the user never chose.
  bool windowOwned = false;
  // The first input made absolute.
  std::string firstInput;
  // What stands at the first input, and at --output.
  PathKind firstInputKind = PathKind::Missing;
  // An older release's originals folder stands beside a missing first
  // input.
  bool firstInputHasOriginals = false;
  PathKind outputKind = PathKind::Missing;
  // The executable's file name, which a drop user drops on.
  std::string executable = "duoptix";
  // For an install: the folder where the user's data is kept, in which the
  // game keeps its own (empty, with why, where the system names none), and
  // what stands at the game's folder and at its folder of shader packs.
  std::string dataFolder;
  std::string dataFolderUnknown;
  PathKind gameFolderKind = PathKind::Missing;
  PathKind shaderPacksKind = PathKind::Missing;
};

// The game's folder in the user's data folder, and the folder of shader
// packs in it, which the game lists: .cairnholt/shaderpacks.
std::string gameFolderIn(const std::string& dataFolder);
std::string shaderPacksFolderIn(const std::string& dataFolder);

enum class Road {
  // The input is refused with `refusal`, and `status`.
  Refused,
  // The shaders folder is converted in place.
  InPlace,
  // The pack is read through the rules; nothing is written.
  Check,
  // The pack is read through the rules, and what a conversion would
  // change in it is shown as a diff; nothing is written.
  Diff,
  // The kept originals go back into the shaders folder.
  Restore,
  // A pack archive gets a converted copy.
  ArchiveCopy,
  // A pack folder becomes a converted archive.
  FolderToArchive,
};

struct Step {
  Road road = Road::Refused;
  // The shaders folder, or the archive.
  std::string path;
  // `path` is an archive (for a check or a diff).
  bool archive = false;
  // The converted copy: where it is written, or for a check of an
  // archive, where a conversion would write it.
  std::string output;
  // Only the shaders folder goes into the archive, not the folder around
  // it.
  bool alone = false;
  // For a restore: `path` is a folder where an older release kept
  // originals, which restores the packs beside it that it recorded.
  bool olderFolder = false;
  // The folder whose turn the road takes, where that is not `path`: the
  // older originals folder of a pack deleted since.
  std::string turn;
  bool force = false;
  bool fromMenu = false;
  // "[n/N] <input>\n" when the call has several inputs.
  std::string heading;
  // The input as the user gave it, as messages name it.
  std::string given;
  std::string refusal;
  int status = 0;
};

Step inPlaceStep(const std::string& shadersFolder, bool force,
                 bool fromMenu = false);
Step checkStep(const std::string& path, bool archive,
               const std::string& copy = std::string());
Step diffStep(const std::string& path, bool archive, bool force);
Step restoreStep(const std::string& shadersFolder, bool force,
                 bool olderFolder = false, const std::string& turn = "");
Step archiveCopyStep(const std::string& archive, const std::string& copy,
                     bool force);
Step folderToArchiveStep(const std::string& shadersFolder, bool alone,
                         const std::string& copy, bool force);

// Options that make no sense together, or a single input or --output that
// cannot be: said with the usage before anything is done. Empty if none.
std::string usageErrorOf(const Request& request, const CallFacts& facts);

// Why an install cannot start, with what to do: the system names no folder
// for the user's data, or the game's folder of shader packs is not there
// and cannot be made, as the game has not made its own folder yet, or is
// no folder. Said before anything is done, with exit status 1; empty for a
// call that can start. Only the shader-pack folder is ever made, inside
// the game's folder, never the game's folder itself.
std::string installRefusalOf(const Request& request, const CallFacts& facts);

// Where the call's log goes: in the working folder, or beside the first
// input for a window opened for the run alone.
std::string logPathFor(const Request& request, const CallFacts& facts);

// The step of input `index` (0 for a call with none), from what the probe
// found of it just before.
Step stepFor(const Request& request, std::size_t index, const InputFacts& input,
             const CallFacts& call);

#endif  // DUOPTIX_SESSION_PLAN_H_
