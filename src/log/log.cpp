#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/file_system.h"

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

  // As bytes, so an entry ends in a single line feed on every platform.
  // An entry that cannot be written is lost; the run goes on.
  systemFileSystem().append(kLogFileName, std::string(text) + '\n', nullptr);
}

void deleteLog() {
  systemFileSystem().remove(kLogFileName, nullptr);
}
