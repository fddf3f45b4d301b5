/*
 * Feeds short shader texts through the line rules and compares the whole result with the text
 * expected. Each row of a table names the shader entry whose rules apply, an input and its output;
 * one parameterized test sends every row through a helper that runs two rewriters, requires them
 * to agree and cuts off the marker line. Further tests cover how the reader splits text into
 * lines, which decides what a rule gets to see, and one complete small vertex shader.
 */
#include "conversion/line_rules.h"

#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "conversion/shader_list.h"
#include "fast_rewrite.h"
#include "line_rewriter.h"

namespace {

// The entry decides which rules apply. The rules for the version line and for gl_Position are
// tried here, and the patterns of the composite shaders must do nothing under this name.
const char kVertex[] = "\\shaders\\gbuffers_terrain.vsh";
// Of the file-specific patterns in the table, only the `worldposition` one acts under this entry;
// those of composite1 leave its lines alone.
const char kComposite[] = "\\shaders\\composite.fsh";
const char kComposite1[] = "\\shaders\\composite1.fsh";

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// the table sets it between them.
#define RULE "//===========================================================\n"

// Begins with the line feed that ends the version line, so a row writes the version text without
// one and adds this. It closes with an empty line before the shader goes on.
const char kUniforms[] =
    "\nuniform float g_depth;\nuniform float g_eye;\n"
    "uniform float g_eye_separation;\nuniform float g_convergence;\n\n";
// Also begins with the line feed of the line it follows. The correction is a line of its own, so
// the assignment before it stays exactly as written.
const char kShift[] =
    "\ngl_Position.x += g_eye * g_eye_separation * "
    "(gl_Position.w - g_convergence);\n\n";

// Every line of `text` through the rules of the file `entry`, by the plain
// line rewriter and by the fast one, which must agree; without the marker
// line both put on top.
std::string rewriteAll(const std::string& text, const ShaderEntry& entry) {
  const ShaderKind kind = kindOfEntry(entry);
  const std::string plain = rewriteText(text, kind);
  // Not fatal: if the two differ, the plain result is still returned and compared with the row,
  // which shows whether the plain rewriter is the one that is off.
  EXPECT_EQ(plain, rewriteFast(text, kind, "\n"));
  // The marker's length plus its line feed. Cutting by length keeps the marker out of every
  // expected text; its wording is not compared here.
  const std::size_t markerLine = std::strlen(ConversionMarker) + 1;
  return plain.substr(markerLine);
}

struct RuleCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must differ from
  // row to row.
  const char* name;
  const char* entry;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RewriteRules : public testing::TestWithParam<RuleCase> {};

TEST_P(RewriteRules, RewritesAsTheTableSays) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(c.expected, rewriteAll(c.input, c.entry));
}

// Without indent or line end, so rows can set it after blanks or after other code. In composite1
// such a line is dropped, as the CloudPlane correction writes a worldVector declaration of its
// own, computed from the shifted VSP.
const std::string kWorldVector =
    "vec4 worldVector = gbufferModelViewInverse * "
    "(-GetViewSpacePosition(texcoord.st));";
const std::string kCurrentDecl =
    "vec3 currentPosition = "
    "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);";
// The assignment form, with its indent. The correction after it differs from the one after the
// declaration by a single blank: the declaration's ends in "*0.05; " and this one in "*0.05;".
// Both are compared exactly, so the two must not be merged into one text.
const std::string kCurrentAssign =
    "  currentPosition = "
    "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);";

