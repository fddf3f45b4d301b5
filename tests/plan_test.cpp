/*
 * Checks the planning half of a run: from a request and facts about paths, which work is to be
 * done, where its copy goes, or which message refuses it. The facts that a look at the disk would
 * give are filled in by hand, and the request is built from a short string of flag letters. Most
 * tests walk a table of cases, build fresh facts for a row and compare the planned result with the
 * row's columns. Messages are mostly compared whole, down to punctuation and the final newline, so
 * a change of wording in the planner has to be made here too.
 */
#include "session/plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/run.h"

namespace {

// Each letter found in flags switches on one option, in whatever order the letters stand: "rf"
// sets restore and force and leaves check, diff, fromMenu and install false. Contradictory sets
// such as "cr" are built without complaint, as the usage errors need them. A letter not looked for
// below has no effect, so a new option needs its own line here before a table can use its letter.
Request requestOf(std::vector<std::string> inputs, const std::string& flags,
                  const std::string& output = std::string()) {
  Request request;
  // The vector was taken by value, so moving from it leaves the caller's own list, often a const
  // table row, as it was.
  request.inputs = std::move(inputs);
  request.check = flags.find('c') != std::string::npos;
  request.diff = flags.find('d') != std::string::npos;
  request.restore = flags.find('r') != std::string::npos;
  request.force = flags.find('f') != std::string::npos;
  request.fromMenu = flags.find('m') != std::string::npos;
  request.install = flags.find('i') != std::string::npos;
  request.output = output;
  return request;
}

// Every usage error of the command line, and the calls that make none.
TEST(Plan, UsageErrorsComeBeforeAnythingIsDone) {
  const PathKind kMissing = PathKind::Missing;
  const PathKind kFolder = PathKind::Folder;
  const PathKind kFile = PathKind::File;
  // One row is a call and the error expected for it. An empty output stands for a call without
  // --output, and an empty error for a call that may go on.
  struct {
    std::vector<std::string> inputs;
    const char* flags;
    const char* output;
    // The kind of the first input, not of all of them. With inputs "a" and "nowhere" the row says
    // Folder and no error is expected; with "nowhere" first and "b" after it, Missing is no error
    // either, because a missing path is a usage error here when it is the one input given.
    PathKind input;
    // What stands at the output path decides between rows that look alike. "nul.zip" as Missing
    // would be the copy's own name and is refused as a device; "nul.zip" as Folder is accepted,
    // since the copy then gets its own name inside it.
    PathKind outputKind;
    // The bare text, without the "duoptix: " before it and the newline after it that the same
    // complaint carries as a step's refusal in the test of roads below.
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
      // An install is a copy into the game's folder, and the shaders
      // folder next to the executable without PATH.
      {{}, "i", "", kMissing, kMissing, ""},
      {{"p.zip"}, "if", "", kFile, kMissing, ""},
      {{"a", "b"}, "i", "", kFolder, kMissing, ""},
      {{"nowhere"}, "i", "", kMissing, kMissing, "'nowhere' does not exist"},
      {{"p"}, "i", "out", kFolder, kFolder,
       "--install writes the copy into the game's folder of shader packs, so "
       "--output means nothing"},
      {{"a", "b"}, "i", "x.zip", kFolder, kMissing,
       "--install writes the copy into the game's folder of shader packs, so "
       "--output means nothing"},
      {{}, "ic", "", kMissing, kMissing,
       "--check writes nothing, so --install means nothing"},
      {{"p"}, "id", "", kFolder, kMissing,
       "--diff writes nothing, so --install means nothing"},
      {{"p"}, "ir", "", kFolder, kMissing,
       "--install and --restore: one or the other"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that no fact set for one case reaches the next.
    CallFacts facts;
    facts.firstInputKind = c.input;
    facts.outputKind = c.outputKind;
    // "gone" was a pack, deleted since: its originals stand beside it.
    facts.firstInputHasOriginals = !c.inputs.empty() && c.inputs[0] == "gone";
    // A failed row is reported and the loop goes on. The label holds flags and output but not the
    // inputs, so rows that differ in their inputs alone are told apart by the expected text.
    EXPECT_EQ(c.error,
              usageErrorOf(requestOf(c.inputs, c.flags, c.output), facts))
        << c.flags << " " << c.output;
  }
}

// A window opened for a drop starts in a folder the user never chose.
TEST(Plan, TheLogGoesBesideWhatWasDroppedOnly) {
  CallFacts facts;
  facts.firstInput = "/downloads/pack.zip";
  // The first input has a folder of its own, yet the log's name stays bare, because the window is
  // not marked as opened for this call.
  EXPECT_EQ("Duoptix.log", logPathFor(requestOf({"pack.zip"}, ""), facts));
  facts.windowOwned = true;
  // The request says just "pack.zip", so "/downloads/" can come from nowhere but the first input
  // in the facts. A second input changes nothing: the log goes beside the first.
  EXPECT_EQ("/downloads/Duoptix.log",
            logPathFor(requestOf({"pack.zip", "b"}, ""), facts));
  // The facts still hold the dropped path and the owned window from above. The request has no
  // inputs, and that alone brings the bare name back.
  EXPECT_EQ("Duoptix.log", logPathFor(requestOf({}, "r"), facts));
}

// Facts for a folder with the pack's files in it. The pack name and the originals path are fixed,
// whatever path is passed, so a test can tell a copy named for the pack from one named for the
// folder. By default the originals folder exists, as for a pack already converted in place; tests
// that need another state pass it or overwrite the field.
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

// Sets the kind and the two paths and nothing else. A test adds what its kind needs, such as
// candidates for Ambiguous and HoldsArchives or the flags of a file that is no archive; forgetting
// them would leave the refusal with nothing to name.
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
  const std::string kPacks = "/home/u/.cairnholt/shaderpacks";
  // The order of the candidates matters: messages list them in this order, and the suggested
  // command names the first.
  InputFacts ambiguous = factsOf(InputFacts::Kind::Ambiguous, "/dl");
  ambiguous.candidates.add("/dl/a/shaders");
  ambiguous.candidates.add("/dl/b/shaders");
  InputFacts inRoot = folderFacts("/shaders");
  // A shaders folder directly under the root has no folder above it to lend a name, so the pack
  // name is empty and the copy falls back on the folder's own: /out/shaders-3D.zip.
  inRoot.packName.clear();
  // Folders of loose shaders, each named for itself, never for the folder
  // that holds them: given by its path, as "." from inside it (the probe
  // made it absolute), or with a slash after it.
  InputFacts loose = folderFacts("/dl/VORDEL-10.1/s1", true);
  // The two paths part here: the step must keep "." as the path to read, while the copy's name
  // comes from the last part of the absolute path, giving /out/s2-3D.zip. Naming it from the given
  // path would leave no usable name.
  InputFacts looseHere = folderFacts(".", true);
  looseHere.absolute = "/dl/VORDEL-10.1/s2";
  InputFacts looseSlash = folderFacts("s3/", true);
  looseSlash.absolute = "/dl/VORDEL-10.1/s3";
  // The dots inside the name are there on purpose: the final ".zip" alone is dropped before
  // "-3D.zip" is added, so VORDEL.10.1.zip becomes VORDEL.10.1-3D.zip and not VORDEL.10-3D.zip.
  const InputFacts archive =
      factsOf(InputFacts::Kind::Archive, "/dl/VORDEL.10.1.zip");
  struct {
    const char* flags;
    const char* output;
    PathKind outputKind;
    InputFacts input;
    Road road;
    std::string path;
    // Where the copy goes, empty where there is none. A check of an archive still carries the path
    // a conversion would write, /dl/VORDEL.10.1-3D.zip, though --check writes nothing; a diff of
    // the same archive leaves it empty.
    std::string copy;
    // True in the rows where a folder that was itself given as the shaders folder goes into an
    // archive. The same folder under Diff or Restore expects false, so the flag follows the road
    // as well as the input.
    bool alone;
    // Zero unless the step is refused. A wrong call or an input of the wrong kind gives
    // kExitUsage; a folder that holds several packs gives kExitFileFailed.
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
      {"", "/out", PathKind::Folder, loose, Road::FolderToArchive,
       "/dl/VORDEL-10.1/s1", "/out/s1-3D.zip", true, 0, ""},
      {"", "/out", PathKind::Folder, looseHere, Road::FolderToArchive, ".",
       "/out/s2-3D.zip", true, 0, ""},
      {"", "/out", PathKind::Folder, looseSlash, Road::FolderToArchive, "s3/",
       "/out/s3-3D.zip", true, 0, ""},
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
      // Each names the step of what was asked (this and the two below were
      // "name the one to convert." for every road, restore included).
      {"d", "", PathKind::Missing, ambiguous, Road::Refused, "", "", false,
       kExitFileFailed,
       "duoptix: given holds more than one folder named \"shaders\" with the "
       "pack's files in it: '/dl/a/shaders' and '/dl/b/shaders'; name the one "
       "to check, as in: duoptix --diff '/dl/a/shaders'\n"},
      {"rf", "", PathKind::Missing, folderFacts(shaders), Road::Restore,
       shaders, "", false, 0, ""},
      // With no originals folder, the restore road says whether anything is
      // missing, by what the pack's files hold.
      {"r", "", PathKind::Missing,
       folderFacts(shaders, true, PathKind::Missing), Road::Restore, shaders,
       "", false, 0, ""},
      // An older release's originals folder beside the pack is only read,
      // by the road; whatever stands there does not stop the restore.
      {"r", "", PathKind::Missing, folderFacts(shaders, true, PathKind::File),
       Road::Restore, shaders, "", false, 0, ""},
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
       "to restore, as in: duoptix --restore '/dl/a/shaders'\n"},
      // An install writes what --output into the game's folder would: a
      // folder's copy too, the folder converted in place or not.
      {"i", "", PathKind::Missing, archive, Road::ArchiveCopy,
       "/dl/VORDEL.10.1.zip", kPacks + "/VORDEL.10.1-3D.zip", false, 0, ""},
      {"if", "", PathKind::Missing, folderFacts(shaders),
       Road::FolderToArchive, shaders, kPacks + "/VORDEL-10.1-3D.zip", false,
       0, ""},
      {"i", "", PathKind::Missing, folderFacts(shaders, true),
       Road::FolderToArchive, shaders, kPacks + "/VORDEL-10.1-3D.zip", true, 0,
       ""},
      {"i", "", PathKind::Missing, inRoot, Road::FolderToArchive, "/shaders",
       kPacks + "/shaders-3D.zip", false, 0, ""},
      {"i", "", PathKind::Missing, ambiguous, Road::Refused, "", "", false,
       kExitFileFailed,
       "duoptix: given holds more than one folder named \"shaders\" with the "
       "pack's files in it: '/dl/a/shaders' and '/dl/b/shaders'; name the one "
       "to install, as in: duoptix --install '/dl/a/shaders'\n"},
      {"i", "", PathKind::Missing, factsOf(InputFacts::Kind::Missing, "given"),
       Road::Refused, "", "", false, kExitUsage,
       "duoptix: 'given' does not exist\n"},
  };
  for (const auto& c : cases) {
    CallFacts call;
    call.outputKind = c.outputKind;
    // Set for all rows, though just the install rows use it: their copies land in
    // /home/u/.cairnholt/shaderpacks, as kPacks spells out.
    call.dataFolder = "/home/u";
    // The input is "given" in each row, whatever path the facts hold. Refusals that quote 'given'
    // thus prove that they repeat what the user typed and not the path that was probed.
    const Request request = requestOf({"given"}, c.flags, c.output);
    const Step step = stepFor(request, 0, c.input, call);
    const std::string label = std::string(c.flags) + " " + c.input.path;
    EXPECT_EQ(c.road, step.road) << label;
    EXPECT_EQ(c.refusal, step.refusal) << label;
    EXPECT_EQ(c.status, step.status) << label;
    // A refused row leaves path and copy empty as mere fillers, so the checks below would say
    // nothing about it.
    if (step.road == Road::Refused)
      continue;
    EXPECT_EQ(c.path, step.path) << label;
    EXPECT_EQ(c.copy, step.output) << label;
    EXPECT_EQ(c.alone, step.alone) << label;
    EXPECT_EQ(request.force, step.force) << label;
    EXPECT_EQ(request.fromMenu, step.fromMenu) << label;
    // The flag follows the kind of the input and not the road, since Check and Diff are taken by
    // folders and archives alike.
    EXPECT_EQ(c.input.kind == InputFacts::Kind::Archive, step.archive)
        << label;
    // A single input gets no heading; the place in the list is shown when there are several.
    EXPECT_EQ("", step.heading) << label;
  }
}

