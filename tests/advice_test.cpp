// What a refusal advises, as a drop user reads it: a window opened for a
// drop takes no options, so each piece of advice names a drop where one
// does it, and otherwise the command to type in a command prompt.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

// The drop advice quotes this full path in the commands to type, and its last part, duoptix.exe,
// as the thing to drop on. The command-line advice says plain duoptix.
const std::string kExe = "/opt/duoptix/duoptix.exe";
const std::string kLog = "/work/Duoptix.log";

// Adds a whole pack under folder, with its shaders read from the sample folder of the source tree.
// The parent folders are added first, from the top down: for "/dl/a/shaders" the loop adds "/dl"
// and "/dl/a", and the call after it adds the folder itself. The search starts at 1 to pass over
// the leading slash, which would give an empty name.
void addPack(FaultFileSystem& fileSystem, const std::string& folder,
             const std::string& sample) {
  for (std::string::size_type slash = folder.find('/', 1);
       slash != std::string::npos; slash = folder.find('/', slash + 1))
    fileSystem.addFolder(folder.substr(0, slash));
  fileSystem.addFolder(folder);
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath(folder, file),
                       readSourceFile(sample + "/" + fileNameOf(file)));
}

// The same sample shaders as a zip archive, under "shaders/" and stored without compression.
std::string samplePackZip() {
  std::vector<ziptest::Part> parts;
  for (const ShaderFile& file : shaderList)
    parts.push_back(ziptest::part(
        "shaders/" + fileNameOf(file),
        readSourceFile("samples/shaders/" + fileNameOf(file)), zip::kStored));
  return ziptest::build(parts).bytes;
}

// One situation, run once for each kind of user. The two texts are looked for as parts of the
// output, so each holds just the advice and as much around it as is needed to tell it apart.
struct Case {
  const char* name;
  std::function<void(FaultFileSystem&)> setUp;
  std::vector<std::string> inputs;
  bool restore;
  // What the command line says, and what a drop user reads instead.
  std::string commandLine;
  std::string drop;
};

// Runs the case from nothing on a file system of its own, so that what the command-line run writes
// cannot change what the drop run meets. Both streams are returned, errors first, because a case
// does not say on which of them its advice appears.
std::string errorsOf(const Case& c, bool forDrop) {
  FaultFileSystem fileSystem;
  fileSystem.addFolder("/work");
  c.setUp(fileSystem);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Advice advice;
  advice.forDrop = forDrop;
  advice.executable = kExe;
  // The advice has to be set before the run, which is when the messages are made.
  session.adviseWith(advice);
  Request request;
  request.restore = c.restore;
  request.inputs = c.inputs;
  session.run(request);
  return console.err + console.out;
}

