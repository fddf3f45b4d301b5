#include "session/session.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "conversion/own_names.h"
#include "wayback/record.h"
#include "platform/fault_file_system.h"
#include "session/probe.h"
#include "recording_console.h"
#include "source_file.h"

namespace {

const std::string kFolder = "/pack/shaders";
const std::string kLog = "/work/Duoptix.log";
const std::string kComposite = kFolder + "/composite.fsh";
const std::string kOriginals = kFolder + "/" + kOriginalsFolderName + "/";

class SessionTest : public testing::Test {
 protected:
  SessionTest() { loadPack("samples/shaders"); }

  void loadPack(const std::string& sampleFolder) {
    fileSystem_.addFolder(kFolder);
    for (const ShaderFile& file : shaderList) {
      const std::string path = shaderPath(kFolder, file);
      originals_[path] =
          readSourceFile(sampleFolder + "/" + fileNameOf(file));
      fileSystem_.addFile(path, originals_[path]);
    }
  }

  int convert() { return session_.runStep(inPlaceStep(kFolder, false)); }

  bool converted(const std::string& path) const {
    return fileSystem_.contents(path).rfind(ConversionMarker, 0) == 0;
  }
  bool untouched(const std::string& path) const {
    return fileSystem_.contents(path) == originals_.at(path);
  }
  int convertedCount() const {
    int count = 0;
    for (const ShaderFile& file : shaderList)
      count += converted(shaderPath(kFolder, file));
    return count;
  }
  bool has(const std::string& text, const std::string& part) const {
    return text.find(part) != std::string::npos;
  }
  // Nothing but the twelve shaders, the log and the originals kept.
  void noLitter() const {
    for (const std::string& path : fileSystem_.files()) {
      if (path == kOriginals + kRecordName)
        continue;
      if (path.rfind(kOriginals, 0) == 0)
        EXPECT_EQ(originals_.at(kFolder + "/" + path.substr(kOriginals.size())),
                  fileSystem_.contents(path));
      else
        EXPECT_TRUE(originals_.count(path) > 0 || path == kLog) << path;
    }
  }

