// How the converted copy of a pack archive comes to its place: beside it
// while it is written, unnamed where the system allows it; given the
// download's origin mark; published only while its name is free; and what
// earlier runs left there cleared, where that is safe.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/leftovers.h"
#include "conversion/folder_pack.h"
#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

const std::string kArchive = "/downloads/VORDEL.zip";
const std::string kCopy = "/downloads/VORDEL-3D.zip";
const std::string kLog = "/work/Duoptix.log";
const std::string kMark = "[ZoneTransfer]\r\nZoneId=3\r\n";

class ZipPublishTest : public testing::Test {
 protected:
  ZipPublishTest() {
    fileSystem_.addFolder("/downloads");
    std::vector<ziptest::Part> parts;
    for (const ShaderFile& file : shaderList)
      parts.push_back(ziptest::part(
          "shaders/" + fileNameOf(file),
          readSourceFile("samples/shaders/" + fileNameOf(file)),
          zip::kDeflated));
    fileSystem_.addFile(kArchive, ziptest::build(parts).bytes);
  }

  int convert() { return session_.runStep(archiveCopyStep(kArchive, kCopy, false)); }

  FaultFileSystem fileSystem_;
  RecordingConsole console_;
  Session session_{fileSystem_, console_, "\n", kLog};
};

// A temporary copy whose run is gone goes at once; one that a live run
// holds stays; where the file system keeps no locks, only a stale one
// goes. Names that only look alike are the user's.
TEST_F(ZipPublishTest, LeftoverCopiesOfDeadRunsGo) {
  const std::string leftover = kCopy + kTempSuffix + "-0123456789abcdef";
  const std::string usersFiles[] = {kCopy + kTempSuffix + "-backup",
                                    kCopy + kTempSuffix,
                                    "/downloads/other.zip" + std::string(kTempSuffix) +
                                        "-0123456789abcdef"};
  enum Locks { Free, Held, NoLocks };
  struct {
    Locks locks;
    std::int64_t age;
    bool stays;
  } cases[] = {
      {Free, 0, false},
      {Held, kStaleSeconds, true},
      {NoLocks, 0, true},
      {NoLocks, kStaleSeconds, false},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    fileSystem.addFolder("/downloads");
    fileSystem.addFile(kArchive, fileSystem_.contents(kArchive));
    for (const std::string& path : usersFiles)
      fileSystem.addFile(path, "the user's");
    fileSystem.addFile(leftover, "PK\x03\x04 half a copy");
    if (c.locks == Held)
      fileSystem.holdFile(leftover);
    if (c.locks == NoLocks)
      fileSystem.takeNoLocks();
    fileSystem.advanceClock(c.age);
    EXPECT_EQ(kExitOk, session.runStep(archiveCopyStep(kArchive, kCopy, false)));
    EXPECT_EQ(c.stays, fileSystem.exists(leftover)) << c.locks << " " << c.age;
    for (const std::string& path : usersFiles)
      EXPECT_EQ("the user's", fileSystem.contents(path));
    EXPECT_TRUE(fileSystem.temporaries().empty());
  }
}

// Unnamed, the copy appears only with its name, whole.
TEST_F(ZipPublishTest, AnUnnamedCopyHasNoNameBeforeItIsWhole) {
  fileSystem_.makeUnnamedFiles(true);
  EXPECT_EQ(kExitOk, convert());
  for (const std::string& entry : fileSystem_.journal()) {
    if (entry.rfind("create ", 0) == 0) {
      EXPECT_EQ(0u, entry.find("create unnamed:" + kCopy + kTempSuffix + "-"))
          << entry;
    }
  }
  EXPECT_EQ((std::vector<std::string>{kCopy, kArchive, kLog}),
            fileSystem_.files());

  // A failure leaves nothing, not even a name to remove.
  FaultFileSystem fileSystem;
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  fileSystem.addFolder("/downloads");
  fileSystem.addFile(kArchive, fileSystem_.contents(kArchive));
  fileSystem.makeUnnamedFiles(true);
  fileSystem.failOn(FaultFileSystem::Op::Flush, kCopy, "Input/output error");
  EXPECT_EQ(kExitFileFailed, session.runStep(archiveCopyStep(kArchive, kCopy, false)));
  EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem.files());
  EXPECT_TRUE(fileSystem.temporaries().empty());
}

