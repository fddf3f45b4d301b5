/*
 * Tests archive conversion and checking from a session's entry points down to the bytes left in a
 * FaultFileSystem. A pack is built as a list of parts, spoiled or altered where the case needs it,
 * turned into zip bytes and added to that file system. A Session then runs a step or a request
 * over it, and the test compares the exit status, the console text, the log and the list of files.
 * The SessionZipTest fixture shares one file system, console and session across the runs in a
 * test. Table-driven cases and the LogTurns tests build their own, so that faults, hooks and
 * console text stay apart.
 */
#include <algorithm>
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

const std::string kArchive = "/downloads/VORDEL.zip";
// Steps get this path explicitly. The LogTurns tests go through Session::run without naming a copy
// and expect the same pattern from it: B1.zip gives B1-3D.zip.
const std::string kCopy = "/downloads/VORDEL-3D.zip";
const std::string kLog = "/work/Duoptix.log";
const std::string kFolder = "VORDEL-10.1/shaders/";

// The sample pack in an archive as a download has it: in a folder, with
// other files around it, and entries of both methods.
std::vector<ziptest::Part> samplePack(const std::string& sampleFolder) {
  // Tests index into this list, so its order matters: 0 is the README, the shaders follow from 1
  // in shaderList order, and the image is last. Index 1 is gbuffers_weather.vsh, 5 is
  // gbuffers_terrain.vsh, 8 is gbuffers_hand.vsh and 11 is composite.fsh. Adding a part at the
  // front would shift them all.
  std::vector<ziptest::Part> parts;
  parts.push_back(ziptest::part("VORDEL-10.1/README.txt", "Read me\n",
                                zip::kStored));
  std::uint16_t method = zip::kDeflated;
  for (const ShaderFile& file : shaderList) {
    parts.push_back(ziptest::part(
        kFolder + fileNameOf(file),
        readSourceFile(sampleFolder + "/" + fileNameOf(file)), method));
    // Alternates from shader to shader, so that one pack exercises both methods for converted
    // entries: index 1 is deflated, index 2 stored, index 3 deflated.
    method = method == zip::kDeflated ? zip::kStored : zip::kDeflated;
  }
  // Shares its file name with a shader but sits one folder deeper, so it must be copied unchanged.
  // A match on the bare file name would wrongly pick it up.
  parts.push_back(ziptest::part(kFolder + "world-1/composite.fsh",
                                "#version 120\n", zip::kDeflated));
  // The explicit length of 7 keeps the bytes after the embedded NUL. Built from the literal alone,
  // the string would end after the four bytes before it.
  parts.push_back(ziptest::part("VORDEL-10.1/textures/noise.png",
                                std::string("\x89PNG\0\x01\x02", 7),
                                zip::kStored));
  return parts;
}

using ziptest::Contents;

class SessionZipTest : public testing::Test {
 protected:
  // Runs after the members are built, so session_ already exists when the folders are added. They
  // have to be there before the first step runs, not before the session is constructed.
  SessionZipTest() {
    fileSystem_.addFolder("/downloads");
    fileSystem_.addFolder("/work");
  }

  void addArchive(const std::vector<ziptest::Part>& parts,
                  const std::string& path = kArchive) {
    // input_ holds the bytes of the latest archive added, whatever its path. nothingWritten()
    // compares them with kArchive, so it cannot be used once an archive has been added under
    // another path.
    input_ = ziptest::build(parts).bytes;
    fileSystem_.addFile(path, input_);
  }

  int convert(bool force = false) {
    return session_.runStep(archiveCopyStep(kArchive, kCopy, force));
  }

  // What an archive in the file system holds, read back by the reader.
  Contents contentsOf(const std::string& path) {
    Contents contents;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one. After a failure the caller goes on with
    // whatever was filled in.
    EXPECT_TRUE(ziptest::contentsOf(fileSystem_, path, &contents, &error))
        << path << ": " << error;
    return contents;
  }

