#include "conversion/restore_run.h"

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/line_rules.h"
#include "conversion/originals_record.h"
#include "platform/fault_file_system.h"
#include "recording_console.h"
#include "session/session.h"
#include "source_file.h"

namespace {

const std::string kFolder = "/pack/shaders";
const std::string kOriginals = "/pack/shaders-original";
const std::string kLog = "/work/Duoptix.log";

std::string keptPath(const ShaderFile& file) {
  return kOriginals + "/" + fileNameOf(file);
}

// A shader text made of the lines the rules look for, near misses, other
// code and odd bytes, with either line end: what the round trip must give
// back byte for byte.
std::string randomShader(std::mt19937& random) {
  static const char* const kLines[] = {
      "#version 120",
      "\tgl_Position = gl_ProjectionMatrix * gl_Vertex;",
      "\tgl_Position=ftransform();",
      "\tvec4 worldposition = vec4(0.0f);",
      "\tvec3 currentPosition = convertCameraSpaceToScreenSpace("
      "cameraSpaceVectorPosition);",
      "\t\tcurrentPosition = convertCameraSpaceToScreenSpace("
      "cameraSpaceVectorPosition);",
      "void CloudPlane(inout SurfaceStruct surface)",
      "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {",
      "\tvec4 worldVector = gbufferModelViewInverse * "
      "(-GetViewSpacePosition(texcoord.st));",
      "\tsurface.viewSpacePosition = GetViewSpacePosition(texcoord.st);",
      "uniform sampler2D texture;",
      "",
      "a\rb",
  };
  std::string text;
  const int lines = static_cast<int>(random() % 40);
  const bool crlf = random() % 2 == 0;
  for (int i = 0; i < lines; ++i) {
    text += kLines[random() % (sizeof kLines / sizeof kLines[0])];
    text += crlf ? "\r\n" : "\n";
  }
  if (random() % 3 == 0)
    text += "}";
  return text;
}

// A pack in a file system of its own, converted and restored through a
// session, as the command line does it.
struct PackTree {
  void loadSamples() {
    for (const ShaderFile& file : shaderList)
      load(file, readSourceFile("samples/shaders/" + fileNameOf(file)));
  }

  void load(const ShaderFile& file, const std::string& text) {
    fileSystem_.addFolder("/pack");
    fileSystem_.addFolder(kFolder);
    fileSystem_.addFile(shaderPath(kFolder, file), text);
    originals_[&file] = text;
  }

  std::string contents(const ShaderFile& file) const {
    return fileSystem_.contents(shaderPath(kFolder, file));
  }

  void expectEveryOriginalBack() {
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(originals_[&file], contents(file)) << fileNameOf(file);
    EXPECT_FALSE(fileSystem_.folderExists(kOriginals));
    for (const std::string& path : fileSystem_.files())
      EXPECT_TRUE(path == kLog || path.rfind(kFolder + "/", 0) == 0) << path;
  }

  int restore(bool force = false, const std::string& input = kFolder) {
    Request request;
    request.restore = true;
    request.force = force;
    request.inputs = {input};
    return run(request);
  }

  int run(const Request& request) {
    console_ = RecordingConsole();
    Session session(fileSystem_, console_, "\n", kLog);
    return session.run(request);
  }

  // What stands at each shader's path now, as a user would see it.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    for (const std::string& path : fileSystem_.files())
      files[path] = fileSystem_.contents(path);
    return files;
  }

  void convert(const std::string& lineEnd = "\n") {
    RecordingConsole console;
    Session session(fileSystem_, console, lineEnd, kLog);
    session.runStep(inPlaceStep(kFolder, false, true));
  }

  FaultFileSystem fileSystem_;
  RecordingConsole console_;
  std::map<const ShaderFile*, std::string> originals_;
};

class RestoreTest : public testing::Test, public PackTree {};

// Whichever line end the conversion wrote, and whether the originals were
// kept as links or as copies, a restore gives back the very bytes.
TEST_F(RestoreTest, ConvertThenRestoreGivesTheTreeBack) {
  for (const char* lineEnd : {"\n", "\r\n"}) {
    for (bool linksFail : {false, true}) {
      PackTree fresh;
      fresh.loadSamples();
      if (linksFail)
        fresh.fileSystem_.failOn(FaultFileSystem::Op::Link, "", "Not permitted");
      fresh.convert(lineEnd);
      ASSERT_EQ(0u, fresh.contents(shaderList[0]).rfind(ConversionMarker, 0));
      EXPECT_EQ(kExitOk, fresh.restore());
      fresh.expectEveryOriginalBack();
      EXPECT_EQ(0u, fresh.console_.out.rfind(
                        "File \\shaders\\gbuffers_weather.vsh restored to its "
                        "original.\n",
                        0));
      EXPECT_NE(std::string::npos,
                fresh.console_.out.find(
                    "12 restored, 0 already original, 0 changed since the "
                    "conversion, 0 without "
                    "an original, 0 could not be restored.\n"
                    "Every original is back; /pack/shaders-original was "
                    "removed.\n"))
          << fresh.console_.out;
    }
  }
}

TEST_F(RestoreTest, RandomPacksComeBackByteForByte) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 30; ++round) {
    PackTree fresh;
    for (const ShaderFile& file : shaderList)
      fresh.load(file, randomShader(random));
    fresh.convert(round % 2 ? "\r\n" : "\n");
    EXPECT_EQ(kExitOk, fresh.restore()) << round << fresh.console_.out;
    fresh.expectEveryOriginalBack();
  }
}

