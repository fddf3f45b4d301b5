// Plays the other program that has a shader open, as an editor or the game
// would: it shares reading and writing but not deletion, so the file cannot
// be replaced while it is held; with "nothing", it shares nothing at all,
// so the file cannot even be opened.
//
// usage: hold_file FILE READY_MARKER MILLISECONDS [nothing]
// Creates READY_MARKER once FILE is open, so the test knows when the hold
// has begun, and closes FILE after MILLISECONDS.
#include <cstdio>
#include <cwchar>

#include <windows.h>
#include <shellapi.h>

namespace {

HANDLE holdOpen(const wchar_t* path, DWORD share) {
  return CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool markReady(const wchar_t* path) {
  const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
  return marker != INVALID_HANDLE_VALUE && CloseHandle(marker);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 4 || count > 5 ||
      (count == 5 && std::wcscmp(arguments[4], L"nothing") != 0)) {
    std::fputs("usage: hold_file FILE READY_MARKER MILLISECONDS [nothing]\n",
               stderr);
    return 2;
  }
  const DWORD share = count == 5 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file = holdOpen(arguments[1], share);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n",
                 GetLastError());
    return 1;
  }
  if (!markReady(arguments[2])) {
    std::fprintf(stderr, "hold_file: cannot create the marker: error %lu\n",
                 GetLastError());
    return 1;
  }
  Sleep(static_cast<DWORD>(std::wcstoul(arguments[3], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
