// Writes a zip archive front to back, entry after entry: entries copied raw
// from another archive, entries that take an old one's place with new
// contents, and brand-new entries that come from no archive. Each
// local header holds the CRC and sizes (no data descriptors); zip64 records
// are written where sizes or offsets need them. Knows nothing of what the
// entries hold.
#ifndef DUOPTIX_ARCHIVE_ZIP_WRITER_H_
#define DUOPTIX_ARCHIVE_ZIP_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/zip_reader.h"
#include "platform/file_system.h"

namespace zip {

// A brand-new entry, as Info-ZIP writes a file or a folder from Unix: made
// by Unix (3.0), mode 0644 for a file and 0755 for a folder (with the DOS
// folder bit), the name flagged UTF-8 if it is not ASCII, and an extended
// timestamp (0x5455) with the UTC modification time in both headers.
struct NewEntry {
  // Its path in the archive, parts separated by '/'; a folder's ends in
  // '/'. As given: the writer neither checks nor changes it.
  std::string name;
  // The last modification, in seconds since 1970-01-01 UTC.
  std::int64_t modified = 0;
  // Added to `modified` for the DOS date and time fields, which have no
  // time zone and which readers without the extended timestamp show as
  // they are: the local zone's offset from UTC, in seconds, to have them
  // show local time. At 0 they hold UTC, and the bytes do not depend on
  // where they are written. Clamped to 1980 to 2107, the fields' range.
  std::int64_t dosOffset = 0;
  // The size the contents will have, where it is known (a file's size):
  // from 256 MiB on, the local header gets room for zip64 sizes, without
  // which end() fails for contents past 4 GiB.
  std::uint64_t expectedSize = 0;
};

class Writer {
 public:
  // `out` must be empty and outlive the writer.
  explicit Writer(OutputFile& out);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Copies entry `index` of `reader` as it is: name bytes, flags, time,
  // attributes, extra data, comment and compressed bytes, never
  // recompressed. Its local header gets the CRC and sizes, and a data
  // descriptor after its data is dropped, except for an encrypted entry:
  // its password check depends on flag bit 3, so it keeps the flag and a
  // descriptor. The data is checked against its CRC and size on the way
  // where the entry's method allows. Zip64 fields keep the form they had.
  // The central directory is written from the reader's records: every
  // entry copied comes from one reader, which must outlive finish().
  bool copy(Reader& reader, std::size_t index, std::string* error);

  // Starts an entry that takes entry `index` of `reader`'s place: its name,
  // method (stored or deflated), flags, time, attributes, extra data and
  // comment, with new contents, given by write() and ended by end().
  // Deflate is zlib's at level 6, so that every build makes the same
  // bytes. The local header is written first: it has room for zip64 sizes
  // only if the entry is near 4 GiB or had them, and end() fails if the
  // contents outgrow it.
  bool begin(Reader& reader, std::size_t index, std::string* error);
  // Starts a brand-new entry. A file's contents come through write() and
  // are deflated as above; if there are none, the entry is stored empty. A
  // folder is stored, and takes no write().
  bool begin(const NewEntry& entry, std::string* error);
  bool write(const char* data, std::size_t size, std::string* error);
  // Puts the CRC and sizes into the entry's local header.
  bool end(std::string* error);

  // Writes the central directory, in the order the entries were written,
  // and the end records, with `comment`. Nothing follows them.
  bool finish(const std::string& comment, std::string* error);

  // The first failure, after which every call fails: its reason (empty
  // if there was none), and whether it was the archive's that was read, a
  // read of it that failed or data that disagrees with its CRC or size,
  // rather than the copy's, a write that failed.
  const std::string& failure() const;
  bool archiveFailed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zip

#endif  // DUOPTIX_ARCHIVE_ZIP_WRITER_H_
