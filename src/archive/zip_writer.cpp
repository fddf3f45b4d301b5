#include "archive/zip_writer.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/zip_catalog.h"
#include "archive/zip_format.h"

namespace zip {
namespace {

using namespace format;

const std::size_t kBufferSize = 256 * 1024;
// An entry written through begin() whose model is this large gets room
// for zip64 sizes in its local header, in case it grows past 4 GiB.
const std::uint64_t kRoomForGrowth = 0x0FFFFFFF;
// The sizes in a local header's zip64 block.
const std::size_t kLocalZip64Size = 16;

// What Info-ZIP writes for files and folders on Unix: made by Unix, zip
// 3.0; the mode in the upper half of the attributes, and MS-DOS's folder
// bit in the lower.
const std::uint16_t kMadeByUnix = 0x031E;
const std::uint32_t kFileAttributes = 0100644u << 16;
const std::uint32_t kFolderAttributes = 040755u << 16 | 0x10;
const std::uint16_t kStoredVersion = 10;
const std::uint16_t kDeflatedVersion = 20;
const std::uint16_t kFlagUtf8 = 0x0800;
const std::uint16_t kTimestampId = 0x5455;
const std::uint8_t kTimestampModified = 1;

// 1980-01-01 00:00:00 and 2107-12-31 23:59:58, the DOS fields' range, in
// seconds since 1970.
const std::int64_t kFirstDosTime = 315532800;
const std::int64_t kLastDosTime = 4354819198;

std::string about(std::string_view name, const std::string& what) {
  return "entry '" + printable(name) + "': " + what;
}

std::uint16_t zip64Version(std::uint16_t version) {
  return (version & 0xFF) < kZip64Version
             ? static_cast<std::uint16_t>((version & 0xFF00) | kZip64Version)
             : version;
}

std::uint32_t fixedField(std::uint64_t value, bool zip64) {
  return zip64 ? kZip64Marker : static_cast<std::uint32_t>(value);
}

// Extra data with every zip64 block taken out and `zip64` (a whole block,
// or nothing) put where the first one was, or in front. The other blocks
// stay byte for byte. `*zip64At` is where `zip64` starts.
std::string replaceZip64(std::string_view extra, const std::string& zip64,
                         std::size_t* zip64At) {
  std::string result;
  bool placed = false;
  ExtraBlocks blocks(extra);
  ExtraBlock block;
  while (blocks.next(&block)) {
    if (block.id != kZip64ExtraId) {
      result.append(extra, block.start, block.data + block.size - block.start);
    } else if (!placed) {
      *zip64At = result.size();
      result += zip64;
      placed = true;
    }
  }
  result.append(extra, blocks.rest(), std::string::npos);
  if (!placed) {
    *zip64At = 0;
    result.insert(0, zip64);
  }
  return result;
}

// The DOS date and time fields of a moment given in seconds since 1970,
// in the proleptic Gregorian calendar (the days-from-civil algorithm run
// backwards), without the C library's time zone handling, so that every
// platform gives the same fields.
void dosDateTime(std::int64_t seconds, std::uint16_t* time,
                 std::uint16_t* date) {
  seconds = std::min(std::max(seconds, kFirstDosTime), kLastDosTime);
  const std::int64_t days = seconds / 86400;
  const std::int64_t inDay = seconds % 86400;
  // Days since 0000-03-01, in 400-year eras of 146097 days; the dates in
  // range are all in the era that starts in 1600.
  const std::int64_t sinceMarch = days + 719468;
  const std::int64_t era = sinceMarch / 146097;
  const std::int64_t dayOfEra = sinceMarch - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 +
                                  dayOfEra / 36524 - dayOfEra / 146096) /
                                 365;
  const std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month =
      monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  *date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  *time = static_cast<std::uint16_t>((inDay / 3600) << 11 |
                                     (inDay / 60 % 60) << 5 |
                                     (inDay % 60) / 2);
}

// An extended timestamp block with the modification time only, the same
// in both headers. Its field has 32 bits, read as signed by some readers:
// a time outside that range gets no block.
std::string timestampBlock(std::int64_t modified) {
  std::string block;
  if (modified < 0 || modified > 0x7FFFFFFF) return block;
  put16(&block, kTimestampId);
  put16(&block, 5);
  block += static_cast<char>(kTimestampModified);
  put32(&block, static_cast<std::uint32_t>(modified));
  return block;
}

bool isAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A new entry as its central record will have it, contents still unknown;
// its local header has the same version and extra data.
Entry recordOf(const NewEntry& entry) {
  // Clamped first, so that the sum cannot overflow: no zone is a day away
  // from UTC, and a day past the DOS range is as good as any time past it.
  const std::int64_t kDay = 86400;
  const std::int64_t modified = std::min(
      std::max(entry.modified, kFirstDosTime - kDay), kLastDosTime + kDay);
  const std::int64_t offset = std::min(std::max(entry.dosOffset, -kDay), kDay);
  Entry record;
  record.name = entry.name;
  const bool folder = record.isFolder();
  record.versionMadeBy = kMadeByUnix;
  record.method = folder ? kStored : kDeflated;
  record.versionNeeded = folder ? kStoredVersion : kDeflatedVersion;
  record.flags = isAscii(entry.name) ? 0 : kFlagUtf8;
  dosDateTime(modified + offset, &record.modTime, &record.modDate);
  record.externalAttributes = folder ? kFolderAttributes : kFileAttributes;
  record.centralExtra = timestampBlock(entry.modified);
  return record;
}

LocalFields localFieldsOf(const Entry& record) {
  LocalFields local;
  local.versionNeeded = record.versionNeeded;
  local.extra = record.centralExtra;
  return local;
}

// A traditional decrypter checks the password against the time rather
// than the CRC when bit 3 is set, so an encrypted entry copied keeps the
// bit, and a data descriptor to match. Every other entry loses both.
std::uint16_t copiedFlags(std::uint16_t flags) {
  const std::uint16_t encrypted = kFlagEncrypted | kFlagStrongEncryption;
  return (flags & encrypted) != 0
             ? flags
             : static_cast<std::uint16_t>(flags & ~kFlagDataDescriptor);
}

// A local header, and where in it the values go that are known only once
// the data is written.
class LocalHeader {
 public:
  // The local fields from `local`, the others from the central record's
  // `record`. `reserve`: give it a zip64 block even if the sizes turn out
  // small.
  LocalHeader(const LocalFields& local, const Entry& record, bool reserve)
      : versionNeeded_(local.versionNeeded), zip64Forms_(local.zip64) {
    ExtraBlock block;
    const bool hasZip64 = findZip64(local.extra, &block);
    extra_ = local.extra;
    if (hasZip64 || reserve || zip64Forms_ != 0) {
      // Both sizes, then whatever else the block held.
      std::string zip64;
      put16(&zip64, kZip64ExtraId);
      const std::size_t size = hasZip64 && block.size > kLocalZip64Size
                                   ? block.size
                                   : kLocalZip64Size;
      put16(&zip64, static_cast<std::uint16_t>(size));
      zip64.append(kLocalZip64Size, '\0');
      if (hasZip64 && block.size > kLocalZip64Size) {
        zip64.append(local.extra, block.data + kLocalZip64Size,
                     block.size - kLocalZip64Size);
      }
      std::size_t at = 0;
      extra_ = replaceZip64(local.extra, zip64, &at);
      zip64At_ = at + 4;
      hasZip64_ = true;
    }
    bytes_.append(kLocalHeaderSize, '\0');
    set32(&bytes_[0], kLocalSignature);
    set16(&bytes_[6], record.flags);
    set16(&bytes_[8], record.method);
    set16(&bytes_[10], record.modTime);
    set16(&bytes_[12], record.modDate);
    set16(&bytes_[26], static_cast<std::uint16_t>(record.name.size()));
    set16(&bytes_[28], static_cast<std::uint16_t>(extra_.size()));
    bytes_ += record.name;
    bytes_ += extra_;
    fill(0, 0, 0);
  }

