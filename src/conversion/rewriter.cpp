#include "conversion/rewriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

const std::size_t kLongestLine = 1024 * 1024;
const char kLineTooLong[] = "line longer than 1 MB";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

namespace {

// The sink gets pieces of about this size; a longer run of unchanged text
// goes to it directly.
const std::size_t kOutputPiece = 256 * 1024;

std::size_t indexOf(RuleId id) {
  return static_cast<std::size_t>(id);
}

std::string withLineEnds(const char* text, const std::string& lineEnd) {
  std::string result;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n')
      result += lineEnd;
    else
      result += *c;
  }
  return result;
}

// What the rule writes after the line, or instead of it.
std::string textOf(const Rule& rule, const std::string& lineEnd) {
  std::string text = withLineEnds(rule.text, lineEnd);
  if (rule.action == RuleAction::AppendText ||
      rule.action == RuleAction::JoinNextTwoThenText)
    text += lineEnd;
  return text;
}

const char* findByte(const char* begin, const char* end, char byte) {
  return static_cast<const char*>(
      std::memchr(begin, byte, static_cast<std::size_t>(end - begin)));
}

// Eight bytes at a time: the line before an anchor's hit is searched back
// for its start once per hit.
const char* findLastByte(const char* begin, const char* end, char byte) {
  const std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t highs = 0x8080808080808080u;
  const std::uint64_t pattern = ones * static_cast<unsigned char>(byte);
  while (end - begin >= 8) {
    std::uint64_t word;
    std::memcpy(&word, end - 8, sizeof word);
    const std::uint64_t x = word ^ pattern;
    // Non-zero exactly when one of the eight bytes is `byte`.
    if (((x - ones) & ~x & highs) != 0)
      break;
    end -= 8;
  }
  for (const char* c = end; c != begin; --c)
    if (c[-1] == byte)
      return c - 1;
  return nullptr;
}

// Horspool's search: the byte at the end of the place looked at says how
// far ahead the text can next start.
std::array<unsigned char, 256> skipTable(const char* text,
                                         std::size_t length) {
  std::array<unsigned char, 256> skip;
  skip.fill(static_cast<unsigned char>(length));
  for (std::size_t i = 0; i + 1 < length; ++i)
    skip[static_cast<unsigned char>(text[i])] =
        static_cast<unsigned char>(length - 1 - i);
  return skip;
}

// Steps by offset: a pointer may not be moved past the end of its text,
// and a skip can overshoot it.
const char* findBySkipping(const char* text, std::size_t length,
                           const std::array<unsigned char, 256>& skip,
                           const char* begin, const char* end) {
  const char lastByte = text[length - 1];
  const std::size_t size = static_cast<std::size_t>(end - begin);
  for (std::size_t at = length - 1; at < size;) {
    const char* c = begin + at;
    if (*c == lastByte && std::memcmp(c - length + 1, text, length - 1) == 0)
      return c - length + 1;
    at += skip[static_cast<unsigned char>(*c)];
  }
  return end;
}

// The first place in [begin, end) that holds the anchor's text, or end.
// memchr for its rarest byte skips most of the text at memory speed.
const char* findAnchor(const Anchor& anchor, std::size_t length,
                       const std::array<unsigned char, 256>& skip,
                       const char* begin, const char* end) {
  if (end - begin < static_cast<std::ptrdiff_t>(length))
    return end;
  if (anchor.rareByte == kNoRareByte)
    return findBySkipping(anchor.text, length, skip, begin, end);
  const char rare = anchor.text[anchor.rareByte];
  // The rare byte's possible places, past the last one included.
  const char* last = end - length + anchor.rareByte + 1;
  for (const char* c = begin + anchor.rareByte; c < last; ++c) {
    c = findByte(c, last, rare);
    if (c == nullptr)
      break;
    const char* start = c - anchor.rareByte;
    // The ends first: most stops fail there, without a call.
    if (start[0] == anchor.text[0] &&
        start[length - 1] == anchor.text[length - 1] &&
        std::memcmp(start, anchor.text, length) == 0)
      return start;
  }
  return end;
}

// The end of the line's content: a CR right before the line feed belongs
// to the line end.
const char* contentEnd(const char* begin, const char* lineFeed) {
  return lineFeed != begin && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
}

}  // namespace

