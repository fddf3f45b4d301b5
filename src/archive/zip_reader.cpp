#include "archive/zip_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/zip_format.h"

namespace zip {
namespace {

using namespace format;

const std::size_t kBufferSize = 64 * 1024;

std::string about(const Entry& entry, const std::string& what) {
  return "entry '" + printable(entry.name) + "': " + what;
}

// Reads exactly `size` bytes that the caller knows the file to have.
bool readFully(InputFile& file, std::uint64_t offset, char* buffer,
               std::size_t size, std::string* error) {
  while (size > 0) {
    std::size_t got = 0;
    std::string reason;
    if (!file.readAt(offset, buffer, size, &got, &reason)) {
      setError(error, reason);
      return false;
    }
    if (got == 0 || got > size) {
      setError(error, "truncated archive (the file ends early)");
      return false;
    }
    offset += got;
    buffer += got;
    size -= got;
  }
  return true;
}

// Reads a span of the file front to back through a fixed buffer.
class Cursor {
 public:
  Cursor(InputFile& file, std::uint64_t start, std::uint64_t end)
      : file_(file), buffer_(kBufferSize), next_(start), end_(end) {}

  std::uint64_t left() const { return end_ - next_ + (length_ - at_); }

  // `size` must not be more than left().
  bool take(char* out, std::size_t size, std::string* error) {
    while (size > 0) {
      if (at_ == length_) {
        length_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer_.size(), end_ - next_));
        at_ = 0;
        if (!readFully(file_, next_, buffer_.data(), length_, error)) {
          return false;
        }
        next_ += length_;
      }
      const std::size_t n = std::min(size, length_ - at_);
      std::memcpy(out, buffer_.data() + at_, n);
      at_ += n;
      out += n;
      size -= n;
    }
    return true;
  }

  bool take(std::string* out, std::size_t size, std::string* error) {
    out->resize(size);
    return size == 0 || take(&(*out)[0], size, error);
  }

 private:
  InputFile& file_;
  std::vector<char> buffer_;
  std::uint64_t next_;  // the file offset the buffer goes on from
  std::uint64_t end_;
  std::size_t at_ = 0;
  std::size_t length_ = 0;
};

// Puts the zip64 values in place of the fields that hold 0xFFFFFFFF, taken
// in APPNOTE's order (size, compressed size, offset) from the zip64 block,
// and notes in `forms` which ones they were. False if the block lacks one.
bool applyCentralZip64(const std::string& extra, std::uint64_t* const* fields,
                       std::size_t count, std::uint8_t* forms) {
  ExtraBlock block;
  const bool has = findZip64(extra, &block);
  std::size_t at = 0;
  *forms = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (*fields[i] != kZip64Marker) continue;
    *forms = static_cast<std::uint8_t>(*forms | (1u << i));
    if (!has || block.size - at < 8) return false;
    *fields[i] = get64(extra.data() + block.data + at);
    at += 8;
  }
  return true;
}

// A local header's zip64 block holds both sizes whenever either is in zip64
// form (APPNOTE 4.5.3); a block of 8 bytes can only be read in order.
bool applyLocalZip64(const std::string& extra, std::uint64_t* size,
                     std::uint64_t* compressedSize, std::uint8_t* forms) {
  ExtraBlock block;
  if (findZip64(extra, &block) && block.size >= 16 &&
      (*size == kZip64Marker || *compressedSize == kZip64Marker)) {
    *forms = 0;
    if (*size == kZip64Marker) {
      *size = get64(extra.data() + block.data);
      *forms = static_cast<std::uint8_t>(*forms | kZip64Size);
    }
    if (*compressedSize == kZip64Marker) {
      *compressedSize = get64(extra.data() + block.data + 8);
      *forms = static_cast<std::uint8_t>(*forms | kZip64CompressedSize);
    }
    return true;
  }
  std::uint64_t* const fields[] = {size, compressedSize};
  return applyCentralZip64(extra, fields, 2, forms);
}