// A file changed after the conversion holds the user's work: it stays,
// unless forced, and so does its original.
TEST_F(RestoreTest, AFileChangedSinceIsLeftUnlessForced) {
  loadSamples();
  convert();
  const ShaderFile& composite = shaderList[10];
  const std::string edited = contents(composite) + "// tuned by hand\n";
  fileSystem_.addFile(shaderPath(kFolder, composite), edited);
  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ(edited, contents(composite));
  EXPECT_EQ(originals_[&composite],
            fileSystem_.contents(keptPath(composite)));
  EXPECT_EQ(originals_[&shaderList[0]], contents(shaderList[0]));
  EXPECT_NE(std::string::npos,
            console_.out.find(
                "File \\shaders\\composite.fsh was left as it is!\n"
                "    it was changed after the conversion; --force gives it "
                "its original back all the same\n"))
      << console_.out;
  EXPECT_NE(std::string::npos,
            console_.out.find(
                "11 restored, 0 already original, 1 changed since the conversion"));
  EXPECT_NE(std::string::npos,
            fileSystem_.contents(kLog).find(
                "File \\shaders\\composite.fsh was left as it is!\n"));

  EXPECT_EQ(kExitOk, restore(true));
  expectEveryOriginalBack();
}

// A shader the conversion could not replace holds its original still, and
// has none kept; a missing one is simply given it back.
TEST_F(RestoreTest, FilesThatAreOriginalOrMissingCountAsRestored) {
  loadSamples();
  fileSystem_.failOn(FaultFileSystem::Op::Replace, "/composite1.fsh",
                     "Access denied");
  convert();
  EXPECT_FALSE(fileSystem_.exists(keptPath(shaderList[11])));
  fileSystem_.remove(shaderPath(kFolder, shaderList[3]), nullptr);
  EXPECT_EQ(kExitOk, restore());
  expectEveryOriginalBack();
  EXPECT_EQ(std::string::npos, console_.out.find("composite1.fsh"));
  // The file never converted holds its original: it counts so, not as one
  // without an original.
  EXPECT_NE(std::string::npos,
            console_.out.find("11 restored, 1 already original, 0 changed "
                              "since the conversion, 0 without an original, "
                              "0 could not be restored.\n"))
      << console_.out;
}

// Anyone can put files in the originals folder: a file goes back only from
// an original whose bytes the record names, and nothing else is touched.
TEST_F(RestoreTest, WhatIsNotAnOriginalIsLeftAlone) {
  loadSamples();
  convert();
  const ShaderFile& hand = shaderList[7];
  const ShaderFile& water = shaderList[1];
  const ShaderFile& terrain = shaderList[4];
  const std::string converted = contents(hand);
  const std::string convertedWater = contents(water);
  fileSystem_.remove(keptPath(hand), nullptr);
  fileSystem_.addFile("/etc/passwd", "root:x:0:0\n");
  fileSystem_.addSymlink(keptPath(hand), "/etc/passwd");
  fileSystem_.remove(keptPath(water), nullptr);
  fileSystem_.addFolder(keptPath(water));
  fileSystem_.addFile(keptPath(terrain), "not its original\n");
  fileSystem_.addFile(kOriginals + "/notes.txt", "mine\n");

  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ(converted, contents(hand));
  EXPECT_EQ(convertedWater, contents(water));
  EXPECT_EQ("root:x:0:0\n", fileSystem_.contents("/etc/passwd"));
  const std::string mismatch =
      " could not be restored!\n    its original in " + kOriginals +
      " does not match the record of it. The originals are plain files in "
      "that folder: copy it back by hand\n";
  EXPECT_NE(std::string::npos,
            console_.out.find("File \\shaders\\gbuffers_hand.vsh" + mismatch))
      << console_.out;
  EXPECT_NE(std::string::npos,
            console_.out.find("File \\shaders\\gbuffers_terrain.vsh" + mismatch));
  EXPECT_NE(std::string::npos,
            console_.out.find("File \\shaders\\gbuffers_water.vsh could not "
                              "be restored!\n    its original is no longer "
                              "kept in " +
                              kOriginals + "\n"));
  EXPECT_EQ("not its original\n", fileSystem_.contents(keptPath(terrain)));
  EXPECT_EQ("mine\n", fileSystem_.contents(kOriginals + "/notes.txt"));
  EXPECT_TRUE(fileSystem_.folderExists(kOriginals));
  EXPECT_EQ(originals_[&shaderList[0]], contents(shaderList[0]));
}

TEST_F(RestoreTest, AFolderFlushThatFailsFailsTheRestore) {
  loadSamples();
  convert();
  fileSystem_.failOn(FaultFileSystem::Op::SyncFolder, kOriginals + "$",
                     "Input/output error");
  EXPECT_EQ(kExitFileFailed, restore());
  const std::string message =
      "The folder " + kOriginals +
      " could not be flushed to disk!\n    Input/output error\n";
  EXPECT_NE(std::string::npos, console_.out.find(message)) << console_.out;
  EXPECT_NE(std::string::npos, fileSystem_.contents(kLog).find(message));
}

// With no originals folder, a pack that holds no conversion is done, as
// after a second restore; one that holds a conversion lacks its originals.
// (Both used to fail alike with "there is no folder ...".)
TEST_F(RestoreTest, NoOriginalsNothingToRestore) {
  loadSamples();
  const auto before = tree();
  EXPECT_EQ(kExitOk, restore());
  EXPECT_EQ("/pack/shaders: nothing to restore: no file here holds a "
            "conversion.\n",
            console_.out);
  EXPECT_EQ("", console_.err);
  EXPECT_FALSE(fileSystem_.exists(kLog));
  EXPECT_EQ(before, tree());

  convert();
  EXPECT_EQ(kExitOk, restore());
  EXPECT_EQ(kExitOk, restore(false, "/pack"));
  EXPECT_EQ("/pack: nothing to restore: no file here holds a conversion.\n",
            console_.out);

  convert();
  for (const std::string& path : fileSystem_.files())
    if (path.rfind(kOriginals + "/", 0) == 0)
      fileSystem_.remove(path, nullptr);
  fileSystem_.removeFolder(kOriginals, nullptr);
  const auto converted = tree();
  EXPECT_EQ(kExitFileFailed, restore(true, "/pack"));
  EXPECT_EQ("duoptix: nothing to restore: /pack holds 12 converted files, "
            "but no originals of them were found beside it: there is no "
            "folder /pack/shaders-original. A pack converted into a copy, or "
            "extracted from one, is undone by getting the pack again as "
            "downloaded.\n",
            console_.err);
  EXPECT_EQ("", console_.out);
  EXPECT_EQ(converted, tree());
}

