// Zip archives built byte by byte for the tests, written from APPNOTE
// independently of src/archive, with every field open to a test that needs
// it wrong.
#ifndef DUOPTIX_TESTS_ARCHIVE_ZIP_BUILDER_H_
#define DUOPTIX_TESTS_ARCHIVE_ZIP_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "platform/file_system.h"

namespace ziptest {

enum class Descriptor { kNone, kSigned, kUnsigned, kSigned64, kUnsigned64 };

enum class LocalZip64 {
  kNone,
  // Both sizes 0xFFFFFFFF, their values in the block.
  kForm,
  // A block with both sizes beside plain fixed fields, as Python writes
  // with force_zip64.
  kBlockOnly,
};

struct Part {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::string data;  // as stored
  Descriptor descriptor = Descriptor::kNone;
  // The central directory's fields in zip64 form (zip::kZip64... bits).
  std::uint8_t centralZip64 = 0;
  LocalZip64 localZip64 = LocalZip64::kNone;
  std::string extra;  // other blocks, in both headers
  std::string comment;
  std::uint16_t modTime = 0x6B3A;
  std::uint16_t modDate = 0x5A8F;
  std::uint32_t externalAttributes = 0x81A40000;
};

// A part with `contents` stored or deflated, its CRC and sizes right.
Part part(const std::string& name, const std::string& contents,
          std::uint16_t method);

// Raw deflate as the writer is to make it: level 6, 32 KiB window.
std::string deflated(const std::string& contents);

std::uint32_t crcOf(const std::string& contents);

// An extended timestamp block (0x5455), as Info-ZIP writes one.
std::string timestampBlock(std::uint32_t time);

// The local header, data and data descriptor.
std::string localRecord(const Part& part);
std::string centralRecord(const Part& part, std::uint64_t offset);
std::string endRecord(std::uint64_t count, std::uint64_t directorySize,
                      std::uint64_t directoryOffset,
                      const std::string& comment);
// The zip64 end record and its locator, for a record at `at`.
std::string zip64EndRecords(std::uint64_t count, std::uint64_t directorySize,
                            std::uint64_t directoryOffset, std::uint64_t at);

struct Layout {
  std::string stub;
  // Offsets count from the stub's start, as `zip -A` leaves them; otherwise
  // from the archive's, as after `cat stub archive.zip`.
  bool stubCounted = false;
  std::string comment;
  bool zip64End = false;
  // After the end record, as some tools leave.
  std::string trailing;
};

struct Built {
  std::string bytes;
  std::vector<std::size_t> local;  // where each local header starts
  std::vector<std::size_t> central;
  std::size_t end = 0;
};

Built build(const std::vector<Part>& parts, const Layout& layout = Layout());

// Every entry of an open reader, and one entry's local fields (a test
// fails if they cannot be read).
std::vector<zip::Entry> entriesOf(const zip::Reader& reader);
zip::LocalFields localOf(zip::Reader& reader, std::size_t index);

// All of a stream, read `chunk` bytes at a time; false, with the reason, if
// a read fails.
bool readAll(InputStream& stream, std::size_t chunk, std::string* out,
             std::string* error);

// What the archive at `path` holds, read back by the reader: its entries'
// names in order, and each one's contents and method.
struct Contents {
  std::vector<std::string> names;
  std::map<std::string, std::string> text;
  std::map<std::string, std::uint16_t> method;
};
bool contentsOf(FileSystem& fileSystem, const std::string& path,
                Contents* contents, std::string* error);

std::string put16(std::uint16_t value);
std::string put32(std::uint32_t value);
std::string put64(std::uint64_t value);
void poke16(std::string* bytes, std::size_t at, std::uint16_t value);
void poke32(std::string* bytes, std::size_t at, std::uint32_t value);

}  // namespace ziptest

#endif  // DUOPTIX_TESTS_ARCHIVE_ZIP_BUILDER_H_
