/*
 * Runs the conversion of a shader pack, and its dry run, against a FaultFileSystem that can be
 * told to fail a call, hold locks, move its clock or cut the power. A test loads a sample pack,
 * calls convertAll or checkAll and then looks at three things: the outcomes, which come in the
 * order of shaderList, the files left behind, and the journal of what was done. convertAll goes
 * through InPlaceConversion, which keeps the originals before it converts, while checkAll drives a
 * DryRunner. Each test makes its own file system, so faults and files do not carry over.
 */
#include "conversion/leftovers.h"
#include "conversion/conversion_run.h"
#include "conversion/folder_pack.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/own_names.h"
#include "platform/fault_file_system.h"
#include "source_file.h"
#include "platform/platform.h"
#include "wayback/in_place.h"

namespace {

const std::string kFolder = "/pack/shaders";
// The kept originals lie inside the shaders folder, so a path that starts with kFolder may still
// be one of them. This constant is built from kFolder and has to stay below it, since constants of
// one file are initialised in the order they are written.
const std::string kOriginals = kFolder + "/" + kOriginalsFolderName;

std::string pathOf(const ShaderFile& file) {
  return shaderPath(kFolder, file);
}

// Returns the entry of shaderList itself, not a copy. An unknown name throws, so a misspelt one
// fails the test instead of quietly picking another shader.
const ShaderFile& fileNamed(const std::string& name) {
  for (const ShaderFile& file : shaderList)
    if (fileNameOf(file) == name)
      return file;
  throw std::runtime_error("no such shader: " + name);
}

// The pack at `sampleFolder` of the source tree, loaded into `fileSystem`.
std::map<std::string, std::string> loadPack(FaultFileSystem& fileSystem,
                                            const std::string& sampleFolder) {
  std::map<std::string, std::string> originals;
  fileSystem.addFolder(kFolder);
  for (const ShaderFile& file : shaderList) {
    const std::string text =
        readSourceFile(sampleFolder + "/" + fileNameOf(file));
    fileSystem.addFile(pathOf(file), text);
    originals[pathOf(file)] = text;
  }
  return originals;
}

// Gathers what runPack reports through its callback, in the order it reports it.
std::vector<FileOutcome> runAll(Runner& runner, const Pack& pack) {
  std::vector<FileOutcome> outcomes;
  runPack(runner, pack,
          [&](const FileOutcome& outcome) { outcomes.push_back(outcome); });
  return outcomes;
}

// The files in the shaders folder: the kept originals are not litter.
std::size_t filesInShadersFolder(const FaultFileSystem& fileSystem) {
  std::size_t count = 0;
  // Each comparison adds 0 or 1. A clean folder gives 12, one for each shader, and a temporary
  // file left behind makes it 13.
  for (const std::string& path : fileSystem.files())
    count += path.rfind(kFolder + "/", 0) == 0 &&
             path.rfind(kOriginals + "/", 0) != 0;
  return count;
}

// As a session converts a folder: the originals are kept first.
std::vector<FileOutcome> convertAll(FaultFileSystem& fileSystem,
                                    bool folderLocked = true,
                                    std::vector<std::string>* troubles = nullptr) {
  InPlaceConversion conversion(fileSystem, kFolder, "\n", folderLocked);
  std::string refusal;
  EXPECT_TRUE(conversion.start(&refusal)) << refusal;
  std::vector<FileOutcome> outcomes;
  std::vector<std::string> undone;
  conversion.run(
      [&](const FileOutcome& outcome) { outcomes.push_back(outcome); },
      &undone);
  EXPECT_TRUE(undone.empty());
  for (const InPlaceConversion::Trouble& trouble : conversion.troubles()) {
    if (troubles == nullptr)
      ADD_FAILURE() << trouble.what << " " << trouble.reason;
    else
      troubles->push_back(trouble.what + " " + trouble.reason);
  }
  return outcomes;
}

std::vector<FileOutcome> checkAll(FaultFileSystem& fileSystem) {
  FolderPack pack(fileSystem, kFolder, "\n", false);
  DryRunner runner(pack);
  return runAll(runner, pack);
}

unsigned long long countOf(const FileOutcome& outcome, RuleId id) {
  // The counts are indexed by the numeric value of the rule.
  return outcome.counts[static_cast<std::size_t>(id)];
}

// Ends each name with a semicolon, so one string compares a whole list, order included, and an
// empty list gives an empty string.
std::string namesOf(const std::vector<RuleId>& ids) {
  std::string names;
  for (RuleId id : ids)
    names += std::string(ruleOf(id).name) + ";";
  return names;
}

TEST(ConversionRun, ConvertsTheSamplePackAsExpectedAndCountsEachRule) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  const std::vector<FileOutcome> outcomes = convertAll(fileSystem);
  // The loop below indexes shaderList by outcome, so a wrong number of outcomes has to end the
  // test first.
  ASSERT_EQ(shaderList.size(), outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const FileOutcome& outcome = outcomes[i];
    const std::string name = fileNameOf(*outcome.file);
    // Compares addresses: an outcome points at the entry in shaderList, and the i-th outcome at
    // the i-th entry.
    EXPECT_EQ(&shaderList[i], outcome.file) << "in list order";
    EXPECT_EQ(FileStatus::Converted, outcome.status) << name;
    EXPECT_EQ(readSourceFile("samples/expected/" + name),
              fileSystem.contents(pathOf(*outcome.file)))
        << name;
    EXPECT_TRUE(missingCorrections(outcome).empty()) << name;
    EXPECT_EQ(1u, countOf(outcome, RuleId::UniformBlock)) << name;
  }
  // The hand and sky shaders set gl_Position twice; the composite shaders
  // draw no geometry.
  EXPECT_EQ(2u, countOf(outcomes[7], RuleId::PositionShift));
  EXPECT_EQ(1u, countOf(outcomes[0], RuleId::PositionShift));
  EXPECT_EQ(0u, countOf(outcomes[11], RuleId::PositionShift));
  EXPECT_EQ(1u, countOf(outcomes[10], RuleId::ScreenSpaceCorrection));
  // For composite1 each rule expected of its kind has to apply exactly once: a second match would
  // be as wrong as none.
  for (RuleId id : ruleSetFor(ShaderKind::Composite1).expected)
    EXPECT_EQ(1u, countOf(outcomes[11], id)) << ruleOf(id).name;
}