  FaultFileSystem fileSystem_;
  RecordingConsole console_;
  Session session_{fileSystem_, console_, "\n", kLog};
  std::map<std::string, std::string> originals_;
};

// Only a file that is not there is "not found"; every other failure to
// open one is "could not be read", with the system's reason below it, on
// the console and in the log. A file held by another program is tried
// again for a while.
TEST_F(SessionTest, OpenFailuresAreReportedByKind) {
  const std::string notRead = "File \\shaders\\composite.fsh could not be read!\n";
  struct {
    const char* name;
    void (*setUp)(FaultFileSystem&);
    std::string report;
    unsigned paused;
  } cases[] = {
      {"missing", [](FaultFileSystem& f) { f.remove(kComposite, nullptr); },
       "Filename \\shaders\\composite.fsh not found!\n", 0},
      {"denied",
       [](FaultFileSystem& f) {
         f.failOn(FaultFileSystem::Op::Open, kComposite, "Permission denied");
       },
       notRead + "    Permission denied\n", 0},
      {"a FIFO",
       [](FaultFileSystem& f) {
         f.remove(kComposite, nullptr);
         f.addSpecial(kComposite);
       },
       notRead + "    Not a regular file\n", 0},
      {"a folder",
       [](FaultFileSystem& f) {
         f.remove(kComposite, nullptr);
         f.addFolder(kComposite);
       },
       notRead + "    Is a directory\n", 0},
      {"busy for good",
       [](FaultFileSystem& f) {
         f.failOn(FaultFileSystem::Op::Open, kComposite, "Sharing violation",
                  0, -1, FailureKind::Busy);
       },
       notRead + "    Sharing violation\n", 5000},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    for (const auto& original : originals_)
      fileSystem.addFile(original.first, original.second);
    fileSystem.addFolder(kFolder);
    c.setUp(fileSystem);
    EXPECT_EQ(kExitFileFailed, session.runStep(inPlaceStep(kFolder, false)))
        << c.name;
    EXPECT_TRUE(has(console.out, "converted to Stereo 3D!\n" + c.report))
        << c.name << ":\n" << console.out;
    EXPECT_TRUE(has(fileSystem.contents(kLog), c.report + "\n")) << c.name;
    EXPECT_EQ(c.paused, fileSystem.paused()) << c.name;
    EXPECT_TRUE(has(console.out, "11 converted, 0 already converted")) << c.name;
  }
}

TEST_F(SessionTest, AFileHeldBrieflyIsConverted) {
  fileSystem_.failOn(FaultFileSystem::Op::Open, kComposite, "Sharing violation",
                     0, 2, FailureKind::Busy);
  fileSystem_.failOn(FaultFileSystem::Op::Publish, kComposite, "Access denied",
                     0, 3, FailureKind::Busy);
  // The open waits twice, the rename three times, each from the first
  // pause.
  EXPECT_EQ(kExitOk, session_.runStep(inPlaceStep(kFolder, true)));
  EXPECT_EQ(12, convertedCount());
  EXPECT_EQ(50u + 100 + 50 + 100 + 200, fileSystem_.paused());
  noLitter();
}

// So that a folder where every replace is denied is reported while the
// user still waits.
TEST_F(SessionTest, FilesHeldForGoodCostTenSecondsInAll) {
  fileSystem_.failOn(FaultFileSystem::Op::Publish, kFolder + "/", "Access denied",
                     0, -1, FailureKind::Busy);
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_EQ(0, convertedCount());
  EXPECT_GE(fileSystem_.paused(), 9000u);
  EXPECT_LE(fileSystem_.paused(), 10000u);
  EXPECT_TRUE(has(console_.out, "0 converted, 0 already converted, 0 not "
                                "found, 0 could not be read, 12 could not be "
                                "written.\n"));
  noLitter();
}

TEST_F(SessionTest, AFailureRightAfterCreatingLeavesNothingBehind) {
  for (bool lockFails : {false, true}) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    fileSystem.addFolder(kFolder);
    for (const auto& original : originals_)
      fileSystem.addFile(original.first, original.second);
    if (lockFails)
      fileSystem.failOn(FaultFileSystem::Op::Lock, kFolder, "No locks available");
    fileSystem.failOn(FaultFileSystem::Op::Write, kComposite + ".duoptix-new",
                      "No space left on device");
    EXPECT_EQ(kExitFileFailed, session.runStep(inPlaceStep(kFolder, false)));
    EXPECT_TRUE(has(console.out,
                    "File \\shaders\\composite.fsh could not be written!\n"
                    "    No space left on device\n"));
    EXPECT_EQ(originals_[kComposite], fileSystem.contents(kComposite));
    std::size_t files = 0;
    for (const std::string& path : fileSystem.files())
      files += path.rfind(kOriginals, 0) != 0;
    EXPECT_EQ(13u, files) << "the shaders and the log";
  }
}

// flock fails on a folder on NFS, for one: the run goes on, under names no
// other run takes, and says that runs do not take turns. A killed run's
// fresh leftover may be another run's file in the making, so it stays.
TEST_F(SessionTest, WithoutTheLockTheRunWorksAndSaysSo) {
  fileSystem_.failOn(FaultFileSystem::Op::Lock, kFolder, "No locks available");
  // Another run's, in the making.
  fileSystem_.addFile(kComposite + ".duoptix-new", "half a lin");
  fileSystem_.holdFile(kComposite + ".duoptix-new");
  EXPECT_EQ(kExitOk, convert());
  EXPECT_EQ(12, convertedCount());
  EXPECT_EQ(
      "Notice: the folder /pack/shaders cannot be locked, so runs of this "
      "tool on it do not take turns.\n    No locks available\n",
      console_.err);
  EXPECT_EQ("half a lin", fileSystem_.contents(kComposite + ".duoptix-new"));
}

TEST_F(SessionTest, AFailedFolderFlushFailsTheRun) {
  // The first flush of the folder makes the new originals folder's name
  // durable; the one that fails comes after the renames.
  fileSystem_.failOn(FaultFileSystem::Op::SyncFolder, kFolder + "$",
                     "Input/output error", 1);
  const std::string message =
      "The folder /pack/shaders could not be flushed to disk!\n"
      "    Input/output error\n";
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_TRUE(has(console_.out, message + "12 converted,")) << console_.out;
  EXPECT_TRUE(has(fileSystem_.contents(kLog), message + "\n"));

  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session menu(fileSystem, console, "\n", kLog);
  fileSystem.addFolder(kFolder);
  for (const auto& original : originals_)
    fileSystem.addFile(original.first, original.second);
  fileSystem.failOn(FaultFileSystem::Op::SyncFolder, kFolder + "$",
                    "Input/output error", 1);
  menu.runStep(inPlaceStep(kFolder, false, true));
  EXPECT_TRUE(has(console.out, message));
  EXPECT_TRUE(has(fileSystem.contents(kLog), message + "\n"));
}

