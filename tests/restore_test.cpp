#include "conversion/restore_run.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/line_rules.h"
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

  int restore(bool force = false) {
    console_ = RecordingConsole();
    Session session(fileSystem_, console_, "\n", kLog);
    Request request;
    request.restore = true;
    request.force = force;
    request.inputs = {kFolder};
    return session.run(request);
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
                    "12 restored, 0 changed since the conversion, 0 without "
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
            console_.out.find("11 restored, 1 changed since the conversion"));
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
  EXPECT_NE(std::string::npos,
            console_.out.find("11 restored, 0 changed since the conversion, 1 "
                              "without an original, 0 could not be "
                              "restored.\n"))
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

TEST_F(RestoreTest, NoOriginalsNothingToRestore) {
  loadSamples();
  EXPECT_EQ(kExitFileFailed, restore());
  EXPECT_EQ("duoptix: nothing to restore: there is no folder " + kOriginals +
                "\n",
            console_.err);
  EXPECT_EQ("", console_.out);
  EXPECT_FALSE(fileSystem_.exists(kLog));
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

}  // namespace