// A restore run again after one that left a file counts the files it put
// back then as original, and says where the original of the file it leaves
// again is kept.
TEST_F(RestoreTest, ARestoreRunAgainCountsWhatIsBackAsOriginal) {
  loadSamples();
  convert();
  const ShaderFile& composite = shaderList[10];
  const std::string edited = contents(composite) + "// tuned by hand\n";
  fileSystem_.addFile(shaderPath(kFolder, composite), edited);
  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ("File \\shaders\\composite.fsh was left as it is!\n"
            "    it was changed after the conversion; --force gives it its "
            "original back all the same\n"
            "    its original is kept as /pack/shaders-original/composite.fsh\n"
            "0 restored, 11 already original, 1 changed since the conversion, "
            "0 without an original, 0 could not be restored.\n"
            "Log: /work/Duoptix.log\n",
            console_.out);
  // A folder in the shader's place, left alone even when forced, names
  // its original too.
  fileSystem_.remove(shaderPath(kFolder, composite), nullptr);
  fileSystem_.addFolder(shaderPath(kFolder, composite));
  EXPECT_EQ(kExitFileFailed, restore(true));
  EXPECT_NE(std::string::npos,
            console_.out.find("is a folder, not a file; it was left alone\n"
                              "    its original is kept as "
                              "/pack/shaders-original/composite.fsh\n"))
      << console_.out;
}

// However many calls into a conversion the machine dies, a restore after
// the power comes back gives every original back.
TEST_F(RestoreTest, AConversionCutShortAnywhereRestoresWhole) {
  std::size_t calls = 0;
  {
    PackTree counting;
    counting.loadSamples();
    counting.convert();
    calls = counting.fileSystem_.journal().size() * 3;
  }
  for (std::size_t n = 0; n <= calls; n += 1) {
    PackTree fresh;
    fresh.loadSamples();
    fresh.fileSystem_.dieAfter(n);
    fresh.convert();
    fresh.fileSystem_.powerCut();
    fresh.fileSystem_.dieAfter(static_cast<std::size_t>(-1));
    if (!fresh.fileSystem_.folderExists(kOriginals))
      continue;  // nothing was replaced
    fresh.restore();
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(fresh.originals_[&file], fresh.contents(file))
          << fileNameOf(file) << " after " << n << " calls";
  }
}

// Stopped at any call, a restore leaves each file either converted or
// given its original back, says which are left, and a later one finishes.
TEST_F(RestoreTest, AnInterruptedRestoreLeavesEveryFileWhole) {
  std::uint64_t calls = 0;
  {
    PackTree counting;
    counting.loadSamples();
    counting.convert();
    const std::uint64_t before = counting.fileSystem_.calls();
    counting.restore();
    calls = counting.fileSystem_.calls() - before;
  }
  for (std::uint64_t call = 1; call <= calls; ++call) {
    PackTree fresh;
    fresh.loadSamples();
    fresh.convert();
    fresh.fileSystem_.interruptAt(fresh.fileSystem_.calls() + call);
    EXPECT_EQ(130, fresh.restore()) << call;
    // Stopped after its last file, it finished all the same.
    const bool finished =
        fresh.console_.out.find("Interrupted: ") == std::string::npos;
    for (const ShaderFile& file : shaderList) {
      const std::string text = fresh.contents(file);
      EXPECT_TRUE(text == fresh.originals_[&file] ||
                  (!finished && text == readSourceFile("samples/expected/" +
                                                       fileNameOf(file))))
          << fileNameOf(file) << " after " << call << " calls";
    }
    fresh.fileSystem_.interruptAt(0);
    if (fresh.fileSystem_.folderExists(kOriginals)) {
      EXPECT_EQ(kExitOk, fresh.restore()) << call << fresh.console_.out;
    }
    fresh.expectEveryOriginalBack();
  }
}

// The record names each original and the text written in its place, by
// their bytes, and is written once, after the shaders' renames are synced.
TEST_F(RestoreTest, TheRecordNamesEachOriginalAndItsConversion) {
  loadSamples();
  convert();
  OriginalsRecord record;
  std::string error;
  ASSERT_EQ(RecordState::Read,
            readRecord(fileSystem_, kOriginals, &record, &error))
      << error;
  EXPECT_EQ("shaders", record.folder);
  for (const ShaderFile& file : shaderList) {
    const auto& entry = record.entries[&file - shaderList.data()];
    ASSERT_TRUE(entry.has_value()) << fileNameOf(file);
    EXPECT_EQ(hashOf(originals_[&file]), entry->original);
    EXPECT_EQ(hashOf(contents(file)), entry->converted);
    FileIdentity id;
    ASSERT_TRUE(fileSystem_.identityOf(shaderPath(kFolder, file), &id));
    EXPECT_EQ(id, entry->written);
  }
  EXPECT_EQ(kRelease, record.release);
  EXPECT_EQ(0u, record.convertedAt.rfind("2026-12-20T00:", 0))
      << record.convertedAt;
  // Written first, naming its pack, before any original is kept; then,
  // with its entries, once the shaders' new names are on the disk.
  std::vector<bool> writtenAfterShaders;
  bool syncedShaders = false;
  bool keptAny = false;
  for (const std::string& entry : fileSystem_.journal()) {
    syncedShaders = syncedShaders || entry == "sync " + kFolder;
    keptAny = keptAny || (entry.rfind("link ", 0) == 0);
    if (entry.find(" " + kOriginals + "/Duoptix.record") != std::string::npos &&
        entry.rfind("replace ", 0) == 0) {
      EXPECT_EQ(writtenAfterShaders.empty(), !keptAny);
      writtenAfterShaders.push_back(syncedShaders);
    }
  }
  EXPECT_EQ((std::vector<bool>{false, true}), writtenAfterShaders);
}

