#include "platform/file_system.h"
#include "platform/platform-common.h"
#include "platform/platform.h"
#include "platform/reparse_points.h"
#include "platform/windows_rules.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>

// Every path the program holds is UTF-8; it meets the system only as
// UTF-16, through the "W" functions. The "A" functions would take it in the
// ANSI code page and lose every character that page lacks.

namespace {

// --- text --------------------------------------------------------------------

// The largest piece handed to one ReadFile, WriteFile or WriteConsoleW:
// their counts are 32 bits wide, and a console takes big pieces badly.
const DWORD kFilePiece = 1u << 30;
const std::size_t kConsolePiece = 8192;

// Fails, with the last error set, on bytes that are not UTF-8 or that hold
// a NUL, which would end the path early where the system reads it.
bool widen(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty())
    return true;
  if (text.find('\0') != std::string::npos ||
      text.size() > static_cast<std::size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                       text.data(), length, nullptr, 0);
  if (size <= 0)
    return false;
  wide->resize(static_cast<std::size_t>(size));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             length, &(*wide)[0], size) == size;
}

// Text for the console rather than a path: bytes that are not UTF-8 show as
// replacement characters instead of losing the whole text.
std::wstring widenForDisplay(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
    return std::wstring();
  const int length = static_cast<int>(text.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], size);
  return wide;
}

std::string narrow(const wchar_t* wide, std::size_t length) {
  if (length == 0 || length > static_cast<std::size_t>(INT_MAX))
    return std::string();
  const int count = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0)
    return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, count, &text[0], size, nullptr,
                      nullptr);
  return text;
}

std::string narrow(const std::wstring& wide) {
  return narrow(wide.data(), wide.size());
}

// --- errors ------------------------------------------------------------------

std::string systemMessage(DWORD error) {
  wchar_t buffer[1024];
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]),
      nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' '))
    --length;
  if (length == 0)
    return "error " + std::to_string(error);
  return narrow(buffer, length);
}

bool failWith(DWORD error, std::string* reason) {
  if (reason != nullptr)
    *reason = systemMessage(error);
  return false;
}

// Must be called before anything else can change the last error.
bool fail(std::string* reason) {
  return failWith(GetLastError(), reason);
}

FailureKind kindOfError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return FailureKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FailureKind::Exists;
    case ERROR_NOT_SAME_DEVICE:
      return FailureKind::OtherDevice;
    // What Windows answers while another program (an editor, a virus
    // scanner, the game) has the file open.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FailureKind::Busy;
    default:
      return FailureKind::Other;
  }
}

bool failWith(DWORD error, FailureKind kind, Failure* failure) {
  if (failure != nullptr) {
    failure->kind = kind;
    failure->reason = systemMessage(error);
  }
  return false;
}

bool failWith(DWORD error, Failure* failure) {
  return failWith(error, kindOfError(error), failure);
}

bool fail(Failure* failure) {
  return failWith(GetLastError(), failure);
}

// --- paths -------------------------------------------------------------------

bool hasPrefix(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) ==
         0;
}

bool fullPath(const std::wstring& path, std::wstring* full) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(
        path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
        nullptr);
    if (n == 0)
      return false;
    // On a short buffer the result is the size needed, terminator included.
    if (n < buffer.size()) {
      full->assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n);
  }
}

// Whether the last part of `path` is a name that Windows takes for a
// device wherever it stands ("C:\dl\nul.zip" is "\\.\nul"); if so, the
// folder part, which the system makes full as it makes any path, and the
// name less the dots and spaces that Windows drops from its end.
bool deviceNamed(const std::wstring& path, std::wstring* folder,
                 std::wstring* name) {
  if (hasPrefix(path, L"\\\\?\\") || hasPrefix(path, L"\\\\.\\"))
    return false;
  std::size_t start = path.find_last_of(L"\\/");
  if (start != std::wstring::npos)
    ++start;
  else if (path.size() >= 2 && path[1] == L':')
    start = 2;
  else
    start = 0;
  *name = path.substr(start);
  while (!name->empty() && (name->back() == L'.' || name->back() == L' '))
    name->pop_back();
  if (!isWindowsDeviceName(narrow(*name)))
    return false;
  *folder = start == 0 ? std::wstring(L".") : path.substr(0, start);
  return true;
}

// A full path, as the system makes one, but one that ends in a device name
// stays a path to a file of that name in its folder, and says so in
// `*device`.
bool fullPathOf(const std::wstring& path, std::wstring* full,
                bool* device = nullptr) {
  std::wstring folder;
  std::wstring name;
  const bool named = deviceNamed(path, &folder, &name);
  if (device != nullptr)
    *device = named;
  if (!named)
    return fullPath(path, full);
  if (!fullPath(folder, full))
    return false;
  if (full->empty() || (full->back() != L'\\' && full->back() != L'/'))
    full->push_back(L'\\');
  full->append(name);
  return true;
}