  bool fits() const { return extra_.size() <= 0xFFFF; }
  bool hasZip64() const { return hasZip64_; }

  // For an entry that turns out to be stored after all; fill() writes it.
  void setMethod(std::uint16_t method, std::uint16_t versionNeeded) {
    set16(&bytes_[8], method);
    versionNeeded_ = versionNeeded;
  }

  // False if the sizes need a zip64 block that the header lacks.
  bool fill(std::uint32_t crc, std::uint64_t compressedSize,
            std::uint64_t size) {
    const bool zip64 =
        needsZip64(size) || needsZip64(compressedSize) || zip64Forms_ != 0;
    if (zip64 && !hasZip64_) return false;
    set16(&bytes_[4], zip64 ? zip64Version(versionNeeded_) : versionNeeded_);
    set32(&bytes_[14], crc);
    set32(&bytes_[18], fixedField(compressedSize, zip64));
    set32(&bytes_[22], fixedField(size, zip64));
    if (hasZip64_) {
      char* values = &bytes_[kLocalHeaderSize + nameSize() + zip64At_];
      set64(values, size);
      set64(values + 8, compressedSize);
    }
    return true;
  }

  const std::string& bytes() const { return bytes_; }

  // The parts fill() changes: version, CRC and sizes, and the zip64 block.
  std::size_t fixedFrom() const { return 4; }
  std::size_t fixedTo() const { return 26; }
  std::size_t zip64From() const {
    return kLocalHeaderSize + nameSize() + zip64At_;
  }

