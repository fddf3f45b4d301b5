// A pack folder written as a converted .zip of it, the folder only read.
#include "conversion/folder_archive_pack.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "fast_rewrite.h"
#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

const std::string kPack = "/dl/VORDEL-10.1";
const std::string kShaders = kPack + "/shaders";
const std::string kCopy = "/out/VORDEL-10.1-3D.zip";
const std::string kLog = "/work/Duoptix.log";

class FolderArchiveTest : public testing::Test {
 protected:
  FolderArchiveTest() {
    for (const char* folder :
         {"/dl", "/out", "/work", kPack.c_str(), kShaders.c_str()})
      fileSystem_.addFolder(folder);
    addPack("samples/shaders");
    fileSystem_.addFile(kPack + "/README.txt", "Read me\n");
    fileSystem_.addFolder(kShaders + "/world-1");
    fileSystem_.addFile(kShaders + "/world-1/composite.fsh", "#version 120\n");
    // This tool's own files, which are not the pack's.
    fileSystem_.addFolder(kPack + "/shaders-original");
    fileSystem_.addFile(kPack + "/shaders-original/composite.fsh", "old\n");
    fileSystem_.addFile(kPack + "/Duoptix.log", "an earlier run\n");
    fileSystem_.addFile(kShaders + "/composite.fsh.duoptix-new-0123456789abcdef",
                        "half");
  }

  void addPack(const std::string& sample) {
    for (const ShaderFile& file : shaderList)
      fileSystem_.addFile(shaderPath(kShaders, file),
                          readSourceFile(sample + "/" + fileNameOf(file)));
  }

  int convert(bool alone, bool force = false) {
    return session_.runStep(folderToArchiveStep(kShaders, alone, kCopy, force));
  }

  ziptest::Contents entriesOf(const std::string& path) {
    ziptest::Contents contents;
    std::string error;
    EXPECT_TRUE(ziptest::contentsOf(fileSystem_, path, &contents, &error))
        << path << ": " << error;
    return contents;
  }

  // Nothing in the pack's folder was created, changed or removed.
  void folderOnlyRead() {
    for (const std::string& entry : fileSystem_.journal()) {
      const bool reads = entry.rfind("open ", 0) == 0 ||
                         entry.rfind("lock ", 0) == 0 ||
                         entry.rfind("unlock ", 0) == 0;
      EXPECT_TRUE(reads || entry.find("/dl/") == std::string::npos) << entry;
    }
  }

  FaultFileSystem fileSystem_;
  RecordingConsole console_;
  Session session_{fileSystem_, console_, "\n", kLog};
};

// Everything of the pack but this tool's own files, in byte order, folders
// first before what they hold; the twelve shaders converted, with the line
// ends they had, and every other file as it was.
TEST_F(FolderArchiveTest, HoldsThePacksFilesInAStableOrder) {
  const std::string hand = kShaders + "/gbuffers_hand.vsh";
  fileSystem_.addFile(
      hand, withCrLf(readSourceFile("samples/shaders/gbuffers_hand.vsh")));
  std::vector<std::string> shaderNames;
  for (const ShaderFile& file : shaderList)
    shaderNames.push_back(fileNameOf(file));
  std::sort(shaderNames.begin(), shaderNames.end());
  for (bool alone : {false, true}) {
    fileSystem_.remove(kCopy, nullptr);
    ASSERT_EQ(kExitOk, convert(alone)) << console_.err;
    std::vector<std::string> want;
    if (!alone)
      want.push_back("README.txt");
    want.push_back("shaders/");
    for (const std::string& name : shaderNames)
      want.push_back("shaders/" + name);
    want.push_back("shaders/world-1/");
    want.push_back("shaders/world-1/composite.fsh");
    const ziptest::Contents entries = entriesOf(kCopy);
    EXPECT_EQ(want, entries.names) << "alone " << alone;
    for (const ShaderFile& file : shaderList) {
      const std::string expected =
          readSourceFile("samples/expected/" + fileNameOf(file));
      EXPECT_EQ(fileNameOf(file) == "gbuffers_hand.vsh" ? withCrLf(expected)
                                                        : expected,
                entries.text.at("shaders/" + fileNameOf(file)))
          << fileNameOf(file);
    }
    EXPECT_EQ("#version 120\n",
              entries.text.at("shaders/world-1/composite.fsh"));
    folderOnlyRead();
  }
  EXPECT_NE(std::string::npos,
            console_.out.find("12 converted, 0 already converted, 0 not found, "
                              "0 could not be read, 0 could not be written.\n"
                              "Converted copy: " +
                              kCopy + "\n"))
      << console_.out;
}

