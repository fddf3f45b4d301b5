#include "conversion/conversion_run.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kMarkerLine = std::string(ConversionMarker) + "\n";
const char kVertex[] = "\\shaders\\gbuffers_hand.vsh";

std::string convert(const std::string& text) {
  std::istringstream input(text);
  std::ostringstream output;
  EXPECT_TRUE(convertText(input, kVertex, output));
  return output.str();
}

bool marked(const std::string& text) {
  std::istringstream input(text);
  return startsWithMarker(input);
}

TEST(StartsWithMarker, LooksAnywhereInTheFirstLineOnly) {
  EXPECT_TRUE(marked(kMarkerLine + "void main() {}\n"));
  EXPECT_TRUE(marked("  " + std::string(ConversionMarker) + " again\r\n"));
  EXPECT_TRUE(marked(ConversionMarker));
  EXPECT_FALSE(marked("#version 120\n" + kMarkerLine));
  EXPECT_FALSE(marked(""));
  EXPECT_FALSE(marked("//Shaders Converted to 3D Vision by Tavrin\n"));
}

TEST(ConvertText, EveryResultStartsWithTheMarkerAndEndsWithALineEnd) {
  EXPECT_EQ(kMarkerLine, convert(""));
  EXPECT_EQ(kMarkerLine + "\n", convert("\n"));
  EXPECT_EQ(kMarkerLine + "}\n", convert("}"));
  EXPECT_EQ(kMarkerLine + "a\nb\n", convert("a\r\nb\r\n"));
}

TEST(ConvertText, MarkerOnALaterLineGetsANewOneOnTop) {
  const std::string once = convert("x\n" + kMarkerLine);
  EXPECT_EQ(kMarkerLine + "x\n" + kMarkerLine, once);
  EXPECT_TRUE(marked(once));
}

TEST(ConvertText, LargeTextComesThroughWhole) {
  // Longer than one piece written at a time, with a line of a megabyte.
  const std::string longLine(1 << 20, 'v');
  std::string input;
  std::string expected = kMarkerLine;
  for (int i = 0; i < 5000; ++i) {
    input += "gl_Position = p" + std::to_string(i) + ";\n";
    expected += "gl_Position = p" + std::to_string(i) +
                ";\ngl_Position.x += g_eye * g_eye_separation * "
                "(gl_Position.w - g_convergence);\n\n";
  }
  input += longLine;
  expected += longLine + "\n";
  EXPECT_EQ(expected, convert(input));
}

TEST(ConvertText, ReportsAFailedWrite) {
  std::istringstream input("a\n");
  std::ostringstream output;
  output.setstate(std::ios::badbit);
  EXPECT_FALSE(convertText(input, kVertex, output));
}

}  // namespace