// The length of the data descriptor in `p` that agrees with the entry's
// CRC and sizes, or 0. Writers differ: the signature is optional, and the
// sizes are 8 bytes each in zip64 archives.
std::size_t descriptorLength(const char* p, std::size_t available,
                             const Entry& entry, bool wideFirst) {
  struct Form {
    bool signature;
    bool wide;
  };
  const Form narrowFirst[] = {
      {true, false}, {false, false}, {true, true}, {false, true}};
  const Form wideForms[] = {
      {true, true}, {false, true}, {true, false}, {false, false}};
  const Form* forms = wideFirst ? wideForms : narrowFirst;
  for (std::size_t i = 0; i < 4; ++i) {
    const Form& form = forms[i];
    const std::size_t length =
        (form.signature ? 4u : 0u) + 4u + (form.wide ? 16u : 8u);
    if (length > available) continue;
    if (form.signature && get32(p) != kDescriptorSignature) continue;
    const char* q = p + (form.signature ? 4 : 0);
    const std::uint64_t compressed = form.wide ? get64(q + 4) : get32(q + 4);
    const std::uint64_t size = form.wide ? get64(q + 12) : get32(q + 8);
    if (get32(q) == entry.crc && compressed == entry.compressedSize &&
        size == entry.size) {
      return length;
    }
  }
  return 0;
}

// Follows an entry's contents as they come out, for the check at the end.
class Tally {
 public:
  explicit Tally(const Entry& entry) : entry_(entry) {}

