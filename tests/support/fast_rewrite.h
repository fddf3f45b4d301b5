// The fast Rewriter run over a whole text held in memory, for tests.
#ifndef DUOPTIX_TESTS_SUPPORT_FAST_REWRITE_H_
#define DUOPTIX_TESTS_SUPPORT_FAST_REWRITE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "conversion/rewriter.h"

class StringSink : public TextSink {
 public:
  bool write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  std::string text;
};

// `text` with a CR before every line feed: what the plain rewriter's text
// becomes where lines end in CR LF.
inline std::string withCrLf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n')
      result += '\r';
    result += c;
  }
  return result;
}

// `text` fed to the rewriter in pieces that end at `cuts`, offsets in
// increasing order; the rest goes as one last piece.
inline std::string rewriteFast(const std::string& text, ShaderKind kind,
                               const std::string& lineEnd,
                               const std::vector<std::size_t>& cuts = {},
                               RuleCounts* counts = nullptr) {
  StringSink sink;
  Rewriter rewriter(kind, lineEnd, sink);
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(std::max(cut, start), text.size());
    rewriter.feed(text.data() + start, cut - start);
    start = cut;
  }
  rewriter.feed(text.data() + start, text.size() - start);
  rewriter.finish();
  if (counts != nullptr)
    *counts = rewriter.counts();
  return sink.text;
}

#endif  // DUOPTIX_TESTS_SUPPORT_FAST_REWRITE_H_
