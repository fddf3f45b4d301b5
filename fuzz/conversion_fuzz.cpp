// libFuzzer target for the conversion of one shader's text.
//
// Input: the first byte picks the file (its value modulo twelve is the index
// in the shader list, so 'j' is composite.fsh and 'k' composite1.fsh, whose
// own rules then apply); the rest is the file's text. Beyond running the
// rewriter under the sanitizers, each input is checked for properties that
// hold for every text:
//   - the marker check sees the marker exactly when the first line has it;
//   - the result starts with the marker line and ends with a line feed, so
//     every line of it is complete;
//   - a second run would skip the result;
//   - every input line that no rule can drop is a whole line of the result,
//     in input order (see keptLines for which lines those are).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/shader_list.h"

namespace {

// The only patterns whose rules take lines away, all of them composite1's.
// Written out here rather than shared with the rewriter, so that a changed
// pattern there shows up as a finding.
const char kJoinsNextTwo[] = "void CloudPlane(inout SurfaceStruct surface)";
const char kReplacedDropsNext[] =
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {";
const char kDropped[] =
    "vec4 worldVector = gbufferModelViewInverse * "
    "(-GetViewSpacePosition(texcoord.st));";

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

bool contains(const std::string& line, const char* pattern) {
  return line.find(pattern) != std::string::npos;
}

// The lines of a text as a reader of shader files sees them, worked out
// here independently of readLine: split at each line feed, a CR right
// before it belongs to the line end, and a last line without a line end
// counts unless it is empty.
std::vector<std::string> inputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines of a result, which the caller has checked ends with a line feed.
std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The input lines that must come through whole. The run hands each line it
// reads to the rewriter, and every rule but three appends that line intact,
// followed by a line feed or by inserted text that starts with one. The
// three exceptions, composite1 only: the CloudPlane header joins itself and
// the next two lines into one; the ComputeFakeSkyReflection header is
// replaced and the next line thrown away; the worldVector line is dropped.
// So outside composite1 every line is kept. In composite1 a line can only go
// missing if it holds one of those patterns, or if it is one of the two
// lines after a CloudPlane header or the line after a FakeSky header, which
// the rule may pull from the reader. Whether such a rule really fires also
// depends on rule order and on whether its own line was pulled first; rather
// than predict that, all those lines are left out. That spares more lines
// than strictly needed but never one that a correct rewriter may drop.
std::vector<std::string> keptLines(const std::vector<std::string>& lines,
                                   bool composite1) {
  if (!composite1)
    return lines;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool pulledByJoin =
        (i >= 1 && contains(lines[i - 1], kJoinsNextTwo)) ||
        (i >= 2 && contains(lines[i - 2], kJoinsNextTwo));
    const bool pulledByReplace =
        i >= 1 && contains(lines[i - 1], kReplacedDropsNext);
    const bool firesDroppingRule = contains(line, kJoinsNextTwo) ||
                                   contains(line, kReplacedDropsNext) ||
                                   contains(line, kDropped);
    if (!pulledByJoin && !pulledByReplace && !firesDroppingRule)
      kept.push_back(line);
  }
  return kept;
}

bool marked(const std::string& text) {
  std::istringstream stream(text);
  return startsWithMarker(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  if (shaderList.empty())
    buildShaderList();
  const ShaderEntry& entry = shaderList[data[0] % shaderList.size()];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> lines = inputLines(text);

  const bool firstLineMarked =
      !lines.empty() && contains(lines.front(), ConversionMarker);
  if (marked(text) != firstLineMarked)
    fail("the marker check looks at the whole first line and only there",
         text);

  std::istringstream input(text);
  std::ostringstream output;
  if (!convertText(input, entry, output))
    fail("writing to memory cannot fail", text);
  const std::string result = output.str();

  const std::string markerLine = std::string(ConversionMarker) + "\n";
  if (result.compare(0, markerLine.size(), markerLine) != 0)
    fail("the result starts with the marker line", result);
  if (result.back() != '\n')
    fail("every line of the result ends with a line feed", result);
  if (!marked(result))
    fail("converting the result again skips it", result);

  const std::vector<std::string> resultLines = outputLines(result);
  std::size_t next = 0;
  for (const std::string& line : keptLines(lines, entry == kComposite1Entry)) {
    while (next < resultLines.size() && resultLines[next] != line)
      ++next;
    if (next == resultLines.size())
      fail("no line that no rule drops goes missing", "lost: " + line);
    ++next;
  }
  return 0;
}
