#include "conversion/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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

// Myers' greedy shortest edit script between a[first..] and b[first..],
// each of its own length; false if it takes more than the limits allow.
class ShortestEdit {
 public:
  ShortestEdit(const Lines& a, const Lines& b, std::size_t aFirst,
               std::size_t aEnd, std::size_t bFirst, std::size_t bEnd,
               const DiffLimits& limits)
      : a_(a),
        b_(b),
        aFirst_(aFirst),
        bFirst_(bFirst),
        n_(static_cast<std::int64_t>(aEnd - aFirst)),
        m_(static_cast<std::int64_t>(bEnd - bFirst)),
        limits_(limits) {}

  bool run(std::vector<Change>* changes) {
    const std::size_t most = static_cast<std::size_t>(n_ + m_);
    const std::size_t edits = std::min(limits_.edits, most);
    if (most > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return false;
    hash(a_, aFirst_, n_, &aHashes_);
    hash(b_, bFirst_, m_, &bHashes_);
    const std::int64_t max = static_cast<std::int64_t>(edits);
    // v[k + max + 1]: how far along diagonal k the furthest path of d
    // edits reaches, as its x.
    std::vector<std::int32_t> v(static_cast<std::size_t>(2 * max + 3), 0);
    const auto at = [&](std::int64_t k) -> std::int32_t& {
      return v[static_cast<std::size_t>(k + max + 1)];
    };
    std::size_t steps = 0;
    for (std::int64_t d = 0; d <= max; ++d) {
      // Before round d: v for k in [-d, d], as round d - 1 left it.
      for (std::int64_t k = -d; k <= d; ++k)
        trace_.push_back(at(k));
      for (std::int64_t k = -d; k <= d; k += 2) {
        std::int64_t x = k == -d || (k != d && at(k - 1) < at(k + 1))
                             ? at(k + 1)
                             : at(k - 1) + 1;
        std::int64_t y = x - k;
        const std::int64_t start = x;
        while (x < n_ && y < m_ && same(x, y)) {
          ++x;
          ++y;
        }
        steps += static_cast<std::size_t>(x - start) + 1;
        at(k) = static_cast<std::int32_t>(x);
        if (x >= n_ && y >= m_) {
          backtrack(d, changes);
          return true;
        }
      }
      if (steps > limits_.steps)
        return false;
    }
    return false;
  }

 private:
  static void hash(const Lines& lines, std::size_t first, std::int64_t count,
                   std::vector<std::uint64_t>* hashes) {
    hashes->reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
      hashes->push_back(hashOf(lines[first + static_cast<std::size_t>(i)]));
  }

  bool same(std::int64_t x, std::int64_t y) const {
    const std::size_t i = static_cast<std::size_t>(x);
    const std::size_t j = static_cast<std::size_t>(y);
    return aHashes_[i] == bHashes_[j] && a_[aFirst_ + i] == b_[bFirst_ + j];
  }

  // v for diagonal k before round d.
  std::int64_t traced(std::int64_t d, std::int64_t k) const {
    return trace_[static_cast<std::size_t>(d * d + k + d)];
  }

  // Walks the path of d edits back from the end, one edit a round.
  void backtrack(std::int64_t edits, std::vector<Change>* changes) const {
    std::vector<Change> reversed;
    std::int64_t x = n_;
    std::int64_t y = m_;
    for (std::int64_t d = edits; d > 0; --d) {
      const std::int64_t k = x - y;
      const bool down =
          k == -d || (k != d && traced(d, k - 1) < traced(d, k + 1));
      const std::int64_t previousK = down ? k + 1 : k - 1;
      const std::int64_t previousX = traced(d, previousK);
      const std::int64_t previousY = previousX - previousK;
      // Back along the snake to where the edit ended.
      x = down ? previousX : previousX + 1;
      y = down ? previousY + 1 : previousY;
      if (down)
        add(&reversed, x, x, y - 1, y);
      else
        add(&reversed, x - 1, x, y, y);
      x = previousX;
      y = previousY;
    }
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
      changes->push_back({it->a0 + aFirst_, it->a1 + aFirst_,
                          it->b0 + bFirst_, it->b1 + bFirst_});
  }

  // One edit, taken from the end: it joins the change after it where the
  // two touch.
  static void add(std::vector<Change>* reversed, std::int64_t a0,
                  std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    const Change edit{static_cast<std::size_t>(a0), static_cast<std::size_t>(a1),
                      static_cast<std::size_t>(b0), static_cast<std::size_t>(b1)};
    if (!reversed->empty() && reversed->back().a0 == edit.a1 &&
        reversed->back().b0 == edit.b1) {
      reversed->back().a0 = edit.a0;
      reversed->back().b0 = edit.b0;
      return;
    }
    reversed->push_back(edit);
  }

  const Lines& a_;
  const Lines& b_;
  const std::size_t aFirst_;
  const std::size_t bFirst_;
  const std::int64_t n_;
  const std::int64_t m_;
  const DiffLimits& limits_;
  std::vector<std::uint64_t> aHashes_;
  std::vector<std::uint64_t> bHashes_;
  // Round d's v, for k in [-d, d], at d * d.
  std::vector<std::int32_t> trace_;
};

std::vector<Change> changesBetween(const Lines& a, const Lines& b,
                                   const DiffLimits& limits) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const std::size_t aEnd = a.size() - suffix;
  const std::size_t bEnd = b.size() - suffix;
  std::vector<Change> changes;
  if (prefix == aEnd && prefix == bEnd)
    return changes;
  ShortestEdit edit(a, b, prefix, aEnd, prefix, bEnd, limits);
  if (!edit.run(&changes)) {
    changes.clear();
    changes.push_back({prefix, aEnd, prefix, bEnd});
  }
  return changes;
}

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
                     const std::string& path, const DiffLimits& limits) {
  FileDiff diff;
  const Lines a(before);
  const Lines b(after);
  const std::vector<Change> changes = changesBetween(a, b, limits);
  if (changes.empty())
    return diff;
  diff.text = lineEndNote(a, b, path);
  diff.text += "--- " + headerPath("a/" + path) + "\t\n";
  diff.text += "+++ " + headerPath("b/" + path) + "\t\n";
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
    diff.text += "@@ -" + rangeOf(aStart, aEnd - aStart) + " +" +
                 rangeOf(bStart, bEnd - bStart) + " @@\n";
    std::size_t line = aStart;
    for (std::size_t i = first; i <= last; ++i) {
      const Change& change = changes[i];
      for (; line < change.a0; ++line)
        addLine(&diff.text, ' ', a[line]);
      for (std::size_t j = change.a0; j < change.a1; ++j)
        addLine(&diff.text, '-', a[j]);
      for (std::size_t j = change.b0; j < change.b1; ++j)
        addLine(&diff.text, '+', b[j]);
      diff.removed += change.a1 - change.a0;
      diff.added += change.b1 - change.b0;
      line = change.a1;
    }
    for (; line < aEnd; ++line)
      addLine(&diff.text, ' ', a[line]);
    first = last + 1;
  }
  return diff;
}