// Reinstalled, and tweaked, then converted: the new files' originals are
// the ones kept, and a restore gives the tweak back.
TEST_F(RestoreTest, AReinstallKeepsItsOwnOriginals) {
  loadSamples();
  convert();
  for (const ShaderFile& file : shaderList)
    fileSystem_.remove(shaderPath(kFolder, file), nullptr);
  const ShaderFile& composite = shaderList[10];
  for (const ShaderFile& file : shaderList)
    load(file, readSourceFile("samples/shaders/" + fileNameOf(file)) +
                   (&file == &composite ? "// my tweak\n" : ""));
  convert();
  EXPECT_EQ(0u, contents(composite).rfind(ConversionMarker, 0));
  EXPECT_EQ(kExitOk, restore());
  // The originals of the first install stay, listed in the record as
  // older ones, until the user deletes them.
  const auto everyShaderOriginal = [&] {
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(originals_[&file], contents(file)) << fileNameOf(file);
  };
  everyShaderOriginal();
  EXPECT_NE(std::string::npos,
            console_.out.find("Every original is back. 12 older originals, "
                              "from before a reinstall, are still kept in "
                              "/pack/shaders-original; delete them when you "
                              "no longer need them.\n"))
      << console_.out;
  EXPECT_EQ(readSourceFile("samples/shaders/composite.fsh"),
            fileSystem_.contents(keptPath(composite)));

  // Edited after the conversion, it comes back only when forced.
  convert();
  fileSystem_.addFile(shaderPath(kFolder, composite),
                      contents(composite) + "// edited\n");
  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ(kExitOk, restore(true));
  everyShaderOriginal();
  EXPECT_EQ(readSourceFile("samples/shaders/composite.fsh"),
            fileSystem_.contents(keptPath(composite)));
}

// An edit saved while a restore works on its file is never overwritten:
// saved before the file is moved aside, it goes back as it is; a new file
// that takes the name before the original is back stays, and what was
// moved aside is kept if it was the user's.
TEST_F(RestoreTest, AnEditDuringARestoreIsNeverOverwritten) {
  const ShaderFile& composite = shaderList[10];
  const std::string path = shaderPath(kFolder, composite);
  {
    PackTree fresh;
    fresh.loadSamples();
    fresh.convert();
    const std::string edited = fresh.contents(composite) + "// saved now\n";
    fresh.fileSystem_.beforeOp(FaultFileSystem::Op::Publish,
                               kOriginals + "/composite.fsh.set-aside",
                               [&] { fresh.fileSystem_.addFile(path, edited); });
    EXPECT_EQ(kExitFileFailed, fresh.restore());
    EXPECT_EQ(edited, fresh.contents(composite));
    EXPECT_EQ(fresh.originals_[&composite],
              fresh.fileSystem_.contents(keptPath(composite)));
    EXPECT_NE(std::string::npos,
              fresh.console_.out.find(
                  "File \\shaders\\composite.fsh was left as it is!\n"));
  }
  for (bool force : {false, true}) {
    PackTree fresh;
    fresh.loadSamples();
    fresh.convert();
    if (force)
      fresh.fileSystem_.addFile(path, fresh.contents(composite) + "// mine\n");
    const std::string aside = fresh.contents(composite);
    fresh.fileSystem_.beforeOp(
        FaultFileSystem::Op::Publish, path + "$",
        [&] { fresh.fileSystem_.addFile(path, "a new file\n"); });
    EXPECT_EQ(kExitFileFailed, fresh.restore(force)) << force;
    EXPECT_EQ("a new file\n", fresh.contents(composite)) << force;
    EXPECT_EQ(fresh.originals_[&composite],
              fresh.fileSystem_.contents(keptPath(composite)));
    // The converted text that was moved aside goes; an edit stays kept.
    int kept = 0;
    for (const auto& file : fresh.tree())
      if (file.first.find(".set-aside-") != std::string::npos) {
        ++kept;
        EXPECT_EQ(aside, file.second);
        EXPECT_NE(std::string::npos, fresh.console_.out.find(file.first))
            << fresh.console_.out;
      }
    EXPECT_EQ(force ? 1 : 0, kept);
  }
}

// A shader that is a link is converted without its target being written,
// kept as the link itself, and given back as that link.
TEST_F(RestoreTest, ALinkedShaderComesBackAsTheLink) {
  loadSamples();
  const ShaderFile& composite = shaderList[10];
  const std::string path = shaderPath(kFolder, composite);
  fileSystem_.addFolder("/staging");
  fileSystem_.addFile("/staging/composite.fsh", originals_[&composite]);
  fileSystem_.remove(path, nullptr);
  fileSystem_.addSymlink(path, "/staging/composite.fsh");
  convert();
  EXPECT_EQ(readSourceFile("samples/expected/composite.fsh"),
            fileSystem_.contents(path));
  EXPECT_EQ(PathKind::File, fileSystem_.kindOfLink(path));
  EXPECT_EQ("/staging/composite.fsh", fileSystem_.linkTarget(keptPath(composite)));
  EXPECT_EQ(originals_[&composite],
            fileSystem_.contents("/staging/composite.fsh"));
  EXPECT_EQ(kExitOk, restore());
  EXPECT_EQ("/staging/composite.fsh", fileSystem_.linkTarget(path));
  EXPECT_EQ(originals_[&composite],
            fileSystem_.contents("/staging/composite.fsh"));
  EXPECT_FALSE(fileSystem_.folderExists(kOriginals));
}

