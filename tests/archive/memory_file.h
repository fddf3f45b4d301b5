// A file in memory that the zip reader reads and the zip writer writes, with
// failures on call. Long runs of zeros are kept as a count, so that an
// archive of several GiB fits: enough for zip64 offsets and sizes.
#ifndef DUOPTIX_TESTS_ARCHIVE_MEMORY_FILE_H_
#define DUOPTIX_TESTS_ARCHIVE_MEMORY_FILE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

class MemoryFile : public InputFile, public OutputFile {
 public:
  MemoryFile() = default;
  explicit MemoryFile(const std::string& bytes) {
    std::string reason;
    write(bytes.data(), bytes.size(), &reason);
  }

  // Reads from `offset` on fail, with `reason`.
  void failReadsFrom(std::uint64_t offset, const std::string& reason) {
    failReadsFrom_ = offset;
    readFailure_ = reason;
  }

  // A write that would make the file longer than `size` fails.
  void failWritesPast(std::uint64_t size, const std::string& reason) {
    failWritesPast_ = size;
    writeFailure_ = reason;
  }

  // Fewer bytes at a time than asked for, as a pipe or a network file
  // system may give.
  void limitReads(std::size_t most) { readLimit_ = most; }

  // All of it, zero runs spelled out.
  std::string bytes() const {
    std::string all(static_cast<std::size_t>(size_), '\0');
    for (const Piece& piece : pieces_) {
      std::copy(piece.bytes.begin(), piece.bytes.end(),
                all.begin() + static_cast<std::ptrdiff_t>(piece.start));
    }
    return all;
  }

  std::uint64_t length() const { return size_; }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    if (!readAt(position_, buffer, capacity, got, reason)) return false;
    position_ += *got;
    return true;
  }

  bool readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
              std::size_t* got, std::string* reason) override {
    *got = 0;
    if (offset >= failReadsFrom_ ||
        (capacity > 0 && offset + capacity > failReadsFrom_)) {
      *reason = readFailure_;
      return false;
    }
    if (offset >= size_) return true;
    const Piece& piece = pieceAt(offset);
    const std::uint64_t inPiece = offset - piece.start;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::min(capacity, readLimit_), piece.length - inPiece));
    if (piece.bytes.empty()) {
      std::memset(buffer, 0, n);
    } else {
      std::memcpy(buffer, piece.bytes.data() + inPiece, n);
    }
    *got = n;
    return true;
  }

  bool size(std::uint64_t* size, std::string*) override {
    *size = size_;
    return true;
  }

  bool write(const char* data, std::size_t size,
             std::string* reason) override {
    if (size == 0) return true;
    if (size_ + size > failWritesPast_) {
      *reason = writeFailure_;
      return false;
    }
    if (size >= kZeroRun && allZero(data, size)) {
      if (pieces_.empty() || !pieces_.back().bytes.empty()) {
        pieces_.push_back(Piece{size_, 0, std::string()});
      }
      pieces_.back().length += size;
    } else {
      if (pieces_.empty() || pieces_.back().bytes.empty()) {
        pieces_.push_back(Piece{size_, 0, std::string()});
      }
      pieces_.back().bytes.append(data, size);
      pieces_.back().length += size;
    }
    size_ += size;
    return true;
  }

  bool writeAt(std::uint64_t offset, const char* data, std::size_t size,
               std::string* reason) override {
    for (std::size_t i = 0; i < size; ++i) {
      if (offset + i >= size_) {
        *reason = "writeAt past the end";
        return false;
      }
      Piece& piece = pieceAt(offset + i);
      if (piece.bytes.empty()) {
        *reason = "writeAt into a run of zeros";
        return false;
      }
      piece.bytes[static_cast<std::size_t>(offset + i - piece.start)] = data[i];
    }
    return true;
  }

  bool flushToDisk(std::string*) override { return true; }
  bool close(std::string*) override { return true; }

 private:
  static constexpr std::size_t kZeroRun = 4096;

  struct Piece {
    std::uint64_t start;
    std::uint64_t length;
    std::string bytes;  // empty for a run of zeros
  };

  // memcmp keeps gigabytes quick in a build without optimization.
  static bool allZero(const char* data, std::size_t size) {
    static const char zeros[kZeroRun] = {};
    for (std::size_t at = 0; at < size; at += kZeroRun) {
      const std::size_t n = std::min(kZeroRun, size - at);
      if (std::memcmp(data + at, zeros, n) != 0) return false;
    }
    return true;
  }

  Piece& pieceAt(std::uint64_t offset) {
    return const_cast<Piece&>(
        static_cast<const MemoryFile*>(this)->pieceAt(offset));
  }

  const Piece& pieceAt(std::uint64_t offset) const {
    auto after = std::upper_bound(
        pieces_.begin(), pieces_.end(), offset,
        [](std::uint64_t at, const Piece& piece) { return at < piece.start; });
    return *(after - 1);
  }

  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::size_t readLimit_ = static_cast<std::size_t>(-1);
  std::uint64_t failReadsFrom_ = static_cast<std::uint64_t>(-1);
  std::string readFailure_;
  std::uint64_t failWritesPast_ = static_cast<std::uint64_t>(-1);
  std::string writeFailure_;
};

#endif  // DUOPTIX_TESTS_ARCHIVE_MEMORY_FILE_H_