// Some rows depend on earlier lines. Only the first version line gets the uniforms; a second one
// passes on to the later rules, so it is shifted if it holds "gl_Position = ". CloudPlane takes
// the next two lines into its own: the header, "{" and "  // clouds" become one line, and at the
// end of the text it joins whatever is there. The reflection header turns `in` into `inout` and
// swallows the next line unseen, so a gl_Position there gets no shift. A last line without a line
// feed comes out with one.
INSTANTIATE_TEST_SUITE_P(
    Lines, RewriteRules,
    testing::Values(
        RuleCase{"PlainLine", kVertex, "void main() {\n", "void main() {\n"},
        RuleCase{"VersionOnlyOnce", kVertex,
                 "#version 120\n#version 120\n",
                 std::string("#version 120") + kUniforms + "#version 120\n"},
        RuleCase{"LaterVersionLineStillShifted", kVertex,
                 "#version 120\n#version gl_Position = x;\n",
                 std::string("#version 120") + kUniforms +
                     "#version gl_Position = x;" + kShift},
        RuleCase{"PositionShiftInAnyFile", kComposite1,
                 "  gl_Position = ftransform();\n",
                 std::string("  gl_Position = ftransform();") + kShift},
        RuleCase{"PositionInCommentStillShifted", kVertex,
                 "// gl_Position = old;\n",
                 std::string("// gl_Position = old;") + kShift},
        RuleCase{"NoBlankOrCompoundNotShifted", kVertex,
                 "gl_Position= a;\ngl_Position += b;\ngl_Position.x = c;\n",
                 "gl_Position= a;\ngl_Position += b;\ngl_Position.x = c;\n"},
        RuleCase{"ScreenSpaceCorrection", kComposite,
                 "\tvec4 worldposition = vec4(0.0f);\n",
                 "\tvec4 worldposition = vec4(0.0f);\n" RULE
                 "//Brenwick - Stereo Correction\n"
                 "vec4 temp = surface.screenSpacePosition;\n"
                 "temp.x -= g_eye * g_eye_separation * (-temp.z - "
                 "g_convergence)*gbufferProjectionInverse[0].x;\n"
                 "surface.screenSpacePosition = temp;\n" RULE "\n"},
        RuleCase{"CurrentPositionDeclarationFormA", kComposite1,
                 kCurrentDecl + "\n",
                 kCurrentDecl + "\n" RULE "//Brenwick - Stereo Correction\n"
                 "currentPosition.x += g_eye * g_eye_separation * "
                 "(-currentPosition.z - g_convergence)*0.05; \n" RULE "\n"},
        RuleCase{"CurrentPositionAssignmentFormB", kComposite1,
                 kCurrentAssign + "\n",
                 kCurrentAssign + "\n" RULE "//Brenwick - Stereo Correction\n"
                 "currentPosition.x += g_eye * g_eye_separation * "
                 "(-currentPosition.z - g_convergence)*0.05;\n" RULE "\n"},
        RuleCase{"CloudPlaneJoinsNextTwoLines", kComposite1,
                 "void CloudPlane(inout SurfaceStruct surface)\n{\n"
                 "  // clouds\n  float a;\n",
                 "void CloudPlane(inout SurfaceStruct surface){  // clouds\n"
                 RULE "//Brenwick - Fix sky height\n"
                 "vec4 VSP = \t-GetViewSpacePosition(texcoord.st);\n"
                 "VSP.x -= g_eye * g_eye_separation * (-VSP.z - "
                 "g_convergence)*gbufferProjectionInverse[0].x;\n"
                 "vec4 worldVector = gbufferModelViewInverse * VSP; // "
                 "(-GetViewSpacePosition(texcoord.st));\n" RULE "\n"
                 "  float a;\n"},
        RuleCase{"CloudPlaneAtEndJoinsWhatExists", kComposite1,
                 "void CloudPlane(inout SurfaceStruct surface)\n{",
                 "void CloudPlane(inout SurfaceStruct surface){\n" RULE
                 "//Brenwick - Fix sky height\n"
                 "vec4 VSP = \t-GetViewSpacePosition(texcoord.st);\n"
                 "VSP.x -= g_eye * g_eye_separation * (-VSP.z - "
                 "g_convergence)*gbufferProjectionInverse[0].x;\n"
                 "vec4 worldVector = gbufferModelViewInverse * VSP; // "
                 "(-GetViewSpacePosition(texcoord.st));\n" RULE "\n"},
        RuleCase{"FakeSkyReflectionBecomesInoutAndDropsNextLine", kComposite1,
                 "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) "
                 "{\n  dropped();\n  kept();\n",
                 "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct "
                 "surface) {\n  kept();\n"},
        RuleCase{"FakeSkyReflectionAtEndDropsNothing", kComposite1,
                 "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) "
                 "{",
                 "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct "
                 "surface) {\n"},
        RuleCase{"JoinedAndDroppedLinesSkipTheRules", kComposite1,
                 "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) "
                 "{\n  gl_Position = a;\n",
                 "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct "
                 "surface) {\n"},
        RuleCase{"UncorrectedWorldVectorDropped", kComposite1,
                 "a\n  " + kWorldVector + "\nb\n", "a\nb\n"},
        RuleCase{"CloudReflectionFix", kComposite1,
                 "surface.viewSpacePosition = "
                 "GetViewSpacePosition(texcoord.st);\n",
                 "surface.viewSpacePosition = "
                 "GetViewSpacePosition(texcoord.st);\n" RULE
                 "//Brenwick - Fix cloud reflection on water\n"
                 "surface.viewSpacePosition.x -= g_eye * g_eye_separation * "
                 "(-surface.viewSpacePosition.z - g_convergence)"
                 "*gbufferProjectionInverse[0].x;\n" RULE "\n"},
        // File-specific patterns change nothing in the wrong file.
        RuleCase{"Composite1PatternsInCompositeUnchanged", kComposite,
                 kWorldVector + "\n" + kCurrentDecl + "\n",
                 kWorldVector + "\n" + kCurrentDecl + "\n"},
        RuleCase{"CompositePatternInComposite1Unchanged", kComposite1,
                 "vec4 worldposition = vec4(0.0f);\n",
                 "vec4 worldposition = vec4(0.0f);\n"},
        RuleCase{"CompositePatternsInVertexShaderUnchanged", kVertex,
                 "vec4 worldposition = vec4(0.0f);\n" + kWorldVector +
                     "\nvoid CloudPlane(inout SurfaceStruct surface)\n{\n",
                 "vec4 worldposition = vec4(0.0f);\n" + kWorldVector +
                     "\nvoid CloudPlane(inout SurfaceStruct surface)\n{\n"},
        // Entries are compared exactly: another case is another file.
        RuleCase{"EntryComparedCaseSensitively", "\\shaders\\Composite1.fsh",
                 kWorldVector + "\n", kWorldVector + "\n"},
        RuleCase{"PatternIsCaseAndBlankSensitive", kComposite1,
                 "vec4 worldvector = gbufferModelViewInverse * "
                 "(-GetViewSpacePosition(texcoord.st));\n"
                 "vec4 ComputeFakeSkyReflection(in SurfaceStruct surface) {\n",
                 "vec4 worldvector = gbufferModelViewInverse * "
                 "(-GetViewSpacePosition(texcoord.st));\n"
                 "vec4 ComputeFakeSkyReflection(in SurfaceStruct surface) {\n"},
        // The earlier rule wins when one line holds two patterns.
        RuleCase{"VersionBeatsPosition", kVertex,
                 "#version 120 gl_Position = a;\n",
                 std::string("#version 120 gl_Position = a;") + kUniforms},
        RuleCase{"PositionBeatsDrop", kComposite1,
                 "gl_Position = b; " + kWorldVector + "\n",
                 "gl_Position = b; " + kWorldVector + kShift}),
    [](const testing::TestParamInfo<RuleCase>& param) {
      // Replaces the default numbering, so a failure shows the row's name.
      return std::string(param.param.name);
    });