  // Only the archive, the log if asked for, and nothing else. Where no log
  // is asked for, nothing is logged: the log is at most the empty file the
  // session's turn at it holds until the session ends.
  void nothingWritten(bool logToo = false) {
    std::vector<std::string> expected = {kArchive};
    std::vector<std::string> files = fileSystem_.files();
    if (logToo) {
      expected.insert(expected.begin(), kLog);
    } else {
      EXPECT_EQ("", fileSystem_.contents(kLog));
      // Takes the log out of the list if it is there, so that the comparison below holds whether
      // or not the empty file exists. A log with text in it has already failed the line above.
      files.erase(std::remove(files.begin(), files.end(), kLog), files.end());
    }
    // Comparing the full list, rather than asking whether the copy exists, also catches a
    // temporary file left under some other name.
    EXPECT_EQ(expected, files);
    EXPECT_EQ(input_, fileSystem_.contents(kArchive));
  }

  bool has(const std::string& text, const std::string& part) const {
    return text.find(part) != std::string::npos;
  }

  // Members are built in the order declared, and session_ is given the first two, so they must
  // stay above it. The console's text accumulates over the runs of a test; clear it between runs
  // when a later check must not match earlier output.
  FaultFileSystem fileSystem_;
  RecordingConsole console_;
  Session session_{fileSystem_, console_, "\n", kLog};
  std::string input_;
};

TEST_F(SessionZipTest, WritesAConvertedCopyAndLeavesTheArchiveAsItWas) {
  std::vector<ziptest::Part> parts = samplePack("samples/shaders");
  // CR LF in one shader: its converted text keeps them.
  const std::string hand = kFolder + "gbuffers_hand.vsh";
  for (ziptest::Part& part : parts)
    if (part.name == hand)
      part = ziptest::part(
          hand, withCrLf(readSourceFile("samples/shaders/gbuffers_hand.vsh")),
          zip::kDeflated);
  addArchive(parts);
  // ASSERT, because everything below reads the copy and would only add noise if there were none.
  ASSERT_EQ(kExitOk, convert()) << console_.err;
  EXPECT_EQ(input_, fileSystem_.contents(kArchive));

  const Contents before = contentsOf(kArchive);
  const Contents after = contentsOf(kCopy);
  // Compares the names as sequences, so the copy must keep the order of the entries as well as the
  // set of them.
  EXPECT_EQ(before.names, after.names);
  for (const std::string& name : after.names) {
    EXPECT_EQ(before.method.at(name), after.method.at(name)) << name;
    // True for an entry that is not directly in the shaders folder: either its name lacks the
    // prefix, as README.txt does, or there is another slash after it, as in
    // "world-1/composite.fsh". Such entries must come through with their text unchanged.
    if (name.compare(0, kFolder.size(), kFolder) != 0 ||
        name.find('/', kFolder.size()) != std::string::npos) {
      EXPECT_EQ(before.text.at(name), after.text.at(name)) << name;
      continue;
    }
    const std::string expected = readSourceFile(
        "samples/expected/" + name.substr(kFolder.size()));
    // The expected samples are read from disk, so the one shader that went in with CR LF needs its
    // expected text changed the same way before it can match.
    EXPECT_EQ(name == hand ? withCrLf(expected) : expected,
              after.text.at(name))
        << name;
  }

  std::string reports;
  for (const ShaderFile& file : shaderList)
    reports += "File " + kFolder + fileNameOf(file) +
               " converted to Stereo 3D!\n";
  EXPECT_EQ(reports +
                "12 converted, 0 already converted, 0 not found, 0 could not "
                "be read, 0 could not be written.\n"
                "Converted copy: " + kCopy + "\nLog: " + kLog +
                "\nInstall it in the game with: duoptix --install " +
                kArchive + "\n",
            console_.out);
  // The log has the same line for each shader as the console, but with a blank line after it.
  // Comparing the whole text also shows that the summary and the closing hints go to the console
  // alone.
  std::string log;
  for (const ShaderFile& file : shaderList)
    log += "File " + kFolder + fileNameOf(file) +
           " converted to Stereo 3D!\n\n";
  EXPECT_EQ(log, fileSystem_.contents(kLog));
  // The list is in path order: "VORDEL-3D.zip" comes before "VORDEL.zip" because '-' sorts before
  // '.'.
  EXPECT_EQ((std::vector<std::string>{kCopy, kArchive, kLog}),
            fileSystem_.files());
}