// The path in the form the file functions take. Past MAX_PATH characters
// they refuse the ordinary form and need "\\?\", which the system passes on
// untouched: no working directory, no "..", no forward slashes. So it is
// only ever put on a full path. A file named like a device ("nul.zip") is
// reached only that way, whatever the length of its path.
bool systemPath(const std::string& path, std::wstring* wide) {
  if (!widen(path, wide))
    return false;
  if (wide->empty() || hasPrefix(*wide, L"\\\\?\\") ||
      hasPrefix(*wide, L"\\\\.\\"))
    return true;
  std::wstring full;
  bool device = false;
  if (!fullPathOf(*wide, &full, &device))
    return false;
  if (full.size() < MAX_PATH && !device)
    return true;
  if (hasPrefix(full, L"\\\\"))
    *wide = L"\\\\?\\UNC\\" + full.substr(2);
  else
    *wide = L"\\\\?\\" + full;
  return true;
}

// --- interrupts and temporary files ------------------------------------------
//
// The console control handler runs on a thread of its own: it may only
// touch the stop state, the event and the table of temporary files, which
// it can do at any moment.

using platform_common::stopRequest;
using platform_common::stopStatus;
using platform_common::takeStopRequest;

const int kCtrlCStatus = static_cast<int>(STATUS_CONTROL_C_EXIT);

// Set with the stop, for the waits that must end for it.
HANDLE g_stopEvent = nullptr;

// How long the handler gives the run to stop and end the process itself.
// Windows ends a process whose handler has not returned some five seconds
// after its console window was closed.
const DWORD kStopMilliseconds = 4000;

// Nothing but the path: the file's handle, which shares no deletion, is
// the writer's to close.
struct Held {};

platform_common::TemporaryFiles<wchar_t, Held> g_temporaries;

bool track(const std::wstring& path) {
  return g_temporaries.track(path, Held());
}

// It has its place, or is gone.
void forget(const std::wstring& path) {
  g_temporaries.forget(path, nullptr);
}

// A file the run still has open shares no deletion and stays; the next
// run that writes beside it finds it unlocked and removes it.
void deleteTemporaries() {
  g_temporaries.forEachLive(
      [](const auto& file) { DeleteFileW(file.path); });
}

// Ctrl+C, Ctrl+Break, a closed console window, logoff or shutdown. The
// first during a run asks it to stop, and the main thread ends the process
// once it has; until then this thread waits, as returning would end the
// process at once for all but Ctrl+C and Ctrl+Break.
BOOL WINAPI onConsoleEvent(DWORD event) {
  // CTRL_C_EVENT is 0, and a request never is.
  if (takeStopRequest(static_cast<int>(event) + 1, kCtrlCStatus)) {
    if (g_stopEvent != nullptr)
      SetEvent(g_stopEvent);
    Sleep(kStopMilliseconds);
  }
  deleteTemporaries();
  // On to the system's handler, which ends the process with the Ctrl+C
  // exit status.
  return FALSE;
}

void waitUnlessStopped(DWORD milliseconds) {
  if (g_stopEvent == nullptr)
    Sleep(milliseconds);
  else
    WaitForSingleObject(g_stopEvent, milliseconds);
}

// --- files -------------------------------------------------------------------

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD pieceOf(std::size_t size) {
  return size < kFilePiece ? static_cast<DWORD>(size) : kFilePiece;
}

// At the file pointer: the only way to write to a file opened to append.
bool writeAll(HANDLE handle, const char* data, std::size_t size,
              std::string* reason) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, pieceOf(size), &written, nullptr))
      return fail(reason);
    data += written;
    size -= written;
  }
  return true;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// Reads and writes name their offset, so that the file pointer, which
// every positioned call moves as well, never matters.
bool readAt(HANDLE handle, std::uint64_t offset, char* buffer,
            std::size_t capacity, std::size_t* got, std::string* reason) {
  OVERLAPPED where = at(offset);
  DWORD n = 0;
  if (!ReadFile(handle, buffer, pieceOf(capacity), &n, &where)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF)
      return failWith(error, reason);
    n = 0;
  }
  *got = n;
  return true;
}

