// The conversion log: a plain-text record of the last conversion run, in the
// current working directory.
#ifndef DUOPTIX_LOG_LOG_H_
#define DUOPTIX_LOG_LOG_H_

#include <string>

#include "platform/file_system.h"

extern const char kLogFileName[];

// A report with the file's name in place of the format's "%s". Names inside
// an archive can be long, and a report is never cut short.
std::string formatMessage(const char* format, const std::string& name);

class ConversionLog {
 public:
  explicit ConversionLog(FileSystem& fileSystem,
                         std::string path = kLogFileName);

  const std::string& path() const { return path_; }

  // Clears the log of the last run so that this one starts afresh: empties
  // its file, or removes what else stands in its place. A log that is not
  // there is fine; false, with the reason, if its entries stay.
  bool deleteLog(std::string* reason);

  // Appends `text` and a line feed, as bytes, so an entry ends in a single
  // line feed on every platform. False, with the reason, if the entry is
  // lost.
  bool logMessage(const std::string& text, std::string* reason);

  // Some entry of this run reached the log.
  bool written() const { return written_; }

 private:
  FileSystem& fileSystem_;
  const std::string path_;
  bool written_ = false;
};

#endif  // DUOPTIX_LOG_LOG_H_
