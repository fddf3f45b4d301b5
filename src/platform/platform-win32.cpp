#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The command interpreter writes straight to the console handle, so what
// this process has buffered must be out first or it would land after.
void runInterpreter(const char* command) {
  std::fflush(stdout);
  (void)std::system(command);
}

// The bytes as the "A" functions of the system read them, in the ANSI code
// page. Empty if they do not convert.
std::wstring widen(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size) != size)
    return std::wstring();
  wide.resize(static_cast<std::size_t>(size - 1));
  return wide;
}

}  // namespace

void clearScreen() {
  runInterpreter("CLS");
}

void waitForKey() {
  runInterpreter("pause");
}

bool executablePath(std::string* path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return false;
    // A path that fills the buffer to the end has been cut short; there is
    // no way to ask for the needed size, so try again with more room.
    if (n < buffer.size()) {
      path->assign(buffer.data(), n);
      return true;
    }
    if (buffer.size() >= 0x10000)
      return false;
    buffer.resize(buffer.size() * 2);
  }
}

std::string currentDirectory() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0)
      return ".";
    // On a short buffer the result is the size needed, terminator included.
    if (n < buffer.size())
      return std::string(buffer.data(), n);
    buffer.resize(n);
  }
}

std::string nativeEntryPath(const std::string& entry) {
  // Windows opens backslash-separated paths as they are.
  return entry;
}

bool replaceFile(const std::string& from, const std::string& to) {
  // MoveFileExA converts the names through a buffer of MAX_PATH characters
  // and so refuses a longer path, even one the runtime library has just
  // created and written the new file under.
  const std::wstring wideFrom = widen(from);
  const std::wstring wideTo = widen(to);
  if (wideFrom.empty() || wideTo.empty())
    return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
