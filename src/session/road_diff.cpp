#include <array>
#include <cstddef>
#include <string>

#include "conversion/folder_pack.h"
#include "conversion/unified_diff.h"
#include "conversion/zip_pack.h"
#include "platform/platform.h"
#include "platform/shown_name.h"
#include "session/report.h"
#include "session/roads.h"

// Standard output carries the diff alone, for `patch` to take; everything
// else the road says goes to standard error.

namespace {

std::string linesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " line" : " lines");
}

// What became of a file, beside its diff.
std::string diffReportOf(const FileOutcome& outcome, const FileDiff& diff) {
  if (outcome.status != FileStatus::Convertible)
    return checkReportOf(outcome);
  if (diff.removed + diff.added == 0)
    return outcome.name + ": found, a conversion would not change it\n";
  return outcome.name + ": found, a conversion would remove " +
         linesText(diff.removed) + " and add " + linesText(diff.added) + "\n";
}

std::string verdictOf(const RunTally& tally, int unlike, bool force) {
  std::string text = "Verdict: ";
  if (unlike > 0)
    text += std::to_string(unlike) +
            (unlike == 1 ? " file does" : " files do") +
            " not look like VORDEL Pack v10.1; the diff shows what converting "
            "with --force would change" +
            (force ? ".\n" : ", and converting without it would be refused.\n");
  if (tally.anyFailed())
    text += (unlike > 0 ? "Verdict: " : "") +
            std::to_string(tally.notFound + tally.notRead) + " of " +
            std::to_string(shaderList.size()) +
            " files missing or unreadable; the pack is not complete.\n";
  if (unlike > 0 || tally.anyFailed())
    return text;
  if (tally.converted == 0)
    return text + "the pack is already converted; the diff is empty.\n";
  return text + "the pack looks like VORDEL Pack v10.1; the diff shows what "
                "converting it would change.\n";
}

// `pathOf` names a file as the diff does: from the folder that `patch -p1`
// applies it in.
template <typename PathOf>
int diffOn(Run& run, Pack& pack, bool force, PathOf pathOf) {
  CapturingRunner runner(pack);
  ListOutcomes outcomes;
  std::array<FileDiff, kShaderCount> diffs;
  runPack(runner, pack, [&](const FileOutcome& outcome) {
    const std::size_t place = placeOf(*outcome.file);
    outcomes[place] = outcome;
    if (outcome.status != FileStatus::Convertible)
      return;
    // Each file's diff goes out as it is made; only the counts are kept.
    diffs[place] = unifiedDiff(
        runner.original(), runner.converted(), pathOf(*outcome.file),
        [&](const std::string& piece) { run.say(piece); });
  });
  if (run.stopped()) {
    run.sayError(std::string("Interrupted: ") + kCheckUnfinished);
    return run.stopStatus();
  }
  RunTally tally;
  int unlike = 0;
  std::string text;
  for (std::size_t place = 0; place < kShaderCount; ++place) {
    const FileOutcome& outcome = outcomes[place];
    text += diffReportOf(outcome, diffs[place]) + releaseWarning(outcome);
    tally.add(outcome);
    if (!missingCorrections(outcome).empty())
      ++unlike;
  }
  run.sayError(text + verdictOf(tally, unlike, force));
  // As a check ends, but that a forced conversion takes every file.
  if (unlike > 0 && !force)
    return kExitNotRelease;
  return tally.anyFailed() ? kExitFileFailed : kExitOk;
}

// The diff names each file by its entry, from the archive's root.
int diffArchive(Run& run, const Step& step) {
  ZipPack pack(run.fileSystem());
  std::string error;
  // A diff neither converts nor writes: only the diff itself can fail.
  if (!pack.open(step.path, &error)) {
    run.sayError("duoptix: the diff of " + shownName(step.path) +
                 " could not be made.\n    " + error + "\n");
    return kExitFileFailed;
  }
  run.sayError("Changes a conversion would make in " + shownPath(step.path) +
               ", folder " + shownName(pack.packFolder()) +
               "; to apply them to its files, run patch -p1 in the folder it "
               "was extracted into.\n");
  // Extractors agree on a name's bytes only where every reader takes them:
  // bytes that are not UTF-8 some keep and some decode as they guess the
  // archive's encoding, and a control character unzip drops.
  const std::string unportable = pack.entryFolderUnportable();
  if (!unportable.empty())
    run.sayError("Note: the pack's folder in the archive has " + unportable +
                 ", which some extractors rewrite, so patch -p1 applies this "
                 "diff only where the extraction kept the archive's names as "
                 "they are.\n");
  // Named by the entries' own bytes, as the folder road names files by
  // theirs: what the extraction wrote.
  return diffOn(run, pack, step.force, [&](const ShaderFile& file) {
    return pack.entryName(file);
  });
}

}  // namespace

int diffPack(Run& run, const Step& step) {
  if (step.archive)
    return diffArchive(run, step);
  const std::string folder = directoryOf(absolutePath(step.path));
  run.sayError("Changes a conversion would make in " + shownPath(step.path) +
               "; to apply them, run patch -p1 in " + shownName(folder) +
               ".\n");
  FolderPack pack(run.fileSystem(), step.path, run.lineEnd(), false);
  pack.readOnly();
  // The diff names each file from the folder that holds the shaders
  // folder, with "/" whatever the platform.
  const std::string shaders = baseName(absolutePath(step.path));
  return diffOn(run, pack, step.force, [&](const ShaderFile& file) {
    return shaders + "/" + fileNameOf(file);
  });
}
