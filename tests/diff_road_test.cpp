// The diff road over the file system double: what it prints applies, with
// a strict patch, to give exactly what a conversion writes, and it writes
// nothing itself.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "apply_diff.h"
#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"

namespace {

const std::string kFolder = "/pack/shaders";
const std::string kLog = "/work/Duoptix.log";

// A pack's files by the path a diff names them with: "shaders/<name>".
typedef std::map<std::string, std::string> Texts;

Texts samplePack(const std::string& folder = "samples/shaders") {
  Texts texts;
  for (const ShaderFile& file : shaderList)
    texts["shaders/" + fileNameOf(file)] =
        readSourceFile(folder + "/" + fileNameOf(file));
  return texts;
}

void addPack(FaultFileSystem& fileSystem, const std::string& folder,
             const Texts& texts) {
  fileSystem.addFolder(folder.substr(0, folder.rfind('/')));
  fileSystem.addFolder(folder);
  for (const auto& [path, text] : texts)
    fileSystem.addFile(folder + path.substr(path.find('/')), text);
}

// What a conversion in place, forced, with lines ending in `lineEnd`,
// leaves in the pack.
Texts converted(const Texts& texts, const std::string& lineEnd) {
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, lineEnd, kLog);
  addPack(fileSystem, kFolder, texts);
  session.runStep(inPlaceStep(kFolder, true));
  Texts result;
  for (const auto& entry : texts)
    result[entry.first] =
        fileSystem.contents(kFolder + entry.first.substr(entry.first.find('/')));
  return result;
}

struct DiffRun {
  int status = 0;
  RecordingConsole console;
};

void diff(const Texts& texts, const std::string& lineEnd, bool force,
          DiffRun* run) {
  FaultFileSystem fileSystem;
  Session session(fileSystem, run->console, lineEnd, kLog);
  addPack(fileSystem, kFolder, texts);
  run->status = session.runStep(diffStep(kFolder, false, force));
  // Nothing written, not even the log.
  for (const std::string& entry : fileSystem.journal())
    EXPECT_EQ(std::string::npos, entry.find("create")) << entry;
  EXPECT_FALSE(fileSystem.exists(kLog));
  for (const auto& [path, text] : texts)
    EXPECT_EQ(text, fileSystem.contents(kFolder + path.substr(path.find('/'))));
}

std::string withCrLf(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '\n')
      result += '\r';
    result += c;
  }
  return result;
}

// Every other line ending in CR LF.
std::string mixed(const std::string& text) {
  std::string result;
  bool crLf = false;
  for (const char c : text) {
    if (c == '\n' && (crLf = !crLf))
      result += '\r';
    result += c;
  }
  return result;
}

