// Entries held compactly, for the reader's central directory and the
// writer's own entries: fixed fields in one record of 64 bytes each, and
// names, extra data and comments back to back in one string. Half a
// million entries with short names fit in under 40 MB. Internal to
// src/archive.
#ifndef DUOPTIX_ARCHIVE_ZIP_CATALOG_H_
#define DUOPTIX_ARCHIVE_ZIP_CATALOG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_format.h"
#include "archive/zip_reader.h"

namespace zip {
namespace format {

// An entry's fields as the central directory has them, zip64 values
// applied, and the length of its local header's extra data, which puts
// its data. The largest fields come first, so that nothing pads it.
struct Record {
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t headerOffset = 0;
  // Where its name, then its extra data, then its comment start in the
  // catalog's text.
  std::uint64_t textAt = 0;
  std::uint32_t crc = 0;
  std::uint32_t externalAttributes = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t extraLength = 0;
  std::uint16_t commentLength = 0;
  std::uint16_t localExtraLength = 0;
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint16_t internalAttributes = 0;
  std::uint8_t centralZip64 = 0;

  std::uint64_t dataOffset() const {
    return headerOffset + kLocalHeaderSize + nameLength + localExtraLength;
  }
};

static_assert(sizeof(Record) <= 64, "a record is held for every entry");

class Catalog {
 public:
  void reserve(std::size_t count, std::size_t textSize) {
    records_.reserve(count);
    text_.reserve(textSize);
  }

  void clear() {
    records_.clear();
    text_.clear();
  }

  std::size_t size() const { return records_.size(); }

  // `record`'s lengths and place in the text are set from the strings.
  // Each must be at most 65535 bytes long.
  void add(Record record, std::string_view name, std::string_view extra,
           std::string_view comment) {
    record.textAt = text_.size();
    record.nameLength = static_cast<std::uint16_t>(name.size());
    record.extraLength = static_cast<std::uint16_t>(extra.size());
    record.commentLength = static_cast<std::uint16_t>(comment.size());
    text_.append(name.data(), name.size());
    text_.append(extra.data(), extra.size());
    text_.append(comment.data(), comment.size());
    records_.push_back(record);
  }

  // An entry's central fields; its local fields are not kept.
  void add(const Entry& entry) {
    Record record;
    record.compressedSize = entry.compressedSize;
    record.size = entry.size;
    record.headerOffset = entry.headerOffset;
    record.crc = entry.crc;
    record.externalAttributes = entry.externalAttributes;
    record.versionMadeBy = entry.versionMadeBy;
    record.versionNeeded = entry.versionNeeded;
    record.flags = entry.flags;
    record.method = entry.method;
    record.modTime = entry.modTime;
    record.modDate = entry.modDate;
    record.internalAttributes = entry.internalAttributes;
    record.centralZip64 = entry.centralZip64;
    add(record, entry.name, entry.centralExtra, entry.comment);
  }

  const Record& record(std::size_t index) const { return records_[index]; }
  Record& record(std::size_t index) { return records_[index]; }

  std::string_view name(std::size_t index) const {
    const Record& r = records_[index];
    return std::string_view(text_).substr(r.textAt, r.nameLength);
  }

  std::string_view extra(std::size_t index) const {
    const Record& r = records_[index];
    return std::string_view(text_).substr(r.textAt + r.nameLength,
                                          r.extraLength);
  }

  std::string_view comment(std::size_t index) const {
    const Record& r = records_[index];
    return std::string_view(text_).substr(
        r.textAt + r.nameLength + r.extraLength, r.commentLength);
  }

  Entry entry(std::size_t index) const {
    const Record& r = records_[index];
    Entry entry;
    entry.name = std::string(name(index));
    entry.versionMadeBy = r.versionMadeBy;
    entry.versionNeeded = r.versionNeeded;
    entry.flags = r.flags;
    entry.method = r.method;
    entry.modTime = r.modTime;
    entry.modDate = r.modDate;
    entry.crc = r.crc;
    entry.compressedSize = r.compressedSize;
    entry.size = r.size;
    entry.internalAttributes = r.internalAttributes;
    entry.externalAttributes = r.externalAttributes;
    entry.centralExtra = std::string(extra(index));
    entry.comment = std::string(comment(index));
    entry.headerOffset = r.headerOffset;
    entry.centralZip64 = r.centralZip64;
    entry.dataOffset = r.dataOffset();
    return entry;
  }

 private:
  std::vector<Record> records_;
  std::string text_;
};

}  // namespace format
}  // namespace zip

#endif  // DUOPTIX_ARCHIVE_ZIP_CATALOG_H_