// A folder converted in place and zipped by hand, one shader put back:
// the copy leaves its originals out, and says so, once.
TEST_F(SessionZipTest, LeavesTheOriginalsOfAConversionInPlaceOut) {
  std::vector<ziptest::Part> parts = samplePack("samples/expected");
  // Gives the run something to convert. With every shader converted already, the step would end
  // with "Nothing was written" and there would be no copy to look at.
  parts[1] = ziptest::part(kFolder + "gbuffers_weather.vsh",
                           readSourceFile("samples/shaders/gbuffers_weather.vsh"),
                           zip::kDeflated);
  parts.push_back(ziptest::part(kFolder + "duoptix-originals/Duoptix.record",
                                "a record\n", zip::kStored));
  parts.push_back(ziptest::part(
      kFolder + "duoptix-originals/composite.fsh",
      readSourceFile("samples/shaders/composite.fsh"), zip::kDeflated));
  addArchive(parts);
  ASSERT_EQ(kExitOk, convert()) << console_.err;
  const Contents before = contentsOf(kArchive);
  const Contents after = contentsOf(kCopy);
  // The expected names are the archive's own, in their order, minus both entries under
  // duoptix-originals/. That also shows that leaving entries out does not drop or reorder their
  // neighbours.
  std::vector<std::string> kept;
  for (const std::string& name : before.names)
    if (name.find("duoptix-originals/") == std::string::npos)
      kept.push_back(name);
  EXPECT_EQ(kept, after.names);
  // The expected text runs on into "Converted copy: ", which pins the notice to the place directly
  // before that line.
  EXPECT_TRUE(has(console_.out,
                  "Left out of the copy: " + kFolder +
                      "duoptix-originals/: the originals of a conversion in "
                      "place, which a converted copy does not need: it is "
                      "undone by deleting it\nConverted copy: "))
      << console_.out;
}

TEST_F(SessionZipTest, NeverOverwritesACopy) {
  addArchive(samplePack("samples/shaders"));
  fileSystem_.addFile(kCopy, "the user's own file");
  EXPECT_EQ(kExitUsage, convert());
  EXPECT_EQ("the user's own file", fileSystem_.contents(kCopy));
  EXPECT_TRUE(has(console_.err, kCopy + " already exists"));

  // Another run that took the name while this one wrote.
  FaultFileSystem& fileSystem = fileSystem_;
  // With the file gone, the check for an existing copy passes and the run gets as far as
  // publishing. The fault there carries FailureKind::Exists, which must lead to the same exit
  // status as a copy found at the start. AFailedWriteLeavesNothingBehind fails the same operation
  // without that kind and expects kExitFileFailed.
  fileSystem.remove(kCopy, nullptr);
  fileSystem.failOn(FaultFileSystem::Op::Publish, kCopy, "File exists", 0, -1,
                    FailureKind::Exists);
  EXPECT_EQ(kExitUsage, convert());
  nothingWritten();
}