TEST(ConversionRun, NamesTheCorrectionsAnotherReleaseLacks) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/other-release/shaders");
  const std::vector<FileOutcome> outcomes = checkAll(fileSystem);
  // The first ten shaders of this release take every correction expected of them; the last two are
  // the ones that differ.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(FileStatus::Convertible, outcomes[i].status);
    EXPECT_TRUE(missingCorrections(outcomes[i]).empty());
  }
  EXPECT_EQ("screen-space position correction;",
            namesOf(missingCorrections(outcomes[10])));
  EXPECT_EQ(
      "currentPosition assignment correction;CloudPlane sky height fix;"
      "ComputeFakeSkyReflection inout parameter;"
      "uncorrected worldVector removal;",
      namesOf(missingCorrections(outcomes[11])));
  // A file that lacks some corrections still gets the others: these two rules match once in the
  // very file that misses four.
  EXPECT_EQ(1u, countOf(outcomes[11], RuleId::CurrentPositionDeclaration));
  EXPECT_EQ(1u, countOf(outcomes[11], RuleId::CloudReflectionFix));
}

TEST(ConversionRun, DryRunCountsWhatAConversionChangesAndWritesNothing) {
  // Two file systems with the same pack: the dry run must see the files before a conversion has
  // touched them, and its counts are then held against those of a real run.
  FaultFileSystem dry;
  const auto originals = loadPack(dry, "samples/shaders");
  const std::vector<FileOutcome> checked = checkAll(dry);

  FaultFileSystem real;
  loadPack(real, "samples/shaders");
  const std::vector<FileOutcome> converted = convertAll(real);
  for (std::size_t i = 0; i < checked.size(); ++i)
    EXPECT_EQ(converted[i].counts, checked[i].counts) << i;

  for (const std::string& entry : dry.journal())
    EXPECT_EQ(0u, entry.rfind("open ", 0)) << "a dry run did: " << entry;
  for (const auto& original : originals)
    EXPECT_EQ(original.second, dry.contents(original.first));
}

