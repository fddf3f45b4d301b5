// An interrupt at any moment of a run, driven through the file system that
// tests stand in: the run stops at its next safe point, begins nothing new,
// leaves no temporary file and every shader whole, says what it finished
// and what it left undone, and ends with the interrupt's status; a later
// run finishes the job.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/folder_pack.h"
#include "conversion/own_names.h"
#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"
#include "zip_builder.h"

namespace {

const std::string kFolder = "/pack/shaders";
// Ends in a slash, so a listed path can be tested by prefix and cut down to its file name.
const std::string kOriginals = kFolder + "/" + kOriginalsFolderName + "/";
const std::string kLog = "/work/Duoptix.log";
const std::string kArchive = "/downloads/VORDEL.zip";
const std::string kCopy = "/downloads/VORDEL-3D.zip";
// 128 + 2, the status by which a shell reports a program ended by SIGINT.
const int kInterrupted = 130;
// Small reads: each file comes in many pieces, with a safe point between
// each two.
const std::size_t kReadLimit = 4096;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Texts {
  std::string original;
  std::string converted;
};

// Each shader's path in the folder, with its text before and after.
std::map<std::string, Texts> samplePack() {
  std::map<std::string, Texts> pack;
  // Keyed by full path, so that a path listed by the file system can be looked up directly.
  for (const ShaderFile& file : shaderList)
    pack[shaderPath(kFolder, file)] = {
        readSourceFile("samples/shaders/" + fileNameOf(file)),
        readSourceFile("samples/expected/" + fileNameOf(file))};
  return pack;
}

// The folder sweep's counting run and its interrupted runs all start from this setup, read limit
// included: call n of one is call n of the other only while nothing here differs between them.
void addFolder(FaultFileSystem& fileSystem,
               const std::map<std::string, Texts>& pack) {
  fileSystem.addFolder(kFolder);
  for (const auto& file : pack)
    fileSystem.addFile(file.first, file.second.original);
  fileSystem.limitReads(kReadLimit);
}

// Vertex shaders go in stored and the other shaders deflated, so a run meets both ways of holding
// an entry, beside a README that is no shader.
std::string sampleArchive() {
  std::vector<ziptest::Part> parts;
  parts.push_back(ziptest::part("VORDEL/README.txt", "Read me\n", zip::kStored));
  for (const ShaderFile& file : shaderList)
    parts.push_back(ziptest::part(
        "VORDEL/shaders/" + fileNameOf(file),
        readSourceFile("samples/shaders/" + fileNameOf(file)),
        file.kind == ShaderKind::Vertex ? zip::kStored : zip::kDeflated));
  return ziptest::build(parts).bytes;
}

void addArchive(FaultFileSystem& fileSystem, const std::string& archive,
                bool unnamed) {
  fileSystem.addFolder("/downloads");
  fileSystem.addFile(kArchive, archive);
  fileSystem.makeUnnamedFiles(unnamed);
  fileSystem.limitReads(kReadLimit);
}

// Nothing but the pack, the log, and the originals kept of the pack's
// files, each as it was.
void onlyThePackAndItsOriginals(const FaultFileSystem& fileSystem,
                                const std::map<std::string, Texts>& pack,
                                const std::string& label) {
  for (const std::string& path : fileSystem.files()) {
    // The record lies among the originals but has no shader to be compared with, so its text is
    // not looked at.
    if (path == kOriginals + kRecordName)
      continue;
    // The rest after the prefix is put behind the pack's folder: composite.fsh among the originals
    // answers to /pack/shaders/composite.fsh.
    if (path.rfind(kOriginals, 0) == 0) {
      const std::string shader = kFolder + "/" + path.substr(kOriginals.size());
      // A failed ASSERT returns from this helper only, before `at` would throw for a path the pack
      // lacks; the calling test goes on.
      ASSERT_TRUE(pack.count(shader) > 0) << label << ": " << path;
      EXPECT_EQ(pack.at(shader).original, fileSystem.contents(path))
          << label << ": " << path;
      continue;
    }
    EXPECT_TRUE(pack.count(path) > 0 || path == kLog) << label << ": " << path;
  }
}

// Once the stop is requested, nothing new is begun.
void stoppedAtTheNextSafePoint(const FaultFileSystem& fileSystem,
                               const std::string& label) {
  EXPECT_TRUE(fileSystem.temporaries().empty()) << label;
  EXPECT_EQ(0, fileSystem.createdAfterStop()) << label;
  EXPECT_EQ(0, fileSystem.pausedAfterStop()) << label;
}

// A run without an interrupt counts the file system calls; then each call in turn is the moment of
// the interrupt, on a fresh file system. Every round checks the disk against the console, then a
// later run that completes the conversion, then a restore that undoes it.
TEST(Interrupt, AtEveryCallAFolderIsLeftWholeAndALaterRunFinishesIt) {
  const std::map<std::string, Texts> pack = samplePack();
  std::uint64_t calls = 0;
  {
    FaultFileSystem fileSystem;
    addFolder(fileSystem, pack);
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    // Fatal, since the count of a failed run could leave some calls untried.
    ASSERT_EQ(kExitOk, session.runStep(inPlaceStep(kFolder, false)));
    calls = fileSystem.calls();
  }
  // Calls count from 1; 0 stands for no interrupt, as set before the later run.
  for (std::uint64_t call = 1; call <= calls; ++call) {
    const std::string label = "interrupted at call " + std::to_string(call);
    FaultFileSystem fileSystem;
    addFolder(fileSystem, pack);
    fileSystem.interruptAt(call);
    RecordingConsole console;
    Session session(fileSystem, console, "\n", kLog);
    // The status is the same for an interrupt at the very last call, however much is done by then.
    EXPECT_EQ(kInterrupted, session.runStep(inPlaceStep(kFolder, false))) << label;
    stoppedAtTheNextSafePoint(fileSystem, label);

    // Every shader as the console says: converted, or left as it was.
    const bool nothing =
        console.out == "Interrupted: nothing was converted.\n";
    for (const ShaderFile& file : shaderList) {
      const std::string path = shaderPath(kFolder, file);
      const std::string text = fileSystem.contents(path);
      // Judged by the text on disk. The console is then held against it both ways: a report
      // without a conversion fails, and so does a conversion without a report.
      const bool converted = text == pack.at(path).converted;
      EXPECT_TRUE(converted || text == pack.at(path).original)
          << label << ": " << path;
      // Only a converted shader must have its original kept. One left as it was may have one too,
      // because the original is kept before the shader is replaced.
      EXPECT_TRUE(!converted ||
                  fileSystem.exists(kOriginals + fileNameOf(file)))
          << label << ": " << path << " has no original kept";
      EXPECT_EQ(converted, has(console.out, std::string("File ") + file.entry +
                                                " converted to Stereo 3D!\n"))
          << label << ": " << path;
      const bool listed = has(console.out, std::string("    ") + file.entry +
                                               "\n");
      // If nothing was converted, no shader may be converted or listed. Otherwise each is exactly
      // one of the two: converted and unlisted gives true != false and passes, neither gives false
      // != false and fails.
      EXPECT_TRUE(nothing ? !converted && !listed : converted != listed)
          << label << ": " << path << "\n" << console.out;
    }
    onlyThePackAndItsOriginals(fileSystem, pack, label);
    // What was left undone follows the reports of what was done, on the
    // console and in the log alike.
    for (const std::string& undone :
         {std::string("Interrupted: 1 file is left as it was:\n"
                      "    \\shaders\\composite1.fsh\n"),
          std::string("Interrupted: 2 files are left as they were:\n"
                      "    \\shaders\\composite.fsh\n"
                      "    \\shaders\\composite1.fsh\n")}) {
      // Not every interrupt leaves exactly these files undone; the other rounds have nothing to
      // compare here.
      if (!has(console.out, undone))
        continue;
      EXPECT_TRUE(has(console.out, "Stereo 3D!\n" + undone)) << label;
      // The log adds a line feed after each entry, so the report before the list ends in two and
      // the list itself is followed by an empty line.
      EXPECT_TRUE(has(fileSystem.contents(kLog), "Stereo 3D!\n\n" + undone +
                                                     "\n"))
          << label;
    }

    // The file system is the same and only the session is new: the run meets shaders and originals
    // just as the interrupt left them.
    fileSystem.interruptAt(0);
    RecordingConsole again;
    Session later(fileSystem, again, "\n", kLog);
    EXPECT_EQ(kExitOk, later.runStep(inPlaceStep(kFolder, false))) << label;
    for (const auto& file : pack)
      EXPECT_EQ(file.second.converted, fileSystem.contents(file.first))
          << label;
    // The later run can meet shaders that are already converted. Had it kept one of those as an
    // original, the text would differ here.
    onlyThePackAndItsOriginals(fileSystem, pack, label);

    // And a restore gives every original back.
    EXPECT_EQ(kExitOk, later.runStep(restoreStep(kFolder, false))) << label;
    for (const auto& file : pack)
      EXPECT_EQ(file.second.original, fileSystem.contents(file.first))
          << label;
    EXPECT_FALSE(fileSystem.folderExists(kFolder + "/" + kOriginalsFolderName)) << label;
  }
}

// A check stopped part-way gives no verdict, which would be a guess.
TEST(Interrupt, ACheckStoppedGivesNoVerdict) {
  FaultFileSystem fileSystem;
  addFolder(fileSystem, samplePack());
  // The check has to make at least 20 calls, or the interrupt would never come and the status
  // below would not match.
  fileSystem.interruptAt(20);
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  EXPECT_EQ(kInterrupted, session.runStep(checkStep(kFolder, false)));
  EXPECT_FALSE(has(console.out, "Verdict")) << console.out;
  EXPECT_TRUE(has(console.out, "\nInterrupted: the check was not finished.\n"))
      << console.out;
  EXPECT_FALSE(fileSystem.exists(kLog));
}

// The same sweep for an archive, once with named and once with unnamed files. Each way takes its
// own reference copy and its own count of calls from an uninterrupted run.
TEST(Interrupt, AtEveryCallAnArchiveRunWritesNoCopyOrAWholeOne) {
  const std::string archive = sampleArchive();
  for (bool unnamed : {false, true}) {
    std::string reference;
    std::uint64_t calls = 0;
    {
      FaultFileSystem fileSystem;
      addArchive(fileSystem, archive, unnamed);
      RecordingConsole console;
      Session session(fileSystem, console, "\n", kLog);
      ASSERT_EQ(kExitOk, session.runStep(archiveCopyStep(kArchive, kCopy, false)));
      reference = fileSystem.contents(kCopy);
      calls = fileSystem.calls();
    }
    for (std::uint64_t call = 1; call <= calls; ++call) {
      const std::string label = std::string(unnamed ? "unnamed" : "named") +
                                ", interrupted at call " +
                                std::to_string(call);
      FaultFileSystem fileSystem;
      addArchive(fileSystem, archive, unnamed);
      fileSystem.interruptAt(call);
      RecordingConsole console;
      Session session(fileSystem, console, "\n", kLog);
      EXPECT_EQ(kInterrupted, session.runStep(archiveCopyStep(kArchive, kCopy, false)))
          << label;
      stoppedAtTheNextSafePoint(fileSystem, label);
      EXPECT_EQ(archive, fileSystem.contents(kArchive)) << label;
      // The interrupt can come once the copy has its name. The status is still the interrupt's,
      // but the copy must equal the reference byte for byte and be reported, and no later run is
      // needed.
      if (fileSystem.exists(kCopy)) {
        EXPECT_EQ(reference, fileSystem.contents(kCopy)) << label;
        EXPECT_TRUE(has(console.out, "Converted copy: " + kCopy)) << label;
        continue;
      }
      EXPECT_EQ("Interrupted: nothing was written.\n", console.out) << label;
      // Not even a log is left when nothing was written.
      EXPECT_EQ(std::vector<std::string>{kArchive}, fileSystem.files())
          << label;

      fileSystem.interruptAt(0);
      RecordingConsole again;
      Session later(fileSystem, again, "\n", kLog);
      EXPECT_EQ(kExitOk, later.runStep(archiveCopyStep(kArchive, kCopy, false)))
          << label;
      EXPECT_EQ(reference, fileSystem.contents(kCopy)) << label;
      // In path order: VORDEL-3D.zip comes before VORDEL.zip because '-' sorts before '.'.
      EXPECT_EQ((std::vector<std::string>{kCopy, kArchive, kLog}),
                fileSystem.files())
          << label;
      EXPECT_TRUE(fileSystem.temporaries().empty()) << label;
    }
  }
}

}  // namespace
