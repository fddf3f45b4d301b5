// The changes between two texts as a unified diff with three lines of
// context, one that `patch -p1` applies byte for byte.
//
// The texts are cut into lines after each line feed; a line's bytes, its
// line end included, are what is compared, so a line whose end alone
// changes is removed and added again, its CR carried as it is. The file
// header and `@@` lines end in a line feed alone, so that `patch` never
// takes the CRs of the lines for line ends of the diff; a path is
// followed by a tab, so that a path with a space applies; and a last line
// with no line end is followed by "\ No newline at end of file".
//
// The texts are held whole, and compared with Myers' algorithm in linear
// space, up to a bounded number of steps; a part of them that needs more is
// one change, removed whole and added whole. The diff applies either way.
#ifndef DUOPTIX_CONVERSION_UNIFIED_DIFF_H_
#define DUOPTIX_CONVERSION_UNIFIED_DIFF_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct FileDiff {
  // The diff; empty if the texts are the same, or if it was handed out in
  // pieces.
  std::string text;
  // Lines removed and added.
  std::size_t removed = 0;
  std::size_t added = 0;
};

// How far the line comparison goes before it takes what is left of the
// texts whole.
struct DiffLimits {
  // Lines compared, about.
  std::size_t steps = 400 * 1000 * 1000;
};

// The diff that turns `before` into `after`, a file named `path` (without
// the "a/" and "b/" the diff puts before it, and with "/" separators).
// Before a file where line ends change, a note line says which and how
// many, since a terminal shows such a removed line and its added one
// alike; `patch` skips it as text before the file's header.
FileDiff unifiedDiff(std::string_view before, std::string_view after,
                     const std::string& path,
                     const DiffLimits& limits = DiffLimits());

// The same, handed to `write` in pieces as it is made, so that the diff of
// a large file is never held whole; nothing for texts that are the same.
typedef std::function<void(const std::string& piece)> DiffWriter;
FileDiff unifiedDiff(std::string_view before, std::string_view after,
                     const std::string& path, const DiffWriter& write,
                     const DiffLimits& limits = DiffLimits());

#endif  // DUOPTIX_CONVERSION_UNIFIED_DIFF_H_