// Each leaves nothing behind: no copy, no temporary file, no log; only a
// message that names the archive and what is wrong with it.
TEST_F(SessionZipTest, RefusesWhatItCannotConvertWhole) {
  // Each spoil function changes a fresh sample pack through the fixed indexes that samplePack()
  // gives. They are plain function pointers, so the lambdas cannot capture; kFolder is usable in
  // them because it lives at namespace scope. The image case shows that entries which are merely
  // copied are checked against their CRC too, and the bit 6 case that either encryption flag is
  // enough for a refusal.
  struct {
    const char* name;
    void (*spoil)(std::vector<ziptest::Part>&);
    std::string message;
  } cases[] = {
      {"a shader whose data disagrees with its CRC",
       [](std::vector<ziptest::Part>& parts) { parts[3].crc ^= 1; },
       "    entry '" + kFolder +
           "gbuffers_textured_lit.vsh': data disagrees with its CRC\n"},
      {"another entry whose data disagrees with its CRC",
       [](std::vector<ziptest::Part>& parts) { parts.back().crc ^= 1; },
       "    entry 'VORDEL-10.1/textures/noise.png': data disagrees with its "
       "CRC\n"},
      {"an encrypted shader",
       [](std::vector<ziptest::Part>& parts) { parts[5].flags |= 1; },
       "    entry '" + kFolder +
           "gbuffers_terrain.vsh': encrypted, which is not supported\n"},
      {"a shader encrypted strongly, flag bit 6 alone",
       [](std::vector<ziptest::Part>& parts) { parts[5].flags |= 0x40; },
       "    entry '" + kFolder +
           "gbuffers_terrain.vsh': encrypted, which is not supported\n"},
      {"a shader compressed with bzip2",
       [](std::vector<ziptest::Part>& parts) { parts[5].method = 12; },
       "    entry '" + kFolder +
           "gbuffers_terrain.vsh': compression method 12 is not supported "
           "(only stored and deflate are)\n"},
      {"no shaders folder",
       [](std::vector<ziptest::Part>& parts) {
         // Two passes: the first puts every entry under "other/", the second renames the folder by
         // replacing the 9 characters of "/shaders/". "VORDEL-10.1/shaders/composite.fsh" becomes
         // "other/VORDEL-10.1/shader/composite.fsh". The shaders are all still present, so the
         // message can say where they are.
         for (ziptest::Part& part : parts)
           part.name = "other/" + part.name;
         for (ziptest::Part& part : parts)
           if (part.name.find("/shaders/") != std::string::npos)
             part.name.replace(part.name.find("/shaders/"), 9, "/shader/");
       },
       "    the shader files are in 'other/VORDEL-10.1/shader/', not in a "
       "shaders folder\n"},
      {"two shaders folders",
       [](std::vector<ziptest::Part>& parts) {
         // A copy, so that renaming it leaves the pack's own entry alone. One shader in a second
         // folder named "shaders" is enough to make the choice ambiguous.
         ziptest::Part copy = parts[1];
         copy.name = "backup/shaders/gbuffers_weather.vsh";
         parts.push_back(copy);
       },
       "    more than one folder named \"shaders\" with the pack's shader "
       "files in it: 'VORDEL-10.1/shaders/' and 'backup/shaders/'\n"},
      {"a line of a shader longer than 1 MB",
       [](std::vector<ziptest::Part>& parts) {
         // 1,100,000 characters are over the limit whether 1 MB is taken as 1,000,000 or as
         // 1,048,576 bytes.
         parts[11] = ziptest::part(kFolder + "composite.fsh",
                                   std::string(1100000, 'x') + "\n",
                                   zip::kDeflated);
       },
       "    entry '" + kFolder + "composite.fsh': line longer than 1 MB\n"},
      {"a folder entry in a shader's place",
       [](std::vector<ziptest::Part>& parts) {
         // The trailing slash is what marks a folder entry in a zip. It replaces the shader, so
         // the pack has no regular file of that name.
         parts[11] = ziptest::part(kFolder + "composite.fsh/", "",
                                   zip::kStored);
       },
       "    entry '" + kFolder + "composite.fsh': Is a directory\n"},
  };
  for (const auto& c : cases) {
    // Everything is new for each case, so one case's messages or files cannot satisfy the next
    // one's checks.
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    fileSystem.addFolder("/downloads");
    std::vector<ziptest::Part> parts = samplePack("samples/shaders");
    c.spoil(parts);
    fileSystem.addFile(kArchive, ziptest::build(parts).bytes);
    EXPECT_EQ(kExitFileFailed, session.runStep(archiveCopyStep(kArchive, kCopy, false)))
        << c.name;
    EXPECT_TRUE(has(console.err, c.message)) << c.name << ":\n" << console.err;
    EXPECT_TRUE(has(console.err, "duoptix: " + kArchive +
                                     " could not be converted; nothing was "
                                     "written.\n"))
        << c.name;
    EXPECT_EQ("", console.out) << c.name;
    // Stricter than nothingWritten(): here not even an empty log may be in the list.
    EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem.files())
        << c.name;
  }
}

