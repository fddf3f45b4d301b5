// Files of the source tree, such as the sample packs, read for tests.
#ifndef DUOPTIX_TESTS_SUPPORT_SOURCE_FILE_H_
#define DUOPTIX_TESTS_SUPPORT_SOURCE_FILE_H_

#include <fstream>
#include <sstream>
#include <string>

// The bytes of `relative`, a path below the source tree; empty if it
// cannot be read.
inline std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(DUOPTIX_SOURCE_DIR) + "/" + relative,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#endif  // DUOPTIX_TESTS_SUPPORT_SOURCE_FILE_H_
