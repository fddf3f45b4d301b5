#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

// Saved terminal settings while waitForKey has the terminal in raw mode, so
// a signal handler can put them back before the process dies.
struct termios g_savedTerminal;
volatile std::sig_atomic_t g_terminalRaw = 0;

const int kRestoreSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void restoreTerminalAndDie(int sig) {
  if (g_terminalRaw)
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void setRestoreHandlers(void (*handler)(int)) {
  for (int sig : kRestoreSignals)
    std::signal(sig, handler);
}

void readOneKeyRaw() {
  if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
    return;
  struct termios raw = g_savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  setRestoreHandlers(restoreTerminalAndDie);
  g_terminalRaw = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  // Straight from the descriptor: characters already sitting in stdin's
  // buffer belong to the menu, not to this prompt.
  char key;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);

  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  g_terminalRaw = 0;
  setRestoreHandlers(SIG_DFL);
}

}  // namespace

#if defined(__APPLE__)
bool executablePath(std::string* path) {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0)
    return false;
  *path = buffer.data();
  return true;
}
#else
bool executablePath(std::string* path) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      path->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}
#endif

void clearScreen() {
  // Captured output (a pipe, a file) stays clean text.
  if (!isatty(STDOUT_FILENO))
    return;
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}

void waitForKey() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO))
    readOneKeyRaw();
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::string currentDirectory() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string nativeEntryPath(const std::string& entry) {
  std::string path = entry;
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
