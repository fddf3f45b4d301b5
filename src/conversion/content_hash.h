// A fast hash of a file's bytes, taken as they pass: what the originals'
// record keeps of each original and each converted text, so that a file is
// known by its bytes and never by its name. XXH3 with 128 bits: a chance
// collision is out of reach, and it hashes far faster than a disk reads.
#ifndef DUOPTIX_CONVERSION_CONTENT_HASH_H_
#define DUOPTIX_CONVERSION_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct ContentHash {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  bool operator==(const ContentHash& other) const {
    return high == other.high && low == other.low;
  }
  bool operator!=(const ContentHash& other) const { return !(*this == other); }

  // 32 lowercase hexadecimal digits.
  std::string hex() const;
  // False for anything but 32 hexadecimal digits.
  static bool fromHex(const std::string& text, ContentHash* hash);
};

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void add(const char* data, std::size_t size);
  ContentHash digest() const;
  // Starts over, as for a text not seen yet.
  void reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

ContentHash hashOf(const std::string& text);

#endif  // DUOPTIX_CONVERSION_CONTENT_HASH_H_