TEST(ConversionRun, SkipsConvertedFilesAndReportsMissingOnes) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  convertAll(fileSystem);
  const std::string hand = pathOf(fileNamed("gbuffers_hand.vsh"));
  const std::string water = pathOf(fileNamed("gbuffers_water.vsh"));
  // Two shaders vanish after the first conversion, so the second run meets both cases at once: ten
  // files already converted and two not found. Neither counts as a trouble, or convertAll would
  // fail the test.
  fileSystem.remove(hand, nullptr);
  fileSystem.remove(water, nullptr);

  // Just the length is used: entries from that index on belong to the second run.
  const std::vector<std::string> before = fileSystem.journal();
  const std::vector<FileOutcome> outcomes = convertAll(fileSystem);
  for (const FileOutcome& outcome : outcomes) {
    const bool missing = pathOf(*outcome.file) == hand ||
                         pathOf(*outcome.file) == water;
    EXPECT_EQ(missing ? FileStatus::NotFound : FileStatus::AlreadyConverted,
              outcome.status)
        << outcome.file->entry;
    // A missing file is still reported under its name from the list.
    EXPECT_EQ(outcome.file->entry, outcome.name);
  }
  // Nothing written, and no folder sync for a run that replaced nothing.
  for (std::size_t i = before.size(); i < fileSystem.journal().size(); ++i)
    EXPECT_EQ(0u, fileSystem.journal()[i].rfind("open ", 0))
        << fileSystem.journal()[i];
}

// A failure at any step of writing a file leaves that file as it was,
// leaves no temporary file, says why, and the run goes on.
TEST(ConversionRun, AFailedStepKeepsTheOriginalAndTheRunGoesOn) {
  // A row fails one step of the work on composite.fsh. `pathPart` picks the calls by a part of
  // their path, and a "$" at its end ties it to the end of the path, so that
  // "shaders/composite.fsh$" does not match the temporary file beside it. That row fails just
  // once, which lets a later publish to the same name succeed when the original has to go back.
  struct {
    FaultFileSystem::Op op;
    const char* pathPart;
    FileStatus status;
    // How many calls fail; all, if -1.
    int times = -1;
  } cases[] = {
      {FaultFileSystem::Op::Create, "composite.fsh.duoptix-new",
       FileStatus::NotWritten},
      {FaultFileSystem::Op::Write, "composite.fsh.duoptix-new",
       FileStatus::NotWritten},
      {FaultFileSystem::Op::Flush, "composite.fsh.duoptix-new",
       FileStatus::NotWritten},
      {FaultFileSystem::Op::Close, "composite.fsh.duoptix-new",
       FileStatus::NotWritten},
      {FaultFileSystem::Op::Publish, "shaders/composite.fsh$",
       FileStatus::NotWritten, 1},
      {FaultFileSystem::Op::Publish, "composite.fsh.set-aside",
       FileStatus::NotWritten},
      {FaultFileSystem::Op::Read, "/composite.fsh", FileStatus::NotRead},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    const auto originals = loadPack(fileSystem, "samples/shaders");
    // The 0 is the number of matching calls let through before the failures begin.
    fileSystem.failOn(c.op, c.pathPart, "Injected failure", 0, c.times);
    const std::vector<FileOutcome> outcomes = convertAll(fileSystem);
    const std::string failed = pathOf(fileNamed("composite.fsh"));
    for (const FileOutcome& outcome : outcomes) {
      const std::string path = pathOf(*outcome.file);
      // The failed shader carries the reason of the file system unchanged and keeps its text. The
      // other eleven have to come out converted, those after it in the list included.
      if (path == failed) {
        EXPECT_EQ(c.status, outcome.status) << c.pathPart;
        EXPECT_EQ("Injected failure", outcome.reason);
        EXPECT_EQ(originals.at(path), fileSystem.contents(path));
      } else {
        EXPECT_EQ(FileStatus::Converted, outcome.status) << path;
      }
    }
    EXPECT_EQ(12u, filesInShadersFolder(fileSystem))
        << "a temporary file is left";
  }
}

