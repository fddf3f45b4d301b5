// An install over the file system in memory: the copy --output would
// write, put into the game's folder of shader packs; that folder made only
// inside the game's own folder; and nothing written where the copy cannot
// go.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

const std::string kHome = "/home/u";
const std::string kGame = "/home/u/.cairnholt";
const std::string kPacks = "/home/u/.cairnholt/shaderpacks";
const std::string kLog = "/work/Duoptix.log";
const std::string kHint = "Install it in the game with: ";

void addPack(FaultFileSystem& fileSystem, const std::string& folder,
             const std::string& sample) {
  fileSystem.addFolder(folder);
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath(folder, file),
                       readSourceFile(sample + "/" + fileNameOf(file)));
}

std::string packZip(const std::string& sample) {
  std::vector<ziptest::Part> parts;
  parts.push_back(ziptest::part("VORDEL/readme.txt", "Read me\n", zip::kStored));
  for (const ShaderFile& file : shaderList)
    parts.push_back(ziptest::part(
        "VORDEL/shaders/" + fileNameOf(file),
        readSourceFile(sample + "/" + fileNameOf(file)), zip::kDeflated));
  return ziptest::build(parts).bytes;
}

// A download as a .zip, and extracted: /dl/VORDEL.zip and /dl/VORDEL/, with
// the shaders folder in it and a file of its own beside that.
void addDownload(FaultFileSystem& fileSystem,
                 const std::string& sample = "samples/shaders") {
  fileSystem.addFolder("/work");
  fileSystem.addFolder("/home");
  fileSystem.addFolder(kHome);
  fileSystem.addFolder("/dl");
  fileSystem.addFolder("/dl/VORDEL");
  fileSystem.addFile("/dl/VORDEL/readme.txt", "Read me\n");
  addPack(fileSystem, "/dl/VORDEL/shaders", sample);
  fileSystem.addFile("/dl/VORDEL.zip", packZip(sample));
}

void addGame(FaultFileSystem& fileSystem, bool withPacks = true) {
  fileSystem.addFolder(kGame);
  if (withPacks)
    fileSystem.addFolder(kPacks);
}

Request requestOf(const std::vector<std::string>& inputs, bool install,
                  const std::string& output = std::string()) {
  Request request;
  request.inputs = inputs;
  request.install = install;
  request.output = output;
  return request;
}

struct Ran {
  int status = 0;
  std::string out;
  std::string err;
};

Ran run(FaultFileSystem& fileSystem, const Request& request,
        bool forDrop = false) {
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Advice advice;
  advice.forDrop = forDrop;
  advice.executable = "/opt/duoptix/install.exe";
  session.adviseWith(advice);
  session.findGameIn(kHome, std::string());
  Ran ran;
  ran.status = session.run(request);
  ran.out = console.out;
  ran.err = console.err;
  return ran;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `text` with every `from` made `to`, and without the closing line that
// names an install.
std::string asFor(std::string text, const std::string& from,
                  const std::string& to) {
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  const std::string::size_type hint = text.find(kHint);
  if (hint != std::string::npos)
    text.erase(hint, text.find('\n', hint) + 1 - hint);
  return text;
}

// The copy of a .zip, of a pack's folder and of its shaders folder alone,
// and of a folder converted in place, is the very copy --output writes
// into a folder, with the same report and log.
TEST(Install, WritesWhatOutputWouldIntoTheGamesFolderOfShaderPacks) {
  struct {
    const char* input;
    bool convertedInPlace;
    const char* copy;
  } cases[] = {
      {"/dl/VORDEL.zip", false, "VORDEL-3D.zip"},
      {"/dl/VORDEL", false, "VORDEL-3D.zip"},
      {"/dl/VORDEL/shaders", false, "VORDEL-3D.zip"},
      {"/dl/VORDEL", true, "VORDEL-3D.zip"},
  };
  for (const auto& c : cases) {
    FaultFileSystem installed;
    FaultFileSystem output;
    for (FaultFileSystem* fileSystem : {&installed, &output}) {
      addDownload(*fileSystem);
      if (c.convertedInPlace) {
        ASSERT_EQ(kExitOk,
                  run(*fileSystem, requestOf({c.input}, false)).status);
      }
      fileSystem->remove(kLog, nullptr);
    }
    addGame(installed);
    output.addFolder("/out");
    const Ran install = run(installed, requestOf({c.input}, true));
    const Ran copy = run(output, requestOf({c.input}, false, "/out"));
    ASSERT_EQ(kExitOk, install.status) << c.input << install.err;
    ASSERT_EQ(kExitOk, copy.status) << c.input << copy.err;
    const std::string installedCopy = kPacks + "/" + c.copy;
    ASSERT_TRUE(installed.exists(installedCopy)) << c.input;
    EXPECT_EQ(output.contents(std::string("/out/") + c.copy),
              installed.contents(installedCopy))
        << c.input;
    EXPECT_EQ(asFor(copy.out, "/out", kPacks), install.out) << c.input;
    EXPECT_FALSE(has(install.out, kHint)) << c.input;
    EXPECT_EQ("", install.err) << c.input;
    EXPECT_EQ(output.contents(kLog), installed.contents(kLog)) << c.input;
    // The pack itself is only read: what stands beside the copy in each
    // file system is the same.
    std::vector<std::string> beside = output.files();
    for (std::string& file : beside)
      file = asFor(file, "/out", kPacks);
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, installed.files()) << c.input;
  }
}