// A refusal names what the user gave, what was found there, and a next
// step: a command on the command line, a drop in a window opened for one.
TEST(Plan, RefusalsNameANextStepWhereTheUserIs) {
  InputFacts ambiguous = factsOf(InputFacts::Kind::Ambiguous, "/dl");
  ambiguous.candidates.add("/dl/a/shaders");
  ambiguous.candidates.add("/dl/b/shaders");
  InputFacts oneZip = factsOf(InputFacts::Kind::HoldsArchives, "/dl");
  oneZip.candidates.add("/dl/VORDEL.zip");
  // Copied after the first archive was added, so this one lists /dl/VORDEL.zip and then the older
  // one, while oneZip keeps its single candidate and its different wording.
  InputFacts twoZips = oneZip;
  twoZips.candidates.add("/dl/old/VORDEL-9.zip");
  // Both flags are set, as a shader file is no archive either. The shader message must win: it can
  // point to the folder, pack/shaders, taken from this path, where the plain "not a .zip archive"
  // message could not.
  InputFacts shader =
      factsOf(InputFacts::Kind::Archive, "pack/shaders/composite.fsh");
  shader.shaderFile = true;
  shader.notArchive = true;
  InputFacts text = factsOf(InputFacts::Kind::Archive, "notes.txt");
  text.notArchive = true;
  const std::string lead =
      "duoptix: given holds more than one folder named \"shaders\" with the "
      "pack's files in it: '/dl/a/shaders' and '/dl/b/shaders'; ";
  struct {
    const char* flags;
    // Becomes windowOwned below. The finding and the status stay the same either way; the advice
    // changes from a command to type into something to drop on the program.
    bool drop;
    InputFacts input;
    int status;
    std::string refusal;
  } cases[] = {
      {"", false, ambiguous, kExitFileFailed,
       lead + "name the one to convert, as in: duoptix '/dl/a/shaders'\n"},
      {"", true, ambiguous, kExitFileFailed,
       lead + "drop the one to convert on duoptix.exe on its own.\n"},
      {"rf", false, ambiguous, kExitFileFailed,
       lead + "name the one to restore, as in: duoptix --restore --force "
              "'/dl/a/shaders'\n"},
      {"r", true, ambiguous, kExitFileFailed,
       lead + "drop the one to restore on duoptix.exe on its own.\n"},
      {"", false, oneZip, kExitFileFailed,
       "duoptix: given holds no pack folder, but it holds /dl/VORDEL.zip; "
       "convert that archive instead, as in: duoptix '/dl/VORDEL.zip'\n"},
      {"c", false, oneZip, kExitFileFailed,
       "duoptix: given holds no pack folder, but it holds /dl/VORDEL.zip; "
       "check that archive instead, as in: duoptix --check "
       "'/dl/VORDEL.zip'\n"},
      {"", true, oneZip, kExitFileFailed,
       "duoptix: given holds no pack folder, but it holds /dl/VORDEL.zip; "
       "drop that archive on duoptix.exe instead.\n"},
      {"", false, twoZips, kExitFileFailed,
       "duoptix: given holds no pack folder, but it holds '/dl/VORDEL.zip' "
       "and '/dl/old/VORDEL-9.zip'; convert the one that holds the pack "
       "instead, as in: duoptix '/dl/VORDEL.zip'\n"},
      {"", false, shader, kExitUsage,
       "duoptix: given is one of the pack's shader files, and Duoptix takes "
       "the pack as a whole; give the folder that holds it to convert the "
       "pack, as in: duoptix 'pack/shaders'\n"},
      {"r", false, shader, kExitUsage,
       "duoptix: given is one of the pack's shader files, and Duoptix takes "
       "the pack as a whole; give the folder that holds it to restore the "
       "pack, as in: duoptix --restore 'pack/shaders'\n"},
      {"", true, shader, kExitUsage,
       "duoptix: given is one of the pack's shader files, and Duoptix takes "
       "the pack as a whole; drop the folder that holds it, pack/shaders, on "
       "duoptix.exe.\n"},
      {"", false, text, kExitUsage,
       "duoptix: given is a file, but not a .zip archive: it does not begin "
       "as one; give the pack's folder, or the pack's .zip as downloaded.\n"},
      {"", true, text, kExitUsage,
       "duoptix: given is a file, but not a .zip archive: it does not begin "
       "as one; drop the pack's folder, or the pack's .zip as downloaded, on "
       "duoptix.exe.\n"},
      {"i", false, oneZip, kExitFileFailed,
       "duoptix: given holds no pack folder, but it holds /dl/VORDEL.zip; "
       "install that archive instead, as in: duoptix --install "
       "'/dl/VORDEL.zip'\n"},
      {"i", true, shader, kExitUsage,
       "duoptix: given is one of the pack's shader files, and Duoptix takes "
       "the pack as a whole; drop the folder that holds it, pack/shaders, on "
       "duoptix.exe.\n"},
  };
  for (const auto& c : cases) {
    CallFacts call;
    call.windowOwned = c.drop;
    call.executable = "duoptix.exe";
    const Step step = stepFor(requestOf({"given"}, c.flags), 0, c.input, call);
    EXPECT_EQ(Road::Refused, step.road) << c.refusal;
    EXPECT_EQ(c.status, step.status) << c.refusal;
    EXPECT_EQ(c.refusal, step.refusal);
  }
  // A restore of a folder that holds only archives goes on as a restore:
  // the road says there is nothing to restore.
  InputFacts restorable = oneZip;
  // Same kind of input as the refused rows above, now with a place for originals. Asking for a
  // restore is what lets it through.
  restorable.originals = "/dl-original";
  EXPECT_EQ(Road::Restore,
            stepFor(requestOf({"given"}, "r"), 0, restorable, CallFacts()).road);
}