bool writeAt(HANDLE handle, std::uint64_t offset, const char* data,
             std::size_t size, std::string* reason) {
  while (size > 0) {
    OVERLAPPED where = at(offset);
    DWORD written = 0;
    if (!WriteFile(handle, data, pieceOf(size), &written, &where))
      return fail(reason);
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool identityOfHandle(HANDLE handle, FileIdentity* id, std::string* reason) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return fail(reason);
  id->volume = info.dwVolumeSerialNumber;
  id->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
             info.nFileIndexLow;
  return true;
}

class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE handle) : handle_(handle) {}
  ~Win32InputFile() override { CloseHandle(handle_); }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    if (!::readAt(handle_, position_, buffer, capacity, got, reason))
      return false;
    position_ += *got;
    return true;
  }

  bool readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
              std::size_t* got, std::string* reason) override {
    return ::readAt(handle_, offset, buffer, capacity, got, reason);
  }

  bool size(std::uint64_t* size, std::string* reason) override {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(handle_, &value))
      return fail(reason);
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
  }

  bool identity(FileIdentity* id, std::string* reason) override {
    return identityOfHandle(handle_, id, reason);
  }

 private:
  HANDLE handle_;
  std::uint64_t position_ = 0;
};

class Win32OutputFile : public OutputFile {
 public:
  explicit Win32OutputFile(HANDLE handle) : handle_(handle) {}
  ~Win32OutputFile() override {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }

  bool write(const char* data, std::size_t size,
             std::string* reason) override {
    if (!::writeAt(handle_, end_, data, size, reason))
      return false;
    end_ += size;
    return true;
  }

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size,
               std::string* reason) override {
    return ::writeAt(handle_, offset, data, size, reason);
  }

  bool flushToDisk(std::string* reason) override {
    return FlushFileBuffers(handle_) || fail(reason);
  }

  bool identity(FileIdentity* id, std::string* reason) override {
    return identityOfHandle(handle_, id, reason);
  }

  bool close(std::string* reason) override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) || fail(reason);
  }

 private:
  HANDLE handle_;
  std::uint64_t end_ = 0;
};

// A named mutex rather than a file: the system gives it up when its owner
// dies, however it dies, and it leaves nothing behind in the folder.
class Win32FolderLock : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~Win32FolderLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// Why a handle that opened is still no shader, in the system's words.
DWORD notARegularFile(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK)
    return ERROR_NOT_SUPPORTED;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

void appendHex(DWORD value, std::wstring* text) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4)
    text->push_back(kDigits[(value >> shift) & 0xfu]);
}

// The same folder reached by two paths (a drive letter and a share, say)
// has one volume and one file index, so both runs meet at one mutex.
// `prefix` tells what of the folder it guards.
bool folderMutexName(const std::string& folder, const wchar_t* prefix,
                     std::wstring* name) {
  std::wstring path;
  if (!systemPath(folder, &path))
    return false;
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL known = GetFileInformationByHandle(handle, &info);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known) {
    SetLastError(error);
    return false;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  *name = prefix;
  appendHex(info.dwVolumeSerialNumber, name);
  name->push_back(L'-');
  appendHex(info.nFileIndexHigh, name);
  appendHex(info.nFileIndexLow, name);
  return true;
}

// Any user's run may open it, elevated or not: everyone has full access,
// and its integrity label is low, so that no integrity level is refused.
const wchar_t kFolderMutexSecurity[] =
    L"D:(A;;0x001F0001;;;WD)S:(ML;;NW;;;LW)";

HANDLE openFolderMutex(const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          kFolderMutexSecurity, SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  // One that a run made without that descriptor can still be waited on.
  if (mutex == nullptr && error == ERROR_ACCESS_DENIED)
    return OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
  SetLastError(error);
  return mutex;
}

// The mutex, unless a stop is requested first.
DWORD waitForMutex(HANDLE mutex) {
  if (g_stopEvent == nullptr)
    return WaitForSingleObject(mutex, INFINITE);
  const HANDLE either[] = {mutex, g_stopEvent};
  return WaitForMultipleObjects(2, either, FALSE, INFINITE);
}

// The Mark of the Web: where a download came from, which SmartScreen and
// Protected View go by. A few hundred bytes; more is no mark to copy.
const char kOriginMark[] = ":Zone.Identifier";
const DWORD kLongestOriginMark = 64 * 1024;

// FAT and exFAT keep no streams; nor does Wine.
bool keepsStreams(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1];
  DWORD flags = 0;
  return GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) &&
         GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags,
                               nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

bool moveOver(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// What Windows answers while another program (an editor, a virus scanner,
// the game) has the file open. Replacing a file that is open without
// FILE_SHARE_DELETE, or that is about to be deleted, is denied as well.
bool mayBeHeldOpen(DWORD error) {
  return kindOfError(error) == FailureKind::Busy ||
         error == ERROR_ACCESS_DENIED;
}

bool hasAttribute(const std::wstring& path, DWORD attribute) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute);
}

