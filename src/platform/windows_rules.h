// What Windows does with names and times, kept free of the system's
// headers, so that every build compiles it and its tests run anywhere: the
// Windows build reaches files by these rules, and every build keeps names
// that Windows refuses out of what it writes.
#ifndef DUOPTIX_PLATFORM_WINDOWS_RULES_H_
#define DUOPTIX_PLATFORM_WINDOWS_RULES_H_

#include <cstdint>
#include <string_view>

// Whether Windows takes the file name `name` (one part of a path, UTF-8)
// for a device rather than a file: CON, PRN, AUX, NUL, COM1 to COM9 and
// LPT1 to LPT9, and COM and LPT with a superscript 1, 2 or 3, in any case,
// alone or with any extension ("nul.zip", "Com1.tar.gz"), and with spaces
// before the extension or dots and spaces after it ("aux .txt", "con.").
bool isWindowsDeviceName(std::string_view name);

// Seconds since 1970 from a FILETIME's 100-nanosecond ticks since 1601,
// rounded down as POSIX rounds a file's time: half a second before 1970
// is -1, not 0.
std::int64_t unixSecondsOfTicks(std::int64_t ticks);

#endif  // DUOPTIX_PLATFORM_WINDOWS_RULES_H_
