// Names no other run takes: for files a run writes beside others' where it
// cannot keep other runs out.
#ifndef DUOPTIX_CONVERSION_UNIQUE_NAME_H_
#define DUOPTIX_CONVERSION_UNIQUE_NAME_H_

#include <cstddef>
#include <random>
#include <string>

class UniqueNames {
 public:
  static const std::size_t kTokenLength = 16;

  UniqueNames();

  // kTokenLength hexadecimal digits, drawn afresh each time.
  std::string token();

  // `name` is `base` followed by "-" and a token.
  static bool isTokenOf(const std::string& name, const std::string& base);

 private:
  std::mt19937_64 generator_;
};

#endif  // DUOPTIX_CONVERSION_UNIQUE_NAME_H_