// Where the new originals folder's name cannot be made durable, no shader
// is replaced: a power cut could lose the originals of the converted ones.
TEST_F(SessionTest, AnOriginalsFolderThatCannotBeFlushedReplacesNothing) {
  fileSystem_.failOn(FaultFileSystem::Op::SyncFolder, kFolder + "$",
                     "Input/output error");
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_EQ(0, convertedCount());
  EXPECT_TRUE(has(console_.out,
                  "File \\shaders\\composite.fsh could not be written!\n"
                  "    its original could not be kept in "
                  "/pack/shaders/duoptix-originals: Input/output error\n"))
      << console_.out;
  EXPECT_TRUE(has(console_.out, "0 converted, 0 already converted, 0 not "
                                "found, 0 could not be read, 12 could not be "
                                "written.\n"));
  EXPECT_FALSE(fileSystem_.folderExists(kFolder + "/" + kOriginalsFolderName));
  noLitter();
}

// Memory stays bounded: such a line is never held whole.
TEST_F(SessionTest, ALineLongerThanTheCapIsNotRead) {
  const std::string hand = kFolder + "/gbuffers_hand.vsh";
  std::string longLine(kLongestLine + 1, 'x');
  originals_[kComposite] = "#version 120\n" + longLine + "\nvoid main() {}\n";
  originals_[hand] = longLine;
  fileSystem_.addFile(kComposite, originals_[kComposite]);
  fileSystem_.addFile(hand, originals_[hand]);
  fileSystem_.limitReads(1 << 20);
  EXPECT_EQ(kExitFileFailed, session_.runStep(inPlaceStep(kFolder, true)));
  for (const std::string& path : {kComposite, hand})
    EXPECT_TRUE(untouched(path)) << path;
  EXPECT_TRUE(has(console_.out,
                  "File \\shaders\\composite.fsh could not be read!\n"
                  "    line longer than 1 MB\n"));
  EXPECT_TRUE(has(console_.out,
                  "File \\shaders\\gbuffers_hand.vsh could not be read!\n"
                  "    line longer than 1 MB\n"));
  EXPECT_EQ(10, convertedCount());
  noLitter();
}

// The entries lost are the call's failure, said once as an error.
TEST_F(SessionTest, ALostLogIsSaidOnceAndFailsTheCall) {
  fileSystem_.failOn(FaultFileSystem::Op::Append, kLog, "Read-only file system");
  Request request;
  request.inputs = {kFolder};
  EXPECT_EQ(kExitFileFailed, session_.run(request));
  EXPECT_EQ(
      "duoptix: the log /work/Duoptix.log could not be written; its entries "
      "are lost.\n    Read-only file system\n",
      console_.err);
  EXPECT_FALSE(has(console_.out, "Log: "));
  EXPECT_EQ(12, convertedCount());
}

// The pack is checked as it is converted into temporary files: those go,
// and nothing else is written, no original kept, no log.
TEST_F(SessionTest, AnotherReleaseIsRefusedBeforeAnythingIsReplaced) {
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  fileSystem.addFolder(kFolder);
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath(kFolder, file),
                       readSourceFile("samples/other-release/shaders/" +
                                      fileNameOf(file)));
  EXPECT_EQ(kExitNotRelease, session.runStep(inPlaceStep(kFolder, false)));
  for (const std::string& entry : fileSystem.journal())
    for (const char* change : {"publish ", "replace ", "link ", "mkdir "})
      EXPECT_NE(0u, entry.rfind(change, 0)) << entry;
  EXPECT_TRUE(fileSystem.temporaries().empty());
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(readSourceFile("samples/other-release/shaders/" +
                             fileNameOf(file)),
              fileSystem.contents(shaderPath(kFolder, file)));
  EXPECT_FALSE(fileSystem.folderExists(kFolder + "/" + kOriginalsFolderName));
  EXPECT_FALSE(fileSystem.exists(kLog));
  EXPECT_TRUE(has(console.err,
                  ".\nduoptix: nothing was converted: the pack does not look "
                  "like VORDEL Pack v10.1.\n"
                  "Duoptix converts release 10.1 of the VORDEL pack only; get "
                  "that release and convert it.\n"
                  "To apply the rules to this pack all the same, run duoptix "
                  "again with the command-line option --force.\n"))
      << console.err;
  EXPECT_EQ(kExitOk, session.runStep(inPlaceStep(kFolder, true)));
}

