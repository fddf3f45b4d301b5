// Prints the hash that the originals' record keeps of each file given, one
// line each, as the program writes it: so that a test can lay out a folder
// as a release wrote it without a hash library of its own. "-" is the
// standard input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "conversion/content_hash.h"

namespace {

bool hashStream(std::istream& in, ContentHash* hash) {
  Hasher hasher;
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0)
      hasher.add(buffer.data(), static_cast<std::size_t>(got));
  }
  if (in.bad())
    return false;
  *hash = hasher.digest();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: duoptix_hash FILE...  (- for the standard input)\n";
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    ContentHash hash;
    bool read = false;
    if (path == "-") {
      read = hashStream(std::cin, &hash);
    } else {
      std::ifstream in(path, std::ios::binary);
      read = in.is_open() && hashStream(in, &hash);
    }
    if (!read) {
      std::cerr << "duoptix_hash: cannot read " << path << "\n";
      status = 1;
      continue;
    }
    std::cout << hash.hex() << "  " << path << "\n";
  }
  return status;
}