// Access is denied for good to a read-only file or a folder: waiting for
// it changes nothing.
bool refusesReplacementForGood(const std::wstring& path) {
  return hasAttribute(path,
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
}

// INVALID_HANDLE_VALUE, with the failure, if the file cannot be opened.
template <typename Why>
HANDLE openFile(const std::string& path, DWORD access, DWORD share,
                DWORD disposition, Why* why) {
  std::wstring wide;
  if (!systemPath(path, &wide)) {
    fail(why);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    fail(why);
  return handle;
}

DWORD attributesOf(const std::string& path) {
  std::wstring wide;
  if (!systemPath(path, &wide))
    return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide.c_str());
}

// 100-nanosecond ticks since 1601, as FILETIME counts them.
std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
}

// Seconds since 1970, from ticks since 1601, rounded down as POSIX rounds
// them, so that both builds give a file the same time.
std::int64_t unixSecondsOf(const FILETIME& time) {
  return unixSecondsOfTicks(ticksOf(time));
}

// The tag of the reparse point at `path`, as its folder lists it, which is
// also where Wine shows a link to a folder as one. 0 where it cannot be
// had, which counts as a link: what cannot be told apart is left alone
// rather than written through.
DWORD reparseTagOf(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE)
    return 0;
  FindClose(search);
  return found.dwReserved0;
}

// What `path` itself is, a link not followed.
PathKind unfollowedKind(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return PathKind::Missing;
  return kindOfEntry(attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                                     ? reparseTagOf(path)
                                     : 0);
}

// Opened, so that the system follows every link on the way, as stat does
// on POSIX systems: GetFileAttributesW reads a link itself, and a dangling
// link to a file would pass for a file.
PathKind followedKind(const std::wstring& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return PathKind::Missing;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known)
    return PathKind::Other;
  // With every link followed, a reparse point left at the end (a cloud
  // file, a deduplicated file) is the file or folder it stands for.
  return kindOfEntry(
      info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT),
      0);
}

// What FSCTL_GET_REPARSE_POINT gives for a symbolic link or a mount point
// (junction), as the Windows SDK's kernel headers describe it; MinGW's user
// headers lack it.
struct ReparseHeader {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
};
struct LinkReparseData {
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
};
const ULONG kTagSymlink = 0xA000000CUL;
const ULONG kTagMountPoint = 0xA0000003UL;
const DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT

// The name itself, a link or junction not followed.
HANDLE openNameItself(const std::string& path) {
  std::wstring wide;
  if (!systemPath(path, &wide))
    return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                     OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

// The target of a link, as the print name holds it where there is one,
// which is what the user or tool that made the link wrote.
bool linkTargetOf(HANDLE handle, std::string* target, std::string* reason) {
  std::vector<char> buffer(16 * 1024);
  DWORD got = 0;
  if (!DeviceIoControl(handle, kGetReparsePoint, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, nullptr))
    return fail(reason);
  ReparseHeader header;
  if (got < sizeof header)
    return failWith(ERROR_INVALID_DATA, reason);
  std::memcpy(&header, buffer.data(), sizeof header);
  std::size_t offset = sizeof header;
  if (header.tag == kTagSymlink)
    offset += sizeof(LinkReparseData) + sizeof(ULONG);
  else if (header.tag == kTagMountPoint)
    offset += sizeof(LinkReparseData);
  else
    return failWith(ERROR_NOT_A_REPARSE_POINT, reason);
  LinkReparseData names;
  if (got < offset)
    return failWith(ERROR_INVALID_DATA, reason);
  std::memcpy(&names, buffer.data() + sizeof header, sizeof names);
  const bool print = names.printNameLength > 0;
  const std::size_t start =
      offset + (print ? names.printNameOffset : names.substituteNameOffset);
  const std::size_t length =
      print ? names.printNameLength : names.substituteNameLength;
  if (start + length > got || length % sizeof(wchar_t) != 0)
    return failWith(ERROR_INVALID_DATA, reason);
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(&name[0], buffer.data() + start, length);
  *target = narrow(name);
  return true;
}

// Whether `path` names the file open as `handle`: a holder of a log's turn
// that let go may have removed it, and another run made a new one there.
bool namesHandle(const std::string& path, HANDLE handle) {
  const HANDLE named = openNameItself(path);
  if (named == INVALID_HANDLE_VALUE)
    return false;
  FileIdentity opened;
  FileIdentity found;
  std::string unused;
  const bool same = identityOfHandle(handle, &opened, &unused) &&
                    identityOfHandle(named, &found, &unused) &&
                    opened == found;
  CloseHandle(named);
  return same;
}

// The byte the turn of a log is locked on: far past any end a log reaches,
// as Windows keeps a locked range from every other handle's reads and
// writes, and the log must stay open to both.
const DWORD kLogLockOffsetHigh = 0x40000000;

// The turn of a log: a lock on the log file itself, as on POSIX systems,
// rather than a named mutex, which any user of the machine could take, or
// make first with rights that shut others out. The system lets go of it
// with the handle, however its process dies.
class Win32LogLock : public FolderLock {
 public:
  Win32LogLock(HANDLE handle, std::string path)
      : handle_(handle), path_(std::move(path)) {}
  ~Win32LogLock() override {
    // A log still empty goes, under the lock; a waiting run that finds its
    // file gone makes a new one.
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle_, &size) && size.QuadPart == 0)
      removeIfNamed();
    CloseHandle(handle_);
  }

 private:
  // Only the file locked, whatever took its name: marked for deletion
  // through a handle of its own, which goes with the last one.
  void removeIfNamed() {
    std::wstring wide;
    if (!systemPath(path_, &wide))
      return;
    const HANDLE named = CreateFileW(
        wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
      return;
    FileIdentity locked;
    FileIdentity found;
    std::string unused;
    if (identityOfHandle(handle_, &locked, &unused) &&
        identityOfHandle(named, &found, &unused) && locked == found) {
      FILE_DISPOSITION_INFO dispose = {TRUE};
      SetFileInformationByHandle(named, FileDispositionInfo, &dispose,
                                 sizeof dispose);
    }
    CloseHandle(named);
  }

  HANDLE handle_;
  const std::string path_;
};

