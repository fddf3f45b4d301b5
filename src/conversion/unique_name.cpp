/*
 * Draws random tokens from a 64-bit generator seeded once for each object, and tells whether a
 * name is a base, a dash and such a token.
 */
#include "conversion/unique_name.h"

#include <cstdint>

namespace {

const char kDigits[] = "0123456789abcdef";

bool isDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

UniqueNames::UniqueNames() {
  std::random_device device;
  generator_.seed((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

std::string UniqueNames::token() {
  std::uint64_t value = generator_();
  std::string token;
  // Sixteen digits of four bits use up the value, lowest first: one ending in 0x1f gives "f1...".
  for (std::size_t i = 0; i < kTokenLength; ++i, value >>= 4)
    token += kDigits[value & 0xfu];
  return token;
}

bool UniqueNames::isTokenOf(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 1 + kTokenLength ||
      name.compare(0, base.size(), base) != 0 || name[base.size()] != '-')
    return false;
  for (std::size_t i = base.size() + 1; i < name.size(); ++i)
    if (!isDigit(name[i]))
      return false;
  return true;
}
