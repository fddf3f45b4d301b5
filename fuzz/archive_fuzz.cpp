// libFuzzer target for the zip reader and writer.
//
// Input: a zip archive. If the reader takes it, each input is checked:
//   - every entry's raw data reads back as the bytes at its data offset, or
//     fails with a reason; its contents, where the reader offers them, have
//     the size and CRC the directory gives, or fail with a reason;
//   - a copy of every entry that reads (raw) opens again, with the same
//     names in order, the same raw bytes and contents, and zip64 blocks
//     that hold exactly the fields in zip64 form;
//   - a copy of that copy is the same bytes: copying is a fixpoint;
//   - an archive with the readable entries written anew through
//     begin/write/end, the others copied, opens with the same contents;
//   - every name, as shownName() shows it, is UTF-8 without a control
//     character;
//   - a written archive's end reads one way only: no end record signature
//     follows its end record's own (readers such as Python's take the
//     last), and the 20 bytes before it are a zip64 locator only where
//     they are the writer's own, with its zip64 end record in front.
// Anything else aborts.

#define ZLIB_CONST
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "memory_file.h"

namespace {

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

// What came out of a stream, without keeping it: a deflate bomb that
// passes its checks may inflate to far more than the input.
struct Read {
  bool ok = false;
  std::string error;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

Read readAll(InputStream* stream) {
  Read read;
  std::vector<char> buffer(3000);
  uLong crc = crc32(0, Z_NULL, 0);
  for (;;) {
    std::size_t got = 0;
    if (!stream->read(buffer.data(), buffer.size(), &got, &read.error)) {
      if (read.error.empty()) fail("a failed read says why", "");
      return read;
    }
    if (got == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()),
                static_cast<uInt>(got));
    read.size += got;
  }
  read.ok = true;
  read.crc = static_cast<std::uint32_t>(crc);
  return read;
}

Read contentsOf(zip::Reader& reader, std::size_t index) {
  Read read;
  std::unique_ptr<InputStream> stream =
      reader.openContents(index, &read.error);
  if (!stream) {
    if (read.error.empty()) fail("a refused entry says why", "");
    return read;
  }
  return readAll(stream.get());
}

// UTF-8, and no C0, DEL or C1 control in it.
bool harmless(const std::string& shown) {
  for (std::size_t at = 0; at < shown.size();) {
    const unsigned char c = static_cast<unsigned char>(shown[at]);
    if (c < 0x20 || c == 0x7F) return false;
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && (c < 0xC2 || c > 0xF4)) return false;
    if (shown.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(shown[at + i]) & 0xC0) != 0x80) {
        return false;
      }
    }
    if (c == 0xC2 && static_cast<unsigned char>(shown[at + 1]) < 0xA0) {
      return false;
    }
    at += length;
  }
  return true;
}

Read rawOf(zip::Reader& reader, std::size_t index) {
  std::unique_ptr<InputStream> stream = reader.openRaw(index);
  if (!stream) fail("openRaw opens every entry", std::to_string(index));
  return readAll(stream.get());
}

std::uint32_t crcOf(const std::string& bytes, std::uint64_t at,
                    std::uint64_t size) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, Z_NULL, 0),
            reinterpret_cast<const Bytef*>(bytes.data() + at),
            static_cast<uInt>(size)));
}

// The writer may refuse an entry whose extra data leaves no room for the
// zip64 block it needs; nothing else.
void expectWritten(bool ok, const std::string& error, const char* what) {
  if (!ok && error.find("no room for zip64 extra data") == std::string::npos) {
    fail(what, error);
  }
}

void expectTidyZip64(const zip::Entry& entry) {
  std::size_t fields = 0;
  for (const std::uint8_t bit :
       {zip::kZip64Size, zip::kZip64CompressedSize, zip::kZip64Offset}) {
    if ((entry.centralZip64 & bit) != 0) ++fields;
  }
  const std::string& extra = entry.centralExtra;
  std::size_t blocks = 0;
  for (std::size_t at = 0; extra.size() - at >= 4;) {
    const std::size_t size = static_cast<std::size_t>(
        static_cast<unsigned char>(extra[at + 2]) |
        static_cast<unsigned char>(extra[at + 3]) << 8);
    if (extra.size() - at - 4 < size) break;
    if (extra[at] == 1 && extra[at + 1] == 0) {
      ++blocks;
      if (size != 8 * fields) fail("zip64 block fits its fields", entry.name);
    }
    at += 4 + size;
  }
  if (blocks != (fields == 0 ? 0u : 1u)) {
    fail("one zip64 block where fields need it", entry.name);
  }
}

struct Expected {
  std::size_t from;  // the input entry
  bool rewritten;
};

std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// As readers other than ours find the end records of `bytes`, written with
// `comment`.
void expectOneEnd(const std::string& bytes, const std::string& comment) {
  const std::size_t end = bytes.size() - 22 - comment.size();
  if (bytes.rfind("PK\x05\x06") != end) {
    fail("no end record signature after the end record's own", "");
  }
  if (end >= 20 && get32(bytes, end - 20) == 0x07064b50) {
    const std::size_t record = end - 20 - 56;
    if (end < 76 || get32(bytes, record) != 0x06064b50 ||
        get32(bytes, end - 12) != record || get32(bytes, end - 8) != 0) {
      fail("a locator in front of the end record is the writer's own", "");
    }
  }
}