TEST_F(SessionZipTest, AFailedWriteLeavesNothingBehind) {
  // The operations stand for different stages of making the copy, from creating it to giving it
  // its final name. Whichever fails, the exit status and the first line of the message are the
  // same.
  for (FaultFileSystem::Op op :
       {FaultFileSystem::Op::Create, FaultFileSystem::Op::Write,
        FaultFileSystem::Op::Flush, FaultFileSystem::Op::Publish}) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    fileSystem.addFolder("/downloads");
    fileSystem.addFile(kArchive,
                       ziptest::build(samplePack("samples/shaders")).bytes);
    // Part-way through, once a few entries are in.
    fileSystem.failOn(op, "/downloads/VORDEL-3D.zip", "No space left on device",
                      op == FaultFileSystem::Op::Write ? 5 : 0);
    EXPECT_EQ(kExitFileFailed, session.runStep(archiveCopyStep(kArchive, kCopy, false)));
    // Where the copy cannot even be created, its folder cannot be written.
    EXPECT_EQ("duoptix: " + kCopy +
                  " could not be written; nothing was written.\n"
                  "    No space left on device\n" +
                  (op == FaultFileSystem::Op::Create
                       ? "Choose another folder for the copy with --output.\n"
                       : ""),
              console.err);
    EXPECT_EQ("", console.out);
    // The write fault comes after some entries have gone out, so this also proves that the partly
    // written file is removed.
    EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem.files());
  }
}

TEST_F(SessionZipTest, AnotherReleaseIsRefusedUnlessForced) {
  addArchive(samplePack("samples/other-release/shaders"));
  EXPECT_EQ(kExitNotRelease, convert());
  nothingWritten();
  EXPECT_TRUE(has(console_.err, "Warning: " + kFolder + "composite1.fsh does "
                                "not look like VORDEL Pack v10.1"));
  // The same session runs again on the same archive, so the refusal must leave nothing that stops
  // a forced run. The warnings move with the outcome: to err when the pack is refused, to out when
  // it is converted anyway.
  EXPECT_EQ(kExitOk, convert(true));
  EXPECT_TRUE(fileSystem_.exists(kCopy));
  EXPECT_TRUE(has(console_.out, "Warning: " + kFolder + "composite.fsh"));
}

// The check comes first: a pack with nothing left to convert, or of
// another release, is settled before the copy is created, so that a
// folder where it cannot be, or a copy there already, changes nothing.
// Nor is the log of the run that made the copy touched.
TEST_F(SessionZipTest, ChecksBeforeItCreatesTheCopy) {
  addArchive(samplePack("samples/shaders"));
  ASSERT_EQ(kExitOk, convert());
  // Kept for comparison after each case below. This copy also serves as the source of the first
  // two cases, being an archive whose shaders are all converted.
  const std::string converted = fileSystem_.contents(kCopy);
  const std::string log = fileSystem_.contents(kLog);
  addArchive(samplePack("samples/other-release/shaders"),
             "/downloads/other.zip");
  fileSystem_.addFile("/downloads/other-3D.zip", "the user's own file");
  fileSystem_.failOn(FaultFileSystem::Op::Create, "/downloads/",
                     "Read-only file system");
  // Each case would end differently if the copy were looked at first. The first would hit the
  // Create fault, the second would find its target present, and the third would report the user's
  // file with kExitUsage instead of kExitNotRelease.
  struct {
    std::string archive;
    std::string copy;
    int status;
  } cases[] = {
      {kCopy, "/downloads/again.zip", kExitOk},
      {kCopy, kCopy, kExitOk},
      {"/downloads/other.zip", "/downloads/other-3D.zip", kExitNotRelease},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " to " + c.copy);
    // The conversion above and the earlier cases wrote to this same console, and their text must
    // not count for this case.
    console_.out.clear();
    console_.err.clear();
    EXPECT_EQ(c.status, session_.runStep(archiveCopyStep(c.archive, c.copy, false)));
    EXPECT_FALSE(has(console_.err, "could not be written")) << console_.err;
    // Compares two truths, so the sentence must be there when the status is kExitOk and must be
    // absent when it is not.
    EXPECT_EQ(c.status == kExitOk,
              has(console_.out, "Nothing was written: every shader in " +
                                    c.archive + " is converted already.\n"));
    EXPECT_EQ((std::vector<std::string>{kCopy, kArchive,
                                        "/downloads/other-3D.zip",
                                        "/downloads/other.zip", kLog}),
              fileSystem_.files());
    EXPECT_EQ(converted, fileSystem_.contents(kCopy));
    EXPECT_EQ(log, fileSystem_.contents(kLog));
  }
}

