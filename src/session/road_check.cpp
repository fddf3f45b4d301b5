#include <optional>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/kept_names.h"
#include "conversion/originals.h"
#include "conversion/originals_record.h"
#include "conversion/set_aside.h"

#include "conversion/folder_pack.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"

namespace {

int verdictOn(Run& run, Pack& pack, RunTally& tally) {
  DryRunner runner(pack);
  int unlike = 0;
  const ListOutcomes outcomes = runInListOrder(runner, pack);
  if (run.stopped())
    return run.stop(kCheckUnfinished);
  for (const FileOutcome& outcome : outcomes) {
    run.say(checkReportOf(outcome));
    tally.add(outcome);
    if (!missingCorrections(outcome).empty())
      ++unlike;
  }
  if (unlike > 0) {
    run.say("Verdict: " + std::to_string(unlike) +
            (unlike == 1 ? " file does" : " files do") +
            " not look like VORDEL Pack v10.1; converting would be refused "
            "without --force.\n");
    return kExitNotRelease;
  }
  if (tally.anyFailed()) {
    const int failed = tally.notFound + tally.notRead;
    run.say("Verdict: " + std::to_string(failed) + " of " +
            std::to_string(shaderList.size()) +
            " files missing or unreadable; the pack is not complete.\n");
    return kExitFileFailed;
  }
  if (tally.converted == 0) {
    run.say("Verdict: the pack is already converted.\n");
    return kExitOk;
  }
  run.say("Verdict: the pack looks like VORDEL Pack v10.1 and can be "
          "converted.\n");
  return kExitOk;
}

// What the conversion would meet after the check: its copy there already.
void sayCopyExists(Run& run, const std::string& copy, const RunTally& tally) {
  if (tally.converted == 0)
    run.say("The converted copy " + shownPath(copy) +
            " exists already; converting would leave it alone, as nothing is "
            "left to convert.\n");
  else
    run.say("The converted copy " + shownPath(copy) +
            " exists already: converting would stop with exit status 2 and "
            "write nothing. Delete or rename it, or choose another with "
            "--output.\n");
}

int checkArchive(Run& run, const Step& step) {
  ZipPack pack(run.fileSystem());
  std::string error;
  // A check writes nothing, so only the check itself can fail here.
  if (!pack.open(step.path, &error)) {
    run.sayError("duoptix: " + shownName(step.path) +
                 " could not be checked.\n    " + error + "\n");
    return kExitFileFailed;
  }
  run.say("Checking " + shownPath(step.path) + ", folder " +
          pack.packFolder() + "\n");
  RunTally tally;
  const int status = verdictOn(run, pack, tally);
  if (!run.stopped() &&
      run.fileSystem().kindOf(step.output) != PathKind::Missing)
    sayCopyExists(run, step.output, tally);
  return status;
}

// The folders a restore of the pack may take its originals from: its own,
// and every originals folder beside it, a record there telling which are
// the pack's. Files with no record are the pack's by their names only in
// its own folder and in the one loose packs shared.
struct OriginalsFolder {
  std::string path;
  bool byName;
};

std::vector<OriginalsFolder> originalsBeside(FileSystem& fileSystem,
                                             const std::string& shadersFolder) {
  const std::string own = absolutePath(originalsFolderFor(shadersFolder));
  const std::string absolute = absolutePath(shadersFolder);
  const std::string parent = directoryOf(absolute);
  std::vector<OriginalsFolder> folders = {{own, true}};
  std::vector<FolderEntry> entries;
  if (!fileSystem.listFolder(parent, &entries, nullptr))
    return folders;
  const std::string suffix = kOriginalsSuffix;
  for (const FolderEntry& entry : entries) {
    const std::string path = joinPath(parent, entry.name);
    if (entry.kind != PathKind::Folder || path == own ||
        entry.name.size() <= suffix.size() ||
        entry.name.compare(entry.name.size() - suffix.size(), suffix.size(),
                           suffix) != 0)
      continue;
    folders.push_back({path, entry.name == kSharedOriginalsName &&
                                 baseName(absolute) != kShadersFolderName});
  }
  return folders;
}

// What the conversion of a pack left beside it: the record whose converted
// text is a file of the pack, and whether an original of such a file is
// kept.
struct Provenance {
  bool recorded = false;
  OriginalsRecord record;
  bool originalsFound = false;
};

Provenance provenanceOf(Run& run, const std::string& shadersFolder) {
  FileSystem& fileSystem = run.fileSystem();
  // What each shader holds now: its bytes' hash, if it holds a conversion.
  std::vector<std::optional<ContentHash>> converted(shaderList.size());
  for (std::size_t i = 0; i < shaderList.size(); ++i) {
    const std::string path = shaderPath(shadersFolder, shaderList[i]);
    Inspection inspection;
    std::string unused;
    if (fileSystem.kindOfLink(path) == PathKind::File &&
        inspect(fileSystem, path, &inspection, &unused) &&
        inspection.holdsConversion)
      converted[i] = inspection.hash;
  }
  Provenance found;
  for (const OriginalsFolder& beside :
       originalsBeside(fileSystem, shadersFolder)) {
    const std::string& folder = beside.path;
    OriginalsRecord record;
    std::string unused;
    const bool read =
        readRecord(fileSystem, folder, &record, &unused) == RecordState::Read;
    std::vector<FolderEntry> entries;
    if (!fileSystem.listFolder(folder, &entries, nullptr))
      continue;
    for (std::size_t i = 0; i < shaderList.size(); ++i) {
      if (!converted[i])
        continue;
      const auto& entry = record.entries[i];
      const bool ours = read && entry && entry->converted == *converted[i];
      // Without a record of it, a file's original is found by its name.
      const bool kept =
          ours ? fileSystem.kindOfLink(joinPath(folder, entry->kept)) !=
                     PathKind::Missing
               : beside.byName &&
                     !keptOriginalsOf(entries, folder, shaderList[i]).empty();
      if (ours && !found.recorded && !record.release.empty()) {
        found.recorded = true;
        found.record = record;
      }
      found.originalsFound = found.originalsFound || kept;
    }
  }
  return found;
}

// Which release converted a pack converted in place, and how to undo it
// where the user is.
void sayWhoConverted(Run& run, const Step& step) {
  const Provenance provenance = provenanceOf(run, step.path);
  std::string text =
      provenance.recorded
          ? "Converted by Duoptix " + provenance.record.release + " on " +
                provenance.record.convertedAt.substr(0, 10) + " (UTC); "
          : std::string("Converted by Duoptix 1.3.0 or earlier, by a run cut "
                        "short, or extracted from a converted copy; ");
  const std::string input =
      step.given.empty() ? shownPath(step.path) : step.given;
  if (!provenance.originalsFound)
    text += "no originals of its files were found beside it.\n";
  else if (run.forDrop())
    text += "to undo it, drop " + input + " on restore.exe.\n";
  else
    text += "`duoptix --restore " + input + "` undoes it.\n";
  run.say(text);
}

}  // namespace

int checkPack(Run& run, const Step& step) {
  if (step.archive)
    return checkArchive(run, step);
  run.say("Checking " + shownPath(step.path) + "\n");
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false);
  pack.readOnly();
  RunTally tally;
  const int status = verdictOn(run, pack, tally);
  if (!run.stopped() && tally.alreadyConverted > 0)
    sayWhoConverted(run, step);
  return status;
}