// The game makes its own folder when it first runs: an install never
// makes it, and makes the folder of shader packs only inside it, and only
// once a copy is to be written there.
TEST(Install, MakesTheFolderOfShaderPacksOnlyInsideTheGamesFolder) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  std::vector<std::string> before = fileSystem.files();
  Ran ran = run(fileSystem, requestOf({"/dl/VORDEL.zip", "/dl/VORDEL"}, true));
  EXPECT_EQ(kExitFileFailed, ran.status);
  EXPECT_EQ("duoptix: nothing was written: the game's folder of shader packs, " +
                kPacks +
                ", is not there.\nCairnholt makes it the first time it runs: "
                "start the game once, then install again.\nUntil then, "
                "--output in place of --install writes the converted copy "
                "where you choose: duoptix --output FOLDER PACK\n",
            ran.err);
  EXPECT_EQ("", ran.out);
  EXPECT_FALSE(fileSystem.folderExists(kGame));
  EXPECT_EQ(before, fileSystem.files());

  // Another release is refused before the folder is made.
  FaultFileSystem other;
  addDownload(other, "samples/other-release/shaders");
  addGame(other, false);
  EXPECT_EQ(kExitNotRelease, run(other, requestOf({"/dl/VORDEL.zip"}, true)).status);
  EXPECT_FALSE(other.folderExists(kPacks));

  addGame(fileSystem, false);
  ran = run(fileSystem, requestOf({"/dl/VORDEL.zip"}, true));
  ASSERT_EQ(kExitOk, ran.status) << ran.err;
  EXPECT_TRUE(fileSystem.folderExists(kPacks));
  EXPECT_TRUE(fileSystem.exists(kPacks + "/VORDEL-3D.zip"));
}

// A folder of shader packs that cannot be made is said as a copy that
// cannot be created there is, with nothing written.
TEST(Install, AFolderOfShaderPacksThatCannotBeMadeWritesNothing) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  addGame(fileSystem, false);
  fileSystem.failOn(FaultFileSystem::Op::CreateFolder, kPacks,
                    "Read-only file system");
  const std::vector<std::string> before = fileSystem.files();
  const Ran ran = run(fileSystem, requestOf({"/dl/VORDEL.zip"}, true));
  EXPECT_EQ(kExitFileFailed, ran.status);
  EXPECT_TRUE(has(ran.err, "duoptix: " + kPacks +
                               "/VORDEL-3D.zip could not be written; nothing "
                               "was written.\n    Read-only file system\n"))
      << ran.err;
  EXPECT_FALSE(fileSystem.folderExists(kPacks));
  EXPECT_EQ(before, fileSystem.files());
}

// Each pack of several goes in as if alone; one already there is never
// overwritten, and fails alone.
TEST(Install, SeveralPacksGoInAsIfEachWereAlone) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  addGame(fileSystem);
  fileSystem.addFolder("/dl/other");
  addPack(fileSystem, "/dl/other/shaders", "samples/shaders");
  fileSystem.addFile(kPacks + "/other-3D.zip", "the user's own");
  const Ran ran = run(
      fileSystem, requestOf({"/dl/VORDEL.zip", "/dl/other", "/dl/VORDEL"}, true));
  EXPECT_EQ(kExitUsage, ran.status);
  EXPECT_TRUE(has(ran.out, "Converted copy: " + kPacks + "/VORDEL-3D.zip\n"));
  EXPECT_EQ("the user's own", fileSystem.contents(kPacks + "/other-3D.zip"));
  EXPECT_TRUE(has(ran.err, "duoptix: " + kPacks +
                               "/other-3D.zip already exists; nothing was "
                               "written. Delete or rename it, then install "
                               "again.\n"))
      << ran.err;
  // The folder's copy takes its folder's name, as --output names it, and
  // so does not go in beside the .zip's of the same name.
  EXPECT_TRUE(has(ran.err, kPacks + "/VORDEL-3D.zip already exists"));
  EXPECT_TRUE(has(ran.out, "3 packs: 1 installed, 2 failed; see above.\n"))
      << ran.out;
}

