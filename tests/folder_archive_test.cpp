// A pack folder written as a converted .zip of it, the folder only read.
#include "conversion/folder_archive_pack.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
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
const std::string kSecret = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
const std::string kSummary =
    "12 converted, 0 already converted, 0 not found, 0 could not be read, 0 "
    "could not be written.\n";

// Calls `plant` once, when `plantAt` is first opened: something put into
// the pack after the scan looked at it.
class PlantingFileSystem : public FaultFileSystem {
 public:
  std::unique_ptr<InputFile> openForReading(const std::string& path,
                                            Failure* failure) override {
    if (plant && path == plantAt) {
      const std::function<void()> once = std::move(plant);
      plant = nullptr;
      once();
    }
    return FaultFileSystem::openForReading(path, failure);
  }

  std::function<void()> plant;
  std::string plantAt;
};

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
    // Outside the pack.
    fileSystem_.addFolder("/home");
    fileSystem_.addFile("/home/id_ed25519", kSecret);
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

  PlantingFileSystem fileSystem_;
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
    EXPECT_EQ(std::string::npos, name.find("duoptix-originals")) << name;
  EXPECT_NE(std::string::npos,
            console_.out.find("0 converted, 12 already converted, 0 not "
                              "found, 0 could not be read, 0 could not be "
                              "written.\nLeft out of the copy: "
                              "shaders/duoptix-originals/: the originals of a "
                              "conversion in place, which a converted copy "
                              "does not need: it is undone by deleting it\n"
                              "Converted copy: " +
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
  // Nothing logged: the log is the empty file the run's turn holds.
  EXPECT_EQ("", fileSystem_.contents(kLog));
}

// A link goes in only as the very file of the pack it leads to, read from
// that file; anything else it leads to is left out, said after the
// summary once the copy has its name, and logged.
TEST_F(FolderArchiveTest, TakesALinkOnlyAsAFileOfThePack) {
  fileSystem_.addFile("/home/notes.txt", "Read me\n");
  const struct {
    const char* name;
    std::string target;
    // What the copy holds for it, or why it was left out.
    std::string text;
    bool leftOut;
  } cases[] = {
      {"dangling", "/home/gone", "a link that leads to no file", true},
      {"folder-inside", kShaders + "/world-1", "a link to a folder", true},
      {"folder-outside", "/home", "a link to a folder", true},
      {"inside", kShaders + "/world-1/composite.fsh", "#version 120\n", false},
      {"outside", "/home/id_ed25519", "a link to a file outside the pack",
       true},
      // Told by the file, not by its bytes.
      {"outside-like-a-pack-file", "/home/notes.txt",
       "a link to a file outside the pack", true},
  };
  std::string lines;
  for (const auto& c : cases) {
    fileSystem_.addSymlink(kPack + "/" + c.name, c.target);
    if (c.leftOut)
      lines += std::string("Left out of the copy: ") + c.name + ": " + c.text +
               "\n";
  }
  ASSERT_EQ(kExitOk, convert(false)) << console_.err;
  const ziptest::Contents entries = entriesOf(kCopy);
  for (const auto& c : cases) {
    const bool inCopy = entries.text.count(c.name) > 0;
    EXPECT_EQ(!c.leftOut, inCopy) << c.name;
    if (inCopy) {
      EXPECT_EQ(c.text, entries.text.at(c.name)) << c.name;
    }
  }
  EXPECT_NE(std::string::npos,
            console_.out.find(kSummary + lines + "Converted copy: " + kCopy))
      << console_.out;
  for (const auto& c : cases) {
    if (c.leftOut) {
      EXPECT_NE(std::string::npos,
                fileSystem_.contents(kLog).find(std::string(c.name) + ": " +
                                                c.text + "\n\n"))
          << c.name;
    }
  }
  folderOnlyRead();
}

// What is no file, folder or link is left out with a line that says what
// it is, and so is a link to one; a shader that is one fails the run,
// saying what it is, and nothing is written.
TEST_F(FolderArchiveTest, SaysWhatItLeavesOutThatIsNoFile) {
  const struct {
    const char* name;
    OtherKind kind;
    const char* line;
  } cases[] = {
      {"dev", OtherKind::Device, "dev: a device"},
      {"fifo", OtherKind::Fifo, "fifo: a FIFO"},
      {"shaders/socket", OtherKind::Socket, "shaders/socket: a socket"},
      {"strange", OtherKind::Unknown, "strange: neither a file nor a folder"},
  };
  std::string lines;
  for (const auto& c : cases) {
    fileSystem_.addSpecial(kPack + "/" + c.name, c.kind);
    lines += std::string("Left out of the copy: ") + c.line + "\n";
    if (std::string(c.name) == "fifo") {
      fileSystem_.addSymlink(kPack + "/fifo-link", kPack + "/fifo");
      lines += "Left out of the copy: fifo-link: a link to a FIFO\n";
    }
  }
  ASSERT_EQ(kExitOk, convert(false)) << console_.err;
  const ziptest::Contents entries = entriesOf(kCopy);
  for (const auto& c : cases)
    EXPECT_EQ(0, std::count(entries.names.begin(), entries.names.end(),
                            c.name))
        << c.name;
  EXPECT_NE(std::string::npos,
            console_.out.find(kSummary + lines + "Converted copy: " + kCopy))
      << console_.out;
  EXPECT_NE(std::string::npos, fileSystem_.contents(kLog).find(
                                   "Left out of the copy: fifo-link: a link "
                                   "to a FIFO\n"));
  folderOnlyRead();

  ASSERT_TRUE(fileSystem_.remove(kShaders + "/composite.fsh", nullptr));
  fileSystem_.addSpecial(kShaders + "/composite.fsh", OtherKind::Fifo);
  console_.err.clear();
  EXPECT_EQ(kExitFileFailed,
            session_.runStep(folderToArchiveStep(kShaders, false,
                                                 "/out/again.zip", false)));
  EXPECT_EQ("duoptix: " + kPack +
                " could not be converted; nothing was written.\n    "
                "\\shaders\\composite.fsh: a FIFO\n",
            console_.err);
  EXPECT_FALSE(fileSystem_.exists("/out/again.zip"));
}

// A file that goes in under one name is read through a link to it even
// where another name of it, a hard link, is left out.
TEST_F(FolderArchiveTest, ALinkTakesTheNameThatGoesIn) {
  Failure failure;
  ASSERT_TRUE(fileSystem_.link(kPack + "/README.txt", kPack + "/CON", &failure))
      << failure.reason;
  fileSystem_.addSymlink(kPack + "/readme-link", kPack + "/README.txt");
  fileSystem_.addSymlink(kPack + "/con-link", kPack + "/CON");
  ASSERT_EQ(kExitOk, convert(false)) << console_.err;
  const ziptest::Contents entries = entriesOf(kCopy);
  EXPECT_EQ(0u, entries.text.count("CON"));
  ASSERT_EQ(1u, entries.text.count("readme-link"));
  EXPECT_EQ("Read me\n", entries.text.at("readme-link"));
  EXPECT_EQ("Read me\n", entries.text.at("con-link"));
  EXPECT_NE(std::string::npos,
            console_.out.find(kSummary +
                              "Left out of the copy: CON: a device name on "
                              "Windows\nConverted copy: "))
      << console_.out;
}

// A shader that is a link is converted from the file of the pack it leads
// to; one that leads anywhere else fails the run, naming it, and nothing
// is written: a copy without it would claim a conversion that did not
// happen.
TEST_F(FolderArchiveTest, AShaderThatIsALinkIsReadFromThePackOrFailsTheRun) {
  const std::string composite = kShaders + "/composite.fsh";
  const std::string text = fileSystem_.contents(composite);
  fileSystem_.addFolder(kPack + "/src");
  fileSystem_.addFile(kPack + "/src/composite.fsh", text);
  fileSystem_.addFile("/home/composite.fsh", text + "// mine\n");
  const struct {
    std::string target;
    // Empty if it converts.
    std::string why;
  } cases[] = {
      {kPack + "/src/composite.fsh", ""},
      {"/home/composite.fsh", "a link to a file outside the pack"},
      {kShaders + "/world-1", "a link to a folder"},
      {"/home/gone", "a link that leads to no file"},
      // A file of the pack that is left out is no shader's place.
      {kShaders + "/CON",
       "a link to shaders/CON, which is left out: a device name on Windows"},
      {kShaders + "/q?x",
       "a link to shaders/q?x, which is left out: a name with '?', which "
       "Windows refuses"},
  };
  fileSystem_.addFile(kShaders + "/CON", text);
  fileSystem_.addFile(kShaders + "/q?x", text);
  for (const auto& c : cases) {
    fileSystem_.remove(composite, nullptr);
    fileSystem_.remove(kCopy, nullptr);
    fileSystem_.addSymlink(composite, c.target);
    console_ = RecordingConsole();
    if (c.why.empty()) {
      ASSERT_EQ(kExitOk, convert(false)) << console_.err;
      EXPECT_EQ(readSourceFile("samples/expected/composite.fsh"),
                entriesOf(kCopy).text.at("shaders/composite.fsh"));
      continue;
    }
    EXPECT_EQ(kExitFileFailed, convert(false)) << c.target;
    EXPECT_EQ("duoptix: " + kPack +
                  " could not be converted; nothing was written.\n    "
                  "\\shaders\\composite.fsh: " +
                  c.why + "\n",
              console_.err);
    EXPECT_FALSE(fileSystem_.exists(kCopy)) << c.target;
    EXPECT_TRUE(fileSystem_.temporaries().empty()) << c.target;
  }
}

// Nor is a shader read through its folder when that is a link.
TEST_F(FolderArchiveTest, AShadersFolderThatIsALinkFailsTheRun) {
  fileSystem_.addFolder("/dl/linked");
  fileSystem_.addSymlink("/dl/linked/shaders", kShaders);
  EXPECT_EQ(kExitFileFailed,
            session_.runStep(folderToArchiveStep("/dl/linked/shaders", false,
                                                 kCopy, false)));
  EXPECT_EQ(std::string("duoptix: /dl/linked could not be converted; nothing "
                        "was written.\n    ") +
                shaderList[0].entry +
                ": reached through shaders, a link to a folder\n",
            console_.err);
  EXPECT_FALSE(fileSystem_.exists(kCopy));
}

// Whatever takes the name of a file after the scan, a link or another
// file, is not read in its stead; a link that the scan took is read as the
// file it led to then, whatever it leads to now.
struct Planted {
  const char* label;
  std::function<void(FaultFileSystem&)> plant;
  // Empty if the copy is written.
  std::string why;
};

void PrintTo(const Planted& planted, std::ostream* out) {
  *out << planted.label;
}

class PlantedTest : public FolderArchiveTest,
                    public testing::WithParamInterface<Planted> {};

TEST_P(PlantedTest, IsNotReadInsteadOfTheFileListed) {
  const Planted& c = GetParam();
  fileSystem_.addSymlink(kPack + "/inside", kShaders + "/world-1/composite.fsh");
  fileSystem_.plantAt = kShaders + "/composite.fsh";
  fileSystem_.plant = [&] { c.plant(fileSystem_); };
  if (c.why.empty()) {
    ASSERT_EQ(kExitOk, convert(false)) << console_.err;
    EXPECT_EQ("#version 120\n", entriesOf(kCopy).text.at("inside"));
  } else {
    EXPECT_EQ(kExitFileFailed, convert(false));
    EXPECT_EQ("duoptix: " + kPack +
                  " could not be converted; nothing was written.\n    " +
                  c.why + ": another file has taken its name since its "
                  "folder was listed\n",
              console_.err);
    EXPECT_FALSE(fileSystem_.exists(kCopy));
  }
  EXPECT_FALSE(fileSystem_.plant) << "never planted";
}

INSTANTIATE_TEST_SUITE_P(
    FolderArchive, PlantedTest,
    testing::Values(
        Planted{"a link the scan took",
                [](FaultFileSystem& files) {
                  files.addSymlink(kPack + "/inside", "/home/id_ed25519");
                },
                ""},
        Planted{"a link",
                [](FaultFileSystem& files) {
                  files.addSymlink(kPack + "/README.txt", "/home/id_ed25519");
                },
                kPack + "/README.txt"},
        Planted{"a file",
                [](FaultFileSystem& files) {
                  files.remove(kPack + "/README.txt", nullptr);
                  files.addFile(kPack + "/README.txt", "Forged\n");
                },
                kPack + "/README.txt"}),
    [](const testing::TestParamInfo<Planted>& param) {
      std::string name = param.param.label;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A name that some reader would refuse, or extract outside its folder, or
// that Windows will not make, is left out, a folder with all it holds, and
// named with what would act on a terminal escaped; the lines come in the
// archive's order.
TEST_F(FolderArchiveTest, LeavesOutNamesThatNotEveryReaderTakes) {
  const struct {
    std::string name;
    // Empty if it goes in.
    std::string line;
  } cases[] = {
      {"..\\..\\evil.bat", "..\\..\\evil.bat: a name with a backslash"},
      {"C:evil.bat", "C:evil.bat: a name with a drive letter"},
      {"CON", "CON: a device name on Windows"},
      {"a\x1b[2Jb.txt", "a\\x1b[2Jb.txt: a name with a control character"},
      {"a:b", "a:b: a name with a drive letter"},
      {"ab:c", "ab:c: a name with ':', which Windows refuses"},
      {"aux.txt", "aux.txt: a device name on Windows"},
      {"caf\xe9.txt", "caf\\xe9.txt: a name with bytes that are not UTF-8"},
      {"com10.txt", ""},
      {"console.txt", ""},
      {"lpt9/", "lpt9/: a device name on Windows"},
      {"lt<gt", "lt<gt: a name with '<', which Windows refuses"},
      {"new\nline/", "new\\nline/: a name with a control character"},
      {"notes.", "notes.: a name that ends in a dot, which Windows drops"},
      {"q?x", "q?x: a name with '?', which Windows refuses"},
      {"..hidden", ""},
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", ""},
      {"shaders/Com1.fsh", "shaders/Com1.fsh: a device name on Windows"},
      {"shaders/world-1/x\x7f", "shaders/world-1/x\\x7f: a name with a control "
                                "character"},
      {"trail ", "trail : a name that ends in a space, which Windows drops"},
  };
  for (const auto& c : cases) {
    if (c.name.back() == '/') {
      fileSystem_.addFolder(kPack + "/" + c.name.substr(0, c.name.size() - 1));
      fileSystem_.addFile(kPack + "/" + c.name + "inner.txt", "inner\n");
    } else {
      fileSystem_.addFile(kPack + "/" + c.name, "text\n");
    }
  }
  ASSERT_EQ(kExitOk, convert(false)) << console_.err;
  const ziptest::Contents entries = entriesOf(kCopy);
  std::string lines;
  for (const auto& c : cases) {
    const bool inCopy = std::count(entries.names.begin(), entries.names.end(),
                                   c.name) > 0;
    EXPECT_EQ(c.line.empty(), inCopy) << c.line;
    if (!c.line.empty())
      lines += "Left out of the copy: " + c.line + "\n";
  }
  for (const char* inner : {"new\nline/inner.txt", "lpt9/inner.txt"})
    EXPECT_EQ(0, std::count(entries.names.begin(), entries.names.end(), inner))
        << inner;
  EXPECT_NE(std::string::npos, console_.out.find(kSummary + lines))
      << console_.out;
  folderOnlyRead();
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