// Whether the file open as `handle` is a link, as append refuses it.
bool isLinkHandle(HANDLE handle, std::string* reason) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                    sizeof tag)) {
    fail(reason);
    return false;
  }
  return kindOfEntry(tag.FileAttributes, tag.ReparseTag) == PathKind::Link;
}

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openForReading(const std::string& path,
                                            Failure* failure) override {
    // A folder cannot be opened as a file at all; the system would only
    // say that access is denied.
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      failWith(ERROR_DIRECTORY, FailureKind::NotRegular, failure);
      return nullptr;
    }
    // Sharing everything, deletion included: reading the pack must not get
    // in the way of anyone, least of all the game.
    const HANDLE handle =
        openFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, failure);
    if (handle == INVALID_HANDLE_VALUE)
      return nullptr;
    const DWORD error = notARegularFile(handle);
    if (error != ERROR_SUCCESS) {
      CloseHandle(handle);
      failWith(error, FailureKind::NotRegular, failure);
      return nullptr;
    }
    return std::make_unique<Win32InputFile>(handle);
  }

  // The new file takes the folder's permissions, as any new file there
  // does; the original's read-only attribute is not carried over, or the
  // file could never be written again. Open, it shares no deletion: that
  // is the lock that tells other runs it is no leftover.
  std::unique_ptr<OutputFile> createExclusive(const std::string& path,
                                              const std::string&,
                                              Failure* failure) override {
    std::wstring wide;
    if (!systemPath(path, &wide)) {
      fail(failure);
      return nullptr;
    }
    const HANDLE handle =
        openFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, failure);
    if (handle == INVALID_HANDLE_VALUE)
      return nullptr;
    if (!track(wide)) {
      CloseHandle(handle);
      DeleteFileW(wide.c_str());
      failWith(ERROR_TOO_MANY_OPEN_FILES, failure);
      return nullptr;
    }
    return std::make_unique<Win32OutputFile>(handle);
  }

  // Windows has no unnamed files; a file deleted on close cannot be
  // renamed into place.
  std::unique_ptr<OutputFile> createTemporary(const std::string& fallback,
                                              std::string* path,
                                              Failure* failure) override {
    *path = fallback;
    return createExclusive(fallback, std::string(), failure);
  }

  // A file held open is Busy, for the caller to try again; one that is
  // read-only, or a folder, refuses for good.
  bool replace(const std::string& from, const std::string& to,
               Failure* failure) override {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!systemPath(from, &wideFrom) || !systemPath(to, &wideTo))
      return fail(failure);
    // Read-only means "leave this file alone". Windows refuses to replace
    // it; so does this tool where the layer below would let it through, as
    // Wine does for root, whose writes no permission bit stops.
    if (hasAttribute(wideTo, FILE_ATTRIBUTE_READONLY))
      return failWith(ERROR_ACCESS_DENIED, FailureKind::Other, failure);
    if (moveOver(wideFrom, wideTo)) {
      forget(wideFrom);
      return true;
    }
    const DWORD error = GetLastError();
    if (mayBeHeldOpen(error) && !refusesReplacementForGood(wideTo))
      return failWith(error, FailureKind::Busy, failure);
    return failWith(error, failure);
  }

  // A virus scanner that opens the new copy as it is closed holds it for a
  // moment: Busy, for the caller to try again.
  bool publish(const std::string& from, const std::string& to,
               Failure* failure) override {
    std::wstring wideFrom;
    std::wstring wideTo;
    if (!systemPath(from, &wideFrom) || !systemPath(to, &wideTo))
      return fail(failure);
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_WRITE_THROUGH)) {
      forget(wideFrom);
      return true;
    }
    const DWORD error = GetLastError();
    if (mayBeHeldOpen(error))
      return failWith(error, FailureKind::Busy, failure);
    return failWith(error, failure);
  }

  bool remove(const std::string& path, std::string* reason) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return fail(reason);
    if (!DeleteFileW(wide.c_str()))
      return fail(reason);
    forget(wide);
    return true;
  }

  // The run that writes a temporary file shares no deletion while it
  // lives: deleting it fails then.
  Leftover removeIfAbandoned(const std::string& path) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return Leftover::Unknown;
    if (DeleteFileW(wide.c_str()))
      return Leftover::Removed;
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return Leftover::Removed;
      case ERROR_SHARING_VIOLATION:
        return Leftover::Held;
      default:
        return Leftover::Unknown;
    }
  }

  bool copyOriginMark(const std::string& from, const std::string& to,
                      std::string* reason) override {
    std::wstring source;
    std::wstring target;
    if (!systemPath(from + kOriginMark, &source) ||
        !systemPath(to + kOriginMark, &target))
      return fail(reason);
    if (!keepsStreams(target))
      return true;
    const HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, kShareAll,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return kindOfError(error) == FailureKind::NotFound ||
             failWith(error, reason);
    }
    std::vector<char> mark(kLongestOriginMark);
    std::size_t got = 0;
    const bool read = ::readAt(in, 0, mark.data(), mark.size(), &got, reason);
    CloseHandle(in);
    if (!read)
      return false;
    const HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (out == INVALID_HANDLE_VALUE)
      return fail(reason);
    Win32OutputFile file(out);
    return file.write(mark.data(), got, reason) && file.close(reason);
  }

  int stopRequested() override { return stopStatus(); }

  // MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the rename
  // is on the disk.
  bool syncFolder(const std::string&, std::string*) override { return true; }

  std::unique_ptr<FolderLock> lock(const std::string& folder,
                                   const std::function<void()>& waiting,
                                   std::string* reason) override {
    std::wstring name;
    if (!folderMutexName(folder, L"Global\\duoptix-folder-", &name)) {
      fail(reason);
      return nullptr;
    }
    const HANDLE mutex = openFolderMutex(name);
    if (mutex == nullptr) {
      fail(reason);
      return nullptr;
    }
    DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_TIMEOUT) {
      waiting();
      result = waitForMutex(mutex);
    }
    if (result == WAIT_OBJECT_0 + 1) {
      CloseHandle(mutex);
      failWith(ERROR_OPERATION_ABORTED, reason);
      return nullptr;
    }
    // Abandoned: the run that held it was killed, and every file it left
    // is whole all the same.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      const DWORD error = GetLastError();
      CloseHandle(mutex);
      failWith(error, reason);
      return nullptr;
    }
    return std::make_unique<Win32FolderLock>(mutex);
  }

  // The log's own file is the lock, opened for writing, sharing all: the
  // log is written and read beside it, and deleted when let go empty.
  std::unique_ptr<FolderLock> lockLog(const std::string& path,
                                      Failure* failure) override {
    std::wstring wide;
    if (!systemPath(path, &wide)) {
      fail(failure);
      return nullptr;
    }
    const int kTries = 16;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const HANDLE handle = CreateFileW(
          wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
          nullptr, OPEN_ALWAYS,
          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Also what a file marked for deletion, a holder's that let go of
        // it empty, answers until its last handle closes.
        if (error == ERROR_ACCESS_DENIED && attempt + 1 < kTries) {
          Sleep(10);
          continue;
        }
        failWith(error, failure);
        return nullptr;
      }
      std::string reason;
      const bool link = isLinkHandle(handle, &reason);
      if (link || !reason.empty()) {
        if (failure != nullptr) {
          failure->kind = FailureKind::Other;
          failure->reason = link ? platform_common::kLinkNotFollowed : reason;
        }
        CloseHandle(handle);
        return nullptr;
      }
      OVERLAPPED place = {};
      place.OffsetHigh = kLogLockOffsetHigh;
      if (!LockFileEx(handle,
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      1, 0, &place)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
          failWith(ERROR_LOCK_VIOLATION, FailureKind::Busy, failure);
        else
          failWith(error, failure);
        return nullptr;
      }
      if (namesHandle(path, handle))
        return std::make_unique<Win32LogLock>(handle, path);
      CloseHandle(handle);
    }
    failWith(ERROR_LOCK_VIOLATION, FailureKind::Busy, failure);
    return nullptr;
  }

  // Through a handle that shares all, beside the lock on the log: the
  // range locked is far past the end.
  bool empty(const std::string& path, std::string* reason) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return fail(reason);
    const HANDLE handle = CreateFileW(
        wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return fail(reason);
    Win32OutputFile file(handle);
    std::string why;
    if (isLinkHandle(handle, &why)) {
      if (reason != nullptr)
        *reason = platform_common::kLinkNotFollowed;
      return false;
    }
    if (!why.empty()) {
      if (reason != nullptr)
        *reason = why;
      return false;
    }
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle))
      return fail(reason);
    return file.close(reason);
  }

  // What a listing or a look at a name calls Other on Windows is a device.
  static OtherKind deviceIfOther(PathKind kind) {
    return kind == PathKind::Other ? OtherKind::Device : OtherKind::Unknown;
  }

  OtherKind otherKindOf(const std::string& path) override {
    return deviceIfOther(kindOf(path));
  }

  PathKind kindOf(const std::string& path) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return PathKind::Missing;
    // Only a link is opened: opening a cloud file's placeholder may fetch
    // it.
    const PathKind kind = unfollowedKind(wide);
    return kind == PathKind::Link ? followedKind(wide) : kind;
  }

  bool listFolder(const std::string& folder, std::vector<FolderEntry>* entries,
                  std::string* reason) override {
    std::wstring pattern;
    if (!systemPath(joinPath(folder, "*"), &pattern))
      return fail(reason);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic,
                                           &found, FindExSearchNameMatch,
                                           nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
      return fail(reason);
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const std::int64_t now = ticksOf(nowTime);
    entries->clear();
    do {
      const std::string name = narrow(found.cFileName,
                                      std::wcslen(found.cFileName));
      if (name == "." || name == "..")
        continue;
      const PathKind kind =
          kindOfEntry(found.dwFileAttributes, found.dwReserved0);
      entries->push_back({name,
                          (now - ticksOf(found.ftLastWriteTime)) / 10000000,
                          kind, unixSecondsOf(found.ftLastWriteTime),
                          (static_cast<std::uint64_t>(found.nFileSizeHigh)
                           << 32) |
                              found.nFileSizeLow,
                          deviceIfOther(kind)});
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES || failWith(error, reason);
  }

  void pause(unsigned milliseconds) override {
    waitUnlessStopped(milliseconds);
  }

  PathKind kindOfLink(const std::string& path) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return PathKind::Missing;
    return unfollowedKind(wide);
  }

  bool link(const std::string& existing, const std::string& newPath,
            Failure* failure) override {
    std::wstring wideExisting;
    std::wstring wideNew;
    if (!systemPath(existing, &wideExisting) || !systemPath(newPath, &wideNew))
      return fail(failure);
    return CreateHardLinkW(wideNew.c_str(), wideExisting.c_str(), nullptr) ||
           fail(failure);
  }

  bool createFolder(const std::string& path, Failure* failure) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return fail(failure);
    return CreateDirectoryW(wide.c_str(), nullptr) || fail(failure);
  }

  bool removeFolder(const std::string& path, std::string* reason) override {
    std::wstring wide;
    if (!systemPath(path, &wide))
      return fail(reason);
    return RemoveDirectoryW(wide.c_str()) || fail(reason);
  }

  bool identityOf(const std::string& path, FileIdentity* id) override {
    const HANDLE handle = openNameItself(path);
    if (handle == INVALID_HANDLE_VALUE)
      return false;
    std::string reason;
    const bool known = identityOfHandle(handle, id, &reason);
    CloseHandle(handle);
    return known;
  }

  bool readLink(const std::string& path, std::string* target,
                std::string* reason) override {
    const HANDLE handle = openNameItself(path);
    if (handle == INVALID_HANDLE_VALUE)
      return fail(reason);
    const bool read = linkTargetOf(handle, target, reason);
    CloseHandle(handle);
    return read;
  }

  // Appending only, so that each entry lands at the end even when another
  // run writes to the same log.
  bool append(const std::string& path, const std::string& text,
              std::string* reason) override {
    // Opened as it is, never through a link planted where the file goes:
    // a link is refused, while a cloud file, which is no link, is written.
    std::wstring wide;
    if (!systemPath(path, &wide))
      return fail(reason);
    const HANDLE handle = CreateFileW(
        wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return fail(reason);
    Win32OutputFile file(handle);
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                      sizeof tag))
      return fail(reason);
    if (kindOfEntry(tag.FileAttributes, tag.ReparseTag) == PathKind::Link) {
      if (reason != nullptr)
        *reason = platform_common::kLinkNotFollowed;
      return false;
    }
    return writeAll(handle, text.data(), text.size(), reason) &&
           file.close(reason);
  }
};