  bool add(const char* data, std::size_t size, std::string* error) {
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data),
                 static_cast<uInt>(size));
    size_ += size;
    if (size_ > entry_.size) {
      setError(error, about(entry_, "data disagrees with its size"));
      return false;
    }
    return true;
  }

  bool check(std::string* error) const {
    if (size_ != entry_.size) {
      setError(error, about(entry_, "data disagrees with its size"));
      return false;
    }
    if (static_cast<std::uint32_t>(crc_) != entry_.crc) {
      setError(error, about(entry_, "data disagrees with its CRC"));
      return false;
    }
    return true;
  }

 private:
  const Entry& entry_;
  uLong crc_ = crc32(0, Z_NULL, 0);
  std::uint64_t size_ = 0;
};

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// An entry's data, as stored or inflated, checked at its end where the
// method allows.
class EntryStream : public InputStream {
 public:
  // `inflate`: the caller gets the contents of a deflated entry; otherwise
  // the bytes as stored, which `verify` checks (inflating them alongside
  // for a deflated entry).
  EntryStream(InputFile& file, const Entry& entry, bool inflate, bool verify)
      : file_(file),
        entry_(entry),
        next_(entry.dataOffset),
        left_(entry.compressedSize),
        inflate_(inflate),
        verify_(verify),
        tally_(entry) {
    if (entry.method == kDeflated && (inflate || verify)) {
      inflater_.reset(new Inflater);
      buffer_.resize(kBufferSize);
    }
  }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    *got = 0;
    if (failed_) return repeatFailure(reason);
    if (done_ || capacity == 0) return true;
    if (inflater_ && !inflater_->ready()) return fail("out of memory", reason);
    capacity = std::min(capacity, kMaxStep);
    return inflate_ ? readInflated(buffer, capacity, got, reason)
                    : readStored(buffer, capacity, got, reason);
  }

 private:
  bool fail(const std::string& message, std::string* reason) {
    failed_ = true;
    failure_ = message;
    return repeatFailure(reason);
  }

  bool repeatFailure(std::string* reason) const {
    setError(reason, failure_);
    return false;
  }

  bool readStored(char* buffer, std::size_t capacity, std::size_t* got,
                  std::string* reason) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left_));
    std::string error;
    if (n > 0) {
      std::size_t read = 0;
      if (!file_.readAt(next_, buffer, n, &read, &error)) {
        return fail(error, reason);
      }
      if (read == 0 || read > n) {
        return fail(about(entry_, "truncated data"), reason);
      }
      next_ += read;
      left_ -= read;
      *got = read;
      if (verify_ && !(inflater_ ? inflateAlongside(buffer, read, &error)
                                 : tally_.add(buffer, read, &error))) {
        return fail(error, reason);
      }
    }
    if (left_ == 0) {
      // The last bytes go out only if the whole passes.
      if (verify_ && !finalCheck(&error)) return fail(error, reason);
      done_ = true;
    }
    return true;
  }

  // Inflates stored bytes into a scratch buffer, only to check them.
  bool inflateAlongside(const char* data, std::size_t size,
                        std::string* error) {
    z_stream& z = inflater_->z();
    if (streamEnded_) {
      setError(error, about(entry_, "deflate data ends before its "
                                    "compressed size"));
      return false;
    }
    z.next_in = reinterpret_cast<const Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      z.avail_out = static_cast<uInt>(buffer_.size());
      const int status = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = buffer_.size() - z.avail_out;
      if (!inflateStatus(status, error) ||
          !tally_.add(buffer_.data(), produced, error)) {
        return false;
      }
      if (status == Z_STREAM_END) {
        streamEnded_ = true;
        if (z.avail_in > 0) {
          setError(error, about(entry_, "deflate data ends before its "
                                        "compressed size"));
          return false;
        }
        return true;
      }
      if (status == Z_BUF_ERROR) break;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return true;
  }

  bool readInflated(char* buffer, std::size_t capacity, std::size_t* got,
                    std::string* reason) {
    z_stream& z = inflater_->z();
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(capacity);
    std::string error;
    while (!streamEnded_ && z.avail_out == capacity) {
      if (z.avail_in == 0 && left_ > 0) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer_.size(), left_));
        std::size_t read = 0;
        if (!file_.readAt(next_, buffer_.data(), n, &read, &error)) {
          return fail(error, reason);
        }
        if (read == 0 || read > n) {
          return fail(about(entry_, "truncated data"), reason);
        }
        next_ += read;
        left_ -= read;
        z.next_in = reinterpret_cast<const Bytef*>(buffer_.data());
        z.avail_in = static_cast<uInt>(read);
      }
      const int status = inflate(&z, Z_NO_FLUSH);
      if (!inflateStatus(status, &error)) return fail(error, reason);
      if (status == Z_STREAM_END) {
        streamEnded_ = true;
      } else if (status == Z_BUF_ERROR && z.avail_in == 0 && left_ == 0) {
        return fail(about(entry_, "deflate data runs past its compressed "
                                  "size"),
                    reason);
      }
    }
    const std::size_t produced = capacity - z.avail_out;
    if (!tally_.add(buffer, produced, &error)) return fail(error, reason);
    if (streamEnded_) {
      if (z.avail_in > 0 || left_ > 0) {
        return fail(about(entry_, "deflate data ends before its compressed "
                                  "size"),
                    reason);
      }
      if (!tally_.check(&error)) return fail(error, reason);
      done_ = true;
    }
    *got = produced;
    return true;
  }

  // Z_BUF_ERROR only says that no progress was possible; the callers tell
  // whether that is an end too early.
  bool inflateStatus(int status, std::string* error) const {
    switch (status) {
      case Z_OK:
      case Z_STREAM_END:
      case Z_BUF_ERROR:
        return true;
      case Z_MEM_ERROR:
        setError(error, "out of memory");
        return false;
      default:
        setError(error, about(entry_, "bad deflate data"));
        return false;
    }
  }

  bool finalCheck(std::string* error) const {
    if (inflater_ && !streamEnded_) {
      setError(error,
               about(entry_, "deflate data runs past its compressed size"));
      return false;
    }
    return tally_.check(error);
  }

  InputFile& file_;
  const Entry& entry_;
  std::uint64_t next_;
  std::uint64_t left_;
  const bool inflate_;
  const bool verify_;
  Tally tally_;
  std::unique_ptr<Inflater> inflater_;
  // Compressed input when inflating for the caller, scratch output when
  // inflating only to check.
  std::vector<char> buffer_;
  bool streamEnded_ = false;
  bool done_ = false;
  bool failed_ = false;
  std::string failure_;
};

bool readable(const Entry& entry) {
  return entry.method == kStored || entry.method == kDeflated;
}

bool encrypted(const Entry& entry) {
  return entry.encrypted() || (entry.flags & kFlagStrongEncryption) != 0;
}

struct Span {
  std::uint64_t start;
  std::uint64_t end;
  std::size_t index;
};

}  // namespace

Reader::Reader(InputFile& file) : file_(file) {}

Reader::~Reader() = default;