// One carriage return directly before the line feed belongs to the line end. So "\r\r\n" leaves
// "\r", the one inside "b\rc" stays, and "last\r" keeps its own because no line feed follows.
TEST(ReadLine, CrLfIsALineEndButOtherCrsStay) {
  std::istringstream reader("a\r\nb\rc\n\r\r\nlast\r");
  std::string line;
  const char* expected[] = {"a", "b\rc", "\r", "last\r"};
  for (const char* want : expected) {
    ASSERT_TRUE(readLine(reader, line));
    EXPECT_EQ(want, line);
  }
  // The unfinished last line was already handed out; no empty line comes after it.
  EXPECT_FALSE(readLine(reader, line));
}

TEST(ReadLine, KeepsNulAndHighBytes) {
  // The length is given because a constructor from a plain literal would stop at the NUL after
  // "a". The six bytes are five of content and the line feed, hence the first five below.
  const std::string text("a\0b\xff\x80\n", 6);
  std::istringstream reader(text);
  std::string line;
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(text.substr(0, 5), line);
}

// Both vertex rules in one text: the uniforms come between the version line and main, and the
// shift comes inside main, before its closing brace.
TEST(RewriteLine, WorkedExampleOfAVertexShader) {
  EXPECT_EQ(
      "#version 120\n"
      "uniform float g_depth;\n"
      "uniform float g_eye;\n"
      "uniform float g_eye_separation;\n"
      "uniform float g_convergence;\n"
      "\n"
      "void main() {\n"
      "  gl_Position = ftransform();\n"
      "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - "
      "g_convergence);\n"
      "\n"
      "}\n",
      rewriteAll("#version 120\nvoid main() {\n"
                 "  gl_Position = ftransform();\n}\n",
                 kVertex));
}

}  // namespace
