#include "conversion/conversion_signs.h"

#include <algorithm>
#include <cstring>

#include "conversion/line_rules.h"

namespace {

const char* const kUniformDeclarations[] = {
    "uniform float g_depth;",
    "uniform float g_eye;",
    "uniform float g_eye_separation;",
    "uniform float g_convergence;",
};

// A line feed, the longest sign line and a CR LF.
const std::size_t kTailSize = 64;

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

// Each window that may start with a line feed and a sign is tried; a sign
// whose end is not known yet is found again, whole, in the tail and the
// next piece.
void ConversionSigns::search(const char* begin, const char* end, bool atEnd) {
  // Each sign holds a byte at a fixed place that shader text seldom holds
  // there: the underscore after "g" in a declaration, the ampersand in the
  // conversion line. memchr finds them at memory speed; the bytes around a
  // hit are looked at only then.
  for (const char* sign : {kUniformDeclarations[0], ConversionMarker}) {
    const char mark = sign == ConversionMarker ? '&' : '_';
    const std::size_t offset =
        static_cast<std::size_t>(std::strchr(sign, mark) - sign);
    for (const char* at = begin + offset + 1; at < end; ++at) {
      at = static_cast<const char*>(
          std::memchr(at, mark, static_cast<std::size_t>(end - at)));
      if (at == nullptr)
        break;
      const char* start = at - offset - 1;
      if (at[-1] == sign[offset - 1] && *start == '\n' &&
          signAt(start + 1, end, atEnd)) {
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
