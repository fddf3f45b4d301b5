/*
 * Hashes bytes fed in piece by piece into 128 bits, and turns such a hash into hex text and back,
 * high half first both ways.
 */
#include "conversion/content_hash.h"

// Used whole from its header, so that both builds carry the same code and
// need no library of it.
#define XXH_INLINE_ALL
#include "xxhash.h"

struct Hasher::State {
  XXH3_state_t xxh;
};

namespace {

const char kDigits[] = "0123456789abcdef";

// Leading zeros are kept, so this appends exactly 16 digits: 10 gives fifteen zeros and an "a".
void appendHex(std::uint64_t value, std::string* text) {
  for (int shift = 60; shift >= 0; shift -= 4)
    text->push_back(kDigits[(value >> shift) & 0xfu]);
}

bool parseHex(const std::string& text, std::size_t from, std::uint64_t* value) {
  *value = 0;
  for (std::size_t i = from; i < from + 16; ++i) {
    const char c = text[i];
    std::uint64_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    else
      return false;
    *value = (*value << 4) | digit;
  }
  return true;
}

}  // namespace

std::string ContentHash::hex() const {
  std::string text;
  text.reserve(32);
  appendHex(high, &text);
  appendHex(low, &text);
  return text;
}

// The length is checked first because parseHex indexes without a bound. Capitals are refused, and
// a bad digit can leave the hash partly overwritten.
bool ContentHash::fromHex(const std::string& text, ContentHash* hash) {
  return text.size() == 32 && parseHex(text, 0, &hash->high) &&
         parseHex(text, 16, &hash->low);
}

Hasher::Hasher() : state_(std::make_unique<State>()) {
  reset();
}

// Defined here because unique_ptr needs State complete to delete it.
Hasher::~Hasher() = default;

void Hasher::reset() {
  XXH3_128bits_reset(&state_->xxh);
}

void Hasher::add(const char* data, std::size_t size) {
  XXH3_128bits_update(&state_->xxh, data, size);
}

// Leaves the state unchanged, so more bytes can follow and a later digest covers them all.
ContentHash Hasher::digest() const {
  const XXH128_hash_t value = XXH3_128bits_digest(&state_->xxh);
  ContentHash hash;
  hash.high = value.high64;
  hash.low = value.low64;
  return hash;
}

ContentHash hashOf(const std::string& text) {
  Hasher hasher;
  hasher.add(text.data(), text.size());
  return hasher.digest();
}
