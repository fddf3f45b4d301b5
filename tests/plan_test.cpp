#include "session/plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/run.h"

namespace {

Request requestOf(std::vector<std::string> inputs, const std::string& flags,
                  const std::string& output = std::string()) {
  Request request;
  request.inputs = std::move(inputs);
  request.check = flags.find('c') != std::string::npos;
  request.diff = flags.find('d') != std::string::npos;
  request.restore = flags.find('r') != std::string::npos;
  request.force = flags.find('f') != std::string::npos;
  request.fromMenu = flags.find('m') != std::string::npos;
  request.output = output;
  return request;
}

// Every usage error of the command line, and the calls that make none.
TEST(Plan, UsageErrorsComeBeforeAnythingIsDone) {
  const PathKind kMissing = PathKind::Missing;
  const PathKind kFolder = PathKind::Folder;
  const PathKind kFile = PathKind::File;
  struct {
    std::vector<std::string> inputs;
    const char* flags;
    const char* output;
    PathKind input;
    PathKind outputKind;
    const char* error;
  } cases[] = {
      {{}, "", "", kMissing, kMissing,
       "PATH is missing: a pack folder or PACK.zip"},
      {{}, "m", "", kMissing, kMissing, ""},
      {{}, "c", "", kMissing, kMissing, ""},
      {{}, "r", "", kMissing, kMissing, ""},
      {{}, "rf", "", kMissing, kMissing, ""},
      {{"p"}, "cr", "", kFolder, kMissing,
       "--check and --restore: one or the other"},
      {{"p"}, "r", "x.zip", kFolder, kMissing,
       "--restore writes no copy, so --output means nothing"},
      {{"p"}, "c", "x.zip", kFolder, kMissing,
       "--check writes nothing, so --output means nothing"},
      // A diff goes with --force and nothing else.
      {{}, "d", "", kMissing, kMissing, ""},
      {{"p"}, "df", "", kFolder, kMissing, ""},
      {{"p"}, "dc", "", kFolder, kMissing,
       "--diff and --check: one or the other"},
      {{"p"}, "dr", "", kFolder, kMissing,
       "--diff shows what a conversion would change, so --restore means "
       "nothing"},
      {{"p"}, "d", "out", kFolder, kFolder,
       "--diff writes nothing, so --output means nothing"},
      {{"nowhere"}, "d", "", kMissing, kMissing, "'nowhere' does not exist"},
      {{"nowhere"}, "", "", kMissing, kMissing, "'nowhere' does not exist"},
      {{"gone"}, "r", "", kMissing, kMissing, ""},
      {{"fifo"}, "", "", PathKind::Other, kMissing,
       "'fifo' is neither a folder nor a file"},
      {{"p"}, "", "x.txt", kFolder, kMissing,
       "--output 'x.txt' is neither a path ending in .zip nor a folder"},
      {{"p.zip"}, "", "x.txt", kFile, kFile,
       "--output 'x.txt' is neither a path ending in .zip nor a folder"},
      {{"p.zip"}, "", "out", kFile, kFolder, ""},
      {{"p"}, "", "new.ZIP", kFolder, kMissing, ""},
      // Windows opens a device for these, in any folder.
      {{"p"}, "", "nul.zip", kFolder, kMissing,
       "--output 'nul.zip' is a device name on Windows; give the copy another "
       "name"},
      {{"p.zip"}, "", "out/AUX.Zip", kFile, kMissing,
       "--output 'out/AUX.Zip' is a device name on Windows; give the copy "
       "another name"},
      {{"p"}, "", "con.zip", kFolder, kFile,
       "--output 'con.zip' is a device name on Windows; give the copy another "
       "name"},
      {{"p"}, "", "com1.zip", kFolder, kMissing,
       "--output 'com1.zip' is a device name on Windows; give the copy "
       "another name"},
      {{"p"}, "", "nul.zip", kFolder, kFolder, ""},
      {{"p"}, "", "nul-3D.zip", kFolder, kMissing, ""},
      {{"p"}, "", "nul/x.zip", kFolder, kMissing, ""},
      {{"a", "b"}, "", "x.zip", kFolder, kMissing,
       "--output 'x.zip' must be an existing folder when several PATHs are "
       "given"},
      // Of several, each stands on its own: a missing one is its step's.
      {{"a", "nowhere"}, "", "out", kFolder, kFolder, ""},
      {{"nowhere", "b"}, "", "", kMissing, kMissing, ""},
  };
  for (const auto& c : cases) {
    CallFacts facts;
    facts.firstInputKind = c.input;
    facts.outputKind = c.outputKind;
    // "gone" was a pack, deleted since: its originals stand beside it.
    facts.firstInputHasOriginals = !c.inputs.empty() && c.inputs[0] == "gone";
    EXPECT_EQ(c.error,
              usageErrorOf(requestOf(c.inputs, c.flags, c.output), facts))
        << c.flags << " " << c.output;
  }
}

// A window opened for a drop starts in a folder the user never chose.
TEST(Plan, TheLogGoesBesideWhatWasDroppedOnly) {
  CallFacts facts;
  facts.firstInput = "/downloads/pack.zip";
  EXPECT_EQ("Duoptix.log", logPathFor(requestOf({"pack.zip"}, ""), facts));
  facts.windowOwned = true;
  EXPECT_EQ("/downloads/Duoptix.log",
            logPathFor(requestOf({"pack.zip", "b"}, ""), facts));
  EXPECT_EQ("Duoptix.log", logPathFor(requestOf({}, "r"), facts));
}

InputFacts folderFacts(const std::string& shaders, bool given = false,
                       PathKind originals = PathKind::Folder) {
  InputFacts facts;
  facts.kind = InputFacts::Kind::Folder;
  facts.path = shaders;
  facts.absolute = shaders;
  facts.givenShadersFolder = given;
  facts.packName = "VORDEL-10.1";
  facts.originals = "/dl/VORDEL-10.1/shaders-original";
  facts.originalsKind = originals;
  return facts;
}

InputFacts factsOf(InputFacts::Kind kind, const std::string& path) {
  InputFacts facts;
  facts.kind = kind;
  facts.path = path;
  facts.absolute = path;
  return facts;
}

// What each input is, and what was asked, decide its road and where the
// copy goes.
TEST(Plan, EachInputTakesItsRoad) {
  const std::string shaders = "/dl/VORDEL-10.1/shaders";
  InputFacts ambiguous = factsOf(InputFacts::Kind::Ambiguous, "/dl");
  ambiguous.candidates.add("/dl/a/shaders");
  ambiguous.candidates.add("/dl/b/shaders");
  InputFacts inRoot = folderFacts("/shaders");
  inRoot.packName.clear();
  const InputFacts archive =
      factsOf(InputFacts::Kind::Archive, "/dl/VORDEL.10.1.zip");
  struct {
    const char* flags;
    const char* output;
    PathKind outputKind;
    InputFacts input;
    Road road;
    std::string path;
    std::string copy;
    bool alone;
    int status;
    const char* refusal;
  } cases[] = {
      {"", "", PathKind::Missing, folderFacts(shaders), Road::InPlace, shaders,
       "", false, 0, ""},
      {"m", "", PathKind::Missing, folderFacts(shaders), Road::InPlace,
       shaders, "", false, 0, ""},
      {"", "", PathKind::Missing, archive, Road::ArchiveCopy,
       "/dl/VORDEL.10.1.zip", "/dl/VORDEL.10.1-3D.zip", false, 0, ""},
      {"", "/out", PathKind::Folder, archive, Road::ArchiveCopy,
       "/dl/VORDEL.10.1.zip", "/out/VORDEL.10.1-3D.zip", false, 0, ""},
      {"", "/out/mine.zip", PathKind::Missing, archive, Road::ArchiveCopy,
       "/dl/VORDEL.10.1.zip", "/out/mine.zip", false, 0, ""},
      {"", "/out", PathKind::Folder, folderFacts(shaders),
       Road::FolderToArchive, shaders, "/out/VORDEL-10.1-3D.zip", false, 0,
       ""},
      {"", "/out", PathKind::Folder, folderFacts(shaders, true),
       Road::FolderToArchive, shaders, "/out/VORDEL-10.1-3D.zip", true, 0, ""},
      {"", "/out", PathKind::Folder, inRoot, Road::FolderToArchive, "/shaders",
       "/out/shaders-3D.zip", false, 0, ""},
      {"", "/out/x.txt", PathKind::Missing, archive, Road::Refused, "", "",
       false, kExitUsage,
       "duoptix: --output '/out/x.txt' is neither a path ending in .zip nor "
       "a folder\n"},
      {"", "/out/Lpt1.zip", PathKind::Missing, folderFacts(shaders),
       Road::Refused, "", "", false, kExitUsage,
       "duoptix: --output '/out/Lpt1.zip' is a device name on Windows; give "
       "the copy another name\n"},
      {"", "/out/prn.zip", PathKind::Folder, archive, Road::ArchiveCopy,
       "/dl/VORDEL.10.1.zip", "/out/prn.zip/VORDEL.10.1-3D.zip", false, 0,
       ""},
      {"c", "", PathKind::Missing, folderFacts(shaders), Road::Check, shaders,
       "", false, 0, ""},
      {"c", "", PathKind::Missing, archive, Road::Check, "/dl/VORDEL.10.1.zip",
       "/dl/VORDEL.10.1-3D.zip", false, 0, ""},
      {"d", "", PathKind::Missing, folderFacts(shaders), Road::Diff, shaders,
       "", false, 0, ""},
      {"df", "", PathKind::Missing, folderFacts(shaders, true), Road::Diff,
       shaders, "", false, 0, ""},
      {"df", "", PathKind::Missing, archive, Road::Diff, "/dl/VORDEL.10.1.zip",
       "", false, 0, ""},
      {"d", "", PathKind::Missing, ambiguous, Road::Refused, "", "", false,
       kExitFileFailed,
       "duoptix: given holds more than one folder named \"shaders\" with the "
       "pack's files in it: '/dl/a/shaders' and '/dl/b/shaders'; name the one "
       "to convert.\n"},
      {"rf", "", PathKind::Missing, folderFacts(shaders), Road::Restore,
       shaders, "", false, 0, ""},
      {"r", "", PathKind::Missing,
       folderFacts(shaders, true, PathKind::Missing), Road::Refused, "", "",
       false, kExitFileFailed,
       "duoptix: nothing to restore: there is no folder "
       "/dl/VORDEL-10.1/shaders-original\n"},
      {"r", "", PathKind::Missing, folderFacts(shaders, true, PathKind::File),
       Road::Refused, "", "", false, kExitFileFailed,
       "duoptix: nothing to restore: /dl/VORDEL-10.1/shaders-original is not "
       "a folder\n"},
      {"r", "", PathKind::Missing, archive, Road::Refused, "", "", false,
       kExitUsage,
       "duoptix: 'given' is a file: only a folder converted in place has "
       "originals to restore; a converted copy is undone by deleting it\n"},
      {"", "", PathKind::Missing, factsOf(InputFacts::Kind::Missing, "given"),
       Road::Refused, "", "", false, kExitUsage,
       "duoptix: 'given' does not exist\n"},
      {"c", "", PathKind::Missing, factsOf(InputFacts::Kind::Other, "given"),
       Road::Refused, "", "", false, kExitUsage,
       "duoptix: 'given' is neither a folder nor a file\n"},
      {"r", "", PathKind::Missing, ambiguous, Road::Refused, "", "", false,
       kExitFileFailed,
       "duoptix: given holds more than one folder named \"shaders\" with the "
       "pack's files in it: '/dl/a/shaders' and '/dl/b/shaders'; name the one "
       "to convert.\n"},
  };
  for (const auto& c : cases) {
    CallFacts call;
    call.outputKind = c.outputKind;
    const Request request = requestOf({"given"}, c.flags, c.output);
    const Step step = stepFor(request, 0, c.input, call);
    const std::string label = std::string(c.flags) + " " + c.input.path;
    EXPECT_EQ(c.road, step.road) << label;
    EXPECT_EQ(c.refusal, step.refusal) << label;
    EXPECT_EQ(c.status, step.status) << label;
    if (step.road == Road::Refused)
      continue;
    EXPECT_EQ(c.path, step.path) << label;
    EXPECT_EQ(c.copy, step.output) << label;
    EXPECT_EQ(c.alone, step.alone) << label;
    EXPECT_EQ(request.force, step.force) << label;
    EXPECT_EQ(request.fromMenu, step.fromMenu) << label;
    EXPECT_EQ(c.input.kind == InputFacts::Kind::Archive, step.archive)
        << label;
    EXPECT_EQ("", step.heading) << label;
  }
}

TEST(Plan, SeveralInputsAreHeadedByTheirPlaceAndPath) {
  const Request request = requestOf({"a", "../b", "c"}, "");
  InputFacts facts = folderFacts("/work/../b/shaders");
  facts.absolute = "/work/../b";
  EXPECT_EQ("[2/3] /work/../b\n",
            stepFor(request, 1, facts, CallFacts()).heading);
}

}  // namespace