// The folders of `path`, each one a folder of the file system.
void addFolders(FaultFileSystem& fileSystem, const std::string& path) {
  for (std::string::size_type slash = path.find('/', 1);
       slash != std::string::npos; slash = path.find('/', slash + 1))
    fileSystem.addFolder(path.substr(0, slash));
  fileSystem.addFolder(path);
}

void addPack(FaultFileSystem& fileSystem, const std::string& folder,
             const std::string& sample = "samples/shaders") {
  addFolders(fileSystem, folder);
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath(folder, file),
                       readSourceFile(sample + "/" + fileNameOf(file)));
}

// An extracted download may nest the pack a folder or two down; a folder
// named "shaders" below the pack's own is not another pack, and neither is
// a subfolder of the pack.
TEST(Probe, AFolderIsSearchedForThePackAtAnyDepth) {
  FaultFileSystem fileSystem;
  addPack(fileSystem, "/dl/VORDEL-10.1/shaders");
  fileSystem.addFolder("/dl/VORDEL-10.1/shaders/world-1");
  fileSystem.addFile("/dl/VORDEL-10.1/shaders/world-1/composite.fsh", "x");
  struct {
    const char* argument;
    InputFacts::Kind kind;
    const char* path;
    bool givenShadersFolder;
  } cases[] = {
      {"/dl", InputFacts::Kind::Folder, "/dl/VORDEL-10.1/shaders", false},
      {"/dl/VORDEL-10.1", InputFacts::Kind::Folder, "/dl/VORDEL-10.1/shaders",
       false},
      {"/dl/VORDEL-10.1/shaders", InputFacts::Kind::Folder,
       "/dl/VORDEL-10.1/shaders", true},
      {"/nowhere", InputFacts::Kind::Missing, "/nowhere", false},
  };
  for (const auto& c : cases) {
    const InputFacts place = probeInput(fileSystem, c.argument);
    EXPECT_EQ(c.kind, place.kind) << c.argument;
    EXPECT_EQ(c.path, place.path) << c.argument;
    EXPECT_EQ(c.givenShadersFolder, place.givenShadersFolder) << c.argument;
  }
}

// A check asks for the one to check: it converts none of them.
TEST(Probe, SeveralPacksBelowAFolderAreRefusedNamingAFew) {
  for (const bool check : {false, true}) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    for (const char* pack : {"/dl/a", "/dl/b", "/dl/c", "/dl/d"})
      addPack(fileSystem, std::string(pack) + "/shaders");
    Request request;
    request.inputs = {"/dl"};
    request.check = check;
    EXPECT_EQ(kExitFileFailed, session.run(request)) << check;
    EXPECT_EQ(
        "duoptix: /dl holds more than one folder named \"shaders\" with the "
        "pack's files in it: '/dl/a/shaders', '/dl/b/shaders', '/dl/c/shaders' "
        "and 1 more; name the one to " +
            std::string(check ? "check, as in: duoptix --check "
                              : "convert, as in: duoptix ") +
            "'/dl/a/shaders'\n",
        console.err);
    EXPECT_EQ("", console.out) << check;
    for (const std::string& entry : fileSystem.journal())
      EXPECT_EQ(std::string::npos, entry.find("create")) << entry;
  }
}

// With none of the pack's files, the run says where it looked.
TEST(Probe, AFolderWithoutThePackSaysWhereItLooked) {
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  addFolders(fileSystem, "/home/user/pack/shaders");
  Request request;
  request.inputs = {"/home/user/pack"};
  EXPECT_EQ(kExitFileFailed, session.run(request));
  EXPECT_NE(std::string::npos,
            console.out.find("Filename \\shaders\\composite1.fsh not found!\n"
                             "No shader files found in: "
                             "/home/user/pack/shaders\n"
                             "0 converted, 0 already converted, 12 not found"))
      << console.out;
}