TEST(ConversionRun, AReadThatFailsPartWayKeepsTheOriginal) {
  FaultFileSystem fileSystem;
  std::string big = "#version 120\n";
  // Makes the file at least 3 MiB long, so that the failure after 1 MiB comes in the middle, with
  // many whole lines already read.
  while (big.size() < (3u << 20))
    big += "\tvec4 worldposition = vec4(0.0f);\n";
  const std::string path = pathOf(fileNamed("composite.fsh"));
  fileSystem.addFolder(kFolder);
  fileSystem.addFile(path, big);
  fileSystem.failReadAfter("/composite.fsh", 1u << 20, "Input/output error");

  // Runs the one file without InPlaceConversion, so no originals are kept. That is why the list of
  // files has to be exactly this path: anything more would be a temporary file.
  FolderPack pack(fileSystem, kFolder, "\n", true);
  ConvertingRunner runner(pack);
  const FileOutcome outcome = runner.run(fileNamed("composite.fsh"));
  EXPECT_EQ(FileStatus::NotRead, outcome.status);
  EXPECT_EQ("Input/output error", outcome.reason);
  EXPECT_EQ(big, fileSystem.contents(path));
  EXPECT_EQ(std::vector<std::string>{path}, fileSystem.files());

  // Failing before the first line is whole counts the same.
  fileSystem.failReadAfter("/composite.fsh", 0, "Input/output error");
  EXPECT_EQ(FileStatus::NotRead,
            runner.run(fileNamed("composite.fsh")).status);
  EXPECT_EQ(big, fileSystem.contents(path));
}

TEST(ConversionRun, EveryShaderSurvivesAPowerCutWhole) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  // Reads of at most 1000 bytes make lines fall across two pieces, which must not show in the
  // result.
  fileSystem.limitReads(1000);  // many pieces, many writes
  convertAll(fileSystem);
  fileSystem.powerCut();
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(readSourceFile("samples/expected/" + fileNameOf(file)),
              fileSystem.contents(pathOf(file)))
        << fileNameOf(file);

  // The kept originals and their record are synced once, with the new
  // folder's name, before the first shader is moved; the shaders folder
  // once more, after the last rename.
  const std::vector<std::string>& journal = fileSystem.journal();
  std::vector<std::string> syncs;
  // Both positions start at the journal's size, meaning not found. `firstMove` stops at the first
  // match, while `recordSynced` takes the last one. A record that was never synced therefore keeps
  // the size and fails the comparison below, as no move can lie beyond it.
  std::size_t firstMove = journal.size();
  std::size_t recordSynced = journal.size();
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].rfind("sync ", 0) == 0)
      syncs.push_back(journal[i]);
    if (journal[i] == "sync " + kOriginals)
      recordSynced = i;
    if (journal[i].rfind("publish " + kFolder + "/", 0) == 0 &&
        firstMove == journal.size())
      firstMove = i;
  }
  EXPECT_EQ((std::vector<std::string>{"sync " + kOriginals, "sync " + kFolder,
                                      "sync " + kFolder}),
            syncs);
  EXPECT_LT(recordSynced, firstMove);
  EXPECT_EQ("sync " + kFolder, journal.back());
}

TEST(ConversionRun, KeepsThePermissionBits) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  const std::string path = pathOf(fileNamed("composite1.fsh"));
  // Adds the shader again with a mode of its own. The conversion puts a new file in its place, so
  // the bits have to be carried over; composite.fsh, loaded without a mode, shows that 0644 is
  // kept as well.
  fileSystem.addFile(path, readSourceFile("samples/shaders/composite1.fsh"), 0600);
  convertAll(fileSystem);
  EXPECT_EQ(0600u, fileSystem.mode(path));
  EXPECT_EQ(0644u, fileSystem.mode(pathOf(fileNamed("composite.fsh"))));
}

