// Plays the user who presses Ctrl+C while a run is at work: starts
// COMMAND_LINE in this console, waits until one of the run's temporary
// files shows up in FOLDER, sends Ctrl+C to every process of the console,
// as the console does for the key, and waits for the command to end.
//
// usage: ctrl_c FOLDER RESULT OUTPUT COMMAND_LINE
// OUTPUT receives the command's standard output and error; RESULT one line:
// "sent <exit code>" or "finished <exit code>" (the run ended before any
// temporary file was seen), the code in hexadecimal; or what went wrong.
#include <cstdio>
#include <string>

#include <windows.h>
#include <shellapi.h>

namespace {

// This process stays to see how the command ends.
BOOL WINAPI outlive(DWORD) {
  return TRUE;
}

bool temporaryFileIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((folder + L"\\*.duoptix-new*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  FindClose(search);
  return true;
}

int say(const wchar_t* resultPath, const char* what, unsigned long value) {
  FILE* result = _wfopen(resultPath, L"w");
  if (result == nullptr)
    return 1;
  std::fprintf(result, "%s %08lx\n", what, value);
  std::fclose(result);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 5) {
    std::fputs("usage: ctrl_c FOLDER RESULT OUTPUT COMMAND_LINE\n", stderr);
    return 2;
  }
  const std::wstring folder = arguments[1];
  SetConsoleCtrlHandler(outlive, TRUE);

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const HANDLE output =
      CreateFileW(arguments[3], GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE)
    return say(arguments[2], "no-output", GetLastError());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::wstring command = arguments[4];
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process))
    return say(arguments[2], "not-started", GetLastError());
  CloseHandle(output);

  bool sent = false;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    if (sent || !temporaryFileIn(folder))
      continue;
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      TerminateProcess(process.hProcess, 1);
      return say(arguments[2], "not-delivered", GetLastError());
    }
    sent = true;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return say(arguments[2], sent ? "sent" : "finished", code);
}
