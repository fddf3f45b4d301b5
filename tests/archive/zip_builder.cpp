/*
 * Puts zip archives together from strings, record by record, and reads archives back through
 * zip::Reader. The put functions turn numbers into bytes, the record functions join those into
 * headers, and build() lays the records out in file order while it notes where each one starts.
 * The record functions write what a Part says without checking it, so a wrong field reaches the
 * archive as given. Finished bytes can still be patched with poke16 and poke32 at the noted
 * positions.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/zip_reader.h"

namespace ziptest {

// A read that gives no bytes counts as the end, so `chunk` must be above zero, or this returns
// true with nothing read. After a failure `out` keeps what arrived before it.
bool readAll(InputStream& stream, std::size_t chunk, std::string* out,
             std::string* error) {
  out->clear();
  std::string buffer(chunk, '\0');
  for (;;) {
    std::size_t got = 0;
    if (!stream.read(&buffer[0], chunk, &got, error)) return false;
    if (got == 0) return true;
    out->append(buffer, 0, got);
  }
}

// Adds to `contents` without clearing it, so it should come in empty. If an entry fails, the ones
// before it stay, and so do the failing one's name and method.
bool contentsOf(FileSystem& fileSystem, const std::string& path,
                Contents* contents, std::string* error) {
  Failure failure;
  std::unique_ptr<InputFile> file = fileSystem.openForReading(path, &failure);
  if (file == nullptr) {
    *error = failure.reason;
    return false;
  }
  zip::Reader reader(*file);
  if (!reader.open(error)) return false;
  for (std::size_t i = 0; i < reader.count(); ++i) {
    const zip::Entry entry = reader.entry(i);
    contents->names.push_back(entry.name);
    contents->method[entry.name] = entry.method;
    std::unique_ptr<InputStream> stream = reader.openContents(i, error);
    if (stream == nullptr ||
        !readAll(*stream, 4096, &contents->text[entry.name], error))
      return false;
  }
  return true;
}

std::vector<zip::Entry> entriesOf(const zip::Reader& reader) {
  std::vector<zip::Entry> entries;
  for (std::size_t i = 0; i < reader.count(); ++i) {
    entries.push_back(reader.entry(i));
  }
  return entries;
}

zip::LocalFields localOf(zip::Reader& reader, std::size_t index) {
  zip::LocalFields fields;
  std::string error;
  if (!reader.local(index, &fields, &error)) {
    std::fprintf(stderr, "local header of entry %zu: %s\n", index,
                 error.c_str());
    std::abort();
  }
  return fields;
}

// Low byte first, as zip stores its numbers: 0x1234 becomes 34 12. put32 and put64 keep that order
// by writing the low half first.
std::string put16(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF),
                     static_cast<char>(value >> 8)};
}

std::string put32(std::uint32_t value) {
  return put16(static_cast<std::uint16_t>(value & 0xFFFF)) +
         put16(static_cast<std::uint16_t>(value >> 16));
}

std::string put64(std::uint64_t value) {
  return put32(static_cast<std::uint32_t>(value & 0xFFFFFFFF)) +
         put32(static_cast<std::uint32_t>(value >> 32));
}

// Overwrites in place, so noted positions still hold afterwards. That needs two bytes from `at`
// on; nearer to the end, replace() would lengthen the string.
void poke16(std::string* bytes, std::size_t at, std::uint16_t value) {
  bytes->replace(at, 2, put16(value));
}

void poke32(std::string* bytes, std::size_t at, std::uint32_t value) {
  bytes->replace(at, 4, put32(value));
}

std::uint32_t crcOf(const std::string& contents) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, Z_NULL, 0),
            reinterpret_cast<const Bytef*>(contents.data()),
            static_cast<uInt>(contents.size())));
}

std::string deflated(const std::string& contents) {
  // Negative window bits make zlib write a raw stream, without its own header and checksum, as a
  // zip entry holds it.
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();
  }
  // With deflateBound's room a single Z_FINISH call has to reach Z_STREAM_END, so anything else
  // aborts. The string is then cut to the bytes written.
  std::string out(deflateBound(&z, static_cast<uLong>(contents.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
  z.avail_in = static_cast<uInt>(contents.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Part part(const std::string& name, const std::string& contents,
          std::uint16_t method) {
  Part p;
  p.name = name;
  p.method = method;
  p.crc = crcOf(contents);
  p.size = contents.size();
  p.data = method == zip::kDeflated ? deflated(contents) : contents;
  p.compressedSize = p.data.size();
  return p;
}

std::string timestampBlock(std::uint32_t time) {
  return put16(0x5455) + put16(5) + std::string(1, '\x01') + put32(time);
}

namespace {

// All ones in a 32-bit field send the reader to the zip64 block. Without zip64 a larger value
// loses its high bits: 0x100000005 is written as 5.
std::uint32_t field(std::uint64_t value, bool zip64) {
  return zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(value);
}

std::string block(const std::string& values) {
  return put16(0x0001) + put16(static_cast<std::uint16_t>(values.size())) +
         values;
}

}  // namespace

std::string localRecord(const Part& p) {
  const bool descriptor = p.descriptor != Descriptor::kNone;
  const bool form = p.localZip64 == LocalZip64::kForm;
  std::string extra = p.extra;
  if (p.localZip64 != LocalZip64::kNone) {
    // The block has the plain size before the compressed one, the reverse of the fixed fields
    // below. With a descriptor both are zero, since the true values follow the data.
    extra = block(put64(descriptor ? 0 : p.size) +
                  put64(descriptor ? 0 : p.compressedSize)) +
            extra;
  }
  // The fixed part is 30 bytes, with the name right behind it. A descriptor zeroes the CRC and
  // both sizes even for kForm, so the all-ones mark appears here only without one.
  std::string out = put32(0x04034b50) +
                    put16(p.localZip64 != LocalZip64::kNone ? 45 : 20) +
                    put16(static_cast<std::uint16_t>(
                        p.flags | (descriptor ? zip::kFlagDataDescriptor : 0))) +
                    put16(p.method) + put16(p.modTime) + put16(p.modDate) +
                    put32(descriptor ? 0 : p.crc) +
                    put32(descriptor ? 0 : field(p.compressedSize, form)) +
                    put32(descriptor ? 0 : field(p.size, form)) +
                    put16(static_cast<std::uint16_t>(p.name.size())) +
                    put16(static_cast<std::uint16_t>(extra.size())) + p.name +
                    extra + p.data;
  // The signed kinds put a signature before the fields of the unsigned ones: 16 bytes against 12
  // with 32-bit sizes, 24 against 20 with 64-bit ones.
  switch (p.descriptor) {
    case Descriptor::kNone:
      break;
    case Descriptor::kSigned:
      out += put32(0x08074b50);
      // fall through
    case Descriptor::kUnsigned:
      out += put32(p.crc) + put32(static_cast<std::uint32_t>(p.compressedSize)) +
             put32(static_cast<std::uint32_t>(p.size));
      break;
    case Descriptor::kSigned64:
      out += put32(0x08074b50);
      // fall through
    case Descriptor::kUnsigned64:
      out += put32(p.crc) + put64(p.compressedSize) + put64(p.size);
      break;
  }
  return out;
}

std::string centralRecord(const Part& p, std::uint64_t offset) {
  const bool zip64Size = (p.centralZip64 & zip::kZip64Size) != 0;
  const bool zip64Compressed = (p.centralZip64 & zip::kZip64CompressedSize) != 0;
  const bool zip64Offset = (p.centralZip64 & zip::kZip64Offset) != 0;
  // Only values whose fixed field is all ones go into the block, in this order. With the offset
  // alone the values take 8 bytes, and only the fixed fields tell which value it is.
  std::string values;
  if (zip64Size) values += put64(p.size);
  if (zip64Compressed) values += put64(p.compressedSize);
  if (zip64Offset) values += put64(offset);
  const std::string extra = (values.empty() ? "" : block(values)) + p.extra;
  const bool descriptor = p.descriptor != Descriptor::kNone;
  return put32(0x02014b50) + put16(0x031E) +
         put16(p.centralZip64 != 0 ? 45 : 20) +
         put16(static_cast<std::uint16_t>(
             p.flags | (descriptor ? zip::kFlagDataDescriptor : 0))) +
         put16(p.method) + put16(p.modTime) + put16(p.modDate) + put32(p.crc) +
         put32(field(p.compressedSize, zip64Compressed)) +
         put32(field(p.size, zip64Size)) +
         put16(static_cast<std::uint16_t>(p.name.size())) +
         put16(static_cast<std::uint16_t>(extra.size())) +
         put16(static_cast<std::uint16_t>(p.comment.size())) + put16(0) +
         put16(1) + put32(p.externalAttributes) +
         put32(field(offset, zip64Offset)) + p.name + extra + p.comment;
}

std::string endRecord(std::uint64_t count, std::uint64_t directorySize,
                      std::uint64_t directoryOffset,
                      const std::string& comment) {
  // 22 bytes before the comment, with the count at 8 and 10, the directory's size at 12 and its
  // offset at 16. The casts keep the low bits: 65537 entries are counted as 1.
  return put32(0x06054b50) + put16(0) + put16(0) +
         put16(static_cast<std::uint16_t>(count)) +
         put16(static_cast<std::uint16_t>(count)) +
         put32(static_cast<std::uint32_t>(directorySize)) +
         put32(static_cast<std::uint32_t>(directoryOffset)) +
         put16(static_cast<std::uint16_t>(comment.size())) + comment;
}

std::string zip64EndRecords(std::uint64_t count, std::uint64_t directorySize,
                            std::uint64_t directoryOffset, std::uint64_t at) {
  // 44 is the record's length of 56 without its signature and this length field. The 20-byte
  // locator follows at once, and its `at` points back to the record.
  return put32(0x06064b50) + put64(44) + put16(45) + put16(45) + put32(0) +
         put32(0) + put64(count) + put64(count) + put64(directorySize) +
         put64(directoryOffset) + put32(0x07064b50) + put32(0) + put64(at) +
         put32(1);
}

Built build(const std::vector<Part>& parts, const Layout& layout) {
  Built built;
  built.bytes = layout.stub;
  // What to take from a file position to get the offset to record. Behind a stub of 338 bytes the
  // first header is recorded as 0, or as 338 if the stub is counted. The positions in `built`
  // count from the start of the file either way.
  const std::uint64_t shift = layout.stubCounted ? 0 : layout.stub.size();
  std::vector<std::uint64_t> offsets;
  for (const Part& p : parts) {
    built.local.push_back(built.bytes.size());
    offsets.push_back(built.bytes.size() - shift);
    built.bytes += localRecord(p);
  }
  const std::uint64_t directoryOffset = built.bytes.size() - shift;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    built.central.push_back(built.bytes.size());
    built.bytes += centralRecord(parts[i], offsets[i]);
  }
  const std::uint64_t directorySize =
      built.bytes.size() - shift - directoryOffset;
  if (layout.zip64End) {
    built.bytes += zip64EndRecords(parts.size(), directorySize,
                                   directoryOffset,
                                   built.bytes.size() - shift);
    // Marks the plain end record, not the zip64 one in front of it. Its counts, size and offset
    // are all ones, so the reader must take them from the zip64 record.
    built.end = built.bytes.size();
    built.bytes += put32(0x06054b50) + put16(0) + put16(0) + put16(0xFFFF) +
                   put16(0xFFFF) + put32(0xFFFFFFFF) + put32(0xFFFFFFFF) +
                   put16(static_cast<std::uint16_t>(layout.comment.size())) +
                   layout.comment;
  } else {
    built.end = built.bytes.size();
    built.bytes += endRecord(parts.size(), directorySize, directoryOffset,
                             layout.comment);
  }
  built.bytes += layout.trailing;
  return built;
}

}  // namespace ziptest