// A record cut short or changed stops the whole restore, and the next
// conversion: nothing is replaced, and the message says how to get out.
TEST_F(RestoreTest, ABrokenRecordStopsTheRestoreOfItsPack) {
  loadSamples();
  convert();
  const std::string record = kOriginals + "/Duoptix.record";
  const std::string text = fileSystem_.contents(record);
  for (const std::string& broken :
       {text.substr(0, text.size() / 2), text + "file x\n",
        std::string(text).replace(text.find("file "), 4, "fil3")}) {
    fileSystem_.addFile(record, broken);
    const auto before = tree();
    EXPECT_EQ(kExitFileFailed, restore());
    EXPECT_EQ(before, tree());
    EXPECT_NE(std::string::npos,
              console_.err.find("the record of the originals, " + record +
                                ", cannot be read: "))
        << console_.err;
    EXPECT_NE(std::string::npos,
              console_.err.find("The originals are plain files in " +
                                kOriginals + ": copy them back by hand."));
    Request again;
    again.inputs = {kFolder};
    EXPECT_EQ(kExitFileFailed, run(again));
    EXPECT_EQ(before, tree());
  }
}

// Moved or copied together, to new paths and new files, a pack and its
// originals still restore: the hashes decide, not where they are.
TEST_F(RestoreTest, APackMovedWithItsOriginalsStillRestores) {
  loadSamples();
  convert();
  for (const auto& file : tree()) {
    if (file.first.rfind("/pack/", 0) != 0)
      continue;
    const std::string moved = "/moved" + file.first.substr(5);
    fileSystem_.addFolder("/moved");
    fileSystem_.addFolder(moved.substr(0, moved.rfind('/')));
    fileSystem_.addFile(moved, file.second);
    fileSystem_.remove(file.first, nullptr);
  }
  EXPECT_EQ(kExitOk, restore(false, "/moved"));
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(originals_[&file],
              fileSystem_.contents(shaderPath("/moved/shaders", file)));
  EXPECT_FALSE(fileSystem_.folderExists("/moved/shaders-original"));
}

// The originals folder is not a pack: converting it is refused, and a
// restore of it restores the pack it belongs to.
TEST_F(RestoreTest, TheOriginalsFolderIsNeverAPack) {
  loadSamples();
  convert();
  const auto before = tree();
  for (bool output : {false, true}) {
    Request request;
    request.inputs = {kOriginals};
    if (output)
      request.output = "/out.zip";
    EXPECT_EQ(kExitUsage, run(request));
    EXPECT_EQ(before, tree());
    EXPECT_EQ("duoptix: " + kOriginals +
                  " holds the originals that Duoptix kept when it converted " +
                  kFolder +
                  ", and is not a pack; to undo that conversion, run: duoptix "
                  "--restore " +
                  kOriginals + "\n",
              console_.err);
  }
  EXPECT_EQ(kExitOk, restore(false, kOriginals));
  expectEveryOriginalBack();
}

// A shaders folder deleted, or a folder of loose files gone, is restored
// where it was, from the originals beside it.
TEST_F(RestoreTest, ADeletedPackIsRestoredWhereItWas) {
  loadSamples();
  convert();
  for (const ShaderFile& file : shaderList)
    fileSystem_.remove(shaderPath(kFolder, file), nullptr);
  fileSystem_.removeFolder(kFolder, nullptr);
  EXPECT_EQ(kExitOk, restore(false, "/pack"));
  expectEveryOriginalBack();

  PackTree loose;
  loose.fileSystem_.addFolder("/l");
  loose.fileSystem_.addFolder("/l/A");
  for (const ShaderFile& file : shaderList)
    loose.fileSystem_.addFile(shaderPath("/l/A", file), originals_[&file]);
  Request convertA;
  convertA.inputs = {"/l/A"};
  EXPECT_EQ(kExitOk, loose.run(convertA));
  EXPECT_TRUE(loose.fileSystem_.folderExists("/l/A-original"));
  for (const ShaderFile& file : shaderList)
    loose.fileSystem_.remove(shaderPath("/l/A", file), nullptr);
  loose.fileSystem_.removeFolder("/l/A", nullptr);
  EXPECT_EQ(kExitOk, loose.restore(false, "/l/A")) << loose.console_.err;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(originals_[&file],
              loose.fileSystem_.contents(shaderPath("/l/A", file)));
}