Rewriter::Rewriter(ShaderKind kind, const std::string& lineEnd,
                   TextSink& sink, std::string* outputBuffer)
    : rules_(ruleSetFor(kind)),
      lineEnd_(lineEnd),
      lineFeedEnds_(lineEnd == "\n"),
      sink_(sink),
      output_(outputBuffer != nullptr ? *outputBuffer : ownOutput_) {
  for (RuleId id : rules_.tried) {
    texts_[indexOf(id)] = textOf(ruleOf(id), lineEnd_);
    patterns_[indexOf(id)] = ruleOf(id).pattern;
  }
  for (const Anchor& anchor : rules_.anchors) {
    const std::size_t length = std::strlen(anchor.text);
    scans_.push_back({&anchor, length, nullptr, true,
                      skipTable(anchor.text, length)});
  }
  for (RuleId id : rules_.tried)
    for (std::size_t scan = 0; scan < scans_.size(); ++scan)
      if (patterns_[indexOf(id)].find(scans_[scan].anchor->text) !=
          std::string_view::npos)
        anchorOf_[indexOf(id)] = scan;
  output_.assign(ConversionMarker);
  output_ += lineEnd_;
}

bool Rewriter::feed(const char* data, std::size_t size) {
  if (failed_)
    return false;
  if (size == 0)
    return true;
  signs_.feed(data, size);
  if (!headSettled_)
    return takeByteOrderMark(data, size);
  return rewritePiece(data, size);
}

// The first bytes are held until they are known to be a byte-order mark
// or not; a mark goes before the conversion line, nothing else is held.
bool Rewriter::takeByteOrderMark(const char* data, std::size_t size) {
  const std::size_t markSize = sizeof(kByteOrderMark) - 1;
  const std::size_t take = std::min(size, markSize - head_.size());
  head_.append(data, take);
  data += take;
  size -= take;
  if (head_.compare(0, head_.size(), kByteOrderMark, head_.size()) != 0) {
    headSettled_ = true;
    const std::string held = std::move(head_);
    head_.clear();
    return rewritePiece(held.data(), held.size()) && rewritePiece(data, size);
  }
  if (head_.size() < markSize)
    return true;
  headSettled_ = true;
  head_.clear();
  output_.insert(0, kByteOrderMark, markSize);
  return rewritePiece(data, size);
}

bool Rewriter::rewritePiece(const char* data, std::size_t size) {
  if (size == 0)
    return !failed_;
  const char* begin = data;
  const char* end = data + size;
  if (!partial_.empty()) {
    const char* lineFeed = findByte(begin, end, '\n');
    if (!holdPartial(begin, lineFeed == nullptr ? end : lineFeed))
      return false;
    if (lineFeed == nullptr)
      return true;
    takeLine(partial_.data(), partial_.data() + partial_.size());
    partial_.clear();
    begin = lineFeed + 1;
  }
  const char* lastLineFeed = findLastByte(begin, end, '\n');
  if (lastLineFeed != nullptr) {
    rewriteLines(begin, lastLineFeed + 1);
    begin = lastLineFeed + 1;
  }
  return holdPartial(begin, end) && !failed_;
}

// The start of a line whose end is still to come; it may not grow past
// the cap.
bool Rewriter::holdPartial(const char* begin, const char* end) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  if (size > kLongestLine - partial_.size()) {
    lineTooLong_ = true;
    failed_ = true;
    partial_.clear();
    partial_.shrink_to_fit();
    return false;
  }
  partial_.append(begin, size);
  return true;
}

bool Rewriter::finish() {
  signs_.finish();
  // A text shorter than a byte-order mark that began like one.
  if (!headSettled_) {
    headSettled_ = true;
    const std::string held = std::move(head_);
    head_.clear();
    rewritePiece(held.data(), held.size());
  }
  // A last line without a line end keeps a CR at its end as its own.
  if (!partial_.empty()) {
    takeContent(partial_.data(), partial_.data() + partial_.size());
    partial_.clear();
  }
  dropNextLine_ = false;
  // The file ended before the lines to join: the insert follows what
  // there was.
  if (linesToJoin_ > 0) {
    linesToJoin_ = 0;
    emit(texts_[indexOf(RuleId::SkyHeightFix)]);
  }
  flushOutput();
  return !failed_;
}

// [begin, end) holds whole lines, each ending in a line feed.
void Rewriter::rewriteLines(const char* begin, const char* end) {
  for (AnchorScan& scan : scans_)
    scan.next = nullptr;
  nextCr_ = nullptr;
  linesEnd_ = end;
  const char* cursor = begin;
  while (cursor < end) {
    if (linesToJoin_ > 0 || dropNextLine_) {
      const char* lineFeed = findByte(cursor, end, '\n');
      takeLine(cursor, lineFeed);
      cursor = lineFeed + 1;
      continue;
    }
    const char* hit = nextAnchorHit(cursor, end);
    if (hit == end) {
      copyLines(cursor, end);
      return;
    }
    const char* lineStart = findLastByte(cursor, hit, '\n');
    lineStart = lineStart == nullptr ? cursor : lineStart + 1;
    const char* lineFeed = findByte(hit, end, '\n');
    copyLines(cursor, lineStart);
    // Every anchor's next hit is known and none lies before this line, so
    // a rule whose anchor's hit lies past the line's end cannot fire on it.
    hitLineEnd_ = lineFeed;
    takeLine(lineStart, lineFeed);
    hitLineEnd_ = nullptr;
    cursor = lineFeed + 1;
  }
}

