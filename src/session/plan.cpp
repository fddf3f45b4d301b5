#include "session/plan.h"

#include "conversion/own_names.h"
#include "conversion/shader_list.h"
#include "conversion/zip_pack.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "platform/windows_rules.h"
#include "session/run.h"

namespace {

// A step on `path` down `road`, the rest of it as a step starts.
Step stepOn(Road road, const std::string& path, bool force,
            const std::string& copy = std::string()) {
  Step step;
  step.road = road;
  step.path = path;
  step.force = force;
  step.output = copy;
  return step;
}

}  // namespace

Step inPlaceStep(const std::string& shadersFolder, bool force, bool fromMenu) {
  Step step = stepOn(Road::InPlace, shadersFolder, force);
  step.fromMenu = fromMenu;
  return step;
}

Step checkStep(const std::string& path, bool archive, const std::string& copy) {
  Step step = stepOn(Road::Check, path, false, copy);
  step.archive = archive;
  return step;
}

Step diffStep(const std::string& path, bool archive, bool force) {
  Step step = stepOn(Road::Diff, path, force);
  step.archive = archive;
  return step;
}

Step restoreStep(const std::string& shadersFolder, bool force,
                 bool olderFolder, const std::string& turn) {
  Step step = stepOn(Road::Restore, shadersFolder, force);
  step.olderFolder = olderFolder;
  step.turn = turn;
  return step;
}

Step archiveCopyStep(const std::string& archive, const std::string& copy,
                     bool force) {
  Step step = stepOn(Road::ArchiveCopy, archive, force, copy);
  step.archive = true;
  return step;
}

Step folderToArchiveStep(const std::string& shadersFolder, bool alone,
                         const std::string& copy, bool force) {
  Step step = stepOn(Road::FolderToArchive, shadersFolder, force, copy);
  step.alone = alone;
  return step;
}