// --- console -----------------------------------------------------------------

// The command interpreter writes straight to the console handle, so what
// this process has buffered must be out first or it would land after.
void runInterpreter(const char* command) {
  std::fflush(stdout);
  (void)std::system(command);
}

HANDLE consoleHandleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0)
    return INVALID_HANDLE_VALUE;
  const HANDLE handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return INVALID_HANDLE_VALUE;
  return handle;
}

bool isHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// In pieces that never split a character made of two UTF-16 units.
void writeToConsole(HANDLE console, const std::wstring& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t piece = text.size() - done;
    if (piece > kConsolePiece) {
      piece = kConsolePiece;
      if (isHighSurrogate(text[done + piece - 1]))
        --piece;
    }
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + done,
                       static_cast<DWORD>(piece), &written, nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

}  // namespace

FileSystem& systemFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}

void clearScreen() {
  runInterpreter("CLS");
}

void waitForKey() {
  runInterpreter("pause");
}

// A console shows UTF-16 and nothing else faithfully; a pipe or a file gets
// the bytes as they are, through the text-mode stream that ends lines with
// CR LF.
void writeConsole(std::FILE* stream, const std::string& text) {
  const HANDLE console = consoleHandleOf(stream);
  if (console == INVALID_HANDLE_VALUE) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);
  writeToConsole(console, widenForDisplay(text));
}