const char* Rewriter::nextAnchorHit(const char* from, const char* end) {
  const char* first = end;
  for (AnchorScan& scan : scans_) {
    if (!scan.active)
      continue;
    // A hit before `from` was on a line already taken; search on.
    if (scan.next == nullptr || scan.next < from)
      scan.next = findAnchor(*scan.anchor, scan.length, scan.skip, from, end);
    if (scan.next < first)
      first = scan.next;
  }
  return first;
}

void Rewriter::takeLine(const char* begin, const char* lineFeed) {
  takeContent(begin, contentEnd(begin, lineFeed));
}

// A line without its line end: taken by a rule before it, or tried against
// the rules.
void Rewriter::takeContent(const char* begin, const char* end) {
  if (linesToJoin_ > 0 || dropNextLine_)
    takeLookAheadLine(begin, end);
  else
    applyRules(begin, end);
}

// A line that a rule before it took: joined to that rule's line, or
// dropped.
void Rewriter::takeLookAheadLine(const char* begin, const char* end) {
  if (dropNextLine_) {
    dropNextLine_ = false;
    return;
  }
  emit(begin, static_cast<std::size_t>(end - begin));
  if (--linesToJoin_ == 0)
    emit(texts_[indexOf(RuleId::SkyHeightFix)]);
}

bool Rewriter::anchorPastLine(RuleId id) const {
  if (hitLineEnd_ == nullptr)
    return false;
  const AnchorScan& scan = scans_[anchorOf_[indexOf(id)]];
  return scan.active && scan.next >= hitLineEnd_;
}

void Rewriter::applyRules(const char* begin, const char* end) {
  const std::size_t length = static_cast<std::size_t>(end - begin);
  const std::string_view line(begin, length);
  for (RuleId id : rules_.tried) {
    const Rule& rule = ruleOf(id);
    const std::string_view pattern = patterns_[indexOf(id)];
    if ((rule.oncePerFile && uniformsInjected_) || pattern.size() > length ||
        anchorPastLine(id) ||
        line.find(pattern) == std::string_view::npos)
      continue;
    ++counts_[indexOf(id)];
    switch (rule.action) {
      case RuleAction::AppendText:
        emit(begin, length);
        emit(texts_[indexOf(id)]);
        break;
      case RuleAction::JoinNextTwoThenText:
        emit(begin, length);
        linesToJoin_ = 2;
        break;
      case RuleAction::ReplaceAndDropNext:
        emit(texts_[indexOf(id)]);
        dropNextLine_ = true;
        break;
      case RuleAction::Drop:
        break;
    }
    if (rule.oncePerFile) {
      uniformsInjected_ = true;
      for (AnchorScan& scan : scans_)
        if (scan.anchor->untilUniforms)
          scan.active = false;
    }
    return;
  }
  emit(begin, length);
  emit(lineEnd_);
}

// Lines no rule fires on, [begin, end) whole lines: only their line ends
// can change.
void Rewriter::copyLines(const char* begin, const char* end) {
  if (!lineFeedEnds_) {
    while (begin < end) {
      const char* lineFeed = findByte(begin, end, '\n');
      emit(begin, static_cast<std::size_t>(contentEnd(begin, lineFeed) - begin));
      emit(lineEnd_);
      begin = lineFeed + 1;
    }
    return;
  }
  // Only a CR before a line feed goes; text without CRs is copied as is.
  // The next CR is looked for once for all the lines of the piece, as most
  // texts have none.
  while (begin < end) {
    if (nextCr_ == nullptr || nextCr_ < begin) {
      nextCr_ = findByte(begin, linesEnd_, '\r');
      if (nextCr_ == nullptr)
        nextCr_ = linesEnd_;
    }
    const char* cr = nextCr_;
    if (cr >= end) {
      emit(begin, static_cast<std::size_t>(end - begin));
      return;
    }
    const bool endsLine = cr[1] == '\n';
    emit(begin, static_cast<std::size_t>(cr - begin) + (endsLine ? 0 : 1));
    begin = cr + 1;
  }
}

// The output never grows past a piece, so a buffer used for file after
// file is allocated once.
void Rewriter::emit(const char* data, std::size_t size) {
  if (failed_)
    return;
  if (output_.size() + size > kOutputPiece)
    flushOutput();
  if (size >= kOutputPiece) {
    if (!failed_ && !sink_.write(data, size))
      failed_ = true;
    return;
  }
  output_.append(data, size);
}

void Rewriter::flushOutput() {
  if (!failed_ && !output_.empty() &&
      !sink_.write(output_.data(), output_.size()))
    failed_ = true;
  output_.clear();
}
