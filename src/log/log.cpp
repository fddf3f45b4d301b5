#include "log/log.h"

#include <cstring>
#include <utility>

const char kLogFileName[] = "Duoptix.log";

std::string formatMessage(const char* format, const std::string& name) {
  std::string text = format;
  const std::string::size_type at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, name);
  return text;
}

ConversionLog::ConversionLog(FileSystem& fileSystem, std::string path)
    : fileSystem_(fileSystem), path_(std::move(path)) {}

// A link in the log's place, dangling or not, goes itself, and what it
// points to stays as it is. The log's own file is emptied, not deleted:
// the log's turn is a lock on that very file (FileSystem::lockLog), which
// a new file under its name would not carry. One this run may not write,
// it may still replace, as it did before the turn was the file's.
bool ConversionLog::deleteLog(std::string* reason) {
  switch (fileSystem_.kindOfLink(path_)) {
    case PathKind::Missing:
      return true;
    case PathKind::File:
      if (fileSystem_.empty(path_, nullptr))
        return true;
      break;
    default:
      break;
  }
  return fileSystem_.remove(path_, reason);
}

bool ConversionLog::logMessage(const std::string& text, std::string* reason) {
  if (!fileSystem_.append(path_, text + '\n', reason))
    return false;
  written_ = true;
  return true;
}
