#include "archive/zip_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "archive/zip_catalog.h"
#include "archive/zip_format.h"
#include "platform/shown_name.h"
#include "platform/windows_rules.h"

namespace zip {
namespace {

using namespace format;

const std::size_t kBufferSize = 64 * 1024;

std::string about(std::string_view name, const std::string& what) {
  return "entry '" + printable(name) + "': " + what;
}

std::string about(const Entry& entry, const std::string& what) {
  return about(entry.name, what);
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
                             const Record& entry, bool wideFirst) {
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
  EntryStream(InputFile& file, Entry entry, bool inflate, bool verify)
      : file_(file),
        entry_(std::move(entry)),
        next_(entry_.dataOffset),
        left_(entry_.compressedSize),
        inflate_(inflate),
        verify_(verify),
        tally_(entry_) {
    if (entry_.method == kDeflated && (inflate || verify)) {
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
  const Entry entry_;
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

// Where the central directory lies, as the end records give it.
struct Directory {
  std::uint64_t start = 0;  // in the file
  std::uint64_t end = 0;    // where the first end record starts
  // Where the end record says it starts: the file offset less the size of
  // any stub in front, which the local headers' offsets leave out too.
  std::uint64_t statedOffset = 0;
  std::uint64_t count = 0;
  std::string comment;
};

// The end record: the last one whose comment reaches the end of the file,
// or else, for a file with bytes appended, the last one that fits; and
// the zip64 end record, if its locator is in front of it.
bool findEnd(InputFile& file, Directory* directory, std::string* error) {
  std::uint64_t fileSize = 0;
  {
    std::string reason;
    if (!file.size(&fileSize, &reason)) {
      setError(error, reason);
      return false;
    }
  }
  const std::size_t tailSize = static_cast<std::size_t>(
      std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF));
  std::vector<char> tail(tailSize);
  if (!readFully(file, fileSize - tailSize, tail.data(), tailSize, error)) {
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
  // Readers that take the last signature they find (Python's zipfile,
  // Info-ZIP) would take one in the comment, or spelt by the comment's
  // length and its first bytes, for the end record; a copy keeps both.
  const std::size_t commentEnd =
      std::min(tailSize, found + kEndSize + get16(&tail[found + 20]));
  for (std::size_t at = found + 20; at + 4 <= commentEnd; ++at) {
    if (get32(&tail[at]) == kEndSignature) {
      setError(error, kCommentHoldsEndSignature);
      return false;
    }
  }
  const char* end = &tail[found];
  const std::uint64_t endOffset = fileSize - tailSize + found;
  std::uint32_t disk = get16(end + 4);
  std::uint32_t directoryDisk = get16(end + 6);
  std::uint64_t diskCount = get16(end + 8);
  std::uint64_t count = get16(end + 10);
  std::uint64_t directorySize = get32(end + 12);
  std::uint64_t directoryOffset = get32(end + 16);
  directory->comment.assign(end + kEndSize, get16(end + 20));
  // Where the central directory ends: the first end record after it.
  std::uint64_t directoryEnd = endOffset;

  char locator[kZip64LocatorSize];
  if (endOffset >= kZip64LocatorSize) {
    const std::uint64_t at = endOffset - kZip64LocatorSize;
    if (!readFully(file, at, locator, sizeof locator, error)) return false;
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
          readFully(file, stated, record, sizeof record, error) &&
          get32(record) == kZip64EndSignature &&
          get64(record + 4) == at - stated - 12) {
        recordOffset = stated;
      } else if (at >= kZip64EndSize &&
                 readFully(file, at - kZip64EndSize, record, sizeof record,
                           error) &&
                 get32(record) == kZip64EndSignature &&
                 get64(record + 4) == kZip64EndSize - 12) {
        recordOffset = at - kZip64EndSize;
      } else {
        setError(error, "corrupt zip64 end of central directory record");
        return false;
      }
      // A field of the end record that is not 0xFFFF... holds the zip64
      // record's value wherever that fits; Java's reader reads the end
      // record alone where it does not.
      const std::uint64_t count64 = get64(record + 32);
      const std::uint64_t size64 = get64(record + 40);
      const std::uint64_t offset64 = get64(record + 48);
      if ((count != kZip64Marker16 && count64 < kZip64Marker16 &&
           count != count64) ||
          (directorySize != kZip64Marker && size64 < kZip64Marker &&
           directorySize != size64) ||
          (directoryOffset != kZip64Marker && offset64 < kZip64Marker &&
           directoryOffset != offset64)) {
        setError(error, "the zip64 end of central directory record disagrees "
                        "with the end record");
        return false;
      }
      disk = get32(record + 16);
      directoryDisk = get32(record + 20);
      diskCount = get64(record + 24);
      count = count64;
      directorySize = size64;
      directoryOffset = offset64;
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
  directory->start = directoryEnd - directorySize;
  directory->end = directoryEnd;
  directory->statedOffset = directoryOffset;
  directory->count = count;
  return true;
}

// Each central record into the catalog. Memory grows with the records
// really there, whatever count the end record states: each takes at
// least its fixed part of the directory.
bool readDirectory(InputFile& file, const Directory& directory,
                   Catalog* catalog, std::string* error) {
  const std::uint64_t size = directory.end - directory.start;
  const std::uint64_t fitting =
      std::min<std::uint64_t>(directory.count, size / kCentralHeaderSize);
  catalog->reserve(static_cast<std::size_t>(fitting),
                   static_cast<std::size_t>(size -
                                            fitting * kCentralHeaderSize));
  Cursor cursor(file, directory.start, directory.end);
  std::string name;
  std::string extra;
  std::string comment;
  while (cursor.left() > 0) {
    char fixed[kCentralHeaderSize];
    if (catalog->size() == directory.count || cursor.left() < sizeof fixed) {
      break;
    }
    if (!cursor.take(fixed, sizeof fixed, error)) return false;
    if (get32(fixed) != kCentralSignature) break;
    const std::size_t nameLength = get16(fixed + 28);
    const std::size_t extraLength = get16(fixed + 30);
    const std::size_t commentLength = get16(fixed + 32);
    if (cursor.left() < nameLength + extraLength + commentLength) {
      setError(error, "corrupt central directory (a record is cut short)");
      return false;
    }
    Record record;
    record.versionMadeBy = get16(fixed + 4);
    record.versionNeeded = get16(fixed + 6);
    record.flags = get16(fixed + 8);
    record.method = get16(fixed + 10);
    record.modTime = get16(fixed + 12);
    record.modDate = get16(fixed + 14);
    record.crc = get32(fixed + 16);
    record.compressedSize = get32(fixed + 20);
    record.size = get32(fixed + 24);
    record.internalAttributes = get16(fixed + 36);
    record.externalAttributes = get32(fixed + 38);
    record.headerOffset = get32(fixed + 42);
    if (!cursor.take(&name, nameLength, error) ||
        !cursor.take(&extra, extraLength, error) ||
        !cursor.take(&comment, commentLength, error)) {
      return false;
    }
    std::uint64_t* const fields[] = {&record.size, &record.compressedSize,
                                     &record.headerOffset};
    if (!applyCentralZip64(extra, fields, 3, &record.centralZip64)) {
      setError(error, about(name, "zip64 extra data is missing or short"));
      return false;
    }
    catalog->add(record, name, extra, comment);
  }
  if (cursor.left() > 0 || catalog->size() != directory.count) {
    setError(error,
             "corrupt central directory (it does not hold the entries the "
             "end record counts)");
    return false;
  }
  return true;
}

// The entries' indices, in the order `before` sorts them, stably.
template <typename Before>
std::vector<std::size_t> sortedIndices(const Catalog& catalog, Before before) {
  std::vector<std::size_t> order(catalog.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), before);
  return order;
}

std::vector<std::size_t> byHeaderOffset(const Catalog& catalog) {
  return sortedIndices(catalog, [&catalog](std::size_t a, std::size_t b) {
    return catalog.record(a).headerOffset < catalog.record(b).headerOffset;
  });
}

// No two entries share a local header, and no two have one name. Checked
// before the local headers, whose names could only match one of the
// entries that share one.
bool checkUnique(const Catalog& catalog, std::string* error) {
  const std::vector<std::size_t> byOffset = byHeaderOffset(catalog);
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    const std::size_t first = byOffset[i - 1];
    const std::size_t second = byOffset[i];
    if (catalog.record(first).headerOffset ==
        catalog.record(second).headerOffset) {
      setError(error, "entries '" + printable(catalog.name(first)) +
                          "' and '" + printable(catalog.name(second)) +
                          "' share their data");
      return false;
    }
  }
  const std::vector<std::size_t> byName =
      sortedIndices(catalog, [&catalog](std::size_t a, std::size_t b) {
        return catalog.name(a) < catalog.name(b);
      });
  for (std::size_t i = 1; i < byName.size(); ++i) {
    if (catalog.name(byName[i]) == catalog.name(byName[i - 1])) {
      setError(error, about(catalog.name(byName[i]), "the name appears twice"));
      return false;
    }
  }
  return true;
}

// A local header's fixed part, name and extra data.
struct LocalHeader {
  char fixed[kLocalHeaderSize];
  std::string name;
  LocalFields fields;
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  bool zip64Applied = false;  // its zip64 block held the sizes it needed

  std::uint16_t flags() const { return get16(fixed + 6); }
  bool hasDescriptor() const { return (flags() & kFlagDataDescriptor) != 0; }
};

// Reads the local header at `offset`, whose name and extra data must end
// by `limit`. False, with `misplaced` or the reason, if there is none.
bool readLocal(InputFile& file, std::uint64_t offset, std::uint64_t limit,
               std::string_view entryName, LocalHeader* local,
               std::string* error) {
  if (!readFully(file, offset, local->fixed, kLocalHeaderSize, error)) {
    return false;
  }
  if (get32(local->fixed) != kLocalSignature) {
    setError(error, about(entryName, "no local header where the central "
                                     "directory puts it"));
    return false;
  }
  const std::size_t nameLength = get16(local->fixed + 26);
  const std::size_t extraLength = get16(local->fixed + 28);
  if (limit - offset - kLocalHeaderSize < nameLength + extraLength) {
    setError(error, about(entryName, "the local header runs into the "
                                     "central directory"));
    return false;
  }
  local->name.resize(nameLength);
  local->fields.extra.resize(extraLength);
  const std::uint64_t nameOffset = offset + kLocalHeaderSize;
  if ((nameLength > 0 &&
       !readFully(file, nameOffset, &local->name[0], nameLength, error)) ||
      (extraLength > 0 &&
       !readFully(file, nameOffset + nameLength, &local->fields.extra[0],
                  extraLength, error))) {
    return false;
  }
  local->fields.versionNeeded = get16(local->fixed + 4);
  local->size = get32(local->fixed + 22);
  local->compressedSize = get32(local->fixed + 18);
  local->zip64Applied =
      applyLocalZip64(local->fields.extra, &local->size,
                      &local->compressedSize, &local->fields.zip64);
  return true;
}

// Each entry's local header agrees with its central record, and where its
// data and data descriptor end goes to `spanEnds`.
bool checkLocalHeaders(InputFile& file, const Directory& directory,
                       Catalog* catalog, std::vector<std::uint64_t>* spanEnds,
                       std::string* error) {
  const std::uint64_t base = directory.start - directory.statedOffset;
  spanEnds->resize(catalog->size());
  LocalHeader local;
  for (std::size_t index = 0; index < catalog->size(); ++index) {
    Record& entry = catalog->record(index);
    const std::string_view name = catalog->name(index);
    if (entry.headerOffset > directory.statedOffset ||
        directory.statedOffset - entry.headerOffset < kLocalHeaderSize) {
      setError(error, about(name, "no local header where the central "
                                  "directory puts it"));
      return false;
    }
    entry.headerOffset += base;
    if (!readLocal(file, entry.headerOffset, directory.start, name, &local,
                   error)) {
      return false;
    }
    const bool descriptor = local.hasDescriptor();
    const char* disagreement = nullptr;
    if (local.name != name) {
      disagreement = "name";
    } else if (get16(local.fixed + 8) != entry.method) {
      disagreement = "method";
    } else if (((local.flags() ^ entry.flags) & ~kFlagDataDescriptor) != 0) {
      disagreement = "flags";
    }
    // Sizes in front of a data descriptor are placeholders.
    if (!local.zip64Applied && !descriptor) {
      setError(error, about(name, "zip64 extra data is missing or short in "
                                  "the local header"));
      return false;
    }
    if (disagreement == nullptr && !descriptor) {
      if (get32(local.fixed + 14) != entry.crc) {
        disagreement = "CRC";
      } else if (local.size != entry.size ||
                 local.compressedSize != entry.compressedSize) {
        disagreement = "sizes";
      }
    }
    if (disagreement != nullptr) {
      setError(error, about(name, std::string("local header disagrees with "
                                              "the central directory (") +
                                      disagreement + ")"));
      return false;
    }
    entry.localExtraLength =
        static_cast<std::uint16_t>(local.fields.extra.size());
    const std::uint64_t dataOffset = entry.dataOffset();
    if (directory.start - dataOffset < entry.compressedSize) {
      setError(error, about(name, "data overlaps the central directory"));
      return false;
    }
    std::uint64_t spanEnd = dataOffset + entry.compressedSize;
    if (descriptor) {
      char bytes[24];
      const std::size_t available = static_cast<std::size_t>(
          std::min<std::uint64_t>(sizeof bytes, directory.start - spanEnd));
      if (!readFully(file, spanEnd, bytes, available, error)) return false;
      ExtraBlock zip64;
      const std::size_t length = descriptorLength(
          bytes, available, entry,
          findZip64(local.fields.extra, &zip64) || local.fields.zip64 != 0);
      if (length == 0) {
        setError(error, about(name, "data descriptor missing or disagrees "
                                    "with the central directory"));
        return false;
      }
      spanEnd += length;
    }
    (*spanEnds)[index] = spanEnd;
  }
  return true;
}

// One entry's data inside another's would turn a small archive into a
// huge copy.
bool checkSpans(const Catalog& catalog,
                const std::vector<std::uint64_t>& spanEnds,
                std::string* error) {
  const std::vector<std::size_t> byOffset = byHeaderOffset(catalog);
  for (std::size_t i = 1; i < byOffset.size(); ++i) {
    const std::size_t first = byOffset[i - 1];
    const std::size_t second = byOffset[i];
    if (catalog.record(second).headerOffset < spanEnds[first]) {
      setError(error, "entries '" + printable(catalog.name(first)) +
                          "' and '" + printable(catalog.name(second)) +
                          "' overlap");
      return false;
    }
  }
  return true;
}

bool supported(const Entry& entry) { return unsupported(entry).empty(); }
}  // namespace

Reader::Reader(InputFile& file) : file_(file), catalog_(new Catalog) {}

Reader::~Reader() = default;

bool Reader::open(std::string* error) {
  catalog_->clear();
  comment_.clear();
  Directory directory;
  Catalog catalog;
  std::vector<std::uint64_t> spanEnds;
  if (!findEnd(file_, &directory, error) ||
      !readDirectory(file_, directory, &catalog, error) ||
      !checkUnique(catalog, error) ||
      !checkLocalHeaders(file_, directory, &catalog, &spanEnds, error) ||
      !checkSpans(catalog, spanEnds, error)) {
    return false;
  }
  *catalog_ = std::move(catalog);
  comment_ = std::move(directory.comment);
  return true;
}

std::size_t Reader::count() const { return catalog_->size(); }

Entry Reader::entry(std::size_t index) const {
  return catalog_->entry(index);
}

std::string_view Reader::name(std::size_t index) const {
  return catalog_->name(index);
}

bool Reader::local(std::size_t index, LocalFields* fields,
                   std::string* error) {
  const Record& record = catalog_->record(index);
  LocalHeader local;
  if (!readLocal(file_, record.headerOffset,
                 record.dataOffset() + record.compressedSize, name(index),
                 &local, error)) {
    return false;
  }
  // The file was checked when it was opened; it cannot have other headers
  // now unless it changed since.
  if (local.name != name(index) ||
      local.fields.extra.size() != record.localExtraLength) {
    setError(error, about(name(index), "the local header changed since the "
                                       "archive was opened"));
    return false;
  }
  *fields = std::move(local.fields);
  return true;
}

std::unique_ptr<InputStream> Reader::openRaw(std::size_t index) {
  if (index >= count()) return nullptr;
  Entry entry = catalog_->entry(index);
  const bool verify = supported(entry);
  return std::unique_ptr<InputStream>(
      new EntryStream(file_, std::move(entry), false, verify));
}

std::unique_ptr<InputStream> Reader::openContents(std::size_t index,
                                                  std::string* error) {
  if (index >= count()) {
    setError(error, "no such entry");
    return nullptr;
  }
  Entry entry = catalog_->entry(index);
  const std::string why = unsupported(entry);
  if (!why.empty()) {
    setError(error, why);
    return nullptr;
  }
  const bool inflate = entry.method == kDeflated;
  return std::unique_ptr<InputStream>(
      new EntryStream(file_, std::move(entry), inflate, true));
}

// Archive names are shown as every name is, by the one function that
// shows them.
std::string shownName(std::string_view name) { return ::shownName(name); }

std::string unportableName(std::string_view name) {
  if (name.find('\\') != std::string_view::npos)
    return "a name with a backslash";
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return "a name with a '..' part";
    const char first = part.empty() ? '\0' : part[0];
    if (part.size() >= 2 && part[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
      return "a name with a drive letter";
    start = end + 1;
  }
  // What shownName() escapes is what no reader is to be handed.
  bool control = false;
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    const std::size_t length = c < 0x80 ? 1 : utf8Length(name, at);
    if (length == 0) return "a name with bytes that are not UTF-8";
    control = control || c < 0x20 || c == 0x7F ||
              (c == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0);
    at += length;
  }
  if (control) return "a name with a control character";
  // What Windows will not make a file or folder of.
  const std::size_t refused = name.find_first_of("<>:\"|?*");
  if (refused != std::string_view::npos)
    return std::string("a name with '") + name[refused] +
           "', which Windows refuses";
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (isWindowsDeviceName(part)) return "a device name on Windows";
    if (!part.empty() && part.back() == '.')
      return "a name that ends in a dot, which Windows drops";
    if (!part.empty() && part.back() == ' ')
      return "a name that ends in a space, which Windows drops";
    start = end + 1;
  }
  return std::string();
}

std::string unsupported(const Entry& entry) {
  if (entry.encrypted()) {
    return about(entry, "encrypted, which is not supported");
  }
  if (entry.method != kStored && entry.method != kDeflated) {
    return about(entry, "compression method " + std::to_string(entry.method) +
                            " is not supported (only stored and deflate "
                            "are)");
  }
  return std::string();
}

}  // namespace zip
