// Names for a message, as many as one can take: an archive or a folder tree
// can hold thousands of candidates, and a message names a few and counts
// the rest.
#ifndef DUOPTIX_CONVERSION_NAME_LIST_H_
#define DUOPTIX_CONVERSION_NAME_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class NameList {
 public:
  void add(std::string_view name) {
    if (names_.size() < kShown)
      names_.push_back(std::string(name));
    ++count_;
  }

  std::size_t count() const { return count_; }
  const std::string& first() const { return names_.front(); }

  // "a", "a and b", "a, b and c", "a, b, c and 4 more", each shown by
  // `show`.
  template <typename Show>
  std::string text(Show show) const {
    std::string text;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const bool last = i + 1 == names_.size() && count_ == names_.size();
      text += i == 0 ? "" : last ? " and " : ", ";
      text += show(names_[i]);
    }
    if (count_ > names_.size())
      text += " and " + std::to_string(count_ - names_.size()) + " more";
    return text;
  }

 private:
  static constexpr std::size_t kShown = 3;
  std::vector<std::string> names_;
  std::size_t count_ = 0;
};

#endif  // DUOPTIX_CONVERSION_NAME_LIST_H_
