#include "platform/windows_rules.h"

#include <cstddef>

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameLetters(std::string_view name, std::string_view upperCase) {
  if (name.size() != upperCase.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (upper(name[i]) != upperCase[i])
      return false;
  return true;
}

// A port's number: 1 to 9, or a superscript 1, 2 or 3, which Windows reads
// as digits too.
bool isPortNumber(std::string_view number) {
  if (number.size() == 1)
    return number[0] >= '1' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// FILETIME's ticks at the start of 1970, and in a second.
const std::int64_t kTicksTo1970 = 116444736000000000LL;
const std::int64_t kTicksPerSecond = 10000000;

}  // namespace

bool isWindowsDeviceName(std::string_view name) {
  // Windows looks at what comes before the first dot (or colon), without
  // the spaces that end it.
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ')
    stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (sameLetters(stem, device))
      return true;
  if (stem.size() < 4)
    return false;
  const std::string_view port = stem.substr(0, 3);
  return (sameLetters(port, "COM") || sameLetters(port, "LPT")) &&
         isPortNumber(stem.substr(3));
}

std::int64_t unixSecondsOfTicks(std::int64_t ticks) {
  const std::int64_t since1970 = ticks - kTicksTo1970;
  std::int64_t seconds = since1970 / kTicksPerSecond;
  if (since1970 % kTicksPerSecond < 0)
    --seconds;
  return seconds;
}
