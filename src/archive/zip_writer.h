// Writes a zip archive front to back, entry after entry: entries copied raw
// from another archive, and new entries whose contents it compresses. Each
// local header holds the CRC and sizes (no data descriptors); zip64 records
// are written where sizes or offsets need them. Knows nothing of what the
// entries hold.
#ifndef DUOPTIX_ARCHIVE_ZIP_WRITER_H_
#define DUOPTIX_ARCHIVE_ZIP_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "platform/file_system.h"

namespace zip {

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
  // I/O failures give the operating system's reason as it is.
  bool copy(Reader& reader, std::size_t index, std::string* error);

  // Starts an entry that takes `like`'s place: its name, method (stored or
  // deflated), flags, time, attributes, extra data and comment, with new
  // contents, given by write() and ended by end(). Deflate is zlib's at
  // level 6, so that every build makes the same bytes. The local header is
  // written first: it has room for zip64 sizes only if `like` is near
  // 4 GiB or had them, and end() fails if the contents outgrow it.
  bool begin(const Entry& like, std::string* error);
  bool write(const char* data, std::size_t size, std::string* error);
  // Puts the CRC and sizes into the entry's local header.
  bool end(std::string* error);

  // Writes the central directory, in the order the entries were written,
  // and the end records, with `comment`. Nothing follows them.
  bool finish(const std::string& comment, std::string* error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zip

#endif  // DUOPTIX_ARCHIVE_ZIP_WRITER_H_