TEST(Advice, EachNamesWhatTheUserCanDoWhereTheyAre) {
  // The folder is captured by value: the set-up is called long after this lambda has returned,
  // when a reference to its argument would no longer hold.
  const auto otherRelease = [](const std::string& folder) {
    return [folder](FaultFileSystem& f) {
      addPack(f, folder, "samples/other-release/shaders");
    };
  };
  // The name the copy would take, "pack-3D.zip" for "pack.zip", is in use. What that file holds
  // does not matter to the case, so it is not even an archive.
  const auto zipWithCopy = [](FaultFileSystem& f) {
    f.addFolder("/dl");
    f.addFile("/dl/pack.zip", samplePackZip());
    f.addFile("/dl/pack-3D.zip", "a copy already\n");
  };
  // Only creating the copy fails; the archive itself can still be read. The failure text given
  // here is what the expected messages begin with.
  const auto zipInReadOnlyFolder = [](FaultFileSystem& f) {
    f.addFolder("/dl");
    f.addFile("/dl/pack.zip", samplePackZip());
    f.failOn(FaultFileSystem::Op::Create, "/dl/pack-3D.zip",
             "Read-only file system");
  };
  // Runs a true conversion first, so that the originals folder and its record are there as a user
  // would have them. This session's console is dropped; its output is no part of the case.
  const auto convertedThenEdited = [](FaultFileSystem& f) {
    addPack(f, "/pack/shaders", "samples/shaders");
    RecordingConsole console;
    Session session(f, console, "\n", kLog);
    Request request;
    request.inputs = {"/pack"};
    session.run(request);
    // The added line makes the file differ from the converted text on record while the conversion
    // is still in it. That is the state in which a restore refuses the file but can offer --force.
    const std::string path = "/pack/shaders/composite.fsh";
    f.addFile(path, f.contents(path) + "// mine\n");
  };
  // Serves two kinds of case: given "/dl", the session cannot tell which pack is meant; given a
  // single shader file, it has to point to the folder around it.
  const auto twoPacks = [](FaultFileSystem& f) {
    addPack(f, "/dl/a/shaders", "samples/shaders");
    addPack(f, "/dl/b/shaders", "samples/shaders");
  };
  const auto downloadOnly = [](FaultFileSystem& f) {
    f.addFolder("/dl");
    f.addFile("/dl/VORDEL.zip", samplePackZip());
  };
  // Where a drop user must type a command, the prompt is opened in the folder above the shaders,
  // so the command needs only the short name "shaders". The row with % gets no such ready command,
  // because a command prompt expands % even inside quotes. In the last row the drop goes to
  // restore.exe, although the running program is duoptix.exe.
  const Case cases[] = {
      {"two packs", twoPacks, {"/dl"}, false,
       "; name the one to convert, as in: duoptix '/dl/a/shaders'\n",
       "; drop the one to convert on duoptix.exe on its own.\n"},
      {"two packs to restore", twoPacks, {"/dl"}, true,
       "; name the one to restore, as in: duoptix --restore "
       "'/dl/a/shaders'\n",
       "; drop the one to restore on duoptix.exe on its own.\n"},
      {"the download in a folder", downloadOnly, {"/dl"}, false,
       "it holds /dl/VORDEL.zip; convert that archive instead, as in: "
       "duoptix '/dl/VORDEL.zip'\n",
       "it holds /dl/VORDEL.zip; drop that archive on duoptix.exe "
       "instead.\n"},
      {"a shader file", twoPacks, {"/dl/a/shaders/composite.fsh"}, false,
       "give the folder that holds it to convert the pack, as in: duoptix "
       "'/dl/a/shaders'\n",
       "drop the folder that holds it, /dl/a/shaders, on duoptix.exe.\n"},
      {"another release", otherRelease("/games/pack/shaders"),
       {"/games/pack"}, false,
       "To apply the rules to this pack all the same, run duoptix again "
       "with the command-line option --force.\n",
       "To apply the rules to this pack all the same, open a command prompt "
       "in /games/pack and type:\n    \"" +
           kExe + "\" --force \"shaders\"\n"},
      {"another release, a name with %", otherRelease("/games/100%/shaders"),
       {"/games/100%"}, false,
       "run duoptix again with the command-line option --force.\n",
       "To apply the rules to this pack all the same, first rename the "
       "folders on the way to /games/100%/shaders so that no name holds %, "
       "! or a control character, which a command prompt does not take as "
       "typed; then open a command prompt in the folder that holds it and "
       "type " +
           kExe + " in quotes, then --force, then its name in quotes.\n"},
      {"the copy exists", zipWithCopy, {"/dl/pack.zip"}, false,
       " already exists; nothing was written. Delete or rename it, or choose "
       "another with --output.\n",
       " already exists; nothing was written. Delete or rename it, then drop "
       "the pack on duoptix.exe again.\n"},
      {"no copy can be made there", zipInReadOnlyFolder, {"/dl/pack.zip"},
       false, "Read-only file system\nChoose another folder for the copy "
              "with --output.\n",
       "Read-only file system\nCopy the pack to a folder you can write to, "
       "such as your Desktop, and drop it on duoptix.exe from there.\n"},
      {"a file changed since", convertedThenEdited, {"/pack"}, true,
       "    it was changed after the conversion; --force gives it its "
       "original back all the same, and keeps what it holds\n",
       "    it was changed after the conversion; to give it its original back "
       "all the same, open a command prompt in /pack and type:\n    \"" +
           kExe + "\" --restore --force \"shaders\"\n"},
      {"the originals folder", convertedThenEdited,
       {"/pack/shaders/duoptix-originals"}, false,
       "to undo that conversion, run: duoptix --restore "
       "/pack/shaders/duoptix-originals\n",
       "to undo that conversion, drop /pack/shaders/duoptix-originals on "
       "restore.exe.\n"},
  };
  for (const Case& c : cases) {
    const std::string commandLine = errorsOf(c, false);
    EXPECT_NE(std::string::npos, commandLine.find(c.commandLine))
        << c.name << ":\n" << commandLine;
    const std::string drop = errorsOf(c, true);
    EXPECT_NE(std::string::npos, drop.find(c.drop)) << c.name << ":\n" << drop;
    // A drop has nowhere to type an option, so --output may not appear at all. For --force only
    // the wording "option --force" is ruled out, since some drop advice rightly spells out a full
    // command with --force in it.
    EXPECT_EQ(std::string::npos, drop.find("--output")) << c.name;
    EXPECT_EQ(std::string::npos, drop.find("option --force")) << c.name;
  }
}