bool Reader::open(std::string* error) {
  entries_.clear();
  comment_.clear();
  std::vector<Entry> entries;

  std::uint64_t fileSize = 0;
  {
    std::string reason;
    if (!file_.size(&fileSize, &reason)) {
      setError(error, reason);
      return false;
    }
  }

  // The end record: the last one whose comment reaches the end of the file,
  // or else, for a file with bytes appended, the last one that fits.
  const std::size_t tailSize = static_cast<std::size_t>(
      std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF));
  std::vector<char> tail(tailSize);
  if (!readFully(file_, fileSize - tailSize, tail.data(), tailSize, error)) {
    return false;
  }
  std::size_t found = tailSize;
  for (int pass = 0; pass < 2 && found == tailSize; ++pass) {
    for (std::size_t i = tailSize < kEndSize ? 0 : tailSize - kEndSize + 1;
         i-- > 0;) {
      if (get32(&tail[i]) != kEndSignature) continue;
      const std::size_t end = i + kEndSize + get16(&tail[i + 20]);
      if (pass == 0 ? end == tailSize : end <= tailSize) {
        found = i;
        break;
      }
    }
  }
  if (found == tailSize) {
    setError(error, "not a zip archive, or one cut short (no end of central "
                    "directory record)");
    return false;
  }
  const char* end = &tail[found];
  const std::uint64_t endOffset = fileSize - tailSize + found;
  std::uint32_t disk = get16(end + 4);
  std::uint32_t directoryDisk = get16(end + 6);
  std::uint64_t diskCount = get16(end + 8);
  std::uint64_t count = get16(end + 10);
  std::uint64_t directorySize = get32(end + 12);
  std::uint64_t directoryOffset = get32(end + 16);
  std::string comment(end + kEndSize, get16(end + 20));
  // Where the central directory ends: the first end record after it.
  std::uint64_t directoryEnd = endOffset;

  char locator[kZip64LocatorSize];
  if (endOffset >= kZip64LocatorSize) {
    const std::uint64_t at = endOffset - kZip64LocatorSize;
    if (!readFully(file_, at, locator, sizeof locator, error)) return false;
    if (get32(locator) == kZip64LocatorSignature) {
      if (get32(locator + 4) != 0 || get32(locator + 16) > 1) {
        setError(error, "spans several disks, which is not supported");
        return false;
      }
      // The record sits right before its locator. A stub in front moves it
      // from where the locator says, and no field tells by how much; a
      // record without extensible data is then found by its size.
      const std::uint64_t stated = get64(locator + 8);
      char record[kZip64EndSize];
      std::uint64_t recordOffset = at;
      if (stated <= at && at - stated >= kZip64EndSize &&
          readFully(file_, stated, record, sizeof record, error) &&
          get32(record) == kZip64EndSignature &&
          get64(record + 4) == at - stated - 12) {
        recordOffset = stated;
      } else if (at >= kZip64EndSize &&
                 readFully(file_, at - kZip64EndSize, record, sizeof record,
                           error) &&
                 get32(record) == kZip64EndSignature &&
                 get64(record + 4) == kZip64EndSize - 12) {
        recordOffset = at - kZip64EndSize;
      } else {
        setError(error, "corrupt zip64 end of central directory record");
        return false;
      }
      disk = get32(record + 16);
      directoryDisk = get32(record + 20);
      diskCount = get64(record + 24);
      count = get64(record + 32);
      directorySize = get64(record + 40);
      directoryOffset = get64(record + 48);
      directoryEnd = recordOffset;
    }
  }
  if (disk != 0 || directoryDisk != 0 || diskCount != count) {
    setError(error, "spans several disks, which is not supported");
    return false;
  }

  // Where the central directory really is, against where the end record
  // says it is, is the stub's size (as Go's archive/zip works it out).
  if (directorySize > directoryEnd ||
      directoryOffset > directoryEnd - directorySize) {
    setError(error,
             "truncated archive (the central directory is not where the end "
             "record puts it)");
    return false;
  }
  const std::uint64_t directoryStart = directoryEnd - directorySize;
  const std::uint64_t base = directoryStart - directoryOffset;

  Cursor cursor(file_, directoryStart, directoryEnd);
  while (cursor.left() > 0) {
    char fixed[kCentralHeaderSize];
    if (entries.size() == count || cursor.left() < sizeof fixed) break;
    if (!cursor.take(fixed, sizeof fixed, error)) return false;
    if (get32(fixed) != kCentralSignature) break;
    const std::size_t nameLength = get16(fixed + 28);
    const std::size_t extraLength = get16(fixed + 30);
    const std::size_t commentLength = get16(fixed + 32);
    if (cursor.left() < nameLength + extraLength + commentLength) {
      setError(error, "corrupt central directory (a record is cut short)");
      return false;
    }
    Entry entry;
    entry.versionMadeBy = get16(fixed + 4);
    entry.versionNeeded = get16(fixed + 6);
    entry.flags = get16(fixed + 8);
    entry.method = get16(fixed + 10);
    entry.modTime = get16(fixed + 12);
    entry.modDate = get16(fixed + 14);
    entry.crc = get32(fixed + 16);
    entry.compressedSize = get32(fixed + 20);
    entry.size = get32(fixed + 24);
    entry.internalAttributes = get16(fixed + 36);
    entry.externalAttributes = get32(fixed + 38);
    entry.headerOffset = get32(fixed + 42);
    if (!cursor.take(&entry.name, nameLength, error) ||
        !cursor.take(&entry.centralExtra, extraLength, error) ||
        !cursor.take(&entry.comment, commentLength, error)) {
      return false;
    }
    std::uint64_t* const fields[] = {&entry.size, &entry.compressedSize,
                                     &entry.headerOffset};
    if (!applyCentralZip64(entry.centralExtra, fields, 3,
                           &entry.centralZip64)) {
      setError(error, about(entry, "zip64 extra data is missing or short"));
      return false;
    }
    entries.push_back(std::move(entry));
  }
  if (cursor.left() > 0 || entries.size() != count) {
    setError(error,
             "corrupt central directory (it does not hold the entries the "
             "end record counts)");
    return false;
  }

  {
    // Checked before the local headers, whose names could only match one
    // of the entries that share one.
    std::vector<const Entry*> byOffset;
    for (const Entry& entry : entries) byOffset.push_back(&entry);
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const Entry* a, const Entry* b) {
                       return a->headerOffset < b->headerOffset;
                     });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
      if (byOffset[i]->headerOffset == byOffset[i - 1]->headerOffset) {
        setError(error, "entries '" + printable(byOffset[i - 1]->name) +
                            "' and '" + printable(byOffset[i]->name) +
                            "' share their data");
        return false;
      }
    }
  }
  {
    std::vector<const Entry*> byName;
    for (const Entry& entry : entries) byName.push_back(&entry);
    std::sort(byName.begin(), byName.end(),
              [](const Entry* a, const Entry* b) { return a->name < b->name; });
    for (std::size_t i = 1; i < byName.size(); ++i) {
      if (byName[i]->name == byName[i - 1]->name) {
        setError(error, about(*byName[i], "the name appears twice"));
        return false;
      }
    }
  }

  // Each entry's local header, and where its data and data descriptor end.
  std::vector<Span> spans;
  std::vector<char> local(kLocalHeaderSize);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    Entry& entry = entries[index];
    const std::string outOfPlace = about(
        entry, "no local header where the central directory puts it");
    if (entry.headerOffset > directoryOffset ||
        directoryOffset - entry.headerOffset < kLocalHeaderSize) {
      setError(error, outOfPlace);
      return false;
    }
    entry.headerOffset += base;
    if (!readFully(file_, entry.headerOffset, local.data(), kLocalHeaderSize,
                   error)) {
      return false;
    }
    if (get32(local.data()) != kLocalSignature) {
      setError(error, outOfPlace);
      return false;
    }
    const std::size_t nameLength = get16(&local[26]);
    const std::size_t extraLength = get16(&local[28]);
    if (directoryStart - entry.headerOffset - kLocalHeaderSize <
        nameLength + extraLength) {
      setError(error, about(entry, "the local header runs into the central "
                                   "directory"));
      return false;
    }
    std::string name(nameLength, '\0');
    entry.localExtra.resize(extraLength);
    const std::uint64_t nameOffset = entry.headerOffset + kLocalHeaderSize;
    if ((nameLength > 0 &&
         !readFully(file_, nameOffset, &name[0], nameLength, error)) ||
        (extraLength > 0 &&
         !readFully(file_, nameOffset + nameLength, &entry.localExtra[0],
                    extraLength, error))) {
      return false;
    }
    entry.localVersionNeeded = get16(&local[4]);
    const std::uint16_t localFlags = get16(&local[6]);
    const char* disagreement = nullptr;
    if (name != entry.name) {
      disagreement = "name";
    } else if (get16(&local[8]) != entry.method) {
      disagreement = "method";
    } else if (((localFlags ^ entry.flags) & ~kFlagDataDescriptor) != 0) {
      disagreement = "flags";
    }
    std::uint64_t localSize = get32(&local[22]);
    std::uint64_t localCompressedSize = get32(&local[18]);
    const bool descriptor = (localFlags & kFlagDataDescriptor) != 0;
    // Sizes in front of a data descriptor are placeholders.
    if (!applyLocalZip64(entry.localExtra, &localSize, &localCompressedSize,
                         &entry.localZip64) &&
        !descriptor) {
      setError(error, about(entry, "zip64 extra data is missing or short in "
                                   "the local header"));
      return false;
    }
    if (disagreement == nullptr && !descriptor) {
      if (get32(&local[14]) != entry.crc) {
        disagreement = "CRC";
      } else if (localSize != entry.size ||
                 localCompressedSize != entry.compressedSize) {
        disagreement = "sizes";
      }
    }
    if (disagreement != nullptr) {
      setError(error, about(entry, std::string("local header disagrees with "
                                               "the central directory (") +
                                       disagreement + ")"));
      return false;
    }
    entry.dataOffset = nameOffset + nameLength + extraLength;
    const std::string overlapsDirectory =
        about(entry, "data overlaps the central directory");
    if (directoryStart - entry.dataOffset < entry.compressedSize) {
      setError(error, overlapsDirectory);
      return false;
    }
    std::uint64_t spanEnd = entry.dataOffset + entry.compressedSize;
    if (descriptor) {
      char bytes[24];
      const std::size_t available = static_cast<std::size_t>(
          std::min<std::uint64_t>(sizeof bytes, directoryStart - spanEnd));
      if (!readFully(file_, spanEnd, bytes, available, error)) return false;
      ExtraBlock zip64;
      const std::size_t length =
          descriptorLength(bytes, available, entry,
                           findZip64(entry.localExtra, &zip64) ||
                               entry.localZip64 != 0);
      if (length == 0) {
        setError(error, about(entry, "data descriptor missing or disagrees "
                                     "with the central directory"));
        return false;
      }
      spanEnd += length;
    }
    spans.push_back(Span{entry.headerOffset, spanEnd, index});
  }

  // One entry's data inside another's would turn a small archive into a
  // huge copy.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const Entry& first = entries[spans[i - 1].index];
    const Entry& second = entries[spans[i].index];
    if (spans[i].start < spans[i - 1].end) {
      setError(error, "entries '" + printable(first.name) + "' and '" +
                          printable(second.name) + "' overlap");
      return false;
    }
  }

  entries_ = std::move(entries);
  comment_ = std::move(comment);
  return true;
}

std::unique_ptr<InputStream> Reader::openRaw(std::size_t index) {
  if (index >= entries_.size()) return nullptr;
  const Entry& entry = entries_[index];
  return std::unique_ptr<InputStream>(new EntryStream(
      file_, entry, false, readable(entry) && !encrypted(entry)));
}

std::unique_ptr<InputStream> Reader::openContents(std::size_t index,
                                                  std::string* error) {
  if (index >= entries_.size()) {
    setError(error, "no such entry");
    return nullptr;
  }
  const Entry& entry = entries_[index];
  if (encrypted(entry)) {
    setError(error, about(entry, "encrypted, which is not supported"));
    return nullptr;
  }
  if (!readable(entry)) {
    setError(error, about(entry, "compression method " +
                                     std::to_string(entry.method) +
                                     " is not supported"));
    return nullptr;
  }
  return std::unique_ptr<InputStream>(
      new EntryStream(file_, entry, entry.method == kDeflated, true));
}

}  // namespace zip