 private:
  std::size_t nameSize() const {
    return static_cast<std::size_t>(get16(&bytes_[26]));
  }

  std::uint16_t versionNeeded_;
  std::uint8_t zip64Forms_;
  std::string extra_;
  bool hasZip64_ = false;
  std::size_t zip64At_ = 0;  // of the values, in the extra data
  std::string bytes_;
};

class Deflater {
 public:
  Deflater() {
    ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS,
                          8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// An entry in the order written: where its local header is in the copy,
// and which record holds its central fields.
struct Written {
  std::uint64_t offset;
  std::uint64_t entry;  // an index into the source's catalog, or kOwn | one
                        // into the writer's own
};

const std::uint64_t kOwn = std::uint64_t{1} << 63;

}  // namespace

struct Writer::Impl {
  explicit Impl(OutputFile& file) : out(file) {}

  // Every call fails after the first failure, whose reason is kept.
  bool fail(std::string* error, const std::string& message,
            bool archive = false) {
    if (!failed) {
      failed = true;
      failure = message;
      archiveFailed = archive;
    }
    setError(error, message);
    return false;
  }

  bool usable(std::string* error) {
    if (failed) {
      setError(error, "the archive is broken off after an earlier error");
      return false;
    }
    if (finished) {
      setError(error, "the archive is already finished");
      return false;
    }
    if (open) {
      return fail(error, "an entry is still being written");
    }
    return true;
  }

  bool emit(const char* data, std::size_t size, std::string* error) {
    std::string reason;
    if (size > 0 && !out.write(data, size, &reason)) return fail(error, reason);
    position += size;
    return true;
  }

  bool flush(std::string* error) {
    if (!emit(buffer.data(), buffered, error)) return false;
    written += buffered;
    buffered = 0;
    return true;
  }

  // Every copied entry's central fields come from one reader's catalog.
  bool takeSource(Reader& reader, std::size_t index, std::string* error) {
    if (source != nullptr && source != reader.catalog_.get()) {
      return fail(error, "entries from a second archive cannot be copied");
    }
    if (index >= reader.count()) return fail(error, "no such entry");
    source = reader.catalog_.get();
    return true;
  }

  bool start(const Entry& like, const LocalFields& local, bool reserve,
             bool isFresh, std::string* error);
  bool writeCentralRecord(const Written& entry, std::string* to,
                          std::string* error);

