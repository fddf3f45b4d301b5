/*
 * Checks the conversion log against a file system held in the test: entries are appended, an old
 * log is emptied or its link removed, and failures come back as a reason. The tests read the file
 * itself, so they pin its exact bytes. A last test covers the filling in of a name in a message.
 */
#include "log/log.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"

namespace {

TEST(ConversionLog, EntriesAppendWithAnExtraLineFeed) {
  FaultFileSystem fileSystem;
  ConversionLog log(fileSystem);
  EXPECT_FALSE(log.written());
  // The message brings its own line feed and the log adds one, which makes the empty line between
  // entries; "old" below ends up as "old\n".
  ASSERT_TRUE(log.logMessage("Filename \\shaders\\a.vsh not found!\n", nullptr));
  ASSERT_TRUE(
      log.logMessage("File \\shaders\\b.vsh converted to Stereo 3D!\n", nullptr));
  EXPECT_TRUE(log.written());
  EXPECT_EQ(
      "Filename \\shaders\\a.vsh not found!\n\n"
      "File \\shaders\\b.vsh converted to Stereo 3D!\n\n",
      fileSystem.contents(kLogFileName));
}

// The last run's log is emptied where it stands, the same file, so that a
// lock on it, the log's turn, holds on; a link in its place goes itself.
TEST(ConversionLog, DeleteStartsAfreshInTheSameFileAndIgnoresAMissingLog) {
  FaultFileSystem fileSystem;
  ConversionLog log(fileSystem);
  // A log that is missing counts as deleted, and none is created.
  EXPECT_TRUE(log.deleteLog(nullptr));
  EXPECT_FALSE(fileSystem.exists(kLogFileName));
  log.logMessage("old", nullptr);
  FileIdentity before;
  ASSERT_TRUE(fileSystem.identityOf(kLogFileName, &before));
  EXPECT_TRUE(log.deleteLog(nullptr));
  FileIdentity after;
  ASSERT_TRUE(fileSystem.identityOf(kLogFileName, &after));
  EXPECT_EQ(before, after);
  EXPECT_EQ("", fileSystem.contents(kLogFileName));
  log.logMessage("new", nullptr);
  EXPECT_EQ("new\n", fileSystem.contents(kLogFileName));

  fileSystem.addFile("notes", "mine\n");
  ASSERT_TRUE(fileSystem.remove(kLogFileName, nullptr));
  fileSystem.addSymlink(kLogFileName, "notes");
  EXPECT_TRUE(log.deleteLog(nullptr));
  EXPECT_EQ(PathKind::Missing, fileSystem.kindOfLink(kLogFileName));
  // Emptying through the link would have wiped this file.
  EXPECT_EQ("mine\n", fileSystem.contents("notes"));
}

// The session says so on the console; the log can only tell why.
TEST(ConversionLog, SaysWhyAnEntryOrTheOldLogStays) {
  FaultFileSystem fileSystem;
  // A folder under the log's name makes the delete fail.
  fileSystem.addFolder(kLogFileName);
  ConversionLog log(fileSystem);
  std::string reason;
  EXPECT_FALSE(log.deleteLog(&reason));
  EXPECT_EQ("Is a directory", reason);
  fileSystem.failOn(FaultFileSystem::Op::Append, kLogFileName,
                    "No space left on device");
  EXPECT_FALSE(log.logMessage("lost", &reason));
  EXPECT_EQ("No space left on device", reason);
  // Set by a successful append only, not by an attempt.
  EXPECT_FALSE(log.written());
}

TEST(FormatMessage, PutsTheWholeNameInPlace) {
  // Long enough to show a cut by a short fixed-size buffer.
  const std::string longName(300, 'a');
  EXPECT_EQ("File " + longName + " converted to Stereo 3D!\n",
            formatMessage("File %s converted to Stereo 3D!\n", longName));
}

}  // namespace
