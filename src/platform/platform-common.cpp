#include "platform/platform-common.h"

#include "platform/platform.h"

#include <atomic>
#include <string>

using platform_common::kNativePaths;

namespace {

// While on, the first interrupt only asks the run to stop.
std::atomic<bool> g_stopAtSafePoints{false};
// The first request of a run, which it stops for, and the status the
// process ends with for it. The status is set second, so that no one who
// reads it finds a stop without its request.
std::atomic<int> g_stopRequest{0};
std::atomic<int> g_stopStatus{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "signal handlers set the stop");

}  // namespace

namespace platform_common {

bool takeStopRequest(int request, int status) {
  if (!g_stopAtSafePoints.load())
    return false;
  int none = 0;
  if (!g_stopRequest.compare_exchange_strong(none, request))
    return false;
  g_stopStatus.store(status);
  return true;
}

int stopRequest() {
  return g_stopRequest.load();
}

int stopStatus() {
  return g_stopStatus.load();
}

const char kLinkNotFollowed[] =
    "a link stands in its place, and this tool never writes through one";

}  // namespace platform_common

void stopRunsAtSafePoints(bool on) {
  g_stopAtSafePoints.store(on);
}

// A shader entry separates with backslashes, as the pack was made on
// Windows; where a backslash is a byte of a name, it becomes the
// separator.
std::string nativeEntryPath(const std::string& entry) {
  std::string path = entry;
  for (char& c : path)
    if (c == '\\')
      c = kNativePaths.separators[0];
  return path;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() &&
      std::string(kNativePaths.separators).find(folder.back()) !=
          std::string::npos)
    return folder + name;
  return folder + kNativePaths.separators[0] + name;
}

std::string directoryOf(const std::string& path) {
  const std::string::size_type slash =
      path.find_last_of(kNativePaths.separators);
  if (slash == std::string::npos)
    return path;
  // A file in a root is in "/", "\" or "C:\", not in "" or in "C:", which
  // is the current folder of drive C.
  const bool root = slash == 0 || (kNativePaths.driveRoots && slash == 2 &&
                                   path[1] == ':');
  return path.substr(0, root ? slash + 1 : slash);
}

std::string baseName(const std::string& path) {
  return path.substr(path.find_last_of(kNativePaths.separators) + 1);
}
