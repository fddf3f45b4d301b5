// Reads a zip archive: its end record (zip64 too), its central directory,
// and each entry's local header, and streams an entry's data, either as
// stored or inflated. Knows nothing of what the entries hold.
//
// open() checks the archive's structure before any data is read, so that a
// broken archive is refused before anything is made of it. Memory does not
// depend on any size the archive declares: entries are read through a
// fixed buffer, and only what is really there is kept.
#ifndef DUOPTIX_ARCHIVE_ZIP_READER_H_
#define DUOPTIX_ARCHIVE_ZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace zip {

const std::uint16_t kStored = 0;
const std::uint16_t kDeflated = 8;

const std::uint16_t kFlagEncrypted = 0x0001;
const std::uint16_t kFlagDataDescriptor = 0x0008;
const std::uint16_t kFlagStrongEncryption = 0x0040;

// Which of an entry's fields a header gives in its zip64 extra block, its
// fixed field holding 0xFFFFFFFF instead.
const std::uint8_t kZip64Size = 1;
const std::uint8_t kZip64CompressedSize = 2;
const std::uint8_t kZip64Offset = 4;

struct Entry {
  // As the central directory has them; sizes and offset with any zip64
  // values already applied.
  std::string name;  // the bytes as stored
  std::uint16_t versionMadeBy = 0;
  std::uint16_t versionNeeded = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::string centralExtra;  // as stored, zip64 block included
  std::string comment;
  // Where the local header starts in the file, a stub before the archive
  // included.
  std::uint64_t headerOffset = 0;
  // The fields the central directory gives in zip64 form (kZip64...), so
  // that a copy keeps that form.
  std::uint8_t centralZip64 = 0;
  // Where the entry's data starts in the file.
  std::uint64_t dataOffset = 0;

  // Bit 0, or bit 6: strong encryption, which also hides the data.
  bool encrypted() const {
    return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
  }
  bool isFolder() const { return !name.empty() && name.back() == '/'; }
};

// What an entry's local header holds beyond the central directory's
// fields. Only the central directory is kept in memory; these are read
// from the file when they are asked for.
struct LocalFields {
  std::uint16_t versionNeeded = 0;
  std::string extra;  // as stored, zip64 block included
  // The sizes the local header gives in zip64 form (kZip64...).
  std::uint8_t zip64 = 0;
};

// Why this tool can neither read nor write an entry's contents, naming
// the entry ("entry 'x': encrypted, which is not supported"); empty if it
// can: stored or deflated, and not encrypted.
std::string unsupported(const Entry& entry);

// A name from an archive as messages and reports show it: as every path
// and name is shown (platform/shown_name.h).
std::string shownName(std::string_view name);

// Why `name`, an entry's path with '/' between its parts, is one that not
// every reader takes, or one that a reader may extract outside the folder
// it extracts to, in a few words that stand after the name: "a name with
// a backslash", "a name with a '..' part" or "a name with a drive letter"
// (Windows tools take "..\x" and "C:x" as paths of their own), "a name
// with a control character" (C0, DEL, C1), or "a name with bytes that are
// not UTF-8", for which Java's ZipFile refuses the whole archive, with the
// UTF-8 flag or without it; or one that Windows will not make: with one of
// < > : " | ? *, a part that is "a device name on Windows" (CON, aux.txt:
// platform/windows_rules.h), or a part that ends in a dot or a space.
// Empty if it is none of these.
std::string unportableName(std::string_view name);

namespace format {
class Catalog;
}

class Reader {
 public:
  // `file` must outlive the reader and everything opened from it.
  explicit Reader(InputFile& file);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads and checks the archive's directory. False, with what is wrong in
  // a few words ("not a zip archive", "truncated", "entries overlap", ...,
  // with the entry's name where one is to blame), if it is not a zip
  // archive or is broken: no end record, a central directory or local
  // header out of place or cut short, entries whose data overlap or are
  // shared, two entries of one name, a local header that disagrees with the
  // central directory (name, method, flags, CRC and sizes where it holds
  // them; flags all but bit 3). A stub in front of the archive (a
  // self-extractor) is allowed, and so are bytes after the end record.
  // I/O failures give the operating system's reason as it is. Memory holds
  // a record of 64 bytes for each entry, with its name, extra data and
  // comment, and nothing more.
  bool open(std::string* error);

  // The entries, in central directory order.
  std::size_t count() const;
  Entry entry(std::size_t index) const;
  // Its name alone, without a copy.
  std::string_view name(std::size_t index) const;
  const std::string& comment() const { return comment_; }

  // Reads the entry's local header again.
  bool local(std::size_t index, LocalFields* fields, std::string* error);

  // The entry's data as stored in the archive (compressed, or encrypted).
  // At its end, for an entry that unsupported() does not refuse, checks
  // that the data has the CRC and sizes the directory gives (a read fails
  // if not).
  std::unique_ptr<InputStream> openRaw(std::size_t index);

  // The entry's contents: null, with the reason, for an entry that
  // unsupported() refuses. At its end, checks the CRC and size (a read
  // fails if they disagree).
  std::unique_ptr<InputStream> openContents(std::size_t index,
                                            std::string* error);

 private:
  friend class Writer;

  InputFile& file_;
  std::unique_ptr<format::Catalog> catalog_;
  std::string comment_;
};

}  // namespace zip

#endif  // DUOPTIX_ARCHIVE_ZIP_READER_H_