// An install starts only where its copy can go: the game's folder of
// shader packs, or the game's folder to make it in. The advice is where
// the user is, and names the folder looked for.
TEST(Plan, AnInstallStartsOnlyWhereTheGameKeepsItsPacks) {
  const PathKind kMissing = PathKind::Missing;
  const PathKind kFolder = PathKind::Folder;
  const PathKind kFile = PathKind::File;
  const std::string lead = "duoptix: nothing was written: ";
  // Ends in the middle of a sentence: the row adds "install again." for the command line or "run
  // install.exe again." for a window. The two endings below begin with a comma for the same
  // reason, to follow "Until then" or "Instead".
  const std::string notThere =
      lead +
      "the game's folder of shader packs, /home/u/.cairnholt/shaderpacks, is "
      "not there.\nCairnholt makes it the first time it runs: start the game "
      "once, then ";
  const std::string commandLine =
      ", --output in place of --install writes the converted copy where you "
      "choose: duoptix --output FOLDER PACK\n";
  const std::string drop =
      ", drop the pack's .zip on duoptix.exe, which writes its converted copy "
      "beside it, and copy that into the game's folder of shader packs "
      "yourself.\n";
  // The two kinds are those of /home/u/.cairnholt and of the shaderpacks folder in it. With the
  // first a folder and the second missing, the install may start; with the first a file, the
  // refusal blames that file, as nothing can be made inside it.
  struct {
    const char* dataFolder;
    PathKind game;
    PathKind packs;
    bool window;
    std::string refusal;
  } cases[] = {
      {"/home/u", kFolder, kFolder, false, ""},
      // The shader-pack folder is made, in the game's folder only.
      {"/home/u", kFolder, kMissing, false, ""},
      {"/home/u", kFolder, kMissing, true, ""},
      {"/home/u", kMissing, kMissing, false,
       notThere + "install again.\nUntil then" + commandLine},
      {"/home/u", kMissing, kMissing, true,
       notThere + "run install.exe again.\nUntil then" + drop},
      {"/home/u", kFolder, kFile, false,
       lead + "the game's folder of shader packs, "
              "/home/u/.cairnholt/shaderpacks, is not a folder.\nInstead" +
           commandLine},
      {"/home/u", kFile, kMissing, true,
       lead + "the game's folder of shader packs, "
              "/home/u/.cairnholt/shaderpacks, cannot be made: "
              "/home/u/.cairnholt is not a folder.\nInstead" +
           drop},
      {"", kMissing, kMissing, false,
       lead + "the game's folder of shader packs cannot be found, as HOME is "
              "not set.\nInstead" +
           commandLine},
  };
  for (const auto& c : cases) {
    CallFacts facts;
    facts.dataFolder = c.dataFolder;
    // Given in all rows, but expected in the message just where the data folder is empty. A known
    // folder must not bring up HOME.
    facts.dataFolderUnknown = "HOME is not set";
    facts.gameFolderKind = c.game;
    facts.shaderPacksKind = c.packs;
    facts.windowOwned = c.window;
    // Named in the advice to run the install again, while the drop advice still says duoptix.exe,
    // so that name does not come from this field.
    facts.executable = "install.exe";
    EXPECT_EQ(c.refusal, installRefusalOf(requestOf({"p.zip"}, "i"), facts))
        << c.dataFolder << " " << static_cast<int>(c.game) << " "
        << static_cast<int>(c.packs) << " " << c.window;
    // Only an install looks for the game.
    EXPECT_EQ("", installRefusalOf(requestOf({"p.zip"}, ""), facts));
  }
}

