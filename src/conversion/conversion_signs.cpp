#include "conversion/conversion_signs.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "conversion/line_rules.h"

namespace {

const char* const kUniformDeclarations[] = {
    "uniform float g_depth;",
    "uniform float g_eye;",
    "uniform float g_eye_separation;",
    "uniform float g_convergence;",
};

// Each sign line starts with one of these, right after a line feed.
const char kMarkerStart[] = "\n//Shaders Converted";
const char kUniformStart[] = "\nuniform float g_";

// A line feed, the longest sign line and a CR LF.
const std::size_t kTailSize = 64;
static_assert(sizeof(kMarkerStart) < kTailSize, "the tail holds a sign");

// How the sign `text`, if it stands at `at`, ends: 1 when its line ends
// right after it, 0 when it is no sign there, and -1 when what follows is
// not known yet.
int signEndsLine(const char* at, const char* end, const char* text,
                 bool atEnd) {
  const std::size_t length = std::strlen(text);
  const std::size_t have = static_cast<std::size_t>(end - at);
  if (std::memcmp(at, text, std::min(have, length)) != 0)
    return 0;
  if (have < length)
    return atEnd ? 0 : -1;
  const char* after = at + length;
  if (after == end)
    return atEnd ? 1 : -1;
  if (*after == '\n')
    return 1;
  if (*after != '\r')
    return 0;
  if (after + 1 == end)
    return atEnd ? 0 : -1;
  return after[1] == '\n' ? 1 : 0;
}

bool signAt(const char* at, const char* end, bool atEnd) {
  if (signEndsLine(at, end, ConversionMarker, atEnd) == 1)
    return true;
  for (const char* declaration : kUniformDeclarations)
    if (signEndsLine(at, end, declaration, atEnd) == 1)
      return true;
  return false;
}

// Horspool's search skips most of the text by the byte at the end of the
// place it looks at.
using Searcher = std::boyer_moore_horspool_searcher<const char*>;

const Searcher& searcherFor(const char* text) {
  static const Searcher marker(kMarkerStart,
                               kMarkerStart + sizeof(kMarkerStart) - 1);
  static const Searcher uniform(kUniformStart,
                                kUniformStart + sizeof(kUniformStart) - 1);
  return text == kMarkerStart ? marker : uniform;
}

const char* find(const char* begin, const char* end, const char* text) {
  return searcherFor(text)(begin, end).first;
}

}  // namespace

bool isConversionSign(std::string_view line) {
  if (line == ConversionMarker)
    return true;
  for (const char* declaration : kUniformDeclarations)
    if (line == declaration)
      return true;
  return false;
}

ConversionSigns::ConversionSigns() : tail_("\n") {}

// Each search finds the line feed before a sign; a sign whose end is not
// known yet is found again, whole, in the tail and the next piece.
void ConversionSigns::search(const char* begin, const char* end, bool atEnd) {
  for (const char* start : {kMarkerStart, kUniformStart}) {
    for (const char* at = find(begin, end, start); at != end;
         at = find(at + 1, end, start)) {
      if (signAt(at + 1, end, atEnd)) {
        found_ = true;
        return;
      }
    }
  }
}

void ConversionSigns::feed(const char* data, std::size_t size) {
  if (found_ || size == 0)
    return;
  // Where the last piece and this one meet.
  std::string joint = tail_;
  joint.append(data, std::min(size, kTailSize));
  search(joint.data(), joint.data() + joint.size(), false);
  if (size > kTailSize)
    search(data, data + size, false);
  if (size >= kTailSize) {
    tail_.assign(data + size - kTailSize, kTailSize);
  } else {
    tail_.append(data, size);
    if (tail_.size() > kTailSize)
      tail_.erase(0, tail_.size() - kTailSize);
  }
}

void ConversionSigns::finish() {
  if (!found_)
    search(tail_.data(), tail_.data() + tail_.size(), true);
}