// Loose packs side by side keep their own originals; and one converted
// before each had its own finds, in the folder they shared, only what
// converts to what it holds.
TEST_F(RestoreTest, LoosePacksSideBySideKeepTheirOwn) {
  std::mt19937 random(25);
  std::map<std::string, std::map<const ShaderFile*, std::string>> packs;
  fileSystem_.addFolder("/l");
  for (const char* pack : {"/l/A", "/l/B"}) {
    fileSystem_.addFolder(pack);
    for (const ShaderFile& file : shaderList) {
      packs[pack][&file] = randomShader(random) + pack;
      fileSystem_.addFile(shaderPath(pack, file), packs[pack][&file]);
    }
    Request request;
    request.force = true;
    request.inputs = {pack};
    ASSERT_EQ(kExitOk, run(request));
  }
  EXPECT_TRUE(fileSystem_.folderExists("/l/A-original"));
  EXPECT_TRUE(fileSystem_.folderExists("/l/B-original"));
  for (const char* pack : {"/l/B", "/l/A"}) {
    EXPECT_EQ(kExitOk, restore(false, pack)) << console_.out;
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(packs[pack][&file],
                fileSystem_.contents(shaderPath(pack, file)));
  }

  // The folder of before holds A's originals; B's files are not their
  // conversions.
  fileSystem_.addFolder("/l/shaders-original");
  for (const ShaderFile& file : shaderList)
    fileSystem_.addFile("/l/shaders-original/" + fileNameOf(file),
                        packs["/l/A"][&file]);
  for (const char* pack : {"/l/A", "/l/B"}) {
    Request request;
    request.force = true;
    request.inputs = {pack};
    ASSERT_EQ(kExitOk, run(request));
    fileSystem_.removeFolder(std::string(pack) + "-original", nullptr);
    for (const ShaderFile& file : shaderList)
      fileSystem_.remove(std::string(pack) + "-original/" + fileNameOf(file),
                         nullptr);
    fileSystem_.remove(std::string(pack) + "-original/Duoptix.record", nullptr);
    fileSystem_.removeFolder(std::string(pack) + "-original", nullptr);
  }
  const std::string convertedB = fileSystem_.contents(shaderPath("/l/B", shaderList[0]));
  EXPECT_EQ(kExitFileFailed, restore(false, "/l/B"));
  EXPECT_EQ(convertedB, fileSystem_.contents(shaderPath("/l/B", shaderList[0])));
  EXPECT_EQ(kExitOk, restore(false, "/l/A")) << console_.out;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(packs["/l/A"][&file],
              fileSystem_.contents(shaderPath("/l/A", file)));
}

// Killed at any call, a restore leaves every byte reachable, and the next
// one finishes the job.
TEST_F(RestoreTest, AKilledRestoreIsFinishedByTheNext) {
  std::size_t calls = 0;
  {
    PackTree counting;
    counting.loadSamples();
    counting.convert();
    const std::size_t before = counting.fileSystem_.journal().size();
    counting.restore();
    calls = (counting.fileSystem_.journal().size() - before) * 3;
  }
  for (std::size_t n = 0; n <= calls; ++n) {
    PackTree fresh;
    fresh.loadSamples();
    fresh.convert();
    fresh.fileSystem_.dieAfter(n);
    fresh.restore();
    fresh.fileSystem_.powerCut();
    fresh.fileSystem_.dieAfter(static_cast<std::size_t>(-1));
    for (const ShaderFile& file : shaderList) {
      bool reachable = false;
      for (const auto& kept : fresh.tree())
        reachable = reachable || kept.second == fresh.originals_[&file];
      EXPECT_TRUE(reachable) << fileNameOf(file) << " after " << n;

    }
    if (fresh.fileSystem_.folderExists(kOriginals)) {
      EXPECT_EQ(kExitOk, fresh.restore()) << n << fresh.console_.out;
    }
    fresh.expectEveryOriginalBack();
  }
}

// A run killed after it kept a new install's originals, before it wrote the
// record, leaves the record behind them: a restore then puts back the
// newest kept, never the older one the record names, and clears the
// killed runs' temporary files as it goes.
TEST_F(RestoreTest, ARecordBehindItsOriginalsGivesTheNewestBack) {
  loadSamples();
  convert();
  const ShaderFile& water = shaderList[1];
  const std::string tweaked = originals_[&water] + "// my tweak\n";
  // The reinstall, kept as the killed run left it: the old original moved
  // to a stale name, the new one under the file's own name.
  fileSystem_.addFile(kOriginals + "/gbuffers_water.vsh.stale-0123456789abcdef",
                      fileSystem_.contents(keptPath(water)));
  fileSystem_.addFile(keptPath(water), tweaked);
  fileSystem_.remove(shaderPath(kFolder, water), nullptr);
  fileSystem_.addFile(shaderPath(kFolder, water) + ".duoptix-new", "half");
  fileSystem_.addFile(kOriginals + "/Duoptix.record.duoptix-new-0123456789abcdef",
                      "half a record");
  EXPECT_EQ(kExitOk, restore()) << console_.out;
  EXPECT_EQ(tweaked, contents(water));
  for (const ShaderFile& file : shaderList) {
    if (&file == &water)
      continue;
    EXPECT_EQ(originals_[&file], contents(file)) << fileNameOf(file);
  }
  // The older original stays; only the temporary files go.
  EXPECT_EQ(originals_[&water],
            fileSystem_.contents(kOriginals +
                                 "/gbuffers_water.vsh.stale-0123456789abcdef"));
  for (const std::string& path : fileSystem_.files())
    EXPECT_EQ(std::string::npos, path.find(".duoptix-new")) << path;
}

}  // namespace