TEST(Plan, SeveralInputsAreHeadedByTheirPlaceAndPath) {
  const Request request = requestOf({"a", "../b", "c"}, "");
  // The path and the absolute path are made to differ, so the heading shows its source: it prints
  // the absolute one, with its ".." left in, and neither "../b" as typed nor the shaders folder.
  // Index 1 of three inputs counts from one in print, hence [2/3].
  InputFacts facts = folderFacts("/work/../b/shaders");
  facts.absolute = "/work/../b";
  EXPECT_EQ("[2/3] /work/../b\n",
            stepFor(request, 1, facts, CallFacts()).heading);
}

}  // namespace

namespace {

// A folder that is no pack, and keeps nothing of one, is refused by a
// restore as it is by a conversion, naming a converted pack below it where
// there is one; a pack deleted since, whose older originals stand beside
// it, is no such folder.
TEST(Plan, ARestoreOfAFolderThatIsNoPackIsRefused) {
  InputFacts facts = folderFacts("/games/top", true, PathKind::Missing);
  // This flag brings the refusal, not the missing originals: the table of roads has a folder
  // without originals that still goes on to Restore.
  facts.notAPack = true;
  CallFacts call;
  // The first two messages do not use this name; a suggested command starts with "duoptix" even
  // when the program runs as restore.exe.
  call.executable = "restore.exe";
  Step step = stepFor(requestOf({"top"}, "r"), 0, facts, call);
  EXPECT_EQ(Road::Refused, step.road);
  EXPECT_EQ(kExitUsage, step.status);
  EXPECT_EQ("duoptix: top is not a pack: it holds none of the pack's shader "
            "files, no folder named \"shaders\" with them, and no originals "
            "kept by Duoptix; nothing was restored.\n",
            step.refusal);
  // The facts and the call are changed step by step from here on, and each check builds on the
  // ones before it, so the order of these blocks matters.
  facts.convertedBelow.add("/games/top/mypack");
  step = stepFor(requestOf({"top"}, "r"), 0, facts, call);
  EXPECT_NE(std::string::npos,
            step.refusal.find(
                "nothing was restored. Did you mean `duoptix --restore "
                "/games/top/mypack`?\n"))
      << step.refusal;
  // The same pack below is now offered as a drop, and here the executable's own name does appear.
  call.windowOwned = true;
  step = stepFor(requestOf({"top"}, "r"), 0, facts, call);
  EXPECT_NE(std::string::npos,
            step.refusal.find("Drop /games/top/mypack on restore.exe "
                              "instead.\n"))
      << step.refusal;
  // The converted pack below and the owned window are still set, so this also shows that neither
  // of them refuses a restore by itself.
  facts.notAPack = false;
  EXPECT_EQ(Road::Restore,
            stepFor(requestOf({"top"}, "r"), 0, facts, call).road);
}

}  // namespace