// Names from the archive reach the console and the log escaped.
TEST_F(SessionZipTest, ShowsNamesFromTheArchiveEscaped) {
  std::vector<ziptest::Part> parts = samplePack("samples/shaders");
  // Replaces the 6 characters of "VORDEL", with which every part's name starts, by text holding an
  // escape sequence that clears a terminal and a carriage return. Printed raw, it could wipe or
  // overwrite the lines around it.
  for (ziptest::Part& part : parts)
    part.name.replace(0, 6, "V\x1b[2J\rR");
  addArchive(parts);
  ASSERT_EQ(kExitOk, convert()) << console_.err;
  // The doubled backslashes make this the visible text \x1b and \r, four and two printable
  // characters, instead of the control characters themselves.
  const std::string line =
      "File V\\x1b[2J\\rR-10.1/shaders/composite.fsh converted to Stereo "
      "3D!\n";
  EXPECT_TRUE(has(console_.out, line)) << console_.out;
  EXPECT_TRUE(has(fileSystem_.contents(kLog), line));
  EXPECT_EQ(std::string::npos, console_.out.find('\x1b'));
  EXPECT_EQ(std::string::npos, fileSystem_.contents(kLog).find('\r'));
}

TEST_F(SessionZipTest, AMissingShaderIsReportedAndTheRestConverted) {
  std::vector<ziptest::Part> parts = samplePack("samples/shaders");
  parts.erase(parts.begin() + 8);  // gbuffers_hand.vsh
  addArchive(parts);
  // A missing shader makes the status a failure, yet the copy is still written. That differs from
  // a damaged entry, which stops the whole conversion.
  EXPECT_EQ(kExitFileFailed, convert());
  EXPECT_TRUE(has(console_.out, "File " + kFolder +
                                    "gbuffers_skybasic.vsh converted to "
                                    "Stereo 3D!\nFilename " +
                                    kFolder +
                                    "gbuffers_hand.vsh not found!\n"));
  EXPECT_EQ(parts.size(), contentsOf(kCopy).names.size());
}

TEST_F(SessionZipTest, CheckWritesNothing) {
  addArchive(samplePack("samples/shaders"));
  // The flag says what the path is: true goes with an archive here, false with a shaders folder
  // further down.
  EXPECT_EQ(kExitOk, session_.runStep(checkStep(kArchive, true)));
  nothingWritten();
  EXPECT_TRUE(has(console_.out, kFolder + "composite1.fsh: found, not "
                                          "converted yet\n"));
  EXPECT_TRUE(has(console_.out, "Verdict: the pack looks like VORDEL Pack "
                                "v10.1 and can be converted.\n"));
}

// A folder in a shader's place is found, and cannot be read, whether the
// pack is a folder or an archive: a check of either says the same of it.
TEST_F(SessionZipTest, AFolderInAShadersPlaceIsSaidAsAFoldersPackSaysIt) {
  std::vector<ziptest::Part> parts = samplePack("samples/shaders");
  parts[11] = ziptest::part(kFolder + "composite.fsh/", "", zip::kStored);
  addArchive(parts);
  EXPECT_EQ(kExitFileFailed, session_.runStep(checkStep(kArchive, true)));
  // Has to come before the loose pack is added below, since those files would appear in the list
  // that nothingWritten() compares.
  nothingWritten();
  fileSystem_.addFolder("/pack");
  fileSystem_.addFolder("/pack/shaders");
  for (const ShaderFile& file : shaderList)
    if (fileNameOf(file) == "composite.fsh")
      fileSystem_.addFolder(shaderPath("/pack/shaders", file));
    else
      fileSystem_.addFile(shaderPath("/pack/shaders", file),
                          readSourceFile("samples/shaders/" + fileNameOf(file)));
  // A console of its own keeps the two reports apart, so that each can be searched for the same
  // wording.
  RecordingConsole folderConsole;
  Session folderSession(fileSystem_, folderConsole, "\n", kLog);
  EXPECT_EQ(kExitFileFailed,
            folderSession.runStep(checkStep("/pack/shaders", false)));
  // One string for both reports is what holds them to the same words. Only the path in front
  // differs: entry names keep their forward slashes, while the folder's path is shown with
  // backslashes.
  const std::string said = ": found, could not be read\n    Is a directory\n";
  EXPECT_TRUE(has(console_.out, kFolder + "composite.fsh" + said))
      << console_.out;
  EXPECT_TRUE(has(folderConsole.out, "\\shaders\\composite.fsh" + said))
      << folderConsole.out;
  EXPECT_FALSE(has(console_.out, "not found")) << console_.out;
}