  OutputFile& out;
  std::uint64_t position = 0;
  const Catalog* source = nullptr;
  // The entries written through begin(), whose records no reader holds.
  Catalog own;
  std::vector<Written> entries;
  bool failed = false;
  std::string failure;
  bool archiveFailed = false;
  bool finished = false;
  std::vector<char> buffer;

  // The entry between begin() and end().
  bool open = false;
  // A brand-new entry, not one taking an old one's place.
  bool fresh = false;
  Entry current;
  std::unique_ptr<LocalHeader> header;
  std::unique_ptr<Deflater> deflater;
  std::size_t buffered = 0;
  std::uint64_t written = 0;  // of the data, before the buffer's
  uLong crc = 0;
  std::uint64_t contentSize = 0;
};

Writer::Writer(OutputFile& out) : impl_(new Impl(out)) {}

Writer::~Writer() = default;

const std::string& Writer::failure() const { return impl_->failure; }

bool Writer::archiveFailed() const { return impl_->archiveFailed; }

bool Writer::copy(Reader& reader, std::size_t index, std::string* error) {
  Impl& w = *impl_;
  if (!w.usable(error) || !w.takeSource(reader, index, error)) return false;
  const Entry entry = reader.entry(index);
  LocalFields local;
  std::string reason;
  if (!reader.local(index, &local, &reason)) {
    return w.fail(error, reason, true);
  }
  Entry record = entry;
  record.flags = copiedFlags(entry.flags);
  const bool descriptor = (record.flags & kFlagDataDescriptor) != 0;
  LocalHeader header(local, record,
                     needsZip64(record.size) ||
                         needsZip64(record.compressedSize));
  if (!header.fits()) {
    return w.fail(error, about(entry.name, "no room for zip64 extra data"));
  }
  header.fill(record.crc, record.compressedSize, record.size);
  const std::uint64_t offset = w.position;
  if (!w.emit(header.bytes().data(), header.bytes().size(), error)) {
    return false;
  }

  std::unique_ptr<InputStream> data = reader.openRaw(index);
  w.buffer.resize(kBufferSize);
  std::uint64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    if (!data->read(w.buffer.data(), w.buffer.size(), &got, &reason)) {
      return w.fail(error, reason, true);
    }
    if (got == 0) break;
    copied += got;
    if (!w.emit(w.buffer.data(), got, error)) return false;
  }
  if (copied != record.compressedSize) {
    return w.fail(error, about(entry.name, "data disagrees with its size"),
                  true);
  }