void useBinaryOutput(std::FILE* stream) {
  std::fflush(stream);
  _setmode(_fileno(stream), _O_BINARY);
}

bool consoleBelongsToThisProcessAlone() {
  // A command prompt shares its console, so the list holds two at least.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// argv comes in the ANSI code page, with a "?" for every character the
// page lacks, such as those of a folder dropped on the .exe.
//
// A folder typed as "C:\My Pack\" reaches a program as C:\My Pack": the
// backslash before the closing quote escapes it. No Windows path can hold
// a quote, so a trailing one is that slip and is dropped.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    std::size_t length = std::wcslen(wide[i]);
    if (length > 1 && wide[i][length - 1] == L'"')
      --length;
    arguments.push_back(narrow(wide[i], length));
  }
  LocalFree(wide);
  return arguments;
}

bool executablePath(std::string* path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return false;
    // A path that fills the buffer to the end has been cut short; there is
    // no way to ask for the needed size, so try again with more room.
    if (n < buffer.size()) {
      *path = narrow(buffer.data(), n);
      return true;
    }
    if (buffer.size() >= 0x10000)
      return false;
    buffer.resize(buffer.size() * 2);
  }
}

// The folder the game's own files go in, as the game finds it: the
// variable that its instructions name, %APPDATA%.
bool userDataFolder(std::string* folder, std::string* reason) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(
        L"APPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      *reason = "APPDATA is not set";
      return false;
    }
    // On a short buffer the result is the size needed, terminator included.
    if (n < buffer.size()) {
      *folder = narrow(buffer.data(), n);
      return true;
    }
    buffer.resize(n);
  }
}