// A converted file whose first line is no longer the conversion line (a
// line put above it, or the line deleted) still holds the conversion: it
// is never converted again nor taken for a new original, and only a forced
// restore gives it its original back.
TEST_F(RestoreTest, AConversionBelowTheFirstLineIsStillAConversion) {
  const std::string marker = ConversionMarker;
  const struct {
    const char* what;
    std::string (*edit)(const std::string& converted);
  } edits[] = {
      {"a line above it",
       [](const std::string& text) { return "// my tweak\n" + text; }},
      {"the line deleted",
       [](const std::string& text) { return text.substr(text.find('\n') + 1); }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.what);
    PackTree tree;
    tree.loadSamples();
    tree.convert();
    const ShaderFile& basic = shaderList[0];
    const std::string path = shaderPath(kFolder, basic);
    const std::string edited = edit.edit(tree.contents(basic));
    tree.fileSystem_.addFile(path, edited);

    Request convert;
    convert.inputs = {kFolder};
    EXPECT_EQ(kExitOk, tree.run(convert));
    EXPECT_EQ(edited, tree.contents(basic));
    EXPECT_EQ(tree.originals_[&basic],
              tree.fileSystem_.contents(keptPath(basic)));
    EXPECT_NE(std::string::npos,
              tree.console_.out.find(
                  "Shader already converted to 3D Vision Stereo 3D ! Skipping\n"
                  "    " + std::string(basic.entry) +
                  " holds a conversion already, though its first line is not "
                  "the conversion line: that line was changed, or is gone\n"))
        << tree.console_.out;
    for (const std::string& file : tree.fileSystem_.files())
      EXPECT_EQ(std::string::npos, file.find(".duoptix-new")) << file;

    EXPECT_EQ(kExitFileFailed, tree.restore());
    EXPECT_EQ(edited, tree.contents(basic));
    EXPECT_NE(std::string::npos,
              tree.console_.out.find("--force gives it its original back"))
        << tree.console_.out;
    EXPECT_EQ(kExitOk, tree.restore(true));
    tree.expectEveryOriginalBack();
  }
}

// A folder is an originals folder by its record (or by 1.3.0's name,
// "shaders-original"), never by a name ending in "-original": a pristine
// copy named so is a pack, and no original is kept among its files.
TEST(OriginalsFolder, ACopyNamedLikeOneIsAPackOfItsOwn) {
  FaultFileSystem fileSystem;
  std::map<std::string, std::string> pack;
  for (const std::string folder : {"/w/mypack", "/w/mypack-original"}) {
    fileSystem.addFolder(folder);
    for (const ShaderFile& file : shaderList) {
      const std::string text =
          readSourceFile("samples/shaders/" + fileNameOf(file));
      fileSystem.addFile(shaderPath(folder, file), text);
      pack[shaderPath(folder, file)] = text;
    }
  }
  RecordingConsole console;
  Session session(fileSystem, console, "\n", kLog);
  Request copy;
  copy.inputs = {"/w/mypack-original"};
  EXPECT_EQ(kExitOk, session.run(copy)) << console.err;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(0u, fileSystem.contents(shaderPath("/w/mypack-original", file))
                      .rfind(ConversionMarker, 0));
  EXPECT_TRUE(fileSystem.exists("/w/mypack-original-original/" +
                                std::string(kRecordName)));

  Request next;
  next.inputs = {"/w/mypack"};
  RecordingConsole refused;
  Session again(fileSystem, refused, "\n", kLog);
  EXPECT_EQ(kExitFileFailed, again.run(next));
  EXPECT_NE(std::string::npos,
            refused.err.find("/w/mypack-original is a folder of your own"))
      << refused.err;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(pack[shaderPath("/w/mypack", file)],
              fileSystem.contents(shaderPath("/w/mypack", file)));
}

// Originals leave their folder only into their own pack, or into a folder
// holding the conversion that the pack they belong to no longer holds:
// a copy of a converted pack gets copies, and the pack keeps its own; a
// pack moved with its originals folder gets them back where it is now.
TEST(OriginalsFolder, ACopyGetsCopiesAndAMovedPackItsOwn) {
  const auto loadPack = [](FaultFileSystem& fileSystem,
                           const std::string& folder) {
    fileSystem.addFolder(folder);
    for (const ShaderFile& file : shaderList)
      fileSystem.addFile(shaderPath(folder, file),
                         readSourceFile("samples/shaders/" + fileNameOf(file)));
  };
  const auto run = [](FaultFileSystem& fileSystem, bool restore,
                      const std::string& input, RecordingConsole* console) {
    Session session(fileSystem, *console, "\n", kLog);
    Request request;
    request.restore = restore;
    request.inputs = {input};
    return session.run(request);
  };
  const auto isOriginal = [](FaultFileSystem& fileSystem,
                             const std::string& folder) {
    for (const ShaderFile& file : shaderList)
      if (fileSystem.contents(shaderPath(folder, file)) !=
          readSourceFile("samples/shaders/" + fileNameOf(file)))
        return false;
    return true;
  };
  {
    FaultFileSystem fileSystem;
    loadPack(fileSystem, "/w/shaders");
    RecordingConsole console;
    ASSERT_EQ(kExitOk, run(fileSystem, false, "/w/shaders", &console));
    fileSystem.addFolder("/w/A");
    for (const ShaderFile& file : shaderList)
      fileSystem.addFile(shaderPath("/w/A", file),
                         fileSystem.contents(shaderPath("/w/shaders", file)));
    EXPECT_EQ(kExitOk, run(fileSystem, true, "/w/A", &console)) << console.out;
    EXPECT_TRUE(isOriginal(fileSystem, "/w/A"));
    EXPECT_NE(std::string::npos,
              console.out.find("12 originals of /w/shaders stay in "
                               "/w/shaders-original, for that pack"))
        << console.out;
    EXPECT_EQ(kExitOk, run(fileSystem, true, "/w/shaders", &console))
        << console.out;
    EXPECT_TRUE(isOriginal(fileSystem, "/w/shaders"));
    EXPECT_FALSE(fileSystem.folderExists("/w/shaders-original"));
  }
  {
    FaultFileSystem fileSystem;
    loadPack(fileSystem, "/w/shaders");
    RecordingConsole console;
    ASSERT_EQ(kExitOk, run(fileSystem, false, "/w/shaders", &console));
    fileSystem.addFolder("/w/mypack");
    fileSystem.addFolder("/w/mypack-original");
    for (const std::string& path : fileSystem.files()) {
      for (const char* folder : {"/w/shaders/", "/w/shaders-original/"}) {
        if (path.rfind(folder, 0) != 0)
          continue;
        const std::string moved =
            std::string(folder).replace(3, 7, "mypack") +
            path.substr(std::strlen(folder));
        fileSystem.addFile(moved, fileSystem.contents(path));
        fileSystem.remove(path, nullptr);
      }
    }
    fileSystem.removeFolder("/w/shaders", nullptr);
    fileSystem.removeFolder("/w/shaders-original", nullptr);
    EXPECT_EQ(kExitOk, run(fileSystem, true, "/w/mypack-original", &console))
        << console.out << console.err;
    EXPECT_TRUE(isOriginal(fileSystem, "/w/mypack"));
    EXPECT_FALSE(fileSystem.folderExists("/w/shaders"));
    EXPECT_FALSE(fileSystem.folderExists("/w/mypack-original"));
  }
}

