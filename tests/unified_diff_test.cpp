#include "conversion/unified_diff.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply_diff.h"

namespace {

void expectApplies(const std::string& before, const std::string& after,
                   const DiffLimits& limits = DiffLimits()) {
  const FileDiff diff = unifiedDiff(before, after, "shaders/x.fsh", limits);
  if (before == after) {
    EXPECT_EQ(diff.text, "");
    return;
  }
  std::string error;
  EXPECT_EQ(appliedTo(before, diff.text, &error), after)
      << error << "\nthe diff:\n" << diff.text;
  EXPECT_EQ(error, "");
}

TEST(UnifiedDiff, IsTheFormatPatchReads) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string diff;
  };
  const Case cases[] = {
      {"the same text gives nothing", "a\nb\n", "a\nb\n", ""},
      {"an empty text gains a line, after line 0",
       "", "m\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -0,0 +1 @@\n+m\n"},
      {"a line on top, with three lines of context",
       "1\n2\n3\n4\n5\n", "m\n1\n2\n3\n4\n5\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,3 +1,4 @@\n+m\n 1\n 2\n 3\n"},
      {"a line changed: removed, then added",
       "1\n2\n3\n", "1\nB\n3\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,3 +1,3 @@\n 1\n-2\n+B\n 3\n"},
      {"a last line without a line end, on both sides",
       "1\n2", "1\n2\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,2 +1,2 @@\n 1\n-2\n"
       "\\ No newline at end of file\n+2\n"},
      {"a last line without a line end, kept as context",
       "1\n2", "m\n1\n2",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,2 +1,3 @@\n+m\n 1\n 2\n"
       "\\ No newline at end of file\n"},
      {"CRs carried as they are; headers end in LF alone",
       "1\r\n2\n", "1\n2\n",
       "Note: 1 of 2 line ends in s/x change from CR LF to LF, so a removed "
       "line and its added one can look the same.\n"
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,2 +1,2 @@\n-1\r\n+1\n 2\n"},
      {"every line end changes: the note says so before the header",
       "1\r\n2\r\n", "1\n2\n",
       "Note: every line end in s/x changes from CR LF to LF, so a removed "
       "line and its added one can look the same.\n"
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,2 +1,2 @@\n-1\r\n-2\r\n+1\n+2\n"},
      {"to CR LF, the other way",
       "1\n", "1\r\n",
       "Note: every line end in s/x changes from LF to CR LF, so a removed "
       "line and its added one can look the same.\n"
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1 +1 @@\n-1\n+1\r\n"},
      {"a CR that ends no line is a line's own, and no line end",
       "1\r", "1\r\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1 +1 @@\n-1\r\n"
       "\\ No newline at end of file\n+1\r\n"},
      {"a line removed names the line before it on the other side",
       "1\n2\n", "1\n",
       "--- a/s/x\t\n+++ b/s/x\t\n@@ -1,2 +1 @@\n 1\n-2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unifiedDiff(c.before, c.after, "s/x").text, c.diff);
    expectApplies(c.before, c.after);
  }
}

TEST(UnifiedDiff, ChangesSixLinesApartShareAHunkAndSevenDoNot) {
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += std::to_string(i) + "\n";
  // Lines 5 and 12 (6 between) and lines 5 and 13 (7 between).
  const auto changed = [&](int first, int second) {
    std::string result;
    for (int i = 1; i <= 20; ++i)
      result += (i == first || i == second ? "x" : std::to_string(i)) + "\n";
    return result;
  };
  const std::string near = unifiedDiff(text, changed(5, 12), "f").text;
  EXPECT_NE(near.find("@@ -2,14 +2,14 @@\n"), std::string::npos) << near;
  EXPECT_EQ(near.find("\n@@ "), near.rfind("\n@@ ")) << "one hunk only";
  const std::string apart = unifiedDiff(text, changed(5, 13), "f").text;
  EXPECT_NE(apart.find("@@ -2,7 +2,7 @@\n"), std::string::npos) << apart;
  EXPECT_NE(apart.find("@@ -10,7 +10,7 @@\n"), std::string::npos) << apart;
  expectApplies(text, changed(5, 12));
  expectApplies(text, changed(5, 13));
}

// The file header: what comes before the first hunk.
std::string headerOf(const std::string& path) {
  const std::string text = unifiedDiff("a\n", "b\n", path).text;
  return text.substr(0, text.find("@@"));
}

TEST(UnifiedDiff, PathsEndInATabAndAreQuotedWhereTheyHoldControlBytes) {
  EXPECT_EQ(headerOf("My Pack/shaders/x.fsh"),
            "--- a/My Pack/shaders/x.fsh\t\n+++ b/My Pack/shaders/x.fsh\t\n");
  // A backslash or a quote alone is taken as it is.
  EXPECT_EQ(headerOf("p\\q\"/x"), "--- a/p\\q\"/x\t\n+++ b/p\\q\"/x\t\n");
  EXPECT_EQ(headerOf("p\tq\\\"/x"),
            "--- \"a/p\\tq\\\\\\\"/x\"\t\n+++ \"b/p\\tq\\\\\\\"/x\"\t\n");
  EXPECT_EQ(headerOf("p\x01/x"),
            "--- \"a/p\\001/x\"\t\n+++ \"b/p\\001/x\"\t\n");
}

TEST(UnifiedDiff, CountsTheLinesRemovedAndAdded) {
  const FileDiff diff = unifiedDiff("1\n2\n3\n4\n", "0\n1\nB\n3\n", "f");
  EXPECT_EQ(diff.removed, 2u);  // 2 and 4
  EXPECT_EQ(diff.added, 2u);    // 0 and B
}

// Random texts from a few lines, with either line end or none at the end,
// edited at random: every diff applies, however small the limits that
// make the comparison give up and take what is left whole.
TEST(UnifiedDiff, AppliesToRandomEditsWithinAndBeyondItsLimits) {
  std::mt19937 random(31);
  const char* const pieces[] = {"a", "b", "c", "", "#version 120", "}"};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  const auto randomLine = [&] {
    return std::string(pieces[random() % 6]) + ends[random() % 3];
  };
  const DiffLimits tight{40};
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines(random() % 30);
    for (std::string& line : lines)
      line = randomLine();
    std::vector<std::string> edited = lines;
    for (unsigned edits = random() % 8; edits > 0; --edits) {
      const std::size_t at = edited.empty() ? 0 : random() % edited.size();
      switch (random() % 3) {
        case 0:
          edited.insert(edited.begin() + static_cast<long>(at), randomLine());
          break;
        case 1:
          if (!edited.empty())
            edited.erase(edited.begin() + static_cast<long>(at));
          break;
        default:
          if (!edited.empty())
            edited[at] = randomLine();
      }
    }
    std::string before, after;
    for (const std::string& line : lines)
      before += line;
    for (const std::string& line : edited)
      after += line;
    if (random() % 4 == 0 && !after.empty())
      after.pop_back();
    SCOPED_TRACE("round " + std::to_string(round));
    expectApplies(before, after);
    expectApplies(before, after, tight);
  }
}

// The length of the longest common subsequence of two line lists, the
// plain quadratic way.
std::size_t longestCommon(const std::vector<std::string>& a,
                          const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> table(
      a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      table[i][j] = a[i - 1] == b[j - 1]
                        ? table[i - 1][j - 1] + 1
                        : std::max(table[i - 1][j], table[i][j - 1]);
  return table[a.size()][b.size()];
}

// Within its limits the diff removes and adds no more lines than it must:
// what is left of each text is a longest common subsequence of the two.
TEST(UnifiedDiff, RemovesAndAddsTheFewestLines) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string before, after;
    const auto fill = [&](std::string* text) {
      for (auto lines = random() % 40; lines > 0; --lines)
        *text += std::string(1, static_cast<char>('a' + random() % 4)) + "\n";
    };
    fill(&before);
    fill(&after);
    const FileDiff diff = unifiedDiff(before, after, "f");
    const std::vector<std::string> a = diffLinesOf(before);
    const std::vector<std::string> b = diffLinesOf(after);
    const std::size_t common = longestCommon(a, b);
    EXPECT_EQ(a.size() - common, diff.removed) << before << "|" << after;
    EXPECT_EQ(b.size() - common, diff.added) << before << "|" << after;
    std::string error;
    if (before != after) {
      EXPECT_EQ(after, appliedTo(before, diff.text, &error)) << error;
    }
  }
}

TEST(UnifiedDiff, ShowsTheFewestLinesWithinItsLimits) {
  // Only the marker on top and one line in the middle change.
  std::string before;
  for (int i = 0; i < 500; ++i)
    before += "line " + std::to_string(i % 7) + "\n";
  std::string after = "marker\n" + before;
  after.replace(after.find("line 3\n", 1000), 7, "line X\n");
  const FileDiff diff = unifiedDiff(before, after, "f");
  EXPECT_EQ(diff.removed, 1u);
  EXPECT_EQ(diff.added, 2u);
  // Beyond the limits, the middle is removed and added whole, and still
  // applies.
  // The lines after the one changed are the same in both, and set aside.
  const std::size_t changed = static_cast<std::size_t>(std::count(
      after.begin(), after.begin() + static_cast<long>(after.find("line X")),
      '\n'));
  const FileDiff whole = unifiedDiff(before, after, "f", DiffLimits{1});
  EXPECT_EQ(whole.removed, changed);
  EXPECT_EQ(whole.added, changed + 1);
  expectApplies(before, after, DiffLimits{1});
}

// The diff of a large file goes out in pieces, never held whole; put
// together they are the diff.
TEST(UnifiedDiff, ALargeDiffIsHandedOutInPieces) {
  std::string before, after;
  const std::string padding(100, '.');
  for (int i = 0; i < 100000; ++i) {
    before += padding + std::to_string(i) + "\n";
    after += padding + std::to_string(i) + (i % 50 == 7 ? "\r\n" : "\n");
  }
  std::vector<std::string> pieces;
  const FileDiff streamed = unifiedDiff(
      before, after, "f", [&](const std::string& piece) { pieces.push_back(piece); });
  EXPECT_EQ("", streamed.text);
  const FileDiff whole = unifiedDiff(before, after, "f");
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LT(piece.size(), 300u * 1024);
    joined += piece;
  }
  EXPECT_EQ(whole.text, joined);
  EXPECT_EQ(whole.removed, streamed.removed);
  EXPECT_EQ(2000u, streamed.removed);
  EXPECT_EQ(whole.added, streamed.added);
  pieces.clear();
  unifiedDiff(before, before, "f", [&](const std::string& piece) { pieces.push_back(piece); });
  EXPECT_TRUE(pieces.empty());
}

// A pack file of megabytes whose every line end changes shares no line
// with its converted text: it is one change, found without a search that
// would take time by the square of the lines.
TEST(UnifiedDiff, AHugeFileWhoseEveryLineChangesTakesNoTimeToSpeakOf) {
  std::string before;
  for (int i = 0; i < 400000; ++i)
    before += "\tgl_Position = ftransform(" + std::to_string(i) + ");\r\n";
  std::string after = "marker\n";
  for (int i = 0; i < 400000; ++i)
    after += "\tgl_Position = ftransform(" + std::to_string(i) + ");\n";
  const auto start = std::chrono::steady_clock::now();
  const FileDiff diff = unifiedDiff(before, after, "f");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(diff.removed, 400000u);
  EXPECT_EQ(diff.added, 400001u);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(diff.text.rfind("Note: every line end in f changes from CR LF to "
                            "LF",
                            0),
            0u);
  std::string error;
  EXPECT_EQ(appliedTo(before, diff.text, &error), after) << error;
}

}  // namespace