// Each input as if it were alone, under a heading; one failing does not
// stop the next; one log, its entries under the input they belong to; the
// first failure is the call's status.
TEST(SeveralInputs, EachIsHandledInTurnAsIfAlone) {
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  fileSystem.addFile(kLog, "the last run's log\n");
  addPack(fileSystem, "/a/shaders");
  addPack(fileSystem, "/c/shaders", "samples/other-release/shaders");
  addPack(fileSystem, "/d/shaders");
  Request request;
  request.inputs = {"/a", "/nowhere", "/c", "/d"};
  EXPECT_EQ(kExitUsage, session.run(request));
  for (const char* pack : {"/a/shaders", "/d/shaders"})
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(0u, fileSystem.contents(shaderPath(pack, file))
                        .rfind(ConversionMarker, 0))
          << pack;
  EXPECT_EQ(0u, console.out.rfind("[1/4] /a\nFile \\shaders\\", 0))
      << console.out;
  // The log's place is said once, after the line that counts the inputs
  // (it was said after each input that wrote to it); each pack converted
  // closes with the command that installs it.
  EXPECT_NE(std::string::npos,
            console.out.find("Originals: /a/shaders/duoptix-originals "
                             "(`duoptix --restore /a` undoes the "
                             "conversion)\nInstall it in the game with: "
                             "duoptix --install /a\n[2/4] /nowhere\n"
                             "[3/4] /c\n[4/4] /d\nFile "))
      << console.out;
  const std::string closing =
      "4 packs: 2 converted, 2 failed; see above.\nLog: /work/Duoptix.log\n";
  ASSERT_GE(console.out.size(), closing.size());
  EXPECT_EQ(closing, console.out.substr(console.out.size() - closing.size()));
  EXPECT_EQ(console.out.find("Log: "), console.out.rfind("Log: "));
  EXPECT_EQ("duoptix: '/nowhere' does not exist\n",
            console.err.substr(0, 35));
  const std::string log = fileSystem.contents(kLog);
  EXPECT_EQ(0u, log.rfind("[1/4] /a\n\nFile \\shaders\\gbuffers_weather.vsh", 0))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("composite1.fsh converted to Stereo 3D!\n\n[4/4] /d\n\n"
                     "File \\shaders\\gbuffers_weather.vsh converted"));
  EXPECT_EQ(std::string::npos, log.find("[3/4]"));
  EXPECT_EQ(std::string::npos, log.find("the last run's log"));
}

// A stop while a run waits for another run's turn ends the call there, on
// every road that takes a turn: the other run's log is left alone, no later
// input starts, and the status is the stop's.
TEST(SeveralInputs, AStopDuringAWaitEndsTheCall) {
  for (const char* flags : {"", "r"}) {
    FaultFileSystem fileSystem;
    addPack(fileSystem, "/a/shaders");
    addPack(fileSystem, "/b/shaders");
    Request request;
    request.inputs = {"/a", "/b"};
    {
      RecordingConsole console;
      Session earlier(fileSystem, console, "\n", kLog);
      ASSERT_EQ(kExitOk, earlier.run(request));
    }
    const std::map<std::string, std::string> before = [&] {
      std::map<std::string, std::string> files;
      for (const std::string& path : fileSystem.files())
        files[path] = fileSystem.contents(path);
      return files;
    }();
    fileSystem.addFile(kLog, "the other run's log\n");
    fileSystem.setLockBusy(true);
    fileSystem.stopWhileWaiting();
    request.restore = *flags == 'r';
    request.inputs = {"/a/shaders", "/b"};
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    const std::size_t done = fileSystem.journal().size();
    EXPECT_EQ(130, session.run(request)) << flags;
    EXPECT_EQ("the other run's log\n", fileSystem.contents(kLog)) << flags;
    for (const auto& file : before) {
      if (file.first != kLog) {
        EXPECT_EQ(file.second, fileSystem.contents(file.first)) << file.first;
      }
    }
    EXPECT_EQ(std::string("[1/2] /a/shaders\n") +
                  "Another run of this tool is converting /a/shaders; "
                  "waiting for it to finish...\n" +
                  (request.restore ? "Interrupted: nothing was restored.\n"
                                   : "Interrupted: nothing was converted.\n"),
              console.out)
        << flags;
    for (std::size_t i = done; i < fileSystem.journal().size(); ++i)
      EXPECT_EQ(std::string::npos, fileSystem.journal()[i].find(" /b"))
          << fileSystem.journal()[i];
  }
}