// A check converts nothing and writes nothing, so an archive it cannot read
// as a pack is one that could not be checked, with the reason.
TEST_F(SessionZipTest, AnArchiveThatCannotBeReadAsAPackCouldNotBeChecked) {
  // Holds finished bytes instead of a spoil function, because the first case is no zip at all. The
  // second builds its bytes in a lambda that is called on the spot.
  struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"no zip archive", std::string(100, 'x'),
       "not a zip archive, or one cut short (no end of central directory "
       "record)"},
      {"two shaders folders",
       [] {
         std::vector<ziptest::Part> parts = samplePack("samples/shaders");
         ziptest::Part copy = parts[1];
         copy.name = "backup/shaders/gbuffers_weather.vsh";
         parts.push_back(copy);
         return ziptest::build(parts).bytes;
       }(),
       "more than one folder named \"shaders\" with the pack's shader files "
       "in it: 'VORDEL-10.1/shaders/' and 'backup/shaders/'"},
  };
  for (const auto& c : cases) {
    FaultFileSystem fileSystem;
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    fileSystem.addFolder("/downloads");
    fileSystem.addFile(kArchive, c.bytes);
    EXPECT_EQ(kExitFileFailed, session.runStep(checkStep(kArchive, true)))
        << c.name;
    // The whole error text is compared, so the "nothing was written" of a failed conversion must
    // not turn up in a check.
    EXPECT_EQ("duoptix: " + kArchive + " could not be checked.\n    " +
                  c.reason + "\n",
              console.err)
        << c.name;
    EXPECT_EQ("", console.out) << c.name;
    EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem.files())
        << c.name;
  }
}

// --- the log's place: one run's log at a time -----------------------------

const std::string kA1 = "/downloads/A1.zip";
const std::string kA2 = "/downloads/A2.zip";
const std::string kB1 = "/downloads/B1.zip";

void addArchives(FaultFileSystem& fileSystem) {
  fileSystem.addFolder("/downloads");
  fileSystem.addFolder("/work");
  // The three archives have identical bytes, so logs of different runs differ by the names of
  // their inputs and not by what was converted.
  const std::string bytes = ziptest::build(samplePack("samples/shaders")).bytes;
  for (const std::string& path : {kA1, kA2, kB1})
    fileSystem.addFile(path, bytes);
}

Request requestFor(const std::vector<std::string>& inputs) {
  Request request;
  request.inputs = inputs;
  return request;
}

// The log that a run of `inputs` leaves when no other run is about.
std::string logOfALoneRun(const std::vector<std::string>& inputs) {
  FaultFileSystem fileSystem;
  addArchives(fileSystem);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  // Goes through run() with a whole request, as the LogTurns tests do, so the result can be
  // compared directly with the logs they leave.
  EXPECT_EQ(kExitOk, session.run(requestFor(inputs))) << console.err;
  return fileSystem.contents(kLog);
}

// Gives the index of the first match, or journal.size() when there is none. Comparing the result
// with size() therefore asserts that an operation never happened.
std::size_t indexOf(const std::vector<std::string>& journal,
                    const std::string& entry) {
  for (std::size_t i = 0; i < journal.size(); ++i)
    if (journal[i] == entry)
      return i;
  return journal.size();
}

const char kWaitForTheLog[] =
    "Another run of this tool is writing the log /work/Duoptix.log; waiting "
    "for it to finish...\n";