// A live run holds a lock on each temporary file it writes: one whose lock
// is free is a leftover of a run that is gone, and goes at once. Where the
// file system keeps no locks, a temporary file may be another run's in the
// making, and only a stale one goes. Under the folder's lock, a temporary
// file of a shader's own name is a dead run's all the same.
TEST(ConversionRun, LeftoversGoWhereThatIsSafe) {
  // Three names beside one shader: the plain temporary name, the same with a dash and 16
  // hexadecimal digits as a run without the folder's lock makes it, and one that merely looks
  // alike. The last is the user's and has to stay in every row.
  const std::string leftover =
      pathOf(fileNamed("composite1.fsh")) + kTempSuffix;
  const std::string othersRun = leftover + "-0123456789abcdef";
  const std::string usersFile = leftover + "-backup";
  enum Locks { Free, Held, NoLocks };
  // `locked` is the folder's lock, `locks` the state of the locks on the files. They differ in the
  // third and fourth rows: with the files held, the plain name goes under the folder's lock and
  // stays without it, while the name with digits stays in both. An age of exactly kStaleSeconds
  // already counts as stale, but a held file stays however old it is.
  struct {
    bool locked;
    Locks locks;
    std::int64_t age;
    bool leftoverStays, othersRunStays;
  } cases[] = {
      {true, Free, 0, false, false},
      {false, Free, 0, false, false},
      {true, Held, 0, false, true},
      {false, Held, 0, true, true},
      {false, Held, kStaleSeconds, true, true},
      {true, NoLocks, 0, false, true},
      {false, NoLocks, 0, true, true},
      {true, NoLocks, kStaleSeconds, false, false},
      {false, NoLocks, kStaleSeconds, false, false},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    loadPack(fileSystem, "samples/shaders");
    for (const std::string& path : {leftover, othersRun, usersFile}) {
      fileSystem.addFile(path, "half a line of a killed r");
      if (c.locks == Held)
        fileSystem.holdFile(path);
    }
    if (c.locks == NoLocks)
      fileSystem.takeNoLocks();
    // The clock moves after the files are added, which is what makes them `age` seconds old when
    // the run starts.
    fileSystem.advanceClock(c.age);
    const std::string label = std::to_string(c.locked) + " " +
                              std::to_string(c.locks) + " " +
                              std::to_string(c.age);
    for (const FileOutcome& outcome : convertAll(fileSystem, c.locked))
      EXPECT_EQ(FileStatus::Converted, outcome.status) << outcome.name;
    EXPECT_EQ(c.leftoverStays, fileSystem.exists(leftover)) << label;
    EXPECT_EQ(c.othersRunStays, fileSystem.exists(othersRun)) << label;
    EXPECT_TRUE(fileSystem.exists(usersFile));
    // Twelve shaders, the leftovers that stay and the user's file. With the folder locked and the
    // files held that is 12 + 0 + 1 + 1 = 14.
    EXPECT_EQ(12u + c.leftoverStays + c.othersRunStays + 1,
              filesInShadersFolder(fileSystem));
    EXPECT_TRUE(fileSystem.temporaries().empty()) << label;
  }
}

TEST(ConversionRun, WithoutTheLockEachRunWritesUnderNamesOfItsOwn) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  convertAll(fileSystem, false);
  int created = 0;
  for (const std::string& entry : fileSystem.journal()) {
    if (entry.rfind("create ", 0) != 0)
      continue;
    ++created;
    const std::string::size_type suffix = entry.find(kTempSuffix);
    ASSERT_NE(std::string::npos, suffix) << entry;
    // The 17 characters after the suffix are the dash and 16 digits, the form that the cleanup in
    // the test above recognises. Without the folder's lock a fixed name could be in use by another
    // run.
    EXPECT_EQ(std::strlen(kTempSuffix) + 17, entry.size() - suffix) << entry;
  }
  // The twelve shaders and the record of their originals.
  EXPECT_EQ(13, created);
}

TEST(ConversionRun, AFailedFolderSyncIsReported) {
  FaultFileSystem fileSystem;
  loadPack(fileSystem, "samples/shaders");
  // The new originals folder's name is synced once it is made; the second
  // sync, after the renames, fails.
  fileSystem.failOn(FaultFileSystem::Op::SyncFolder, kFolder + "$",
                    "Input/output error", 1);
  std::vector<std::string> troubles;
  convertAll(fileSystem, true, &troubles);
  // One trouble, joined by convertAll from its two parts. As convertAll also insists that nothing
  // was undone, the failed sync is reported but does not roll the conversion back.
  EXPECT_EQ((std::vector<std::string>{
                "The folder " + kFolder +
                " could not be flushed to disk! Input/output error"}),
            troubles);
}

}  // namespace