  if (descriptor) {
    std::string bytes;
    put32(&bytes, kDescriptorSignature);
    put32(&bytes, record.crc);
    if (header.hasZip64()) {
      put64(&bytes, record.compressedSize);
      put64(&bytes, record.size);
    } else {
      put32(&bytes, static_cast<std::uint32_t>(record.compressedSize));
      put32(&bytes, static_cast<std::uint32_t>(record.size));
    }
    if (!w.emit(bytes.data(), bytes.size(), error)) return false;
  }
  w.entries.push_back(Written{offset, index});
  return true;
}

bool Writer::begin(Reader& reader, std::size_t index, std::string* error) {
  Impl& w = *impl_;
  if (!w.usable(error)) return false;
  if (index >= reader.count()) return w.fail(error, "no such entry");
  const Entry like = reader.entry(index);
  const std::string why = unsupported(like);
  if (!why.empty()) return w.fail(error, why, true);
  LocalFields local;
  std::string reason;
  if (!reader.local(index, &local, &reason)) {
    return w.fail(error, reason, true);
  }
  ExtraBlock zip64;
  const bool reserve = like.size >= kRoomForGrowth ||
                       like.compressedSize >= kRoomForGrowth ||
                       findZip64(local.extra, &zip64);
  return w.start(like, local, reserve, false, error);
}

bool Writer::begin(const NewEntry& entry, std::string* error) {
  Impl& w = *impl_;
  if (!w.usable(error)) return false;
  if (entry.name.empty()) return w.fail(error, "an entry needs a name");
  const Entry like = recordOf(entry);
  const bool reserve = entry.expectedSize >= kRoomForGrowth;
  return w.start(like, localFieldsOf(like), reserve, true, error);
}

bool Writer::Impl::start(const Entry& like, const LocalFields& local,
                         bool reserve, bool isFresh, std::string* error) {
  if (like.name.size() > 0xFFFF || like.comment.size() > 0xFFFF ||
      like.centralExtra.size() > 0xFFFF) {
    return fail(error, about(like.name, "name, comment or extra data too "
                                        "long"));
  }
  current = like;
  current.flags =
      static_cast<std::uint16_t>(like.flags & ~kFlagDataDescriptor);
  current.headerOffset = position;
  header.reset(new LocalHeader(local, current, reserve));
  if (!header->fits()) {
    return fail(error, about(like.name, "no room for zip64 extra data"));
  }
  if (!emit(header->bytes().data(), header->bytes().size(), error)) {
    return false;
  }
  deflater.reset();
  if (like.method == kDeflated) {
    deflater.reset(new Deflater);
    if (!deflater->ready()) return fail(error, "out of memory");
  }
  buffer.resize(kBufferSize);
  buffered = 0;
  written = 0;
  crc = crc32(0, Z_NULL, 0);
  contentSize = 0;
  fresh = isFresh;
  open = true;
  return true;
}

bool Writer::write(const char* data, std::size_t size, std::string* error) {
  Impl& w = *impl_;
  if (!w.open) {
    return w.usable(error) && w.fail(error, "no entry is being written");
  }
  if (w.failed) return w.usable(error);
  if (size > 0 && w.fresh && w.current.isFolder()) {
    return w.fail(error, about(w.current.name, "a folder has no contents"));
  }
  while (size > 0) {
    const std::size_t step = std::min(size, kMaxStep);
    w.crc = crc32(w.crc, reinterpret_cast<const Bytef*>(data),
                  static_cast<uInt>(step));
    w.contentSize += step;
    if (w.deflater) {
      z_stream& z = w.deflater->z();
      z.next_in = reinterpret_cast<const Bytef*>(data);
      z.avail_in = static_cast<uInt>(step);
      while (z.avail_in > 0) {
        if (w.buffered == w.buffer.size() && !w.flush(error)) return false;
        z.next_out = reinterpret_cast<Bytef*>(w.buffer.data() + w.buffered);
        z.avail_out = static_cast<uInt>(w.buffer.size() - w.buffered);
        if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) {
          return w.fail(error, "compression failed");
        }
        w.buffered = w.buffer.size() - z.avail_out;
      }
    } else {
      std::size_t left = step;
      const char* from = data;
      while (left > 0) {
        if (w.buffered == w.buffer.size() && !w.flush(error)) return false;
        const std::size_t n = std::min(left, w.buffer.size() - w.buffered);
        std::memcpy(w.buffer.data() + w.buffered, from, n);
        w.buffered += n;
        from += n;
        left -= n;
      }
    }
    data += step;
    size -= step;
  }
  return true;
}