namespace {

const char kCopySuffix[] = "-3D.zip";

Step refused(const std::string& message, int status) {
  Step step;
  step.refusal = message;
  step.status = status;
  return step;
}

// The archive's file name without its extension.
std::string stemOf(const std::string& archive) {
  std::string name = baseName(archive);
  const std::string::size_type dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

// The last part of the folder at `path`: its own name as given, or, where
// it was given as ".", "..", or with a slash after it, as the probe made
// it absolute. A folder found below the one given is named by its entry.
std::string folderNameOf(const InputFacts& input) {
  const std::string name = baseName(input.path);
  return name.empty() || name == "." || name == ".." ? baseName(input.absolute)
                                                     : name;
}

// An archive's copy is named for the archive; a pack folder's for the
// folder that holds its shaders folder; a folder of loose shaders, named
// otherwise, for itself, since the folder that holds it may hold others.
std::string copyNameFor(const InputFacts& input) {
  if (input.kind == InputFacts::Kind::Archive)
    return stemOf(input.path) + kCopySuffix;
  const std::string own = folderNameOf(input);
  if (!own.empty() && own != kShadersFolderName)
    return own + kCopySuffix;
  return (input.packName.empty() ? std::string(kShadersFolderName)
                                 : input.packName) +
         kCopySuffix;
}

std::string neitherZipNorFolder(const std::string& output) {
  return "--output '" + shownName(output) +
         "' is neither a path ending in .zip nor a folder";
}

// Windows opens a device for such a name, wherever the file would be, so
// no build writes a copy that Windows could not open under it.
std::string deviceName(const std::string& output) {
  return "--output '" + shownName(output) +
         "' is a device name on Windows; give the copy another name";
}

// Beside the pack, in `output` if that is a folder, or `output` itself if
// it ends in ".zip". False, with a message, for an `output` that is
// neither, or whose name Windows takes for a device.
bool copyPathFor(const InputFacts& input, const std::string& output,
                 PathKind outputKind, std::string* path, std::string* error) {
  const std::string name = copyNameFor(input);
  if (output.empty()) {
    const std::string folder = directoryOf(input.path);
    *path = folder == input.path ? name : joinPath(folder, name);
    return true;
  }
  if (outputKind == PathKind::Folder) {
    *path = joinPath(output, name);
    return true;
  }
  if (!hasZipExtension(output)) {
    *error = neitherZipNorFolder(output);
    return false;
  }
  if (isWindowsDeviceName(baseName(output))) {
    *error = deviceName(output);
    return false;
  }
  *path = output;
  return true;
}

const char kGameFolderName[] = ".cairnholt";
const char kShaderPacksFolderName[] = "shaderpacks";

// What to do where the game's folder of shader packs cannot take the copy:
// write it elsewhere, as --output or a drop on the converting program does,
// and put it there by hand. `first`: no other advice comes before it.
std::string elsewhere(const CallFacts& facts, bool first) {
  const std::string lead = first ? "Instead" : "Until then";
  if (facts.windowOwned)
    return lead +
           ", drop the pack's .zip on duoptix.exe, which writes its converted "
           "copy beside it, and copy that into the game's folder of shader "
           "packs yourself.\n";
  return lead +
         ", --output in place of --install writes the converted copy where "
         "you choose: duoptix --output FOLDER PACK\n";
}

std::string conflictOf(const Request& request) {
  if (request.diff && request.check)
    return "--diff and --check: one or the other";
  if (request.diff && request.restore)
    return "--diff shows what a conversion would change, so --restore means "
           "nothing";
  if (request.diff && !request.output.empty())
    return "--diff writes nothing, so --output means nothing";
  if (request.restore && request.check)
    return "--check and --restore: one or the other";
  if (request.restore && !request.output.empty())
    return "--restore writes no copy, so --output means nothing";
  if (!request.output.empty() && request.check)
    return "--check writes nothing, so --output means nothing";
  if (request.install && request.check)
    return "--check writes nothing, so --install means nothing";
  if (request.install && request.diff)
    return "--diff writes nothing, so --install means nothing";
  if (request.install && request.restore)
    return "--install and --restore: one or the other";
  if (request.install && !request.output.empty())
    return "--install writes the copy into the game's folder of shader "
           "packs, so --output means nothing";
  if (request.inputs.empty() && !request.check && !request.diff &&
      !request.restore && !request.install && !request.fromMenu)
    return "PATH is missing: a pack folder or PACK.zip";
  return std::string();
}

// A pack's own originals folder given is the pack that holds it; an
// older release's folder restores the packs beside it that it recorded; a
// pack that an older release converted, deleted since, is restored where
// it was.
Step restoreStepFor(const Request& request, const std::string& input,
                    const InputFacts& facts, const CallFacts& call) {
  switch (facts.kind) {
    case InputFacts::Kind::Archive:
      return refused("duoptix: '" + input +
                         "' is a file: only a folder converted in place has "
                         "originals to restore; a converted copy is undone by "
                         "deleting it\n",
                     kExitUsage);
    case InputFacts::Kind::OlderOriginals:
      return restoreStep(facts.originals, request.force, true,
                         facts.originals);
    case InputFacts::Kind::Missing:
      return restoreStep(facts.path, request.force, false, facts.originals);
    default:
      break;
  }
  if (facts.kind == InputFacts::Kind::Folder && facts.notAPack)
    return refused(
        "duoptix: " + input +
            " is not a pack: it holds none of the pack's shader files, no "
            "folder named \"shaders\" with them, and no originals kept by "
            "Duoptix; nothing was restored." +
            (facts.convertedBelow.count() == 0 ? std::string("\n")
             : call.windowOwned
                 ? " Drop " + shownName(facts.convertedBelow.first()) +
                       " on " + call.executable + " instead.\n"
                 : " Did you mean `duoptix --restore " +
                       shownName(facts.convertedBelow.first()) + "`?\n"),
        kExitUsage);
  return restoreStep(facts.path, request.force);
}

// Converting the originals would lose the way back; what helps is the
// way back itself, as the user can take it.
Step originalsRefused(const std::string& input, const InputFacts& facts,
                      const CallFacts& call) {
  const std::string whose =
      facts.kind == InputFacts::Kind::Originals
          ? "the originals that Duoptix kept when it converted " +
                shownName(facts.path)
          : std::string("originals that an older release of Duoptix kept "
                        "when it converted a pack beside it");
  return refused(
      "duoptix: " + input + " holds " + whose +
          ", and is not a pack; to undo that conversion, " +
          (call.windowOwned ? "drop " + input + " on restore.exe.\n"
                            : "run: duoptix --restore " + input + "\n"),
      kExitUsage);
}

// What the user asked of each input, as advice names it.
std::string verbOf(const Request& request) {
  if (request.restore)
    return "restore";
  if (request.install)
    return "install";
  if (request.check || request.diff)
    return "check";
  return "convert";
}

std::string commandOf(const Request& request) {
  std::string command = "duoptix";
  if (request.restore)
    command += " --restore";
  if (request.install)
    command += " --install";
  if (request.check)
    command += " --check";
  if (request.diff)
    command += " --diff";
  if (request.force)
    command += " --force";
  return command;
}

std::string quotedName(const std::string& name) {
  return "'" + shownName(name) + "'";
}

// The next step where the user is: on the command line, `goal` and the
// command that does it on `path`; in a window opened for a drop, `drop`.
std::string oneOf(const Request& request, const CallFacts& call,
                  const std::string& goal, const std::string& drop,
                  const std::string& path) {
  if (call.windowOwned)
    return drop + ".\n";
  return goal + ", as in: " + commandOf(request) + " " + quotedName(path) +
         "\n";
}

// A file that is not a pack archive: one of the pack's shaders, or any
// other file, is read as no pack at all.
Step notAPackFile(const Request& request, const std::string& input,
                  const InputFacts& facts, const CallFacts& call) {
  if (facts.shaderFile) {
    const std::string folder = directoryOf(facts.path);
    return refused(
        "duoptix: " + input +
            " is one of the pack's shader files, and Duoptix takes the "
            "pack as a whole; " +
            oneOf(request, call,
                  "give the folder that holds it to " + verbOf(request) +
                      " the pack",
                  "drop the folder that holds it, " + shownName(folder) +
                      ", on " + call.executable,
                  folder),
        kExitUsage);
  }
  return refused("duoptix: " + input +
                     " is a file, but not a .zip archive: it does not begin "
                     "as one; " +
                     (call.windowOwned
                          ? "drop the pack's folder, or the pack's .zip as "
                            "downloaded, on " +
                                call.executable + ".\n"
                          : std::string("give the pack's folder, or the "
                                        "pack's .zip as downloaded.\n")),
                 kExitUsage);
}

// An install is the copy --output would write, into the game's folder of
// shader packs.
Step convertStepFor(const Request& request, const InputFacts& facts,
                    const CallFacts& call) {
  const bool folder = facts.kind == InputFacts::Kind::Folder;
  if (folder && request.output.empty() && !request.install)
    return inPlaceStep(facts.path, request.force, request.fromMenu);
  std::string copy;
  std::string error;
  const bool placed =
      request.install
          ? copyPathFor(facts, shaderPacksFolderIn(call.dataFolder),
                        PathKind::Folder, &copy, &error)
          : copyPathFor(facts, request.output, call.outputKind, &copy, &error);
  if (!placed)
    return refused("duoptix: " + error + "\n", kExitUsage);
  if (folder)
    return folderToArchiveStep(facts.path, facts.givenShadersFolder, copy,
                               request.force);
  return archiveCopyStep(facts.path, copy, request.force);
}

Step stepOf(const Request& request, const std::string& input,
            const InputFacts& facts, const CallFacts& call) {
  switch (facts.kind) {
    case InputFacts::Kind::Missing:
      if (request.restore && facts.originalsKind == PathKind::Folder)
        return restoreStepFor(request, input, facts, call);
      return refused("duoptix: '" + input + "' does not exist\n", kExitUsage);
    case InputFacts::Kind::Originals:
      if (facts.path.empty())
        return refused(
            "duoptix: " + input +
                " holds originals that Duoptix kept, under a name no pack "
                "reads: they serve only as \"" + kOriginalsFolderName +
                "\" inside the shaders folder they came from; put the folder "
                "back there under that name, or copy the originals back by "
                "hand\n",
            kExitUsage);
      if (request.restore)
        return restoreStepFor(request, input, facts, call);
      return originalsRefused(input, facts, call);
    case InputFacts::Kind::OlderOriginals:
      if (request.restore)
        return restoreStepFor(request, input, facts, call);
      return originalsRefused(input, facts, call);
    case InputFacts::Kind::Other:
      return refused("duoptix: '" + input + "' is neither a folder nor a file\n",
                     kExitUsage);
    case InputFacts::Kind::Ambiguous:
      return refused(
          "duoptix: " + input +
              " holds more than one folder named \"shaders\" with the pack's "
              "files in it: " +
              facts.candidates.text(quotedName) + "; " +
              oneOf(request, call, "name the one to " + verbOf(request),
                    "drop the one to " + verbOf(request) + " on " +
                        call.executable + " on its own",
                    facts.candidates.first()),
          kExitFileFailed);
    case InputFacts::Kind::HoldsArchives:
      if (request.restore)
        break;
      return refused(
          "duoptix: " + input + " holds no pack folder, but it holds " +
              (facts.candidates.count() == 1
                   ? shownName(facts.candidates.first()) + "; " +
                         oneOf(request, call,
                               verbOf(request) + " that archive instead",
                               "drop that archive on " + call.executable +
                                   " instead",
                               facts.candidates.first())
                   : facts.candidates.text(quotedName) + "; " +
                         oneOf(request, call,
                               verbOf(request) +
                                   " the one that holds the pack instead",
                               "drop the one that holds the pack on " +
                                   call.executable + " instead",
                               facts.candidates.first())),
          kExitFileFailed);
    case InputFacts::Kind::Folder:
      break;
    case InputFacts::Kind::Archive:
      if (facts.shaderFile || facts.notArchive)
        return notAPackFile(request, input, facts, call);
      break;
  }
  if (request.check) {
    std::string copy;
    std::string unused;
    const bool archive = facts.kind == InputFacts::Kind::Archive;
    if (archive)
      copyPathFor(facts, std::string(), call.outputKind, &copy, &unused);
    return checkStep(facts.path, archive, copy);
  }
  if (request.diff)
    return diffStep(facts.path, facts.kind == InputFacts::Kind::Archive,
                    request.force);
  if (request.restore)
    return restoreStepFor(request, input, facts, call);
  return convertStepFor(request, facts, call);
}

}  // namespace

std::string usageErrorOf(const Request& request, const CallFacts& facts) {
  const std::string conflict = conflictOf(request);
  if (!conflict.empty())
    return conflict;
  // Of several inputs, each stands on its own.
  if (request.inputs.size() > 1) {
    if (!request.output.empty() && facts.outputKind != PathKind::Folder)
      return "--output '" + shownName(request.output) +
             "' must be an existing folder when several PATHs are given";
    return std::string();
  }
  if (request.inputs.empty())
    return std::string();
  const std::string& path = request.inputs.front();
  // A pack deleted since is restored where it was, from its originals.
  const bool restorable = request.restore && facts.firstInputHasOriginals;
  if (facts.firstInputKind == PathKind::Missing && !restorable)
    return "'" + shownName(path) + "' does not exist";
  if (facts.firstInputKind != PathKind::Folder &&
      facts.firstInputKind != PathKind::File && !restorable)
    return "'" + shownName(path) + "' is neither a folder nor a file";
  if (!request.output.empty() && facts.outputKind != PathKind::Folder &&
      !hasZipExtension(request.output))
    return neitherZipNorFolder(request.output);
  if (!request.output.empty() && facts.outputKind != PathKind::Folder &&
      isWindowsDeviceName(baseName(request.output)))
    return deviceName(request.output);
  return std::string();
}

std::string gameFolderIn(const std::string& dataFolder) {
  return joinPath(dataFolder, kGameFolderName);
}

std::string shaderPacksFolderIn(const std::string& dataFolder) {
  return joinPath(gameFolderIn(dataFolder), kShaderPacksFolderName);
}

std::string installRefusalOf(const Request& request, const CallFacts& facts) {
  if (!request.install)
    return std::string();
  const std::string lead = "duoptix: nothing was written: ";
  if (facts.dataFolder.empty())
    return lead + "the game's folder of shader packs cannot be found, as " +
           facts.dataFolderUnknown + ".\n" + elsewhere(facts, true);
  const std::string folder = shownName(shaderPacksFolderIn(facts.dataFolder));
  // The game's own folder is the game's to make: without it the game has
  // not run for this user, and a copy put there could sit where no game
  // looks.
  if (facts.shaderPacksKind == PathKind::Missing &&
      facts.gameFolderKind == PathKind::Missing)
    return lead + "the game's folder of shader packs, " + folder +
           ", is not there.\nCairnholt makes it the first time it runs: " +
           (facts.windowOwned ? "start the game once, then run " +
                                    facts.executable + " again.\n"
                              : std::string("start the game once, then "
                                            "install again.\n")) +
           elsewhere(facts, false);
  if (facts.shaderPacksKind == PathKind::Folder ||
      (facts.shaderPacksKind == PathKind::Missing &&
       facts.gameFolderKind == PathKind::Folder))
    return std::string();
  if (facts.shaderPacksKind != PathKind::Missing)
    return lead + "the game's folder of shader packs, " + folder +
           ", is not a folder.\n" + elsewhere(facts, true);
  return lead + "the game's folder of shader packs, " + folder +
         ", cannot be made: " + shownName(gameFolderIn(facts.dataFolder)) +
         " is not a folder.\n" + elsewhere(facts, true);
}

std::string logPathFor(const Request& request, const CallFacts& facts) {
  if (request.inputs.empty() || !facts.windowOwned)
    return kLogFileName;
  return joinPath(directoryOf(facts.firstInput), kLogFileName);
}

Step stepFor(const Request& request, std::size_t index, const InputFacts& input,
             const CallFacts& call) {
  const std::size_t count = request.inputs.size();
  // Messages show what was given, as every name is shown.
  const std::string given =
      shownName(index < count ? request.inputs[index] : "");
  Step step = stepOf(request, given, input, call);
  step.given = given;
  if (count > 1)
    step.heading = "[" + std::to_string(index + 1) + "/" +
                   std::to_string(count) + "] " + shownName(input.absolute) +
                   "\n";
  return step;
}