// A .zip converted already is no pack to convert: nothing is written for
// it, as --output writes nothing, and the closing count says so.
TEST(Install, AZipConvertedAlreadyInstallsNothing) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  addGame(fileSystem);
  ASSERT_EQ(kExitOk,
            run(fileSystem, requestOf({"/dl/VORDEL.zip"}, false)).status);
  const Ran ran = run(
      fileSystem, requestOf({"/dl/VORDEL-3D.zip", "/dl/VORDEL.zip"}, true));
  EXPECT_EQ(kExitOk, ran.status) << ran.err;
  EXPECT_TRUE(has(ran.out, "Nothing was written: every shader in "
                           "/dl/VORDEL-3D.zip is converted already.\n"))
      << ran.out;
  EXPECT_FALSE(fileSystem.exists(kPacks + "/VORDEL-3D-3D.zip"));
  EXPECT_TRUE(fileSystem.exists(kPacks + "/VORDEL-3D.zip"));
  EXPECT_TRUE(has(ran.out, "2 packs: 1 installed, 1 converted already.\n"))
      << ran.out;
}

// Installed, a pack needs no word of how to install it; converted, it
// gets one, named as the user gave it, quoted as a shell and a command
// prompt take it.
TEST(Install, TheClosingLineOfAConversionNamesTheCommandThatInstalls) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  fileSystem.addFolder("/dl/My Pack");
  addPack(fileSystem, "/dl/My Pack/shaders", "samples/shaders");
  Ran ran = run(fileSystem, requestOf({"/dl/VORDEL"}, false));
  ASSERT_EQ(kExitOk, ran.status) << ran.err;
  EXPECT_EQ(kHint + "duoptix --install /dl/VORDEL\n",
            ran.out.substr(ran.out.rfind(kHint)));
  ran = run(fileSystem, requestOf({"/dl/My Pack"}, false));
  EXPECT_EQ(kHint + "duoptix --install \"/dl/My Pack\"\n",
            ran.out.substr(ran.out.rfind(kHint)));
  // A drop takes no command: the drop that installs.
  fileSystem.remove("/dl/VORDEL-3D.zip", nullptr);
  ran = run(fileSystem, requestOf({"/dl/VORDEL.zip"}, false), true);
  ASSERT_EQ(kExitOk, ran.status) << ran.err;
  EXPECT_EQ("To install it in the game, drop it on install.exe.\n",
            ran.out.substr(ran.out.rfind('\n', ran.out.size() - 2) + 1));
}

TEST(Install, TheCommandToInstallIsTypedAsAShellTakesIt) {
  struct {
    const char* given;
    bool force;
    const char* typed;
  } cases[] = {
      {"VORDEL.zip", false, "VORDEL.zip"},
      {"../dl/VORDEL-10.1+fix", true, "--force ../dl/VORDEL-10.1+fix"},
      {"My Pack", false, "\"My Pack\""},
      {"R&D (it's mine)", false, "\"R&D (it's mine)\""},
      {"100%", false, "'100%'"},
      {"$HOME's pack", false, "'$HOME'\\''s pack'"},
      // A backslash is a byte of a name here, which a shell would take.
      {"my\\pack.zip", false, "'my\\pack.zip'"},
      {"-pack", false, "./-pack"},
      {"Pâck 日本", false, "\"Pâck 日本\""},
      {"Pâck", false, "Pâck"},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    ::Run shared(fileSystem, console, "\n", kLog);
    shared.sayHowToInstall(c.given, "/elsewhere", c.force);
    EXPECT_EQ(kHint + "duoptix --install " + c.typed + "\n", console.out)
        << c.given;
  }
  // A step made with nothing given names its path.
  FaultFileSystem fileSystem;
  RecordingConsole console;
  ::Run shared(fileSystem, console, "\n", kLog);
  shared.sayHowToInstall("", "/dl/VORDEL.zip", false);
  EXPECT_EQ(kHint + "duoptix --install /dl/VORDEL.zip\n", console.out);
}

TEST(Install, WithNoFolderForTheUsersDataNothingIsWritten) {
  FaultFileSystem fileSystem;
  addDownload(fileSystem);
  addGame(fileSystem);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  session.findGameIn(std::string(), "HOME is not set");
  EXPECT_EQ(kExitFileFailed, session.run(requestOf({"/dl/VORDEL.zip"}, true)));
  EXPECT_EQ(0u, console.err.rfind("duoptix: nothing was written: the game's "
                                  "folder of shader packs cannot be found, as "
                                  "HOME is not set.\n",
                                  0))
      << console.err;
  EXPECT_FALSE(fileSystem.exists(kPacks + "/VORDEL-3D.zip"));
}

}  // namespace