// A link where the log goes, dangling or not, is deleted as the link
// itself, and never written through; one planted after that is refused,
// and the run goes on, saying why its log is lost.
TEST(LogPlace, ALinkWhereTheLogGoesIsNeverFollowed) {
  for (const char* target : {"/elsewhere/missing", "/elsewhere/notes"}) {
    FaultFileSystem fileSystem;
    addPack(fileSystem, "/a/shaders");
    fileSystem.addFolder("/work");
    fileSystem.addFolder("/elsewhere");
    fileSystem.addFile("/elsewhere/notes", "mine\n");
    fileSystem.addSymlink(kLog, target);
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    Request request;
    request.inputs = {"/a"};
    EXPECT_EQ(kExitOk, session.run(request)) << console.err;
    // Gone as the log's turn was taken, on the log's own file.
    EXPECT_EQ("", console.err) << target;
    EXPECT_NE(fileSystem.journal().end(),
              std::find(fileSystem.journal().begin(),
                        fileSystem.journal().end(), "lock log " + kLog))
        << target;
    EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(kLog));
    EXPECT_NE(std::string::npos,
              fileSystem.contents(kLog).find("converted to Stereo 3D!"));
    EXPECT_EQ("mine\n", fileSystem.contents("/elsewhere/notes"));
    EXPECT_FALSE(fileSystem.exists("/elsewhere/missing"));
  }
  FaultFileSystem fileSystem;
  addPack(fileSystem, "/a/shaders");
  fileSystem.addFolder("/work");
  fileSystem.addFolder("/elsewhere");
  fileSystem.beforeOp(FaultFileSystem::Op::Append, kLog, [&] {
    fileSystem.addSymlink(kLog, "/elsewhere/planted");
  });
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Request request;
  request.inputs = {"/a"};
  EXPECT_EQ(kExitFileFailed, session.run(request));
  EXPECT_FALSE(fileSystem.exists("/elsewhere/planted"));
  EXPECT_EQ("duoptix: the log /work/Duoptix.log could not be written; its "
            "entries are lost.\n    a link stands in its place, and this tool "
            "never writes through one\n",
            console.err);
  EXPECT_NE(std::string::npos, console.out.find("12 converted"));
}

std::size_t firstIndexOf(const std::vector<std::string>& journal,
                         const std::string& prefix) {
  for (std::size_t i = 0; i < journal.size(); ++i)
    if (journal[i].rfind(prefix, 0) == 0)
      return i;
  return journal.size();
}

// Every road that logs takes the log's place first, before the folder's
// turn and before anything is made, and holds it to the end: a run that
// waits for the log holds no folder, so two runs never wait for each other.
// A check, which never logs, takes no place.
TEST(LogPlace, TakenBeforeTheFoldersTurnOnEveryRoadThatLogs) {
  const struct {
    const char* name;
    Step step;
    bool turn;
  } cases[] = {
      {"in place", inPlaceStep("/a/shaders", false), true},
      {"restore", restoreStep("/a/shaders", false),
       true},
      {"folder to .zip", folderToArchiveStep("/a/shaders", true, "/a.zip", false),
       true},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    addPack(fileSystem, "/a/shaders");
    fileSystem.addFolder("/work");
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    session.runStep(c.step);
    const std::vector<std::string>& journal = fileSystem.journal();
    const std::size_t place = firstIndexOf(journal, "lock log " + kLog);
    ASSERT_LT(place, journal.size()) << c.name;
    // Nothing before it but the log's own file, made for the turn.
    EXPECT_EQ(1u, place) << c.name;
    EXPECT_EQ("make log " + kLog, journal[0]) << c.name;
    if (c.turn) {
      EXPECT_LT(place, firstIndexOf(journal, "lock /a/shaders")) << c.name;
    }
    EXPECT_EQ(journal.size(), firstIndexOf(journal, "unlock log")) << c.name;
  }
  FaultFileSystem fileSystem;
  addPack(fileSystem, "/a/shaders");
  fileSystem.addFolder("/work");
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Request request;
  request.check = true;
  request.inputs = {"/a"};
  EXPECT_EQ(kExitOk, session.run(request));
  EXPECT_EQ(fileSystem.journal().size(),
            firstIndexOf(fileSystem.journal(), "lock log"));
}