// What is extracted from a converted download is treated as a download
// still: the copy has the mark before it has its name.
TEST_F(ZipPublishTest, TheCopyCarriesTheDownloadsOriginMark) {
  fileSystem_.setOriginMark(kArchive, kMark);
  EXPECT_EQ(kExitOk, convert());
  EXPECT_EQ(kMark, fileSystem_.originMark(kCopy));
  const std::vector<std::string>& journal = fileSystem_.journal();
  std::size_t marked = journal.size();
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].rfind("mark " + kCopy + kTempSuffix + "-", 0) == 0)
      marked = i;
    if (journal[i].rfind("publish ", 0) == 0) {
      EXPECT_LT(marked, i) << "published before it was marked";
    }
  }

  // None to carry, none given.
  FaultFileSystem unmarked;
  RecordingConsole console;
  Session session(unmarked, console, "\n", kLog);
  unmarked.addFolder("/downloads");
  unmarked.addFile(kArchive, fileSystem_.contents(kArchive));
  EXPECT_EQ(kExitOk, session.runStep(archiveCopyStep(kArchive, kCopy, false)));
  EXPECT_EQ("", unmarked.originMark(kCopy));
}

// A copy without the mark would let what is extracted from it skip the
// checks a download gets: it is not published.
TEST_F(ZipPublishTest, ACopyThatCannotBeMarkedIsNotWritten) {
  fileSystem_.setOriginMark(kArchive, kMark);
  fileSystem_.failOn(FaultFileSystem::Op::Mark, kCopy, "Access is denied.");
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_EQ("duoptix: " + kCopy +
                " could not be written; nothing was written.\n"
                "    Access is denied.\n",
            console_.err);
  EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem_.files());
}

// A virus scanner or an indexer holds the download, or the fresh copy as
// it is closed, for a moment: both are tried again as shaders are.
TEST_F(ZipPublishTest, AnArchiveOrCopyHeldBrieflyIsWaitedFor) {
  fileSystem_.failOn(FaultFileSystem::Op::Open, kArchive,
                     "The process cannot access the file", 0, 2,
                     FailureKind::Busy);
  fileSystem_.failOn(FaultFileSystem::Op::Publish, kCopy, "Access is denied.",
                     0, 3, FailureKind::Busy);
  EXPECT_EQ(kExitOk, convert()) << console_.err;
  EXPECT_TRUE(fileSystem_.exists(kCopy));
  EXPECT_EQ(50u + 100 + 50 + 100 + 200, fileSystem_.paused());
}

TEST_F(ZipPublishTest, ACopyHeldForGoodIsGivenUpAfterSomeSeconds) {
  fileSystem_.failOn(FaultFileSystem::Op::Publish, kCopy, "Access is denied.",
                     0, -1, FailureKind::Busy);
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_EQ(5000u, fileSystem_.paused());
  EXPECT_EQ("duoptix: " + kCopy +
                " could not be written; nothing was written.\n"
                "    Access is denied.\n",
            console_.err);
  EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem_.files());
}

// A temporary name that cannot be removed is never let go of silently: it
// stays the process's, for the end of the process to report.
TEST_F(ZipPublishTest, ATemporaryCopyThatCannotBeRemovedStaysTheProcesss) {
  fileSystem_.failOn(FaultFileSystem::Op::Flush, kCopy, "Input/output error");
  fileSystem_.failOn(FaultFileSystem::Op::Remove, kCopy + kTempSuffix,
                     "Permission denied");
  EXPECT_EQ(kExitFileFailed, convert());
  const std::vector<std::string> left = fileSystem_.temporaries();
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(0u, left[0].find(kCopy + kTempSuffix + "-"));
  EXPECT_TRUE(fileSystem_.exists(left[0]));
}

}  // namespace