bool Writer::end(std::string* error) {
  Impl& w = *impl_;
  if (!w.open) {
    return w.usable(error) && w.fail(error, "no entry is being written");
  }
  if (w.failed) return w.usable(error);
  if (w.fresh && w.contentSize == 0 && w.current.method == kDeflated) {
    // An empty file is stored, as Info-ZIP stores it: no deflate stream
    // was started, since deflate() writes nothing before it has input.
    w.deflater.reset();
    w.current.method = kStored;
    w.current.versionNeeded = kStoredVersion;
    w.header->setMethod(kStored, kStoredVersion);
  }
  if (w.deflater) {
    z_stream& z = w.deflater->z();
    z.next_in = nullptr;
    z.avail_in = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (w.buffered == w.buffer.size() && !w.flush(error)) return false;
      z.next_out = reinterpret_cast<Bytef*>(w.buffer.data() + w.buffered);
      z.avail_out = static_cast<uInt>(w.buffer.size() - w.buffered);
      status = deflate(&z, Z_FINISH);
      if (status == Z_STREAM_ERROR) return w.fail(error, "compression failed");
      w.buffered = w.buffer.size() - z.avail_out;
    }
    w.deflater.reset();
  }
  if (!w.flush(error)) return false;
  w.open = false;

  Entry& record = w.current;
  record.crc = static_cast<std::uint32_t>(w.crc);
  record.size = w.contentSize;
  record.compressedSize = w.written;
  LocalHeader& header = *w.header;
  if (!header.fill(record.crc, record.compressedSize, record.size)) {
    return w.fail(error, about(record.name,
                               "grew past 4 GiB, more than its local header "
                               "has room for"));
  }
  const std::string& bytes = header.bytes();
  std::string reason;
  if (!w.out.writeAt(record.headerOffset + header.fixedFrom(),
                     bytes.data() + header.fixedFrom(),
                     header.fixedTo() - header.fixedFrom(), &reason) ||
      (header.hasZip64() &&
       !w.out.writeAt(record.headerOffset + header.zip64From(),
                      bytes.data() + header.zip64From(), kLocalZip64Size,
                      &reason))) {
    return w.fail(error, reason);
  }
  w.header.reset();
  w.entries.push_back(Written{record.headerOffset, kOwn | w.own.size()});
  w.own.add(record);
  return true;
}

// The central record of an entry written, from its catalog's record and
// where it went.
bool Writer::Impl::writeCentralRecord(const Written& entry, std::string* to,
                                      std::string* error) {
  const bool isOwn = (entry.entry & kOwn) != 0;
  const Catalog& catalog = isOwn ? own : *source;
  const std::size_t index = static_cast<std::size_t>(entry.entry & ~kOwn);
  const Record& record = catalog.record(index);
  const std::string_view name = catalog.name(index);
  const std::string_view comment = catalog.comment(index);
  const std::uint16_t flags = isOwn ? record.flags : copiedFlags(record.flags);
  // Java's reader, among others, wants exactly the fields whose fixed
  // field holds 0xFFFFFFFF in the zip64 block, in this order.
  const bool sizeZip64 =
      needsZip64(record.size) || (record.centralZip64 & kZip64Size) != 0;
  const bool compressedZip64 =
      needsZip64(record.compressedSize) ||
      (record.centralZip64 & kZip64CompressedSize) != 0;
  const bool offsetZip64 = needsZip64(entry.offset) ||
                           (record.centralZip64 & kZip64Offset) != 0;
  std::string zip64;
  if (sizeZip64) put64(&zip64, record.size);
  if (compressedZip64) put64(&zip64, record.compressedSize);
  if (offsetZip64) put64(&zip64, entry.offset);
  if (!zip64.empty()) {
    std::string block;
    put16(&block, kZip64ExtraId);
    put16(&block, static_cast<std::uint16_t>(zip64.size()));
    zip64 = block + zip64;
  }
  std::size_t at = 0;
  const std::string extra = replaceZip64(catalog.extra(index), zip64, &at);
  if (extra.size() > 0xFFFF) {
    return fail(error, about(name, "no room for zip64 extra data"));
  }
  put32(to, kCentralSignature);
  put16(to, record.versionMadeBy);
  put16(to, zip64.empty() ? record.versionNeeded
                           : zip64Version(record.versionNeeded));
  put16(to, flags);
  put16(to, record.method);
  put16(to, record.modTime);
  put16(to, record.modDate);
  put32(to, record.crc);
  put32(to, fixedField(record.compressedSize, compressedZip64));
  put32(to, fixedField(record.size, sizeZip64));
  put16(to, static_cast<std::uint16_t>(name.size()));
  put16(to, static_cast<std::uint16_t>(extra.size()));
  put16(to, static_cast<std::uint16_t>(comment.size()));
  put16(to, 0);  // disk
  put16(to, record.internalAttributes);
  put32(to, record.externalAttributes);
  put32(to, fixedField(entry.offset, offsetZip64));
  to->append(name.data(), name.size());
  *to += extra;
  to->append(comment.data(), comment.size());
  return true;
}