TEST(DiffRoad, AppliedItGivesWhatAConversionWrites) {
  const Texts sample = samplePack();
  Texts crLfFile = sample;
  crLfFile["shaders/composite.fsh"] = withCrLf(sample.at("shaders/composite.fsh"));
  Texts mixedFile = sample;
  mixedFile["shaders/composite1.fsh"] = mixed(sample.at("shaders/composite1.fsh"));
  Texts noFinalLineEnd = sample;
  for (const char* path : {"shaders/composite1.fsh", "shaders/gbuffers_basic.vsh"})
    noFinalLineEnd[path].pop_back();
  noFinalLineEnd["shaders/gbuffers_water.vsh"] += "\r";
  Texts partlyConverted = sample;
  partlyConverted["shaders/composite.fsh"] =
      converted(sample, "\n").at("shaders/composite.fsh");
  struct {
    const char* name;
    Texts texts;
    const char* lineEnd;
    // Files a conversion leaves as they are, of which the diff says
    // nothing.
    std::size_t unchanged;
    // Files where line ends change, and which are noted.
    std::size_t noted;
  } cases[] = {
      {"the sample pack", sample, "\n", 0, 0},
      {"the sample pack, in place on Windows", sample, "\r\n", 0, 12},
      {"a CR LF file", crLfFile, "\n", 0, 1},
      {"a file of mixed line ends", mixedFile, "\n", 0, 1},
      {"files without a final line end", noFinalLineEnd, "\n", 0, 0},
      {"a file converted already", partlyConverted, "\n", 1, 0},
      {"another release", samplePack("samples/other-release/shaders"), "\n", 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiffRun run;
    diff(c.texts, c.lineEnd, true, &run);
    EXPECT_EQ(kExitOk, run.status);
    const std::string& out = run.console.out;
    // Standard output holds the diff alone.
    EXPECT_TRUE(out.rfind("--- a/shaders/", 0) == 0 ||
                out.rfind("Note: ", 0) == 0)
        << out.substr(0, 100);
    EXPECT_EQ(std::string::npos, out.find("Verdict"));
    Texts patched = c.texts;
    std::string error;
    EXPECT_TRUE(applyDiff(out, &patched, &error)) << error;
    EXPECT_EQ(converted(c.texts, c.lineEnd), patched);
    std::size_t files = 0;
    for (std::size_t at = out.find("\n+++ b/"); at != std::string::npos;
         at = out.find("\n+++ b/", at + 1))
      ++files;
    EXPECT_EQ(kShaderCount - c.unchanged, files);
    std::size_t notes = 0;
    for (std::size_t at = out.find("Note: ");
         at != std::string::npos;
         at = out.find("Note: ", at + 1))
      ++notes;
    EXPECT_EQ(c.noted, notes);
    EXPECT_NE(std::string::npos, run.console.err.find(
        "Changes a conversion would make in /pack/shaders; to apply them, "
        "run patch -p1 in /pack.\n"));
  }
}

TEST(DiffRoad, EndsAsACheckDoesOrAsAForcedConversion) {
  const Texts other = samplePack("samples/other-release/shaders");
  DiffRun plain;
  diff(other, "\n", false, &plain);
  EXPECT_EQ(kExitNotRelease, plain.status);
  EXPECT_NE(std::string::npos,
            plain.console.err.find(
                "Verdict: 2 files do not look like VORDEL Pack v10.1; the "
                "diff shows what converting with --force would change, and "
                "converting without it would be refused.\n"))
      << plain.console.err;
  DiffRun forced;
  diff(other, "\n", true, &forced);
  EXPECT_EQ(kExitOk, forced.status);
  EXPECT_EQ(plain.console.out, forced.console.out);

  DiffRun done;
  diff(converted(samplePack(), "\n"), "\n", false, &done);
  EXPECT_EQ(kExitOk, done.status);
  EXPECT_EQ("", done.console.out);
  EXPECT_NE(std::string::npos,
            done.console.err.find("Verdict: the pack is already converted; "
                                  "the diff is empty.\n"));

  DiffRun sample;
  diff(samplePack(), "\n", false, &sample);
  EXPECT_EQ(kExitOk, sample.status);
  EXPECT_NE(std::string::npos,
            sample.console.err.find("\\shaders\\composite1.fsh: found, a "
                                    "conversion would remove 6 lines and add "
                                    "30 lines\n"))
      << sample.console.err;
}

// A file that a conversion would fail on shows no diff, and fails the call
// as the conversion would; the others show theirs.
TEST(DiffRoad, AFileThatCannotBeConvertedShowsNoDiff) {
  Texts texts = samplePack();
  texts["shaders/gbuffers_hand.vsh"] =
      "#version 120\n" + std::string(kLongestLine + 1, 'x') + "\n";
  const Texts whole = texts;
  texts.erase("shaders/composite1.fsh");
  DiffRun run;
  diff(texts, "\n", true, &run);
  EXPECT_EQ(kExitFileFailed, run.status);
  EXPECT_EQ(std::string::npos, run.console.out.find("gbuffers_hand"));
  EXPECT_EQ(std::string::npos, run.console.out.find("composite1"));
  EXPECT_NE(std::string::npos, run.console.out.find("+++ b/shaders/composite.fsh\t\n"));
  EXPECT_NE(std::string::npos,
            run.console.err.find("\\shaders\\gbuffers_hand.vsh: found, could "
                                 "not be read\n    line longer than 1 MB\n"))
      << run.console.err;
  EXPECT_NE(std::string::npos,
            run.console.err.find("\\shaders\\composite1.fsh: not found\n"));
  Texts patched = texts;
  std::string error;
  EXPECT_TRUE(applyDiff(run.console.out, &patched, &error)) << error;
  Texts expected = converted(whole, "\n");
  expected.erase("shaders/composite1.fsh");
  expected["shaders/gbuffers_hand.vsh"] = texts["shaders/gbuffers_hand.vsh"];
  EXPECT_EQ(expected, patched);
}

// Of several packs, each one's diff is applied from its own folder: the
// headings that tell them apart go to standard error.
TEST(DiffRoad, SeveralPacksHeadTheirDiffsOnStandardError) {
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  addPack(fileSystem, "/a/shaders", samplePack());
  addPack(fileSystem, "/b/shaders", converted(samplePack(), "\n"));
  Request request;
  request.diff = true;
  request.inputs = {"/a", "/b"};
  EXPECT_EQ(kExitOk, session.run(request));
  EXPECT_EQ(0u, console.err.rfind("[1/2] /a\nChanges a conversion would make "
                                  "in /a/shaders; to apply them, run patch "
                                  "-p1 in /a.\n",
                                  0))
      << console.err;
  EXPECT_NE(std::string::npos, console.err.find("[2/2] /b\n"));
  Texts patched = samplePack();
  std::string error;
  EXPECT_TRUE(applyDiff(console.out, &patched, &error)) << error;
  EXPECT_EQ(converted(samplePack(), "\n"), patched);
  EXPECT_FALSE(fileSystem.exists(kLog));
}

}  // namespace