// Where the log's place cannot be locked, the run logs as it would alone,
// with a notice; where the wait for it is stopped, nothing is done and the
// other run's log stays as it is.
TEST(LogPlace, NoLockAndAStoppedWait) {
  {
    FaultFileSystem fileSystem;
    addPack(fileSystem, "/a/shaders");
    fileSystem.addFolder("/work");
    fileSystem.failOn(FaultFileSystem::Op::LockLog, "/work",
                      "Operation not supported");
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    Request request;
    request.inputs = {"/a"};
    EXPECT_EQ(kExitOk, session.run(request));
    EXPECT_EQ("Notice: the log /work/Duoptix.log cannot be locked, so runs of "
              "this tool that log there do not take turns.\n    Operation not "
              "supported\n",
              console.err);
    EXPECT_NE(std::string::npos,
              fileSystem.contents(kLog).find("converted to Stereo 3D!"));
  }
  FaultFileSystem fileSystem;
  addPack(fileSystem, "/a/shaders");
  fileSystem.addFolder("/work");
  fileSystem.addFile(kLog, "the other run's log\n");
  fileSystem.holdLog(kLog, -1);
  fileSystem.interruptAt(fileSystem.calls() + 40);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Request request;
  request.inputs = {"/a"};
  EXPECT_EQ(130, session.run(request));
  EXPECT_EQ("the other run's log\n", fileSystem.contents(kLog));
  EXPECT_EQ("Another run of this tool is writing the log /work/Duoptix.log; "
            "waiting for it to finish...\nInterrupted: nothing was "
            "converted.\n",
            console.out);
  EXPECT_EQ("", console.err);
  EXPECT_EQ(fileSystem.journal().size(),
            firstIndexOf(fileSystem.journal(), "lock /a/shaders"));
}

}  // namespace

namespace {

std::string checkOf(FaultFileSystem& fileSystem, const std::string& input,
                    bool forDrop) {
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Advice advice;
  advice.forDrop = forDrop;
  advice.executable = "/opt/duoptix/duoptix.exe";
  session.adviseWith(advice);
  Request request;
  request.check = true;
  request.inputs = {input};
  session.run(request);
  return console.out;
}

}  // namespace

// A check of a pack converted in place says which release converted it,
// by the record whose converted text its files are, and how to undo it
// where the user is; without such a record, what may have converted it.
TEST(CheckOfAConvertedPack, SaysWhichReleaseConvertedItAndHowToUndoIt) {
  const std::string recorded = std::string("Converted by Duoptix ") +
                               kRelease + " on 2026-12-20 (UTC); ";
  const std::string unrecorded =
      "Converted by an earlier release of Duoptix, by a run cut short, or "
      "extracted from a converted copy; ";
  const std::string kept =
      "its originals are kept in /a/shaders/duoptix-originals; ";
  struct {
    const char* name;
    // What happens to the converted pack /a before the check.
    std::function<void(FaultFileSystem&)> after;
    const char* input;
    bool drop;
    std::string said;
  } cases[] = {
      {"as converted", [](FaultFileSystem&) {}, "/a", false,
       recorded + kept + "`duoptix --restore /a` undoes it.\n"},
      {"as converted, dropped", [](FaultFileSystem&) {}, "/a", true,
       recorded + kept + "to undo it, drop /a on restore.exe.\n"},
      {"the shaders folder given", [](FaultFileSystem&) {}, "/a/shaders",
       false, recorded + kept + "`duoptix --restore /a/shaders` undoes it.\n"},
      {"the record deleted",
       [](FaultFileSystem& f) {
         f.remove(std::string("/a/shaders/duoptix-originals/") + kRecordName,
                  nullptr);
       },
       "/a", false, unrecorded + kept + "`duoptix --restore /a` undoes it.\n"},
      {"the originals deleted",
       [](FaultFileSystem& f) {
         for (const std::string& path : f.files())
           if (path.rfind("/a/shaders/duoptix-originals/", 0) == 0)
             f.remove(path, nullptr);
         f.removeFolder("/a/shaders/duoptix-originals", nullptr);
       },
       "/a", false, unrecorded + "no originals of its files were found.\n"},
      {"its files copied into a folder without the originals",
       [](FaultFileSystem& f) {
         addFolders(f, "/b/shaders");
         for (const ShaderFile& file : shaderList)
           f.addFile(shaderPath("/b/shaders", file),
                     f.contents(shaderPath("/a/shaders", file)));
       },
       "/b", false, unrecorded + "no originals of its files were found.\n"},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    fileSystem.addFolder("/work");
    addPack(fileSystem, "/a/shaders");
    {
      RecordingConsole console;
      Session session(fileSystem, console, "\n", kLog);
      Request request;
      request.inputs = {"/a"};
      ASSERT_EQ(kExitOk, session.run(request)) << console.out;
    }
    c.after(fileSystem);
    const std::string out = checkOf(fileSystem, c.input, c.drop);
    const std::string verdict = "Verdict: the pack is already converted.\n";
    EXPECT_NE(std::string::npos, out.find(verdict + c.said))
        << c.name << ":\n" << out;
  }
  // A pack never converted says nothing of it.
  FaultFileSystem fresh;
  addPack(fresh, "/a/shaders");
  EXPECT_EQ(std::string::npos, checkOf(fresh, "/a", false).find("Converted by"));
}

