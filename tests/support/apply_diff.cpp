/*
 * Applies a unified diff in one forward pass over its lines. applyDiff looks for a file header,
 * finds the text it names in the map and calls applyHunks, which moves the shared index past the
 * hunks it takes, so the search resumes right after them. The first failure ends the run, and
 * files finished before it stay changed.
 */
#include "apply_diff.h"

#include <cstdio>

// The pieces joined give the text back: "a\nb" becomes "a\n" and "b", and an empty text gives no
// lines.
std::vector<std::string> diffLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

bool failed(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool hunkHeader(const std::string& line, unsigned long* aStart,
                unsigned long* aCount, unsigned long* bStart,
                unsigned long* bCount) {
  *aCount = 1;
  *bCount = 1;
  // A count left out means 1, hence the presets. For "@@ -3 +4,2 @@" the first form stops at the
  // missing comma before it touches aCount, and the second reads 3, 4 and 2.
  const char* text = line.c_str();
  return std::sscanf(text, "@@ -%lu,%lu +%lu,%lu @@", aStart, aCount, bStart,
                     bCount) == 4 ||
         std::sscanf(text, "@@ -%lu +%lu,%lu @@", aStart, bStart, bCount) ==
             3 ||
         std::sscanf(text, "@@ -%lu,%lu +%lu @@", aStart, aCount, bStart) ==
             3 ||
         std::sscanf(text, "@@ -%lu +%lu @@", aStart, bStart) == 2;
}

// The hunks of one file from patch[*i], applied to `text`.
bool applyHunks(const std::vector<std::string>& patch, std::size_t* i,
                std::string* text, std::string* error) {
  const std::vector<std::string> in = diffLinesOf(*text);
  std::string out;
  std::size_t next = 0;  // the first line of `in` not yet taken
  unsigned long aStart = 0, aCount = 0, bStart = 0, bCount = 0;
  while (*i < patch.size() &&
         hunkHeader(patch[*i], &aStart, &aCount, &bStart, &bCount)) {
    const std::string& header = patch[(*i)++];
    if (header.size() < 2 || header[header.size() - 2] == '\r')
      return failed(error, "a hunk header that does not end in LF alone");
    // Line numbers start at 1, so "-3,2" begins at index 2. With a count of 0 the number is the
    // line to insert after, so "-3,0" begins at index 3. A start of 0 with a nonzero count wraps
    // to a huge value and is refused below.
    const std::size_t first = aCount == 0 ? aStart : aStart - 1;
    if (first < next || first > in.size())
      return failed(error, "a hunk out of place: " + header);
    for (; next < first; ++next)
      out += in[next];
    unsigned long removed = 0, added = 0;
    while (removed < aCount || added < bCount) {
      if (*i >= patch.size() || patch[*i].empty())
        return failed(error, "a hunk cut short: " + header);
      const char mark = patch[*i][0];
      std::string line = patch[(*i)++].substr(1);
      // The marker takes back the line feed that the diff had to add. It is consumed with its line
      // because, after a hunk's last line, the loop does not run again to skip it.
      if (*i < patch.size() && patch[*i] == "\\ No newline at end of file\n") {
        line.pop_back();
        ++*i;
      }
      if (mark != ' ' && mark != '-' && mark != '+')
        return failed(error, "a line of no kind in " + header);
      if (mark != '+') {
        if (next >= in.size() || in[next] != line)
          return failed(error,
                        "line " + std::to_string(next + 1) + " differs");
        ++next;
        ++removed;
      }
      if (mark != '-') {
        out += line;
        ++added;
      }
    }
    // Both counts are reached by now, so a difference means one was overshot, as by two removed
    // lines under "-1,1 +1,1".
    if (removed != aCount || added != bCount)
      return failed(error, "counts unlike the hunk header " + header);
  }
  // The text is replaced only once the last hunk has fitted, so a failure leaves this file as it
  // was.
  for (; next < in.size(); ++next)
    out += in[next];
  *text = out;
  return true;
}

}  // namespace

bool applyDiff(const std::string& diff,
               std::map<std::string, std::string>* files, std::string* error) {
  const std::vector<std::string> patch = diffLinesOf(diff);
  std::size_t i = 0;
  for (;;) {
    // A removed line "-- a/x" reads "--- a/x" in the diff, but applyHunks has already taken it by
    // count.
    while (i < patch.size() && patch[i].rfind("--- a/", 0) != 0)
      ++i;
    if (i == patch.size())
      return true;
    if (i + 1 >= patch.size() || patch[i + 1].rfind("+++ b/", 0) != 0)
      return failed(error, "no +++ after " + patch[i]);
    const std::string& header = patch[i + 1];
    const std::size_t tab = header.find('\t');
    if (tab == std::string::npos || header.substr(tab) != "\t\n")
      return failed(error, "no tab after the path in " + header);
    const std::string path = header.substr(6, tab - 6);
    if (files->count(path) == 0)
      return failed(error, "no file " + path);
    i += 2;
    if (!applyHunks(patch, &i, &(*files)[path], error))
      return false;
  }
}

std::string appliedTo(const std::string& text, const std::string& diff,
                      std::string* error) {
  std::map<std::string, std::string> files = {{"f", text}};
  const std::size_t header = diff.find("--- a/");
  const std::size_t tab = diff.find('\t', header);
  if (header == std::string::npos || tab == std::string::npos) {
    *error = "no file header";
    return std::string();
  }
  // Named as the diff names it.
  files = {{diff.substr(header + 6, tab - header - 6), text}};
  // An empty result can also be a text that the diff emptied; error is written on failure alone.
  if (!applyDiff(diff, &files, error))
    return std::string();
  return files.begin()->second;
}
