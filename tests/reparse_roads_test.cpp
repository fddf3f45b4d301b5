// Every road takes a Windows directory entry as the one meaning of a link
// gives it: symbolic links and junctions are links, and a cloud file's
// placeholder or a deduplicated file is the file its attributes say. Wine
// cannot make such files, so each road's decision is tested here, the
// entry's kind drawn from its attributes and tag as the Windows build
// draws it, on a file system in memory.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"
#include "platform/reparse_points.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

const std::uint32_t kArchiveBit = 0x20;
const std::uint32_t kReparsePoint = 0x400;
const std::uint32_t kOffline = 0x1000;
const std::uint32_t kRecallOnOpen = 0x40000;

const std::string kShaders = "/pack/shaders";
const std::string kStaging = "/pack/staging/composite.fsh";
const std::string kLog = "/work/Duoptix.log";

struct Entry {
  const char* what;
  std::uint32_t attributes;
  std::uint32_t tag;
};

const Entry kEntries[] = {
    {"a symbolic link to a file", kArchiveBit | kReparsePoint, 0xA000000C},
    {"a junction", kReparsePoint, 0xA0000003},
    {"a OneDrive placeholder", kArchiveBit | kReparsePoint | kOffline |
                                   kRecallOnOpen, 0x9000601A},
    {"a cloud file", kArchiveBit | kReparsePoint, 0x9000001A},
    {"a deduplicated file", kArchiveBit | kReparsePoint, 0x80000013},
    {"a plain file", kArchiveBit, 0},
};

// The pack with composite.fsh standing as `entry` makes it.
bool setUp(FaultFileSystem& fileSystem, const Entry& entry) {
  for (const char* folder : {"/pack", "/pack/staging", "/work", "/elsewhere"})
    fileSystem.addFolder(folder);
  fileSystem.addFolder(kShaders);
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath(kShaders, file),
                       readSourceFile("samples/shaders/" + fileNameOf(file)));
  const bool link = kindOfEntry(entry.attributes, entry.tag) == PathKind::Link;
  if (link) {
    fileSystem.addFile(kStaging,
                       fileSystem.contents(kShaders + "/composite.fsh"));
    fileSystem.remove(kShaders + "/composite.fsh", nullptr);
    fileSystem.addSymlink(kShaders + "/composite.fsh", kStaging);
    fileSystem.addSymlink(kLog, "/elsewhere/log");
  } else {
    fileSystem.addFile(kLog, "the last run's log\n");
  }
  return link;
}

int run(FaultFileSystem& fileSystem, RecordingConsole& console, bool restore,
        bool check = false, const std::string& output = std::string()) {
  Session session(fileSystem, console, "\r\n", kLog);
  Request request;
  request.restore = restore;
  request.check = check;
  request.output = output;
  request.inputs = {"/pack"};
  return session.run(request);
}

TEST(ReparsePointsOnEveryRoad, ALinkIsALinkAndACloudFileAFile) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.what);
    FaultFileSystem fileSystem;
    const bool link = setUp(fileSystem, entry);
    const std::string shader = kShaders + "/composite.fsh";
    const std::string original = fileSystem.contents(shader.c_str());
    const std::string staged = fileSystem.contents(kStaging);

    // Check: read through, link or not.
    RecordingConsole checking;
    EXPECT_EQ(kExitOk, run(fileSystem, checking, false, true));
    EXPECT_NE(std::string::npos,
              checking.out.find("\\shaders\\composite.fsh: found, not "
                                "converted yet\n"));

    // Folder to .zip: a link into the pack goes in as the file it leads
    // to, converted, as a file does.
    fileSystem.addFolder("/out");
    RecordingConsole zipping;
    EXPECT_EQ(kExitOk, run(fileSystem, zipping, false, false, "/out/pack.zip"))
        << zipping.err;
    ziptest::Contents copy;
    std::string error;
    ASSERT_TRUE(ziptest::contentsOf(fileSystem, "/out/pack.zip", &copy, &error))
        << error;
    EXPECT_EQ(0u, copy.text["shaders/composite.fsh"].rfind(
                      "//Shaders Converted to 3D Vision", 0));
    EXPECT_EQ(original, fileSystem.contents(shader));

    // In place: a link is kept as the link, its target never written; a
    // file is kept as a file. The log's place, link or file, goes first.
    RecordingConsole converting;
    EXPECT_EQ(kExitOk, run(fileSystem, converting, false));
    EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(shader));
    EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(kLog));
    EXPECT_FALSE(fileSystem.exists("/elsewhere/log"));
    EXPECT_EQ(std::string::npos, fileSystem.contents(kLog).find("last run"));
    const std::string kept = "/pack/shaders/duoptix-originals/composite.fsh";
    if (link) {
      EXPECT_EQ(kStaging, fileSystem.linkTarget(kept));
      EXPECT_EQ(staged, fileSystem.contents(kStaging));
    } else {
      EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(kept));
      EXPECT_EQ(original, fileSystem.contents(kept));
    }

    // Restore: what was there comes back as it was.
    RecordingConsole restoring;
    EXPECT_EQ(kExitOk, run(fileSystem, restoring, true)) << restoring.out;
    if (link) {
      EXPECT_EQ(kStaging, fileSystem.linkTarget(shader));
      EXPECT_EQ(staged, fileSystem.contents(kStaging));
    } else {
      EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(shader));
      EXPECT_EQ(original, fileSystem.contents(shader));
    }
  }
}

}  // namespace
