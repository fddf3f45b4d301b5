#include "conversion/conversion_signs.h"

#include <algorithm>
#include <cstring>
#include <array>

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

// The uniform declarations, each after the line feed that starts it, are
// looked for all at once with Wu and Manber's search: the window of the
// shortest one's length moves on by what its last two bytes allow, which
// in shader text is most of its length, so most bytes are never looked at.
// The conversion line is found by its ampersand, which shader text seldom
// holds, at the speed of memchr.
const std::size_t kWindow = sizeof("\nuniform float g_eye;") - 1;
static_assert(kWindow + 2 < kTailSize, "the tail holds a sign and its end");

std::size_t blockOf(const char* at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(at[0])) << 8 |
         static_cast<unsigned char>(at[1]);
}

struct ShiftTable {
  ShiftTable() {
    shift.fill(static_cast<unsigned char>(kWindow - 1));
    const auto add = [&](const std::string& sign) {
      for (std::size_t j = 0; j + 1 < kWindow; ++j) {
        unsigned char& entry = shift[blockOf(sign.data() + j)];
        entry = std::min(entry, static_cast<unsigned char>(kWindow - 2 - j));
      }
    };
    for (const char* declaration : kUniformDeclarations)
      add(std::string("\n") + declaration);
  }
  std::array<unsigned char, 65536> shift;
};

const ShiftTable& shiftTable() {
  static const ShiftTable table;
  return table;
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
  const std::array<unsigned char, 65536>& shift = shiftTable().shift;
  const std::size_t size = static_cast<std::size_t>(end - begin);
  for (std::size_t last = kWindow - 1; last < size;) {
    const unsigned char skip = shift[blockOf(begin + last - 1)];
    if (skip > 0) {
      last += skip;
      continue;
    }
    const char* start = begin + last + 1 - kWindow;
    if (*start == '\n' && signAt(start + 1, end, atEnd)) {
      found_ = true;
      return;
    }
    ++last;
  }
  const std::size_t ampersand = std::strchr(ConversionMarker, '&') - ConversionMarker;
  for (const char* at = begin + ampersand + 1; at < end; ++at) {
    at = static_cast<const char*>(
        std::memchr(at, '&', static_cast<std::size_t>(end - at)));
    if (at == nullptr)
      return;
    const char* start = at - ampersand - 1;
    if (*start == '\n' && signAt(start + 1, end, atEnd)) {
      found_ = true;
      return;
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
