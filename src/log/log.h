// The conversion log: a plain-text record of the last conversion run, in the
// current working directory.
#ifndef DUOPTIX_LOG_LOG_H_
#define DUOPTIX_LOG_LOG_H_

#include <cstddef>

extern const char kLogFileName[];

// Size of a report buffer; a report holds at most one less, its terminator
// included.
const std::size_t kMessageBufferSize = 256;

// printf-style formatting of a report into a buffer of kMessageBufferSize.
void formatMessage(char* buffer, const char* format, ...);

// Appends the formatted text and a line feed to the log. An entry that
// cannot be written is dropped silently.
void logMessage(const char* format, ...);

// Removes the log so that a run starts afresh; a missing log is fine.
void deleteLog();

#endif  // DUOPTIX_LOG_LOG_H_
