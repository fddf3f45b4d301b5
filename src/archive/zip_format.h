// What the zip reader and writer share of the format (PKWARE's APPNOTE):
// record signatures and sizes, little-endian fields and extra data blocks.
// Internal to src/archive.
#ifndef DUOPTIX_ARCHIVE_ZIP_FORMAT_H_
#define DUOPTIX_ARCHIVE_ZIP_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/zip_reader.h"

namespace zip {
namespace format {

const std::uint32_t kLocalSignature = 0x04034b50;
const std::uint32_t kCentralSignature = 0x02014b50;
const std::uint32_t kEndSignature = 0x06054b50;
const std::uint32_t kZip64EndSignature = 0x06064b50;
const std::uint32_t kZip64LocatorSignature = 0x07064b50;
const std::uint32_t kDescriptorSignature = 0x08074b50;

const std::size_t kLocalHeaderSize = 30;
const std::size_t kCentralHeaderSize = 46;
const std::size_t kEndSize = 22;
const std::size_t kZip64EndSize = 56;
const std::size_t kZip64LocatorSize = 20;

// Why an archive comment is refused: readers that take the last end
// record signature in the file for the end record would take this one.
const char* const kCommentHoldsEndSignature =
    "the archive comment holds an end of central directory signature, which "
    "other readers take for the end record";

const std::uint16_t kZip64ExtraId = 0x0001;
// A fixed field holding this says "see the zip64 extra block".
const std::uint32_t kZip64Marker = 0xFFFFFFFF;
const std::uint16_t kZip64Marker16 = 0xFFFF;
// Zip64 records need a reader of APPNOTE 4.5.
const std::uint16_t kZip64Version = 45;

// zlib counts in uInt: no single step is given more than this.
const std::size_t kMaxStep = std::size_t{1} << 30;

inline void setError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// An entry's name as an error message shows it: escaped as shownName()
// escapes it, and cut short, since it can be 65535 bytes long. The cut
// falls between characters.
inline std::string printable(std::string_view name) {
  const std::size_t kLongest = 200;
  if (name.size() <= kLongest) return shownName(name);
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return shownName(name.substr(0, cut)) + "...";
}

inline std::uint16_t get16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    static_cast<unsigned char>(p[1]) << 8);
}

inline std::uint32_t get32(const char* p) {
  return static_cast<std::uint32_t>(get16(p)) |
         static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

inline std::uint64_t get64(const char* p) {
  return static_cast<std::uint64_t>(get32(p)) |
         static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

inline void set16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}

inline void set32(char* p, std::uint32_t v) {
  set16(p, static_cast<std::uint16_t>(v & 0xFFFF));
  set16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

inline void set64(char* p, std::uint64_t v) {
  set32(p, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  set32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void put16(std::string* s, std::uint16_t v) {
  char b[2];
  set16(b, v);
  s->append(b, 2);
}

inline void put32(std::string* s, std::uint32_t v) {
  char b[4];
  set32(b, v);
  s->append(b, 4);
}

inline void put64(std::string* s, std::uint64_t v) {
  char b[8];
  set64(b, v);
  s->append(b, 8);
}

// One block of extra data: an id, then `size` bytes from `data` on (both
// offsets into the extra data).
struct ExtraBlock {
  std::uint16_t id = 0;
  std::size_t start = 0;  // of the block's id
  std::size_t data = 0;
  std::size_t size = 0;
};

// Walks the blocks of extra data. Bytes at the end that do not make a whole
// block are left to the caller (next() is false, and rest() says where they
// start), as other readers do with them.
class ExtraBlocks {
 public:
  explicit ExtraBlocks(std::string_view extra) : extra_(extra) {}

  bool next(ExtraBlock* block) {
    if (extra_.size() - at_ < 4) return false;
    const std::size_t size = get16(extra_.data() + at_ + 2);
    if (extra_.size() - at_ - 4 < size) return false;
    block->id = get16(extra_.data() + at_);
    block->start = at_;
    block->data = at_ + 4;
    block->size = size;
    at_ += 4 + size;
    return true;
  }

  std::size_t rest() const { return at_; }

 private:
  std::string_view extra_;
  std::size_t at_ = 0;
};

// The first zip64 block's data, if there is one.
inline bool findZip64(std::string_view extra, ExtraBlock* found) {
  ExtraBlocks blocks(extra);
  ExtraBlock block;
  while (blocks.next(&block)) {
    if (block.id == kZip64ExtraId) {
      *found = block;
      return true;
    }
  }
  return false;
}

inline bool needsZip64(std::uint64_t value) { return value >= kZip64Marker; }

}  // namespace format
}  // namespace zip

#endif  // DUOPTIX_ARCHIVE_ZIP_FORMAT_H_