// A second run in the same place while the first is between its inputs:
// it waits for the log's place, and, as the first still holds it when its
// patience is out, logs nothing and says so. The first run's log is the
// one it would have written alone, both sections whole under their
// headings; the second run's copy is written all the same.
TEST(LogTurns, ASecondRunWaitsAndLogsNothingWhileTheFirstIsAtIt) {
  FaultFileSystem fileSystem;
  addArchives(fileSystem);
  RecordingConsole first;
  RecordingConsole second;
  // Stays -1 if the hook never runs, so the check of the second run's status also proves that the
  // second run took place.
  int secondStatus = -1;
  std::uint64_t pausedBefore = 0;
  // The hook runs when the first session is about to open its second input, with A1 done and the
  // log still held. The second run goes from start to end inside it, so the overlap is the same
  // every time and needs no threads. It opens only B1, so it does not set the hook off again.
  fileSystem.beforeOp(FaultFileSystem::Op::Open, kA2, [&] {
    pausedBefore = fileSystem.paused();
    Session other(fileSystem, second, "\n", kLog);
    secondStatus = other.run(requestFor({kB1}));
  });
  Session session(fileSystem, first, "\n", kLog);
  EXPECT_EQ(kExitOk, session.run(requestFor({kA1, kA2}))) << first.err;

  EXPECT_EQ(logOfALoneRun({kA1, kA2}), fileSystem.contents(kLog));
  EXPECT_EQ(kExitFileFailed, secondStatus);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the waiting message.
  EXPECT_EQ(0u, second.out.rfind(kWaitForTheLog, 0)) << second.out;
  EXPECT_EQ(std::string::npos, second.out.find("Log: ")) << second.out;
  EXPECT_EQ(
      "duoptix: this run logs nothing: another run of this tool has been "
      "writing the log /work/Duoptix.log for " +
          std::to_string(kLogPatienceSeconds) + " seconds and is still at it.\n",
      second.err);
  // paused() counts milliseconds, hence the factor of 1000. Taking the difference from the moment
  // the second run began, and asking for equality, also shows that the first run did not wait
  // afterwards.
  EXPECT_EQ(std::uint64_t{kLogPatienceSeconds} * 1000,
            fileSystem.paused() - pausedBefore);
  // The failing status is about the log alone: the second run's copy is there, and the first run
  // went on to finish A2.
  EXPECT_TRUE(fileSystem.exists("/downloads/B1-3D.zip"));
  EXPECT_TRUE(fileSystem.exists("/downloads/A2-3D.zip"));
  EXPECT_EQ(std::string::npos, first.out.find("waiting")) << first.out;
}

// Another run that lets go of the log's place within the patience: this
// run deletes its log only then, and writes its own whole.
TEST(LogTurns, ARunWaitsForTheLogBeforeDeletingIt) {
  FaultFileSystem fileSystem;
  addArchives(fileSystem);
  fileSystem.addFile(kLog, "the other run's log\n");
  // The other holder lets go at 5 on the file system's clock, which the last check of this test
  // reads back through now().
  fileSystem.holdLog(kLog, 5);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  EXPECT_EQ(kExitOk, session.run(requestFor({kA1, kB1}))) << console.err;
  // Equal to the log of a lone run, so nothing of the other run's text is left in front of it or
  // after it.
  EXPECT_EQ(logOfALoneRun({kA1, kB1}), fileSystem.contents(kLog));
  EXPECT_EQ(0u, console.out.rfind("[1/2] " + kA1 + "\n" + kWaitForTheLog, 0))
      << console.out;
  // The first and the last occurrence are the same one, so the message appears once however often
  // the run tries for the log.
  EXPECT_EQ(console.out.find(kWaitForTheLog),
            console.out.rfind(kWaitForTheLog));
  EXPECT_EQ("", console.err);
  const std::vector<std::string>& journal = fileSystem.journal();
  // If the lock was never taken, this is journal.size(), and the check that it comes before the
  // emptying fails.
  const std::size_t taken = indexOf(journal, "lock log " + kLog);
  EXPECT_LT(indexOf(journal, "log held " + kLog), taken);
  // Emptied, not deleted: the file is the turn it holds.
  EXPECT_LT(taken, indexOf(journal, "empty " + kLog));
  EXPECT_EQ(journal.size(), indexOf(journal, "remove " + kLog));
  EXPECT_GE(fileSystem.now(), 5);
}
}  // namespace
