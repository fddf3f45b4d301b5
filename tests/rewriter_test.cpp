#include "conversion/rewriter.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/shader_list.h"
#include "fast_rewrite.h"
#include "line_rewriter.h"
#include "source_file.h"

namespace {

// Texts where the line handling is easy to get wrong: CRs that do and do
// not end a line, NUL bytes, a last line without a line end, and the
// look-ahead rules at the very end of a file.
const char* const kTrickyTexts[] = {
    "",
    "\n",
    "\r",
    "\r\n\r\n",
    "a\r\r\nb\rc\n\r",
    "#version 120\r\ngl_Position = a;\r\n}\r",
    "gl_Position = a;",
    "x gl_Position = a;\r",
    "#version 1\n#version 2 gl_Position = b;\n",
    "void CloudPlane(inout SurfaceStruct surface)",
    "void CloudPlane(inout SurfaceStruct surface)\r\n{\r\n",
    "void CloudPlane(inout SurfaceStruct surface)\n{\n  x;\n  y;\n",
    "void CloudPlane(inout SurfaceStruct surface)\n"
    "void CloudPlane(inout SurfaceStruct surface)\ngl_Position = c;\nd\n",
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {",
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {\r\n"
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {\r\nz\r\n",
    "  vec4 worldVector = gbufferModelViewInverse * "
    "(-GetViewSpacePosition(texcoord.st));\nkept\n",
    "\tvec3 currentPosition = convertCameraSpaceToScreenSpace"
    "(cameraSpaceVectorPosition);\n\t\tcurrentPosition = "
    "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);",
    "\tvec4 worldposition = vec4(0.0f);\nPosition Position\n",
    // A byte-order mark stays first; only a whole one is a mark.
    "\xEF\xBB\xBF#version 120\r\ngl_Position = a;\r\n",
    "\xEF\xBB\xBF",
    "\xEF\xBB",
    "\xEF\xBBx\n\xEF\xBB\xBF\n",
};

const ShaderKind kKinds[] = {ShaderKind::Vertex, ShaderKind::Composite,
                             ShaderKind::Composite1};

std::string withNul(const char* text) {
  std::string result = text;
  if (!result.empty())
    result.insert(result.size() / 2, 1, '\0');
  return result;
}

// The fast rewriter must give the plain one's text and counts, whatever
// the line end it writes and wherever the pieces it is fed end.
void expectSameAsPlain(const std::string& text, ShaderKind kind,
                       const std::vector<std::size_t>& cuts) {
  RuleCounts plainCounts{};
  const std::string plain = rewriteText(text, kind, &plainCounts);
  RuleCounts fastCounts{};
  EXPECT_EQ(plain, rewriteFast(text, kind, "\n", cuts, &fastCounts));
  EXPECT_EQ(plainCounts, fastCounts);
  EXPECT_EQ(withCrLf(plain), rewriteFast(text, kind, "\r\n", cuts));
}

TEST(Rewriter, AgreesWithThePlainRewriterAtEveryCutOfTrickyTexts) {
  for (ShaderKind kind : kKinds) {
    for (const char* tricky : kTrickyTexts) {
      for (const std::string& text : {std::string(tricky), withNul(tricky)}) {
        SCOPED_TRACE(testing::Message() << "text: " << text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
          expectSameAsPlain(text, kind, {cut});
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < text.size(); ++cut)
          everyByte.push_back(cut);
        expectSameAsPlain(text, kind, everyByte);
      }
    }
  }
}

TEST(Rewriter, AgreesWithThePlainRewriterOnBothSamplePacks) {
  std::mt19937 random(7);
  for (const char* pack : {"samples/shaders/", "samples/other-release/shaders/"}) {
    for (const ShaderFile& file : shaderList) {
      const std::string text = readSourceFile(pack + fileNameOf(file));
      ASSERT_FALSE(text.empty()) << pack << fileNameOf(file);
      SCOPED_TRACE(fileNameOf(file));
      for (const std::string& variant : {text, withCrLf(text)}) {
        expectSameAsPlain(variant, file.kind, {});
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < variant.size(); at += random() % 97)
          cuts.push_back(at);
        expectSameAsPlain(variant, file.kind, cuts);
      }
    }
  }
}

TEST(Rewriter, LongTextsComeThroughWhole) {
  // Longer than a piece of output, with a line of a megabyte that spans
  // many input pieces and a rule's line right after it.
  std::string text = "#version 120\n";
  for (int i = 0; i < 20000; ++i)
    text += "gl_Position = p" + std::to_string(i) + ";\nplain line\n";
  text += std::string(1 << 20, 'v') + "\ngl_Position = last;\n";
  std::vector<std::size_t> cuts;
  for (std::size_t at = 4096; at < text.size(); at += 65536)
    cuts.push_back(at);
  expectSameAsPlain(text, ShaderKind::Vertex, cuts);
}

class FailingSink : public TextSink {
 public:
  bool write(const char*, std::size_t) override {
    ++writes;
    return false;
  }
  int writes = 0;
};

TEST(Rewriter, StopsWritingOnceTheSinkFails) {
  FailingSink sink;
  Rewriter rewriter(ShaderKind::Vertex, "\n", sink);
  const std::string big = std::string(1 << 20, 'x') + "\n";
  EXPECT_FALSE(rewriter.feed(big.data(), big.size()));
  EXPECT_FALSE(rewriter.feed("gl_Position = a;\n", 17));
  EXPECT_FALSE(rewriter.finish());
  EXPECT_EQ(1, sink.writes);
}

}  // namespace

// A line that shows a conversion anywhere in a text, found wherever the
// pieces it comes in are cut.
TEST(ConversionSigns, FindsAWholeSignLineWhereverThePiecesEnd) {
  const std::string marker = ConversionMarker;
  const struct {
    std::string text;
    bool found;
  } cases[] = {
      {"// my tweak\n" + marker + "\n#version 120\n", true},
      {"// my tweak\r\n" + marker + "\r\n#version 120\r\n", true},
      {marker + "\n", true},
      {"a\n" + marker, true},
      {"#version 120\nuniform float g_depth;\nvoid main() {}\n", true},
      {"#version 120\r\nuniform float g_eye;\r\n", true},
      {"x\nuniform float g_eye_separation;", true},
      {"uniform float g_convergence;\n", true},
      // Not a line of its own, or not the very text.
      {"a\n" + marker + "\r", false},
      {"a\n" + marker + " \n", false},
      {"a\n " + marker + "\n", false},
      {"a\nx" + marker + "\n", false},
      {"#version 120\n  uniform float g_eye;\n", false},
      {"uniform float g_eyes;\nuniform float g_depth ;\n", false},
      {"uniform float g_depth;x\nuniform vec2 g_eye;\n", false},
      {"", false},
      {"#version 120\ngl_Position = a;\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text: " << c.text);
    const std::string& text = c.text;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ConversionSigns signs;
      signs.feed(text.data(), cut);
      signs.feed(text.data() + cut, text.size() - cut);
      signs.finish();
      EXPECT_EQ(c.found, signs.found()) << "cut at " << cut;
    }
    ConversionSigns byByte;
    for (char c2 : text)
      byByte.feed(&c2, 1);
    byByte.finish();
    EXPECT_EQ(c.found, byByte.found());
    // The rewriter notices it as it rewrites, from any offset in a long
    // text.
    const std::string padded = std::string(100000, 'x') + "\n" + text;
    StringSink sink;
    Rewriter rewriter(ShaderKind::Vertex, "\n", sink);
    rewriter.feed(padded.data(), 70001);
    rewriter.feed(padded.data() + 70001, padded.size() - 70001);
    rewriter.finish();
    EXPECT_EQ(c.found, rewriter.holdsConversion());
  }
}