std::string currentDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()),
                                         buffer.data());
    if (n == 0)
      return ".";
    // On a short buffer the result is the size needed, terminator included.
    if (n < buffer.size())
      return narrow(buffer.data(), n);
    buffer.resize(n);
  }
}

// A folder typed with a separator at its end ("pack\\") is the folder
// itself, as on Linux; a drive's root keeps its separator.
std::string absolutePath(const std::string& path) {
  std::wstring wide;
  std::wstring full;
  if (!widen(path, &wide) || wide.empty() || !fullPathOf(wide, &full))
    return path;
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
    full.pop_back();
  return narrow(full);
}

// A slash separates as a backslash does; a shader entry, whose parts a
// backslash separates, is opened as it is.
const platform_common::PathSyntax platform_common::kNativePaths = {"\\/",
                                                                  true};

const char* nativeLineEnd() {
  return "\r\n";
}

void handleInterrupts() {
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  std::atexit(deleteTemporaries);
}

void endIfInterrupted() {
  if (stopRequest() == 0)
    return;
  std::fflush(stdout);
  std::fflush(stderr);
  deleteTemporaries();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

std::vector<LeftoverFile> removeTemporaryFiles() {
  std::vector<LeftoverFile> left;
  std::vector<std::wstring> gone;
  g_temporaries.forEachLive([&](const auto& file) {
    gone.push_back(file.path);
    if (!DeleteFileW(file.path)) {
      const DWORD error = GetLastError();
      if (kindOfError(error) != FailureKind::NotFound)
        left.push_back({narrow(gone.back()), systemMessage(error)});
    }
  });
  for (const std::wstring& path : gone)
    forget(path);
  return left;
}
