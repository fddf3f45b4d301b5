#include "log/log.h"

#include <cstdarg>
#include <cstdio>

const char kLogFileName[] = "Duoptix.log";

namespace {

const std::size_t kLogBufferSize = 5000;

}  // namespace

void formatMessage(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, kMessageBufferSize - 1, format, args);
  va_end(args);
}

void logMessage(const char* format, ...) {
  char text[kLogBufferSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  // Binary, so an entry ends in a single line feed on every platform.
  std::FILE* log = std::fopen(kLogFileName, "ab");
  if (log == nullptr)
    return;
  std::fputs(text, log);
  std::fputc('\n', log);
  std::fclose(log);
}

void deleteLog() {
  std::remove(kLogFileName);
}
