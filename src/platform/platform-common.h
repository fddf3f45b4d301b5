// What the POSIX and Windows implementations share, for them alone: the
// process's table of live temporary files, the state of a stop requested
// by an interrupt, and the path rules, which differ only in which bytes
// separate. A signal handler or the console control thread may touch the
// table and the stop state at any moment: fixed storage, lock-free atomics,
// nothing allocated.
#ifndef DUOPTIX_PLATFORM_PLATFORM_COMMON_H_
#define DUOPTIX_PLATFORM_PLATFORM_COMMON_H_

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform_common {

// --- paths -------------------------------------------------------------------

// How the platform's paths are cut into parts.
struct PathSyntax {
  // Every byte that separates two parts; the first is the one joinPath puts
  // in.
  const char* separators;
  // Whether "C:\" is a root as "/" is: "C:" alone is the current folder of
  // drive C.
  bool driveRoots;
};

// The platform's own, defined in its file.
extern const PathSyntax kNativePaths;

// --- temporary files ---------------------------------------------------------

// A run holds each shader's converted text under a temporary name until
// the text takes the shader's place, twelve at most, beside the record's
// or an archive copy's; a few more slots cost nothing.
const std::size_t kTemporarySlots = 24;
const std::size_t kLongestTemporaryPath = 4096;

static_assert(std::atomic<bool>::is_always_lock_free,
              "signal handlers read the table");

// The process's live temporary files, by their paths as the system takes
// them (`Char`), each with what the platform keeps beside it (`Held`: a
// descriptor to close, say). Filled and emptied by the thread that runs;
// read by a handler at any moment, which finds a slot either free or
// whole.
template <typename Char, typename Held>
class TemporaryFiles {
 public:
  using String = std::basic_string<Char>;

  struct Slot {
    // Set last, once the rest is filled in, for a handler that may come
    // between any two instructions.
    std::atomic<bool> live{false};
    Held held{};
    Char path[kLongestTemporaryPath];
  };

  // False if the path is too long or every slot is taken.
  bool track(const String& path, const Held& held) {
    if (path.size() >= kLongestTemporaryPath)
      return false;
    for (Slot& slot : slots_) {
      if (slot.live.load())
        continue;
      std::memcpy(slot.path, path.c_str(), (path.size() + 1) * sizeof(Char));
      slot.held = held;
      slot.live.store(true);
      return true;
    }
    return false;
  }

  // Null if `path` is no live temporary file.
  const Slot* tracked(const String& path) const {
    for (const Slot& slot : slots_)
      if (slot.live.load() && path == slot.path)
        return &slot;
    return nullptr;
  }

  // It has its place, or is gone. False if it was not tracked; otherwise
  // `*held`, if asked for, is what the platform kept beside it, for it to
  // let go of.
  bool forget(const String& path, Held* held) {
    for (Slot& slot : slots_) {
      if (!slot.live.load() || path != slot.path)
        continue;
      slot.live.store(false);
      if (held != nullptr)
        *held = slot.held;
      slot.held = Held();
      return true;
    }
    return false;
  }

  // Calls `each(slot)` for every live slot; as safe in a handler as `each`
  // is.
  template <typename Each>
  void forEachLive(Each each) const {
    for (const Slot& slot : slots_)
      if (slot.live.load())
        each(slot);
  }

 private:
  Slot slots_[kTemporarySlots];
};

// --- stopping a run ----------------------------------------------------------

// From a signal handler or the console control thread, for an interrupt:
// true if it becomes the run's stop, `request` (never 0: a signal's number,
// say) ending the process with `status` once the run has stopped; false if
// the process is to end at once instead, as runs do not stop at safe points
// now or a stop was requested already.
bool takeStopRequest(int request, int status);

// The request the run stopped for; 0 if none.
int stopRequest();

// The status the process ends with for it; 0 if none.
int stopStatus();

// --- files -------------------------------------------------------------------

// Why a file this tool writes is not written where a link stands in its
// place.
extern const char kLinkNotFollowed[];

}  // namespace platform_common

#endif  // DUOPTIX_PLATFORM_PLATFORM_COMMON_H_
