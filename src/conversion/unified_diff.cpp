#include "conversion/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

const std::size_t kContext = 3;

// A text's lines, each up to and with its line feed; the last one may have
// none.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    std::size_t start = 0;
    while (start < text.size()) {
      starts_.push_back(start);
      const std::size_t lineFeed = text.find('\n', start);
      start = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
    }
    starts_.push_back(text.size());
  }

  std::size_t size() const { return starts_.size() - 1; }

  std::string_view operator[](std::size_t i) const {
    return text_.substr(starts_[i], starts_[i + 1] - starts_[i]);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// Lines [a0, a1) of the text before take the place of lines [b0, b1) of the
// text after; the lines between two changes are the same in both.
struct Change {
  std::size_t a0, a1, b0, b1;
};

std::uint64_t hashOf(std::string_view line) {
  // FNV-1a: the hashes only spare most byte comparisons.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : line)
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The changes between two texts' lines, fewest first: Myers' algorithm in
// linear space, which splits the lines where the paths of a shortest edit
// script from either end meet, and goes on in each part. A part that would
// take more steps than the limit leaves is one change.
class LineDiff {
 public:
  LineDiff(const Lines& a, const Lines& b, const DiffLimits& limits)
      : a_(a), b_(b), limits_(limits) {
    hash(a_, &aHashes_);
    hash(b_, &bHashes_);
  }

  std::vector<Change> changes() {
    // Texts that share no line, such as one whose every line end changes,
    // are one change: the search would only spend its steps finding that.
    if (shareALine())
      compare(0, a_.size(), 0, b_.size());
    else if (a_.size() + b_.size() > 0)
      add({0, a_.size(), 0, b_.size()});
    return std::move(changes_);
  }

 private:
  static void hash(const Lines& lines, std::vector<std::uint64_t>* hashes) {
    hashes->reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      hashes->push_back(hashOf(lines[i]));
  }

  bool shareALine() const {
    std::vector<std::uint64_t> sorted = bHashes_;
    std::sort(sorted.begin(), sorted.end());
    for (const std::uint64_t hash : aHashes_)
      if (std::binary_search(sorted.begin(), sorted.end(), hash))
        return true;
    return false;
  }

  bool same(std::size_t i, std::size_t j) const {
    return aHashes_[i] == bHashes_[j] && a_[i] == b_[j];
  }

  // The changes that turn a[a0, a1) into b[b0, b1), in order.
  void compare(std::size_t a0, std::size_t a1, std::size_t b0,
               std::size_t b1) {
    while (a0 < a1 && b0 < b1 && same(a0, b0)) {
      ++a0;
      ++b0;
    }
    while (a0 < a1 && b0 < b1 && same(a1 - 1, b1 - 1)) {
      --a1;
      --b1;
    }
    if (a0 == a1 && b0 == b1)
      return;
    std::size_t x = 0;
    std::size_t y = 0;
    // A split at either end would not make the parts smaller.
    if (a0 == a1 || b0 == b1 || !split(a0, a1, b0, b1, &x, &y) ||
        (x == a0 && y == b0) || (x == a1 && y == b1)) {
      add({a0, a1, b0, b1});
      return;
    }
    compare(a0, x, b0, y);
    compare(x, a1, y, b1);
  }

  // Where the paths of a shortest edit script from the start and from the
  // end of the part meet: (x, y), which splits it in two. False if the
  // steps ran out first.
  bool split(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
             std::size_t* x, std::size_t* y) {
    const std::int64_t n = static_cast<std::int64_t>(a1 - a0);
    const std::int64_t m = static_cast<std::int64_t>(b1 - b0);
    if (steps_ > limits_.steps ||
        n + m > std::numeric_limits<std::int32_t>::max() - 2)
      return false;
    const std::int64_t maxD = (n + m + 1) / 2;
    const std::int64_t offset = maxD;
    const std::int64_t length = 2 * maxD + 2;
    // How far along each diagonal k the paths of d edits reach, as the x
    // from their own end: forward_[k + offset] from the start, backward_
    // from the end.
    forward_.assign(static_cast<std::size_t>(length), -1);
    backward_.assign(static_cast<std::size_t>(length), -1);
    const auto at = [offset](std::vector<std::int32_t>& v,
                             std::int64_t k) -> std::int32_t& {
      return v[static_cast<std::size_t>(k + offset)];
    };
    const auto within = [offset, length](std::int64_t k) {
      return k + offset >= 0 && k + offset < length;
    };
    at(forward_, 1) = 0;
    at(backward_, 1) = 0;
    const std::int64_t delta = n - m;
    // With an odd delta the paths meet on a forward step, else on a
    // backward one.
    const bool meetForward = delta % 2 != 0;
    // Diagonals that ran off the part at either side are not tried again.
    std::int64_t forwardStart = 0, forwardEnd = 0;
    std::int64_t backwardStart = 0, backwardEnd = 0;
    for (std::int64_t d = 0; d < maxD; ++d) {
      for (std::int64_t k = -d + forwardStart; k <= d - forwardEnd; k += 2) {
        std::int64_t x1 =
            k == -d || (k != d && at(forward_, k - 1) < at(forward_, k + 1))
                ? at(forward_, k + 1)
                : at(forward_, k - 1) + 1;
        std::int64_t y1 = x1 - k;
        const std::int64_t from = x1;
        while (x1 < n && y1 < m &&
               same(a0 + static_cast<std::size_t>(x1),
                    b0 + static_cast<std::size_t>(y1))) {
          ++x1;
          ++y1;
        }
        steps_ += static_cast<std::size_t>(x1 - from) + 1;
        at(forward_, k) = static_cast<std::int32_t>(x1);
        if (x1 > n) {
          forwardEnd += 2;
        } else if (y1 > m) {
          forwardStart += 2;
        } else if (meetForward && within(delta - k) &&
                   at(backward_, delta - k) != -1 &&
                   x1 >= n - at(backward_, delta - k)) {
          *x = a0 + static_cast<std::size_t>(x1);
          *y = b0 + static_cast<std::size_t>(y1);
          return true;
        }
      }
      for (std::int64_t k = -d + backwardStart; k <= d - backwardEnd;
           k += 2) {
        std::int64_t x2 =
            k == -d || (k != d && at(backward_, k - 1) < at(backward_, k + 1))
                ? at(backward_, k + 1)
                : at(backward_, k - 1) + 1;
        std::int64_t y2 = x2 - k;
        const std::int64_t from = x2;
        while (x2 < n && y2 < m &&
               same(a0 + static_cast<std::size_t>(n - x2 - 1),
                    b0 + static_cast<std::size_t>(m - y2 - 1))) {
          ++x2;
          ++y2;
        }
        steps_ += static_cast<std::size_t>(x2 - from) + 1;
        at(backward_, k) = static_cast<std::int32_t>(x2);
        if (x2 > n) {
          backwardEnd += 2;
        } else if (y2 > m) {
          backwardStart += 2;
        } else if (!meetForward && within(delta - k) &&
                   at(forward_, delta - k) != -1 &&
                   at(forward_, delta - k) >= n - x2) {
          const std::int64_t x1 = at(forward_, delta - k);
          *x = a0 + static_cast<std::size_t>(x1);
          *y = b0 + static_cast<std::size_t>(x1 - (delta - k));
          return true;
        }
      }
      if (steps_ > limits_.steps)
        return false;
    }
    return false;
  }

  // Appends a change, joined to the last one where the two touch.
  void add(const Change& change) {
    if (!changes_.empty() && changes_.back().a1 == change.a0 &&
        changes_.back().b1 == change.b0) {
      changes_.back().a1 = change.a1;
      changes_.back().b1 = change.b1;
      return;
    }
    changes_.push_back(change);
  }

  const Lines& a_;
  const Lines& b_;
  const DiffLimits& limits_;
  std::vector<std::uint64_t> aHashes_;
  std::vector<std::uint64_t> bHashes_;
  std::vector<std::int32_t> forward_;
  std::vector<std::int32_t> backward_;
  std::size_t steps_ = 0;
  std::vector<Change> changes_;
};

// A path as the header names it: in quotes, as C writes a string, if it
// holds what would end it early or be read otherwise.
std::string headerPath(const std::string& path) {
  bool plain = path.empty() || path[0] != '"';
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      plain = false;
  if (plain)
    return path;
  std::string quoted = "\"";
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; continue;
      case '\\': quoted += "\\\\"; continue;
      case '\t': quoted += "\\t"; continue;
      case '\n': quoted += "\\n"; continue;
      case '\r': quoted += "\\r"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string rangeOf(std::size_t start, std::size_t count) {
  // An empty range names the line before it.
  if (count == 0)
    return std::to_string(start) + ",0";
  if (count == 1)
    return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

void addLine(std::string* text, char mark, std::string_view line) {
  *text += mark;
  text->append(line.data(), line.size());
  if (line.empty() || line.back() != '\n')
    *text += "\n\\ No newline at end of file\n";
}

bool endsInCrLf(std::string_view line) {
  return line.size() > 1 && line[line.size() - 2] == '\r';
}

// Says which line ends change, where the text after ends every line alike
// and the text before has lines that end otherwise.
std::string lineEndNote(const Lines& a, const Lines& b,
                        const std::string& path) {
  std::size_t afterCrLf = 0;
  std::size_t afterEnds = 0;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (b[i].back() == '\n') {
      ++afterEnds;
      afterCrLf += endsInCrLf(b[i]) ? 1 : 0;
    }
  if (afterEnds == 0 || (afterCrLf != 0 && afterCrLf != afterEnds))
    return std::string();
  const bool toCrLf = afterCrLf != 0;
  std::size_t ends = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].back() == '\n') {
      ++ends;
      changed += endsInCrLf(a[i]) != toCrLf ? 1 : 0;
    }
  if (changed == 0)
    return std::string();
  const std::string change = std::string(toCrLf ? " from LF to CR LF" : " from CR LF to LF");
  const std::string which =
      changed == ends ? "every line end in " + path + " changes"
                      : std::to_string(changed) + " of " +
                            std::to_string(ends) + " line ends in " + path +
                            " change";
  return "Note: " + which + change +
         ", so a removed line and its added one can look the same.\n";
}

}  // namespace

FileDiff unifiedDiff(std::string_view before, std::string_view after,
                     const std::string& path, const DiffWriter& write,
                     const DiffLimits& limits) {
  // Given out in pieces of about this size, so that the diff of a large
  // file is never held whole.
  const std::size_t kPiece = 256 * 1024;
  FileDiff diff;
  const Lines a(before);
  const Lines b(after);
  const std::vector<Change> changes = LineDiff(a, b, limits).changes();
  if (changes.empty())
    return diff;
  std::string& text = diff.text;
  text = lineEndNote(a, b, path);
  text += "--- " + headerPath("a/" + path) + "\t\n";
  text += "+++ " + headerPath("b/" + path) + "\t\n";
  const auto flush = [&](std::size_t size) {
    if (text.size() >= size) {
      write(text);
      text.clear();
    }
  };
  for (std::size_t first = 0; first < changes.size();) {
    // Changes closer than twice the context share a hunk.
    std::size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].a0 - changes[last].a1 <= 2 * kContext)
      ++last;
    const std::size_t aStart =
        changes[first].a0 - std::min(kContext, changes[first].a0);
    const std::size_t bStart = changes[first].b0 - (changes[first].a0 - aStart);
    const std::size_t aEnd = std::min(a.size(), changes[last].a1 + kContext);
    const std::size_t bEnd = changes[last].b1 + (aEnd - changes[last].a1);
    text += "@@ -" + rangeOf(aStart, aEnd - aStart) + " +" +
            rangeOf(bStart, bEnd - bStart) + " @@\n";
    std::size_t line = aStart;
    for (std::size_t i = first; i <= last; ++i) {
      const Change& change = changes[i];
      for (; line < change.a0; ++line)
        addLine(&text, ' ', a[line]);
      for (std::size_t j = change.a0; j < change.a1; ++j, flush(kPiece))
        addLine(&text, '-', a[j]);
      for (std::size_t j = change.b0; j < change.b1; ++j, flush(kPiece))
        addLine(&text, '+', b[j]);
      diff.removed += change.a1 - change.a0;
      diff.added += change.b1 - change.b0;
      line = change.a1;
    }
    for (; line < aEnd; ++line)
      addLine(&text, ' ', a[line]);
    first = last + 1;
    flush(kPiece);
  }
  flush(0);
  return diff;
}

FileDiff unifiedDiff(std::string_view before, std::string_view after,
                     const std::string& path, const DiffLimits& limits) {
  std::string text;
  FileDiff diff = unifiedDiff(
      before, after, path,
      [&](const std::string& piece) { text += piece; }, limits);
  diff.text = std::move(text);
  return diff;
}