// Several inputs end on one line that counts how each ended, on the
// stream the call's report is on.
TEST(SeveralInputs, EndOnOneLineThatCountsThem) {
  FaultFileSystem fileSystem;
  fileSystem.addFolder("/work");
  addPack(fileSystem, "/a/shaders");
  addPack(fileSystem, "/b/shaders");
  addPack(fileSystem, "/c/shaders", "samples/other-release/shaders");
  struct {
    const char* flags;
    std::vector<std::string> inputs;
    std::string out;
    std::string err;
  } cases[] = {
      {"c", {"/a", "/b"}, "2 packs: 2 checked.\n", ""},
      {"c", {"/a", "/c", "/nowhere"}, "3 packs: 1 checked, 2 failed; see above.\n",
       ""},
      {"d", {"/a", "/b"}, "", "2 packs: 2 checked.\n"},
      {"", {"/a", "/b", "/c"},
       "3 packs: 2 converted, 1 failed; see above.\nLog: /work/Duoptix.log\n",
       ""},
      {"r", {"/a", "/b"}, "2 packs: 2 restored.\nLog: /work/Duoptix.log\n", ""},
      // One input has no closing line.
      {"c", {"/a"}, "Verdict: the pack looks like VORDEL Pack v10.1 and can "
                    "be converted.\n", ""},
  };
  for (const auto& c : cases) {
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    Request request;
    request.check = std::string(c.flags) == "c";
    request.diff = std::string(c.flags) == "d";
    request.restore = std::string(c.flags) == "r";
    request.inputs = c.inputs;
    session.run(request);
    const std::string& stream = c.out.empty() ? console.err : console.out;
    const std::string& line = c.out.empty() ? c.err : c.out;
    ASSERT_GE(stream.size(), line.size()) << c.flags << stream;
    EXPECT_EQ(line, stream.substr(stream.size() - line.size()))
        << c.flags << ":\n" << stream;
    // Said once, and only for several.
    const std::string all = console.out + console.err;
    EXPECT_EQ(c.inputs.size() > 1 ? all.find(" packs: ") : std::string::npos,
              all.rfind(" packs: "))
        << c.flags;
  }
}

// A folder with no pack but the download in it points to the download; a
// file that is no zip archive, a shader file above all, is told apart
// before any archive is read.
TEST(Probe, WhatIsNoPackIsToldByWhatItIs) {
  FaultFileSystem fileSystem;
  addFolders(fileSystem, "/dl/old");
  fileSystem.addFile("/dl/VORDEL.zip", "PK\x03\x04 and the rest");
  fileSystem.addFile("/dl/notes.txt", "read me\n");
  fileSystem.addFile("/dl/renamed", "PK\x03\x04 and the rest");
  addPack(fileSystem, "/pack/shaders");
  const InputFacts dl = probeInput(fileSystem, "/dl");
  EXPECT_EQ(InputFacts::Kind::HoldsArchives, dl.kind);
  EXPECT_EQ("/dl/VORDEL.zip", dl.candidates.first());
  EXPECT_EQ(1u, dl.candidates.count());
  struct {
    const char* input;
    bool shaderFile;
    bool notArchive;
  } files[] = {
      {"/pack/shaders/composite.fsh", true, true},
      {"/dl/notes.txt", false, true},
      {"/dl/renamed", false, false},
      {"/dl/VORDEL.zip", false, false},
  };
  for (const auto& f : files) {
    const InputFacts facts = probeInput(fileSystem, f.input);
    EXPECT_EQ(InputFacts::Kind::Archive, facts.kind) << f.input;
    EXPECT_EQ(f.shaderFile, facts.shaderFile) << f.input;
    EXPECT_EQ(f.notArchive, facts.notArchive) << f.input;
  }
  // The run says so, and reads no shader.
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Request request;
  request.inputs = {"/dl"};
  EXPECT_EQ(kExitFileFailed, session.run(request));
  EXPECT_EQ("duoptix: /dl holds no pack folder, but it holds /dl/VORDEL.zip; "
            "convert that archive instead, as in: duoptix '/dl/VORDEL.zip'\n",
            console.err);
  EXPECT_EQ("", console.out);
}