namespace {

// The end record, with `comment`: in zip64 form (count and sizes
// 0xFFFF...) if `zip64`; otherwise fields that fit keep their values,
// which Java checks against the zip64 record's.
std::string endRecord(std::uint64_t count, std::uint64_t directorySize,
                      std::uint64_t directoryOffset, bool zip64,
                      const std::string& comment) {
  const std::uint16_t shortCount =
      zip64 || count >= kZip64Marker16 ? kZip64Marker16
                                       : static_cast<std::uint16_t>(count);
  std::string out;
  put32(&out, kEndSignature);
  put16(&out, 0);
  put16(&out, 0);
  put16(&out, shortCount);
  put16(&out, shortCount);
  put32(&out, fixedField(directorySize, zip64 || needsZip64(directorySize)));
  put32(&out,
        fixedField(directoryOffset, zip64 || needsZip64(directoryOffset)));
  put16(&out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
  return out;
}

// Whether `bytes` hold `signature` from `from` on.
bool holds(std::string_view bytes, std::uint32_t signature,
           std::size_t from) {
  for (std::size_t at = from; at + 4 <= bytes.size(); ++at) {
    if (get32(bytes.data() + at) == signature) return true;
  }
  return false;
}

}  // namespace

bool Writer::finish(const std::string& comment, std::string* error) {
  Impl& w = *impl_;
  if (!w.usable(error)) return false;
  if (comment.size() > 0xFFFF) {
    return w.fail(error, "the archive comment is too long");
  }
  // No field of the end record can change the comment and its length.
  if (holds(endRecord(0, 0, 0, true, comment), kEndSignature, 20)) {
    return w.fail(error, kCommentHoldsEndSignature);
  }
  const std::uint64_t directoryOffset = w.position;
  std::string out;
  // What readers look at for a zip64 locator, if no zip64 records follow.
  std::string lastBytes;
  for (const Written& entry : w.entries) {
    if (!w.writeCentralRecord(entry, &out, error)) return false;
    lastBytes = out.substr(out.size() - kZip64LocatorSize);
    if (out.size() >= kBufferSize) {
      if (!w.emit(out.data(), out.size(), error)) return false;
      out.clear();
    }
  }
  if (!w.emit(out.data(), out.size(), error)) return false;
  out.clear();

  const std::uint64_t count = w.entries.size();
  const std::uint64_t directorySize = w.position - directoryOffset;
  // Bytes copied from an archive can end the directory as a zip64 locator
  // would start, and the end record's fields as they are can spell an end
  // record's signature after its own, which readers that take the last
  // one would take. Zip64 end records, and the end record's fields in
  // zip64 form, leave neither.
  const bool spelt = holds(
      endRecord(count, directorySize, directoryOffset, false, comment),
      kEndSignature, 1);
  const bool zip64 = count >= kZip64Marker16 || needsZip64(directorySize) ||
                     needsZip64(directoryOffset) || spelt ||
                     (!lastBytes.empty() &&
                      get32(lastBytes.data()) == kZip64LocatorSignature);
  if (zip64) {
    const std::uint64_t recordOffset = w.position;
    put32(&out, kZip64EndSignature);
    put64(&out, kZip64EndSize - 12);
    put16(&out, kZip64Version);  // made by
    put16(&out, kZip64Version);  // needed
    put32(&out, 0);              // this disk
    put32(&out, 0);              // the directory's disk
    put64(&out, count);
    put64(&out, count);
    put64(&out, directorySize);
    put64(&out, directoryOffset);
    put32(&out, kZip64LocatorSignature);
    put32(&out, 0);  // the record's disk
    put64(&out, recordOffset);
    put32(&out, 1);  // disks
  }
  out += endRecord(count, directorySize, directoryOffset, spelt, comment);
  if (!w.emit(out.data(), out.size(), error)) return false;
  w.finished = true;
  return true;
}

}  // namespace zip
