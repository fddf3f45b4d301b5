// libFuzzer target for the conversion of one shader's text.
//
// Input: the first byte picks the file (its value modulo twelve is the index
// in the shader list, so 'j' is composite.fsh and 'k' composite1.fsh, whose
// own rules then apply); the rest is the file's text. Beyond running the
// conversion under the sanitizers, each input is checked:
//   - the fast rewriter gives the plain line-by-line rewriter's text and
//     rule counts, for either line end, fed in one piece, in pieces of one
//     byte (short texts), and in pieces cut at places drawn from the input;
//   - a whole conversion in place over the text as a file, read in pieces
//     of a size drawn from the input, skips it exactly when it holds a
//     conversion, and otherwise leaves the plain rewriter's text behind,
//     with the text as it was kept in duoptix-originals and recorded;
//   - the result starts with the marker line and ends with a line feed, and
//     a second run would skip it;
//   - every input line that no rule can drop is a whole line of the result,
//     in input order (see keptLines for which lines those are).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/conversion_signs.h"
#include "conversion/shader_list.h"
#include "fast_rewrite.h"
#include "line_rewriter.h"
#include "platform/fault_file_system.h"
#include "platform/platform.h"
#include "wayback/in_place.h"
#include "wayback/record.h"
#include "wayback/restore.h"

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

// A cheap hash of the input, so that the cuts change as the input does.
std::uint64_t hashOf(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i)
    hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

void checkFastRewriter(const std::string& text, const ShaderFile& file,
                       const std::string& plain, const RuleCounts& plainCounts,
                       std::uint64_t hash) {
  std::vector<std::size_t> randomCuts;
  std::uint64_t state = hash | 1;
  for (std::size_t at = 0; at < text.size();) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    at += 1 + state % 300;
    randomCuts.push_back(at);
  }
  // Byte by byte only for short texts: longer ones would slow the fuzzer
  // down more than they find.
  std::vector<std::size_t> everyByte;
  for (std::size_t at = 1; at < text.size() && text.size() <= 512; ++at)
    everyByte.push_back(at);
  const std::string plainCrLf = withCrLf(plain);
  for (const std::vector<std::size_t>* cuts :
       {&randomCuts, &everyByte, static_cast<std::vector<std::size_t>*>(nullptr)}) {
    const std::vector<std::size_t> none;
    const std::vector<std::size_t>& at = cuts == nullptr ? none : *cuts;
    RuleCounts counts{};
    if (rewriteFast(text, file.kind, "\n", at, &counts) != plain)
      fail("the fast rewriter gives the plain rewriter's text", text);
    if (counts != plainCounts)
      fail("the fast rewriter counts the rules as the plain one", text);
    if (rewriteFast(text, file.kind, "\r\n", at) != plainCrLf)
      fail("the fast rewriter's CR LF text is the plain one's", text);
  }
}

// Returns the text the run left in the file.
std::string checkRun(const std::string& text, const ShaderFile& file,
                     const std::string& plain, bool converted,
                     std::uint64_t hash) {
  FaultFileSystem fileSystem;
  const std::string folder = "/pack/shaders";
  fileSystem.addFolder(folder);
  fileSystem.addFile(shaderPath(folder, file), text);
  fileSystem.limitReads(1 + (hash >> 32) % 4096);
  InPlaceConversion conversion(fileSystem, folder, "\n", true);
  std::string refusal;
  if (!conversion.start(&refusal))
    fail("a pack with no originals kept yet can be converted", refusal);
  FileOutcome outcome;
  std::vector<std::string> undone;
  conversion.run(
      [&](const FileOutcome& settled) {
        if (settled.file == &file)
          outcome = settled;
      },
      &undone);
  const std::string left = fileSystem.contents(shaderPath(folder, file));
  if (converted) {
    if (outcome.status != FileStatus::AlreadyConverted || left != text)
      fail("a file that holds a conversion is skipped", text);
    return left;
  }
  if (outcome.status != FileStatus::Converted || left != plain)
    fail("a run leaves the plain rewriter's text in the file", text);
  Record record;
  std::string why;
  const KeptOriginal* kept =
      readRecord(fileSystem, conversion.originalsFolder(), &record, &why) ==
              RecordState::Read
          ? record.latest(placeOf(file))
          : nullptr;
  if (kept == nullptr ||
      fileSystem.contents(joinPath(conversion.originalsFolder(),
                                   kept->kept)) != text)
    fail("the file as it was is kept in duoptix-originals and recorded",
         text);
  // And the way back gives the very bytes back.
  Restore restore(fileSystem, folder, false, true);
  std::string what;
  std::string reason;
  if (!restore.start(&refusal) ||
      restore.restore(file).status != RestoreStatus::Restored ||
      !restore.finish(&what, &reason) ||
      fileSystem.contents(shaderPath(folder, file)) != text ||
      fileSystem.folderExists(folder + "/duoptix-originals"))
    fail("a restore gives the original back, and nothing is left kept", text);
  return left;
}

bool firstLineHasMarker(const std::string& text) {
  return text.substr(0, text.find('\n')).find(ConversionMarker) !=
         std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const ShaderFile& file = shaderList[data[0] % shaderList.size()];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> lines = inputLines(text);
  const std::uint64_t hash = hashOf(data, size);

  RuleCounts plainCounts{};
  const std::string plain = rewriteText(text, file.kind, &plainCounts);
  checkFastRewriter(text, file, plain, plainCounts, hash);
  // Converted already: the conversion line first, or any line that shows
  // a conversion.
  const bool converted =
      (!lines.empty() && contains(lines.front(), ConversionMarker)) ||
      std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return isConversionSign(line);
      });
  checkRun(text, file, plain, converted, hash);

  // A byte-order mark stays first, before the conversion line.
  const std::string mark = "\xEF\xBB\xBF";
  const bool marked = text.compare(0, mark.size(), mark) == 0;
  if (marked && plain.compare(0, mark.size(), mark) != 0)
    fail("a byte-order mark stays first", plain);
  const std::string body = marked ? plain.substr(mark.size()) : plain;
  std::vector<std::string> bodyLines = lines;
  if (marked)
    bodyLines.front().erase(0, mark.size());

  const std::string markerLine = std::string(ConversionMarker) + "\n";
  if (body.compare(0, markerLine.size(), markerLine) != 0)
    fail("the result starts with the marker line", plain);
  if (plain.back() != '\n')
    fail("every line of the result ends with a line feed", plain);
  if (!firstLineHasMarker(plain))
    fail("converting the result again skips it", plain);

  const std::vector<std::string> resultLines = outputLines(body);
  std::size_t next = 0;
  for (const std::string& line :
       keptLines(bodyLines, file.kind == ShaderKind::Composite1)) {
    while (next < resultLines.size() && resultLines[next] != line)
      ++next;
    if (next == resultLines.size())
      fail("no line that no rule drops goes missing", "lost: " + line);
    ++next;
  }
  return 0;
}
