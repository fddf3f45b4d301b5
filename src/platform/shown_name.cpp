/*
 * Walks a name by byte position, asks utf8Length what starts at each non-ASCII byte, and either
 * copies that character whole or has appendEscaped spell out its bytes.
 */
#include "platform/shown_name.h"

std::size_t utf8Length(std::string_view text, std::size_t at) {
  // Past the end this gives 0, which is in no continuation range, so a character cut off by the
  // end of the text fails the checks below.
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i])
                                : 0u;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range narrows for four leads: E0 and F0 would otherwise admit overlong
    // forms, ED surrogates, and F4 code points above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

namespace {

void appendEscaped(std::string* shown, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      *shown += "\\n";
      return;
    case '\r':
      *shown += "\\r";
      return;
    case '\t':
      *shown += "\\t";
      return;
    default:
      *shown += "\\x";
      *shown += kHex[c >> 4];
      *shown += kHex[c & 0xF];
  }
}

}  // namespace

std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        appendEscaped(&shown, c);
      } else {
        shown += static_cast<char>(c);
      }
      ++at;
      continue;
    }
    const std::size_t length = utf8Length(name, at);
    // U+0080 to U+009F, the C1 controls, some terminals obey.
    const bool control =
        length == 2 && c == 0xC2 &&
        static_cast<unsigned char>(name[at + 1]) < 0xA0;
    if (length == 0 || control) {
      // A malformed byte is passed over alone, so a good character right after it is still
      // recognised; a C1 control goes as its pair, C2 85 becoming \xc2\x85.
      const std::size_t bytes = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < bytes; ++i) {
        appendEscaped(&shown, static_cast<unsigned char>(name[at + i]));
      }
      at += bytes;
      continue;
    }
    shown.append(name.data() + at, length);
    at += length;
  }
  return shown;
}