// The shaders on another file system than their originals (a link or a
// junction to another disk): the originals are kept as copies, and a
// restore sets each shader aside beside it and copies each original back
// before it removes it. Killed after any call, with a power cut, it leaves
// every original reachable, and the next restore finishes the job.
TEST(OriginalsFolder, ARestoreAcrossFileSystemsLosesNothingWhereverItStops) {
  std::size_t calls = 0;
  {
    PackTree counting;
    counting.loadSamples();
    counting.fileSystem_.putOnOtherDevice(kFolder);
    counting.convert();
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(counting.originals_[&file],
                counting.fileSystem_.contents(keptPath(file)));
    const std::size_t before = counting.fileSystem_.journal().size();
    EXPECT_EQ(kExitOk, counting.restore()) << counting.console_.out;
    counting.expectEveryOriginalBack();
    calls = (counting.fileSystem_.journal().size() - before) * 3;
  }
  for (std::size_t n = 0; n <= calls; ++n) {
    PackTree fresh;
    fresh.loadSamples();
    fresh.fileSystem_.putOnOtherDevice(kFolder);
    fresh.convert();
    fresh.fileSystem_.dieAfter(n);
    fresh.restore();
    fresh.fileSystem_.powerCut();
    fresh.fileSystem_.dieAfter(static_cast<std::size_t>(-1));
    for (const ShaderFile& file : shaderList) {
      bool reachable = false;
      for (const auto& kept : fresh.tree())
        reachable = reachable || kept.second == fresh.originals_[&file];
      EXPECT_TRUE(reachable) << fileNameOf(file) << " after " << n;
    }
    if (fresh.fileSystem_.folderExists(kOriginals)) {
      EXPECT_EQ(kExitOk, fresh.restore()) << n << fresh.console_.out;
    }
    fresh.expectEveryOriginalBack();
  }
}

// A file that holds no conversion is already original as far as a restore
// goes: it is left, the restore succeeds, and the original kept of it
// stays, said as such.
TEST_F(RestoreTest, AFileWithNoConversionIsAlreadyOriginal) {
  loadSamples();
  convert();
  const ShaderFile& water = shaderList[1];
  const std::string mine = "// my own water shader\n";
  fileSystem_.addFile(shaderPath(kFolder, water), mine);
  EXPECT_EQ(kExitOk, restore()) << console_.out;
  EXPECT_EQ(mine, contents(water));
  EXPECT_EQ(originals_[&water], fileSystem_.contents(keptPath(water)));
  EXPECT_NE(std::string::npos,
            console_.out.find("File \\shaders\\gbuffers_water.vsh was left as "
                              "it is.\n    it holds no conversion"))
      << console_.out;
  EXPECT_NE(std::string::npos,
            console_.out.find("11 restored, 1 already original, 0 changed "
                              "since the conversion"))
      << console_.out;
  EXPECT_NE(std::string::npos,
            console_.out.find("Every original is back. 1 original stays in "
                              "/pack/shaders-original for files that hold no "
                              "conversion now"))
      << console_.out;
}

// A copy of a converted loose pack, its originals folder not copied with
// it, finds that folder beside it by its record: it gets copies, and the
// pack they belong to keeps them.
TEST(OriginalsFolder, ACopyOfALoosePackFindsItsOriginalsByTheRecord) {
  FaultFileSystem fileSystem;
  fileSystem.addFolder("/w");
  fileSystem.addFolder("/w/X");
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath("/w/X", file),
                       readSourceFile("samples/shaders/" + fileNameOf(file)));
  RecordingConsole console;
  Request convert;
  convert.inputs = {"/w/X"};
  {
    Session session(fileSystem, console, "\n", kLog);
    ASSERT_EQ(kExitOk, session.run(convert)) << console.err;
  }
  fileSystem.addFolder("/w/Y");
  for (const ShaderFile& file : shaderList)
    fileSystem.addFile(shaderPath("/w/Y", file),
                       fileSystem.contents(shaderPath("/w/X", file)));
  Request restore;
  restore.restore = true;
  restore.inputs = {"/w/Y"};
  {
    Session session(fileSystem, console, "\n", kLog);
    EXPECT_EQ(kExitOk, session.run(restore)) << console.out << console.err;
  }
  for (const ShaderFile& file : shaderList) {
    const std::string original =
        readSourceFile("samples/shaders/" + fileNameOf(file));
    EXPECT_EQ(original, fileSystem.contents(shaderPath("/w/Y", file)));
    EXPECT_EQ(original, fileSystem.contents("/w/X-original/" + fileNameOf(file)));
  }
  restore.inputs = {"/w/X"};
  {
    Session session(fileSystem, console, "\n", kLog);
    EXPECT_EQ(kExitOk, session.run(restore)) << console.out;
  }
  EXPECT_FALSE(fileSystem.folderExists("/w/X-original"));
}