// Opens `bytes` and checks it holds `expected` of `reader`'s entries.
void check(const std::string& bytes, zip::Reader& input,
           const std::vector<Read>& contents, const std::vector<Read>& raws,
           const std::vector<Expected>& expected) {
  expectOneEnd(bytes, input.comment());
  MemoryFile file(bytes);
  zip::Reader reader(file);
  std::string error;
  if (!reader.open(&error)) fail("a written archive opens", error);
  if (reader.comment() != input.comment()) fail("the comment is kept", "");
  if (reader.count() != expected.size()) {
    fail("every entry is written", std::to_string(reader.count()));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const zip::Entry in = input.entry(expected[i].from);
    const zip::Entry out = reader.entry(i);
    if (out.name != in.name || out.method != in.method ||
        out.externalAttributes != in.externalAttributes ||
        out.comment != in.comment) {
      fail("an entry keeps what it is", in.name);
    }
    expectTidyZip64(out);
    const bool keepsDescriptor =
        in.encrypted() && (in.flags & zip::kFlagDataDescriptor) != 0;
    if (!keepsDescriptor && (out.flags & zip::kFlagDataDescriptor) != 0) {
      fail("no data descriptors", in.name);
    }
    const Read& want = contents[expected[i].from];
    if (want.ok) {
      const Read got = contentsOf(reader, i);
      if (!got.ok || got.size != want.size || got.crc != want.crc) {
        fail("contents are kept", in.name + ": " + got.error);
      }
    }
    if (!expected[i].rewritten) {
      const Read got = rawOf(reader, i);
      const Read& raw = raws[expected[i].from];
      if (!got.ok || got.size != raw.size || got.crc != raw.crc ||
          out.crc != in.crc || out.size != in.size) {
        fail("a copied entry keeps its bytes", in.name + ": " + got.error);
      }
    }
  }
}

bool rewrite(zip::Reader& reader, std::size_t index, zip::Writer& writer,
             std::string* error) {
  std::unique_ptr<InputStream> stream = reader.openContents(index, error);
  if (!stream) fail("a readable entry opens again", *error);
  if (!writer.begin(reader, index, error)) return false;
  std::vector<char> buffer(1000);
  for (;;) {
    std::size_t got = 0;
    if (!stream->read(buffer.data(), buffer.size(), &got, error)) {
      fail("a readable entry reads again", *error);
    }
    if (got == 0) break;
    if (!writer.write(buffer.data(), got, error)) return false;
  }
  return writer.end(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryFile file(bytes);
  zip::Reader reader(file);
  std::string error;
  if (!reader.open(&error)) {
    if (error.empty()) fail("a refused archive says why", "");
    return 0;
  }

  std::vector<zip::Entry> entries;
  for (std::size_t i = 0; i < reader.count(); ++i) {
    entries.push_back(reader.entry(i));
  }
  std::vector<Read> contents;
  std::vector<Read> raws;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zip::Entry& entry = entries[i];
    if (!harmless(zip::shownName(entry.name))) {
      fail("a name is shown harmless", zip::shownName(entry.name));
    }
    if (entry.dataOffset > size || size - entry.dataOffset < entry.compressedSize) {
      fail("an entry's data lies in the file", entry.name);
    }
    raws.push_back(rawOf(reader, i));
    const Read& raw = raws.back();
    if (raw.ok && (raw.size != entry.compressedSize ||
                   raw.crc != crcOf(bytes, entry.dataOffset, raw.size))) {
      fail("raw data is the stored bytes", entry.name);
    }
    contents.push_back(contentsOf(reader, i));
    const Read& read = contents.back();
    if (read.ok && (read.size != entry.size || read.crc != entry.crc)) {
      fail("contents have the directory's size and CRC", entry.name);
    }
    if (read.ok && !raw.ok) fail("readable contents read raw too", entry.name);
  }

  // Every entry that reads, copied.
  std::vector<Expected> copied;
  MemoryFile copy;
  {
    zip::Writer writer(copy);
    bool ok = true;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
      if (!raws[i].ok) continue;
      ok = writer.copy(reader, i, &error);
      copied.push_back(Expected{i, false});
    }
    ok = ok && writer.finish(reader.comment(), &error);
    expectWritten(ok, error, "an entry that reads copies");
    if (ok) {
      check(copy.bytes(), reader, contents, raws, copied);
      // Once in the writer's form, a copy is the same bytes.
      MemoryFile again(copy.bytes());
      zip::Reader copyReader(again);
      if (!copyReader.open(&error)) fail("a copy opens", error);
      MemoryFile twice;
      zip::Writer twiceWriter(twice);
      for (std::size_t i = 0; i < copyReader.count(); ++i) {
        if (!twiceWriter.copy(copyReader, i, &error)) {
          fail("a copy copies", error);
        }
      }
      if (!twiceWriter.finish(copyReader.comment(), &error)) {
        fail("a copy copies", error);
      }
      if (twice.bytes() != copy.bytes()) fail("copying is a fixpoint", "");
    }
  }

  // Readable entries written anew, the rest copied.
  std::vector<Expected> mixed;
  MemoryFile rewritten;
  {
    zip::Writer writer(rewritten);
    bool ok = true;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
      if (contents[i].ok) {
        ok = rewrite(reader, i, writer, &error);
        mixed.push_back(Expected{i, true});
      } else if (raws[i].ok) {
        ok = writer.copy(reader, i, &error);
        mixed.push_back(Expected{i, false});
      }
    }
    ok = ok && writer.finish(reader.comment(), &error);
    expectWritten(ok, error, "a readable entry is written anew");
    if (ok) check(rewritten.bytes(), reader, contents, raws, mixed);
  }
  return 0;
}
