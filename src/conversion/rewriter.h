// Rewrites a shader's text as it streams by, piece after piece.
//
// The text is cut into lines at each line feed; a CR right before the line
// feed is part of the line end, any other CR stays, and a last line without
// a line end still counts. Each line is tried against its file's rules in
// order, and the first rule whose pattern the line holds fires. The output
// starts with the marker line, and every line of it ends with the given
// line end, whatever the input's was.
//
// Only the lines that hold one of the file's anchors can fire a rule, so
// those are looked for with a fast search and the text between them is
// copied in bulk.
//
// A text that starts with a UTF-8 byte-order mark keeps it as its first
// bytes: the conversion line follows it on the same first line, where the
// first-line test finds it, and the text goes on without it.
#ifndef DUOPTIX_CONVERSION_REWRITER_H_
#define DUOPTIX_CONVERSION_REWRITER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion_signs.h"
#include "conversion/line_rules.h"
#include "conversion/shader_list.h"

// A line longer than this is not held whole, so memory stays bounded
// whatever the text: the rewriter stops at it.
extern const std::size_t kLongestLine;
// Why a text with such a line is not converted.
extern const char kLineTooLong[];
// UTF-8's byte-order mark, which some editors put at a text's start.
extern const char kByteOrderMark[];

// Takes the converted text in large pieces.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool write(const char* data, std::size_t size) = 0;
};

class Rewriter {
 public:
  // `outputBuffer`, if given, holds the output between writes to the sink;
  // a caller that rewrites many files saves allocating it for each.
  Rewriter(ShaderKind kind, const std::string& lineEnd, TextSink& sink,
           std::string* outputBuffer = nullptr);
  Rewriter(const Rewriter&) = delete;
  Rewriter& operator=(const Rewriter&) = delete;

  // Rewrites the next piece of the text, which may end in the middle of a
  // line. False once the sink has failed or a line is too long.
  bool feed(const char* data, std::size_t size);

  // Ends the text, writing out everything still held. False if the sink
  // failed at any point.
  bool finish();

  // Lines each rule fired on so far.
  const RuleCounts& counts() const { return counts_; }

  // The text has a line longer than kLongestLine; nothing more was taken.
  bool lineTooLong() const { return lineTooLong_; }

  // The text holds a conversion already (conversion_signs.h): its output
  // is no conversion of it. Known for the whole text once it has finished.
  bool holdsConversion() const { return signs_.found(); }

 private:
  struct AnchorScan {
    const Anchor* anchor;
    std::size_t length;
    const char* next;  // the next hit, or the end of the scanned lines
    bool active;
    // For an anchor without a rare byte: how far the search may skip
    // ahead, by the byte at the end of the place it looks at.
    std::array<unsigned char, 256> skip;
  };

  bool takeByteOrderMark(const char* data, std::size_t size);
  bool rewritePiece(const char* data, std::size_t size);
  void rewriteLines(const char* begin, const char* end);
  void takeLine(const char* begin, const char* lineFeed);
  void takeContent(const char* begin, const char* end);
  void takeLookAheadLine(const char* begin, const char* contentEnd);
  bool anchorPastLine(RuleId id) const;
  void applyRules(const char* begin, const char* contentEnd);
  void copyLines(const char* begin, const char* end);
  const char* nextAnchorHit(const char* from, const char* end);
  void emit(const char* data, std::size_t size);
  void emit(const std::string& text) { emit(text.data(), text.size()); }
  void flushOutput();
  bool holdPartial(const char* begin, const char* end);

  const RuleSet& rules_;
  const std::string lineEnd_;
  // Lines end as most input lines already do: a single line feed.
  const bool lineFeedEnds_;
  TextSink& sink_;
  // Rule texts with their line ends as this output wants them, and the
  // rules' patterns, by RuleId.
  std::array<std::string, kRuleCount> texts_;
  std::array<std::string_view, kRuleCount> patterns_;
  std::vector<AnchorScan> scans_;
  // The scan of an anchor each rule's pattern holds, by RuleId.
  std::array<std::size_t, kRuleCount> anchorOf_{};
  // Set while the rules are tried on a line that an anchor search found:
  // where that line ends.
  const char* hitLineEnd_ = nullptr;
  std::string ownOutput_;
  std::string& output_;
  // Within the whole lines rewriteLines has: where they end, and the next
  // CR, once looked for.
  const char* linesEnd_ = nullptr;
  const char* nextCr_ = nullptr;
  // The start of a line whose end has not come yet.
  std::string partial_;
  bool uniformsInjected_ = false;
  int linesToJoin_ = 0;
  bool dropNextLine_ = false;
  bool failed_ = false;
  bool lineTooLong_ = false;
  // The text's first bytes, while they may still be a byte-order mark.
  std::string head_;
  bool headSettled_ = false;
  ConversionSigns signs_;
  RuleCounts counts_{};
};

#endif  // DUOPTIX_CONVERSION_REWRITER_H_
