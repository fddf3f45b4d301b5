#include "conversion/leftovers.h"

const char kTempSuffix[] = ".duoptix-new";
const std::int64_t kStaleSeconds = 60 * 60;
const int kTempNameTries = 8;

void clearLeftover(FileSystem& fileSystem, const std::string& path,
                   std::int64_t secondsSinceChange) {
  if (fileSystem.removeIfAbandoned(path) == FileSystem::Leftover::Unknown &&
      secondsSinceChange >= kStaleSeconds)
    fileSystem.remove(path, nullptr);
}