// An install whose copy cannot go into the game's folder: the way out on
// the command line, and as a drop on install.exe.
TEST(Advice, AnInstallNamesWhatTheUserCanDoWhereTheyAre) {
  const std::string packs = "/home/u/.cairnholt/shaderpacks";
  // The part both cases share: a pack to install and a game whose packs folder exists. Each case
  // then adds its own obstacle at the path of the copy, "pack-3D.zip" in that folder.
  const auto game = [packs](FaultFileSystem& f) {
    f.addFolder("/dl");
    f.addFile("/dl/pack.zip", samplePackZip());
    f.addFolder("/home/u");
    f.addFolder("/home/u/.cairnholt");
    f.addFolder(packs);
  };
  const auto copyThere = [game, packs](FaultFileSystem& f) {
    game(f);
    f.addFile(packs + "/pack-3D.zip", "installed before\n");
  };
  const auto readOnly = [game, packs](FaultFileSystem& f) {
    game(f);
    // The failure is tied to the copy's path in the game's folder, so reading the pack from "/dl"
    // still works.
    f.failOn(FaultFileSystem::Op::Create, packs + "/pack-3D.zip",
             "Read-only file system");
  };
  struct {
    const char* name;
    std::function<void(FaultFileSystem&)> setUp;
    std::string commandLine;
    std::string drop;
  } cases[] = {
      {"the copy is there", copyThere,
       " already exists; nothing was written. Delete or rename it, then "
       "install again.\n",
       " already exists; nothing was written. Delete or rename it, then drop "
       "the pack on install.exe again.\n"},
      {"the folder is read-only", readOnly,
       "Read-only file system\nMake sure you may write in " + packs +
           " and install again, or write the copy elsewhere with --output in "
           "place of --install.\n",
       "Read-only file system\nMake sure you may write in " + packs +
           ", then drop the pack on install.exe again.\n"},
  };
  for (const auto& c : cases) {
    // Each pass builds a new file system and session, so neither kind of user sees what the
    // other's run left.
    for (const bool forDrop : {false, true}) {
      FaultFileSystem fileSystem;
      fileSystem.addFolder("/work");
      c.setUp(fileSystem);
      RecordingConsole console;
      Session session(fileSystem, console, "\n", kLog);
      Advice advice;
      advice.forDrop = forDrop;
      advice.executable = "/opt/duoptix/install.exe";
      session.adviseWith(advice);
      // Tells the session which home to look in for the game. The request names no target folder,
      // so the packs folder in the expected texts has to come from here.
      session.findGameIn("/home/u", std::string());
      Request request;
      request.install = true;
      request.inputs = {"/dl/pack.zip"};
      session.run(request);
      const std::string& want = forDrop ? c.drop : c.commandLine;
      // Unlike the test above, this one searches the error stream alone, so the advice must appear
      // there.
      EXPECT_NE(std::string::npos, console.err.find(want))
          << c.name << ":\n" << console.err;
      if (forDrop) {
        // Stricter than the test above: neither way out of a failed install needs a typed command,
        // so a drop user may see no option of any kind.
        EXPECT_EQ(std::string::npos, console.err.find("--")) << c.name;
      }
    }
  }
}

}  // namespace
