// How a path or a name is shown on the console and in the log: the one way,
// for folders given or found, files, archive entries and headings alike.
// Control characters (C0, DEL, and C1 in UTF-8) and bytes that are no
// UTF-8 are escaped, as \r, \n, \t or \xHH for each byte, so that no name
// can garble a terminal or forge a line of a report. Everything else is
// left as it is, a backslash too: "\shaders\composite.fsh" is the tool's
// own text. Showing a name twice shows it as once.
#ifndef DUOPTIX_PLATFORM_SHOWN_NAME_H_
#define DUOPTIX_PLATFORM_SHOWN_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

std::string shownName(std::string_view name);

// The length of the UTF-8 character at `at`, or 0 where the bytes there
// are no well-formed UTF-8 (overlong forms and surrogates included).
std::size_t utf8Length(std::string_view text, std::size_t at);

#endif  // DUOPTIX_PLATFORM_SHOWN_NAME_H_