// As for a pack .zip: another release is refused before anything is made,
// unless forced; a copy already there is never overwritten.
TEST_F(FolderArchiveTest, IsCheckedAndRefusedAsAPackArchiveIs) {
  addPack("samples/other-release/shaders");
  EXPECT_EQ(kExitNotRelease, convert(false));
  EXPECT_FALSE(fileSystem_.exists(kCopy));
  EXPECT_TRUE(fileSystem_.temporaries().empty());
  EXPECT_EQ(kExitOk, convert(false, true));
  EXPECT_TRUE(fileSystem_.exists(kCopy));
  const std::string copy = fileSystem_.contents(kCopy);
  EXPECT_EQ(kExitUsage, convert(false, true));
  EXPECT_EQ(copy, fileSystem_.contents(kCopy));
  folderOnlyRead();
}

// A pack converted in place zips as it is, to share or to install: its
// shaders go in as they are, and the originals stay out.
TEST_F(FolderArchiveTest, APackConvertedInPlaceZipsAsItIs) {
  Request inPlace;
  inPlace.inputs = {kPack};
  ASSERT_EQ(kExitOk, session_.run(inPlace));
  std::map<std::string, std::string> converted;
  for (const ShaderFile& file : shaderList)
    converted["shaders/" + fileNameOf(file)] =
        fileSystem_.contents(shaderPath(kShaders, file));
  console_ = RecordingConsole();
  EXPECT_EQ(kExitOk, convert(false));
  const ziptest::Contents copy = entriesOf(kCopy);
  for (const auto& shader : converted) {
    ASSERT_EQ(1u, copy.text.count(shader.first)) << shader.first;
    EXPECT_EQ(shader.second, copy.text.at(shader.first));
  }
  for (const std::string& name : copy.names)
    EXPECT_EQ(std::string::npos, name.find("shaders-original")) << name;
  EXPECT_NE(std::string::npos,
            console_.out.find("0 converted, 12 already converted, 0 not "
                              "found, 0 could not be read, 0 could not be "
                              "written.\nConverted copy: " +
                              kCopy + "\n"))
      << console_.out;
}

// A file of the pack that cannot be read leaves no copy, and is named.
TEST_F(FolderArchiveTest, AFileThatCannotBeReadLeavesNoCopy) {
  fileSystem_.failReadAfter(kPack + "/README.txt", 3, "Input/output error");
  EXPECT_EQ(kExitFileFailed, convert(false));
  EXPECT_FALSE(fileSystem_.exists(kCopy));
  EXPECT_TRUE(fileSystem_.temporaries().empty());
  EXPECT_EQ("duoptix: /dl/VORDEL-10.1 could not be converted; nothing was "
            "written.\n    /dl/VORDEL-10.1/README.txt: Input/output error\n",
            console_.err);
  EXPECT_FALSE(fileSystem_.exists(kLog));
}

// Stopped at any call, the run writes a whole copy or none, and no
// temporary file.
TEST_F(FolderArchiveTest, AnInterruptAnywhereLeavesAWholeCopyOrNone) {
  std::uint64_t calls = 0;
  std::string reference;
  ASSERT_EQ(kExitOk, convert(false));
  calls = fileSystem_.calls();
  reference = fileSystem_.contents(kCopy);
  for (std::uint64_t call = 1; call <= calls; ++call) {
    FaultFileSystem fileSystem;
    for (const std::string& path : fileSystem_.files())
      if (path != kCopy)
        fileSystem.addFile(path, fileSystem_.contents(path));
    for (const char* folder : {"/dl", "/out", "/work", kPack.c_str(),
                               kShaders.c_str(), "/dl/VORDEL-10.1/shaders/world-1",
                               "/dl/VORDEL-10.1/shaders-original"})
      fileSystem.addFolder(folder);
    fileSystem.limitReads(1024);
    fileSystem.interruptAt(call);
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    EXPECT_EQ(130, session.runStep(folderToArchiveStep(kShaders, false, kCopy,
                                                  false)))
        << call;
    EXPECT_TRUE(fileSystem.temporaries().empty()) << call;
    EXPECT_TRUE(!fileSystem.exists(kCopy) ||
                fileSystem.contents(kCopy) == reference)
        << call;
  }
}

}  // namespace
