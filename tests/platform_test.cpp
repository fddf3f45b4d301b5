// The operating system's side: paths through links, what a path and a
// link are and a hard link through a link, on real files in a folder of
// the test's own, and what a Windows entry is from its attributes.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_file_system.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "platform/reparse_points.h"
#include "platform/windows_rules.h"

// Failures name the kinds.
void PrintTo(PathKind kind, std::ostream* os) {
  static const char* const kNames[] = {"Missing", "File", "Folder", "Other",
                                       "Link"};
  *os << kNames[static_cast<int>(kind)];
}

namespace {

namespace fs = std::filesystem;

// A fresh folder in the system's temporary folder, given by the path its
// links resolve to, so that only the links a test makes are in the way;
// removed after, and the working folder put back.
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    const fs::path temporary = fs::canonical(fs::temp_directory_path());
    for (int tries = 0; root_.empty() && tries < 100; ++tries) {
      const fs::path candidate =
          temporary / ("duoptix-platform-" + std::to_string(random()));
      if (fs::create_directory(candidate))
        root_ = candidate;
    }
    ASSERT_FALSE(root_.empty());
    workingFolder_ = fs::current_path();
  }

  void TearDown() override {
    std::error_code ignored;
    fs::current_path(workingFolder_, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string at(const std::string& name) const {
    return name.empty() ? root_.string() : root_.string() + "/" + name;
  }

  fs::path root_;
  fs::path workingFolder_;
};

using AbsolutePath = TemporaryFolder;

// A link to a folder stays as it is given, where resolving it would lead
// beside its target; so does ".." after a link, which the link decides.
// After a folder itself, ".." leads to the folder before it, and goes.
TEST_F(AbsolutePath, LeavesLinksAndDotDotDropsDotsAndExtraSeparators) {
  fs::create_directories(root_ / "real" / "shaders");
  fs::create_directory_symlink("real", root_ / "link");
  const struct {
    const char* given;
    const char* made;
  } cases[] = {
      {"link/shaders", "link/shaders"},
      {"link/./shaders/", "link/shaders"},
      {"link//shaders///", "link/shaders"},
      {"./link/shaders/.", "link/shaders"},
      {"link/shaders/..", "link"},
      {"real/shaders/../shaders", "real/shaders"},
      {"link/../real/./shaders", "link/../real/shaders"},
      {"link/shaders/../../real", "link/../real"},
      {"missing/./name", "missing/name"},
      {"missing/../name", "missing/../name"},
      {".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(at(c.made), absolutePath(at(c.given)));
  }
  // Relative paths: against the working folder, as `duoptix .` is.
  fs::current_path(root_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(at(c.made), absolutePath(c.given));
  }
  EXPECT_EQ("/", absolutePath("//./"));
}

using PathKinds = TemporaryFolder;

// Following a link gives what it leads to, and nothing for a dangling one;
// looking at it without following gives the link. A folder's listing
// tells each name as it is, unfollowed.
TEST_F(PathKinds, LinksFollowedOrNot) {
  fs::create_directory(root_ / "folder");
  { std::ofstream(root_ / "file") << "data"; }
  fs::create_symlink("file", root_ / "to-file");
  fs::create_directory_symlink("folder", root_ / "to-folder");
  fs::create_symlink("nothing", root_ / "dangling");
  const struct {
    const char* name;
    PathKind followed;
    PathKind itself;
  } cases[] = {
      {"file", PathKind::File, PathKind::File},
      {"folder", PathKind::Folder, PathKind::Folder},
      {"to-file", PathKind::File, PathKind::Link},
      {"to-folder", PathKind::Folder, PathKind::Link},
      {"dangling", PathKind::Missing, PathKind::Link},
      {"nothing", PathKind::Missing, PathKind::Missing},
  };
  FileSystem& fileSystem = systemFileSystem();
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(fileSystem.listFolder(root_.string(), &entries, nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.followed, fileSystem.kindOf(at(c.name)));
    EXPECT_EQ(c.itself, fileSystem.kindOfLink(at(c.name)));
    const auto listed =
        std::find_if(entries.begin(), entries.end(),
                     [&](const FolderEntry& e) { return e.name == c.name; });
    if (c.itself == PathKind::Missing)
      EXPECT_EQ(entries.end(), listed);
    else if (listed == entries.end())
      ADD_FAILURE() << "not listed";
    else
      EXPECT_EQ(c.itself, listed->kind);
  }
}

std::string contentsOf(FileSystem& fileSystem, const std::string& path) {
  Failure failure;
  const std::unique_ptr<InputFile> file =
      fileSystem.openForReading(path, &failure);
  if (file == nullptr)
    return "(" + failure.reason + ")";
  std::string data;
  char buffer[256];
  std::size_t got = 0;
  while (file->read(buffer, sizeof buffer, &got, nullptr) && got > 0)
    data.append(buffer, got);
  return data;
}

// A hard link made through a symbolic link names the data the link leads
// to: a file of its own, not a second link, that is the target's very data
// and no copy of it.
void expectLinkThrough(FileSystem& fileSystem, const std::string& target,
                       const std::string& link, const std::string& second) {
  Failure failure;
  ASSERT_TRUE(fileSystem.link(link, second, &failure)) << failure.reason;
  EXPECT_EQ(PathKind::File, fileSystem.kindOfLink(second));
  EXPECT_EQ(PathKind::Link, fileSystem.kindOfLink(link));
  ASSERT_TRUE(fileSystem.append(second, " and more", nullptr));
  EXPECT_EQ("the data and more", contentsOf(fileSystem, target));
}

using HardLink = TemporaryFolder;

TEST_F(HardLink, FollowsASymbolicLink) {
  { std::ofstream(root_ / "target") << "the data"; }
  fs::create_symlink("target", root_ / "link");
  expectLinkThrough(systemFileSystem(), at("target"), at("link"),
                    at("second"));
}

// The test double agrees, or tests would keep links where the system
// keeps files.
TEST(HardLinkInTheDouble, FollowsASymbolicLink) {
  FaultFileSystem fileSystem;
  fileSystem.addFolder("/pack");
  fileSystem.addFile("/pack/target", "the data");
  fileSystem.addSymlink("/pack/link", "/pack/target");
  expectLinkThrough(fileSystem, "/pack/target", "/pack/link", "/pack/second");
}

// Attributes and tags as the Windows SDK defines them.
const std::uint32_t kReadOnly = 0x1;
const std::uint32_t kHidden = 0x2;
const std::uint32_t kSystem = 0x4;
const std::uint32_t kDirectory = 0x10;
const std::uint32_t kArchive = 0x20;
const std::uint32_t kDevice = 0x40;
const std::uint32_t kNormal = 0x80;
const std::uint32_t kSparse = 0x200;
const std::uint32_t kReparsePoint = 0x400;
const std::uint32_t kOffline = 0x1000;
const std::uint32_t kRecallOnOpen = 0x40000;
const std::uint32_t kUnpinned = 0x100000;
const std::uint32_t kRecallOnDataAccess = 0x400000;
const std::uint32_t kTagMountPoint = 0xA0000003;
const std::uint32_t kTagSymlink = 0xA000000C;
const std::uint32_t kTagHsm = 0xC0000004;
const std::uint32_t kTagDedup = 0x80000013;
const std::uint32_t kTagWof = 0x80000017;
const std::uint32_t kTagCloud = 0x9000001A;
const std::uint32_t kTagCloud1 = 0x9000101A;
const std::uint32_t kTagCloud6 = 0x9000601A;
const std::uint32_t kTagCloudF = 0x9000F01A;
const std::uint32_t kTagAppExecLink = 0x8000001B;

// Links are symbolic links, junctions and Wine's links to folders; what
// OneDrive, deduplication or compression put behind a reparse point is
// still the file or folder it was.
TEST(ReparsePoints, OnlyLinksAndJunctionsAreLinks) {
  const struct {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    PathKind kind;
  } cases[] = {
      {"a file", kArchive, 0, PathKind::File},
      {"a file with no other attribute", kNormal, 0, PathKind::File},
      {"a read-only hidden system file", kReadOnly | kHidden | kSystem, 0,
       PathKind::File},
      {"a folder", kDirectory, 0, PathKind::Folder},
      {"a device", kDevice, 0, PathKind::Other},
      {"a tag that no reparse point goes with", kArchive, kTagSymlink,
       PathKind::File},
      {"a symbolic link to a file", kReparsePoint | kArchive, kTagSymlink,
       PathKind::Link},
      {"a symbolic link to a folder", kReparsePoint | kDirectory, kTagSymlink,
       PathKind::Link},
      {"a junction", kReparsePoint | kDirectory, kTagMountPoint,
       PathKind::Link},
      {"a link to a folder under Wine", kReparsePoint | kDirectory, 0,
       PathKind::Link},
      {"a file online only", kReparsePoint | kArchive | kOffline |
           kUnpinned | kRecallOnDataAccess, kTagCloud6, PathKind::File},
      {"a cloud file", kReparsePoint | kArchive, kTagCloud, PathKind::File},
      {"a cloud file of the first provider", kReparsePoint | kArchive,
       kTagCloud1, PathKind::File},
      {"a cloud file of the last provider", kReparsePoint | kArchive,
       kTagCloudF, PathKind::File},
      {"a cloud folder", kReparsePoint | kDirectory | kRecallOnOpen,
       kTagCloud, PathKind::Folder},
      {"a deduplicated file", kReparsePoint | kArchive | kSparse, kTagDedup,
       PathKind::File},
      {"a compressed system file", kReparsePoint | kArchive, kTagWof,
       PathKind::File},
      {"a file moved to tape", kReparsePoint | kArchive | kOffline, kTagHsm,
       PathKind::File},
      {"an app's alias", kReparsePoint | kArchive, kTagAppExecLink,
       PathKind::File},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, kindOfEntry(c.attributes, c.tag)) << c.what;
}

// Windows reads the name before its first dot, without the spaces that end
// it; only the four names and the numbered ports are devices.
TEST(WindowsRules, DeviceNamesInAnyCaseWithAnyExtension) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"CON", true},          {"con", true},
      {"Prn", true},          {"aux.txt", true},
      {"nul.zip", true},      {"NUL.tar.gz", true},
      {"com1.zip", true},     {"COM9", true},
      {"lpt1", true},         {"LpT9.log", true},
      {"aux .txt", true},     {"nul   ", true},
      {"con.", true},         {"nul:stream", true},
      {"COM\xC2\xB9", true},  {"lpt\xC2\xB3.txt", true},
      {"", false},            {"CONSOLE", false},
      {"NULL.zip", false},    {"con-3D.zip", false},
      {"nul-3D.zip", false},  {"COM0", false},
      {"COM10", false},       {"LPT", false},
      {"COM", false},         {"COM\xC2\xB4", false},
      {" con", false},        {"xaux.txt", false},
      {".nul", false},        {"shaders", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.device, isWindowsDeviceName(c.name)) << c.name;
}

// FILETIME counts from 1601 in tenths of a microsecond; a time is rounded
// down to its second, before 1970 as after it, as POSIX rounds it.
TEST(WindowsRules, FileTimesRoundDownToTheSecond) {
  const std::int64_t k1970 = 116444736000000000LL;
  const std::int64_t kSecond = 10000000;
  const struct {
    std::int64_t ticks;
    std::int64_t seconds;
  } cases[] = {
      {k1970, 0},
      {k1970 + 1, 0},
      {k1970 + kSecond - 1, 0},
      {k1970 + kSecond, 1},
      {k1970 - 1, -1},
      {k1970 - kSecond / 2, -1},
      {k1970 - kSecond, -1},
      {k1970 - kSecond - 1, -2},
      {k1970 + 1700000000 * kSecond + 5, 1700000000},
      {0, -11644473600},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.seconds, unixSecondsOfTicks(c.ticks)) << c.ticks;
}

}  // namespace
