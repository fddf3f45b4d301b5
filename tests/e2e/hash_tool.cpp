// Prints, one line each, the hash that the program's records keep of each
// file given, in the program's own hex, so that a scenario can lay out a
// pack as an older release left it, record and all. e2e.sh compiles it
// with the program's content_hash.cpp when a scenario first needs it.
#include <fstream>
#include <iostream>
#include <vector>

#include "conversion/content_hash.h"

int main(int argc, char** argv) {
  int status = 0;
  std::vector<char> buffer(64 * 1024);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Hasher hasher;
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      hasher.add(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (!in.eof() || in.bad()) {
      std::cerr << "hash_tool: cannot read " << argv[i] << "\n";
      status = 1;
      continue;
    }
    std::cout << hasher.digest().hex() << "\n";
  }
  return status;
}
