/*
 * Tests zip::Writer by building small archives in memory, passing them through a zip::Reader and
 * the writer, and reading the result back with a fresh Reader. An entry either goes across whole
 * with copy(), or is made anew with begin(), some number of write() calls and end(); finish() then
 * adds the directory and the end records. Fixtures come from the ziptest helpers, and MemoryFile
 * stands in for files on disk, including ones that fail on demand or run past 4 GiB. Besides
 * contents, the tests look at header fields, extra blocks and flags. The later ones check that the
 * first failure sticks and whether it is blamed on the archive being read.
 */
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "memory_file.h"
#include "zip_builder.h"

namespace {

using ziptest::build;
using ziptest::Built;
using ziptest::Descriptor;
using ziptest::Layout;
using ziptest::LocalZip64;
using ziptest::part;
using ziptest::Part;
using zip::kDeflated;
using zip::kStored;

// 36 bytes with lower-case letters in them, so that upper() changes the text and a rewritten entry
// can be told from a copied one.
const std::string kText = "#version 120\nvarying vec4 texcoord;\n";

// The length check has to come first: for a name shorter than 4 the unsigned subtraction would
// wrap round, and compare() would throw std::out_of_range.
bool rewritten(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

std::string upper(std::string text) {
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF, which bytes from 0x80 up become where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return text;
}

// Reads one entry decoded. A failure is recorded with EXPECT_TRUE, which does not stop the test,
// and whatever was read up to then is returned, so a comparison by the caller may fail as well.
std::string contents(zip::Reader& reader, std::size_t index) {
  std::string error;
  std::unique_ptr<InputStream> stream = reader.openContents(index, &error);
  std::string read;
  EXPECT_TRUE(stream && ziptest::readAll(*stream, 4096, &read, &error))
      << error;
  return read;
}

// The counterpart of contents() for the bytes as they lie in the archive, still compressed, which
// lets a test tell a plain copy from a recompressed entry.
std::string raw(zip::Reader& reader, std::size_t index) {
  std::string error;
  std::string read;
  EXPECT_TRUE(ziptest::readAll(*reader.openRaw(index), 4096, &read, &error))
      << error;
  return read;
}

// Copies every entry, rewriting those named *.txt in capitals, in
// pieces of `piece` bytes.
bool convert(zip::Reader& reader, zip::Writer& writer, std::size_t piece,
             std::string* error) {
  // Entries are taken in directory order, so entry i of the output answers to entry i of the
  // input, which the tests rely on when they compare by index.
  for (std::size_t i = 0; i < reader.count(); ++i) {
    if (!rewritten(std::string(reader.name(i)))) {
      if (!writer.copy(reader, i, error)) return false;
      continue;
    }
    // The original entry is read to its end before begin() starts the new one, so reading the
    // source and writing its replacement do not overlap.
    const std::string text = upper(contents(reader, i));
    if (!writer.begin(reader, i, error)) return false;
    // `piece` must not be 0, or the loop would not advance. With 7, the 36 bytes of kText go out
    // as five pieces of 7 and one of 1. An empty text makes no write() call at all, only begin()
    // and end().
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::size_t n = std::min(piece, text.size() - at);
      if (!writer.write(text.data() + at, n, error)) return false;
    }
    if (!writer.end(error)) return false;
  }
  return writer.finish(reader.comment(), error);
}

// The zip64 block of a central record holds exactly the fields whose
// fixed field holds 0xFFFFFFFF, which Java insists on.
void expectTidyZip64(const zip::Entry& entry) {
  // Each bit set in centralZip64 is one field moved into the block, and each such field takes 8
  // bytes there. Size and offset together, for example, call for a block of 16 bytes.
  std::size_t fields = 0;
  for (const std::uint8_t bit :
       {zip::kZip64Size, zip::kZip64CompressedSize, zip::kZip64Offset}) {
    if ((entry.centralZip64 & bit) != 0) ++fields;
  }
  std::size_t blocks = 0;
  std::size_t at = 0;
  const std::string& extra = entry.centralExtra;
  while (extra.size() - at >= 4) {
    // The size is little-endian. Without the casts to unsigned char, a byte from 0x80 up could be
    // sign-extended and spoil the sum.
    const std::size_t size = static_cast<std::size_t>(
        static_cast<unsigned char>(extra[at + 2]) |
        static_cast<unsigned char>(extra[at + 3]) << 8);
    if (extra[at] == 1 && extra[at + 1] == 0) {
      ++blocks;
      EXPECT_EQ(size, 8 * fields) << entry.name;
    }
    // The size in a block's header leaves out the header itself, hence the 4 for the kind and the
    // size.
    at += 4 + size;
  }
  // The walk must end exactly at the end of the extra data; one to three stray bytes after the
  // last block would leave `at` short of it.
  EXPECT_EQ(at, extra.size()) << entry.name;
  // With no field moved there must be no block at all, not even an empty one.
  EXPECT_EQ(blocks, fields == 0 ? 0u : 1u) << entry.name;
}

// Walks the blocks as expectTidyZip64 does and keeps all but those of kind 1. What is left should
// survive a copy byte for byte, while a zip64 block holds sizes and offsets that may rightly
// change.
std::string withoutZip64(const std::string& extra) {
  std::string rest;
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::size_t size = static_cast<std::size_t>(
        static_cast<unsigned char>(extra[at + 2]) |
        static_cast<unsigned char>(extra[at + 3]) << 8);
    if (!(extra[at] == 1 && extra[at + 1] == 0)) {
      rest += extra.substr(at, 4 + size);
    }
    at += 4 + size;
  }
  return rest;
}

// One entry for each header form the writer has to carry over: stored and deflated, with and
// without data descriptors, zip64 fields in either header, a folder, an entry comment and extra
// blocks. Names ending in .txt are rewritten by convert() and the others are copied raw, so both
// paths meet a mixture of these forms.
std::vector<Part> mixedParts() {
  std::vector<Part> parts;
  parts.push_back(part("shaders/composite.txt", kText, kStored));
  parts.push_back(part("shaders/final.txt", kText + kText, kDeflated));
  Part described = part("shaders/gbuffers.txt", kText, kDeflated);
  described.descriptor = Descriptor::kUnsigned;
  parts.push_back(described);
  // 3000 equal bytes deflate to far fewer, so the two sizes differ widely and would show if they
  // were swapped.
  Part texture = part("textures/noise.bin", std::string(3000, '\x07'), kDeflated);
  texture.descriptor = Descriptor::kSigned64;
  texture.localZip64 = LocalZip64::kForm;
  parts.push_back(texture);
  Part zip64 = part("shaders/zip64.txt", kText, kStored);
  // Zip64 fields are used here although the values are small, so the test can check that the
  // writer keeps the form an entry had and does not go by its size alone.
  zip64.centralZip64 = zip::kZip64Size | zip::kZip64Offset;
  zip64.localZip64 = LocalZip64::kForm;
  parts.push_back(zip64);
  Part python = part("lang/en_US.lang", "menu=Menu\n", kDeflated);
  python.localZip64 = LocalZip64::kBlockOnly;
  python.centralZip64 = zip::kZip64CompressedSize;
  python.descriptor = Descriptor::kSigned64;
  parts.push_back(python);
  Part folder = part("textures/", "", kStored);
  folder.externalAttributes = 0x41ED0010;
  folder.extra = ziptest::timestampBlock(1600000000);
  parts.push_back(folder);
  // Empty, yet marked as deflated, and rewritten because of its name. The method must stay
  // deflated, whereas a brand-new empty entry is expected to be stored.
  Part noted = part("notes.txt", "", kDeflated);
  noted.comment = "entry comment";
  noted.extra = ziptest::timestampBlock(1700000000);
  noted.modTime = 0x1234;
  noted.modDate = 0x4321;
  parts.push_back(noted);
  return parts;
}

// Compares input and output entry by entry for a plain archive, one with 1000 bytes in front and a
// comment, and one with zip64 end records.
TEST(ZipWriter, CopiesAndRewritesEntriesKeepingWhatTheyAre) {
  Layout stub;
  stub.stub = std::string(1000, 'S');
  stub.comment = "shader pack";
  Layout zip64End;
  zip64End.zip64End = true;
  for (const Layout& layout : {Layout(), stub, zip64End}) {
    SCOPED_TRACE(layout.stub.size());
    MemoryFile input(build(mixedParts(), layout).bytes);
    zip::Reader reader(input);
    std::string error;
    ASSERT_TRUE(reader.open(&error)) << error;
    MemoryFile output;
    zip::Writer writer(output);
    ASSERT_TRUE(convert(reader, writer, 7, &error)) << error;

    // Read back through a second file and reader, so the checks depend on the bytes written and
    // not on anything the writer still holds.
    MemoryFile copied(output.bytes());
    zip::Reader copy(copied);
    ASSERT_TRUE(copy.open(&error)) << error;
    EXPECT_EQ(copy.comment(), layout.comment);
    const std::string bytes = output.bytes();
    // An end record is 22 bytes followed by its comment. With "shader pack", 11 bytes long, its
    // signature must therefore start 33 bytes before the end of the file.
    EXPECT_EQ(bytes.size(), bytes.rfind("PK\x05\x06") + 22 + layout.comment.size())
        << "nothing may follow the end record";
    ASSERT_EQ(copy.count(), reader.count());
    for (std::size_t i = 0; i < reader.count(); ++i) {
      const zip::Entry in = reader.entry(i);
      const zip::Entry out = copy.entry(i);
      const zip::LocalFields inLocal = ziptest::localOf(reader, i);
      const zip::LocalFields outLocal = ziptest::localOf(copy, i);
      SCOPED_TRACE(in.name);
      EXPECT_EQ(out.name, in.name);
      EXPECT_EQ(out.method, in.method);
      // Only the descriptor bit may go. KeepsADataDescriptorThatDecryptionNeeds covers the entries
      // that have to keep it.
      EXPECT_EQ(out.flags, in.flags & ~zip::kFlagDataDescriptor);
      EXPECT_EQ(out.modTime, in.modTime);
      EXPECT_EQ(out.modDate, in.modDate);
      EXPECT_EQ(out.versionMadeBy, in.versionMadeBy);
      EXPECT_EQ(out.externalAttributes, in.externalAttributes);
      EXPECT_EQ(out.internalAttributes, in.internalAttributes);
      EXPECT_EQ(out.comment, in.comment);
      EXPECT_EQ(withoutZip64(out.centralExtra), withoutZip64(in.centralExtra));
      EXPECT_EQ(withoutZip64(outLocal.extra), withoutZip64(inLocal.extra));
      // The blocks were left out of the two comparisons above, so the set of fields in zip64 form
      // is compared here, for each header separately.
      EXPECT_EQ(out.centralZip64, in.centralZip64);
      EXPECT_EQ(outLocal.zip64, inLocal.zip64);
      expectTidyZip64(out);
      // Capitals change the data, and with it the CRC and perhaps the compressed size, so a
      // rewritten entry is compared decoded. A copied one must match in its raw bytes, which shows
      // it was not compressed again.
      if (rewritten(in.name)) {
        EXPECT_EQ(contents(copy, i), upper(contents(reader, i)));
      } else {
        EXPECT_EQ(raw(copy, i), raw(reader, i));
        EXPECT_EQ(out.crc, in.crc);
        EXPECT_EQ(out.compressedSize, in.compressedSize);
      }
    }
  }
}

// Pins the exact compressed bytes, not just what they decode to, by comparing them with
// ziptest::deflated() run over the same text.
TEST(ZipWriter, DeflatesAsZlibDoesAtLevelSix) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  // The entry holds only "x": begin() takes its name, method and the like from here, and the
  // contents come from write().
  MemoryFile input(build({part("a.txt", "x", kDeflated)}).bytes);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(reader.open(&error)) << error;
  MemoryFile output;
  zip::Writer writer(output);
  ASSERT_TRUE(writer.begin(reader, 0, &error)) << error;
  // In uneven pieces: the bytes must not depend on how the text comes.
  for (std::size_t at = 0; at < text.size(); at += 1001) {
    // The text is 18890 bytes long, so this makes 18 writes of 1001 bytes and a last one of 872.
    ASSERT_TRUE(writer.write(text.data() + at,
                             std::min<std::size_t>(1001, text.size() - at),
                             &error));
  }
  ASSERT_TRUE(writer.end(&error)) << error;
  ASSERT_TRUE(writer.finish("", &error)) << error;
  MemoryFile written(output.bytes());
  zip::Reader check(written);
  ASSERT_TRUE(check.open(&error)) << error;
  EXPECT_EQ(raw(check, 0), ziptest::deflated(text));
  EXPECT_EQ(check.entry(0).crc, ziptest::crcOf(text));
}

// `dosOffset` is in seconds and moves only the DOS date and time; the extended timestamp is
// expected to hold `modified` unshifted, as the "local time" case shows.
zip::NewEntry newEntry(const std::string& name, std::int64_t modified,
                       std::int64_t dosOffset = 0) {
  zip::NewEntry entry;
  entry.name = name;
  entry.modified = modified;
  entry.dosOffset = dosOffset;
  return entry;
}

// Brand-new entries as Info-ZIP writes them from Unix, read back: a
// deflated file, an empty one (stored), a folder (stored), a name that is
// not ASCII, and each DOS time next to its extended timestamp.
TEST(ZipWriter, WritesNewEntriesAsInfoZipDoesFromUnix) {
  std::string text;
  for (int i = 0; i < 500; ++i)
    text += "uniform float g_depth" + std::to_string(i) + ";\n";
  const std::int64_t kTime = 1700000000;  // 2023-11-14 22:13:20 UTC
  const std::string stamp = ziptest::timestampBlock(kTime);
  // What goes into the writer comes first, then what the reader must find. `extra` is expected in
  // the local header and the central record alike.
  struct NewCase {
    const char* label;
    zip::NewEntry entry;
    std::string contents;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint32_t attributes;
    std::uint16_t modTime;
    std::uint16_t modDate;
    std::string extra;
  };
  // A DOS time packs hour, minute and half-seconds: 22:13:20 is 22 << 11 | 13 << 5 | 10, or
  // 0xB1AA. A DOS date packs years since 1980, month and day: 43 << 9 | 11 << 5 | 14 is 0x576E.
  // Nine hours later it is 07:13:20 on the 15th, giving 0x39AA and 0x576F. The clamped cases are
  // the first day of 1980 at midnight and the last of 2107 at 23:59:58, two seconds being the
  // finest step.
  const NewCase cases[] = {
      {"folder", newEntry("VORDEL/", kTime), "", kStored, 0, 0x41ED0010, 0xB1AA,
       0x576E, stamp},
      {"file", newEntry("VORDEL/a.txt", kTime), text, kDeflated, 0, 0x81A40000,
       0xB1AA, 0x576E, stamp},
      {"empty file", newEntry("VORDEL/empty.txt", kTime), "", kStored, 0,
       0x81A40000, 0xB1AA, 0x576E, stamp},
      {"name not ASCII", newEntry("VORDEL/\xc3\xa9t\xc3\xa9.txt", kTime), "x",
       kDeflated, 0x0800, 0x81A40000, 0xB1AA, 0x576E, stamp},
      // DOS fields in local time, nine hours ahead: the next day.
      {"local time", newEntry("tokyo.txt", kTime, 9 * 3600), "x", kDeflated, 0,
       0x81A40000, 0x39AA, 0x576F, stamp},
      {"leap day", newEntry("leap.txt", 1709208000), "x", kDeflated, 0,
       0x81A40000, 0x6000, 0x585D, ziptest::timestampBlock(1709208000)},
      // Out of the fields' ranges: the DOS fields clamped, no timestamp.
      {"before 1980", newEntry("old.txt", -1), "x", kDeflated, 0, 0x81A40000, 0,
       0x0021, ""},
      {"after 2107", newEntry("late.txt", 5000000000), "x", kDeflated, 0,
       0x81A40000, 0xBF7D, 0xFF9F, ""},
  };
  MemoryFile output;
  zip::Writer writer(output);
  std::string error;
  for (const NewCase& c : cases) {
    ASSERT_TRUE(writer.begin(c.entry, &error)) << c.label << ": " << error;
    // In uneven pieces.
    for (std::size_t at = 0; at < c.contents.size(); at += 777) {
      // Cases without contents never get here, so for the folder and the empty file begin() is
      // followed directly by end().
      ASSERT_TRUE(writer.write(
          c.contents.data() + at,
          std::min<std::size_t>(777, c.contents.size() - at), &error))
          << error;
    }
    ASSERT_TRUE(writer.end(&error)) << c.label << ": " << error;
  }
  ASSERT_TRUE(writer.finish("", &error)) << error;

  MemoryFile written(output.bytes());
  zip::Reader reader(written);
  ASSERT_TRUE(reader.open(&error)) << error;
  ASSERT_EQ(reader.count(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const NewCase& c = cases[i];
    const zip::Entry entry = reader.entry(i);
    const zip::LocalFields local = ziptest::localOf(reader, i);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(entry.name, c.entry.name);
    EXPECT_EQ(entry.versionMadeBy, 0x031E);
    // Version 2.0 is what deflate asks of a reader, while a stored entry gets by with 1.0. The
    // folder and the empty file are stored, so they must say 10.
    EXPECT_EQ(entry.versionNeeded, c.method == kDeflated ? 20 : 10);
    EXPECT_EQ(local.versionNeeded, entry.versionNeeded);
    EXPECT_EQ(entry.method, c.method);
    EXPECT_EQ(entry.flags, c.flags);
    EXPECT_EQ(entry.externalAttributes, c.attributes);
    EXPECT_EQ(entry.internalAttributes, 0);
    EXPECT_EQ(entry.modTime, c.modTime);
    EXPECT_EQ(entry.modDate, c.modDate);
    EXPECT_EQ(entry.centralExtra, c.extra);
    EXPECT_EQ(local.extra, c.extra);
    EXPECT_EQ(entry.comment, "");
    EXPECT_EQ(contents(reader, i), c.contents);
    // A single byte is deflated too, even though that makes it longer; only entries with no
    // contents are stored.
    EXPECT_EQ(raw(reader, i), c.method == kDeflated
                                  ? ziptest::deflated(c.contents)
                                  : c.contents);
  }
}

TEST(ZipWriter, GivesALargeEntryRoomForZip64Sizes) {
  Part big = part("big.txt", kText, kStored);
  // The entry claims 256 MiB but holds 36 bytes. A size this large is what makes begin() set aside
  // a zip64 block in the local header, before it is known how much will be written.
  big.size = 0x10000000;
  MemoryFile input(build({big}).bytes);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(reader.open(&error)) << error;
  MemoryFile output;
  zip::Writer writer(output);
  ASSERT_TRUE(writer.begin(reader, 0, &error));
  ASSERT_TRUE(writer.write("short", 5, &error));
  ASSERT_TRUE(writer.end(&error));
  ASSERT_TRUE(writer.finish("", &error));
  MemoryFile written(output.bytes());
  zip::Reader check(written);
  ASSERT_TRUE(check.open(&error)) << error;
  // The block is there, holding the small sizes beside plain fixed fields.
  const zip::Entry entry = check.entry(0);
  const zip::LocalFields local = ziptest::localOf(check, 0);
  // Kind 1, then a length of 16, then the uncompressed and the compressed size, both 5 as the
  // entry is stored.
  EXPECT_EQ(local.extra, ziptest::put16(1) + ziptest::put16(16) +
                             ziptest::put64(5) + ziptest::put64(5));
  // A field counts as zip64 only if its fixed field holds 0xFFFFFFFF. Here the fixed fields hold
  // the true sizes, so no bit is set although the block is present.
  EXPECT_EQ(local.zip64, 0);
  EXPECT_EQ(entry.size, 5u);
  // The room set aside in the local header must not show up in the central record, which may have
  // a block only for fields that need one.
  expectTidyZip64(entry);

  // A new entry expected that large, likewise, beside its timestamp.
  MemoryFile fresh;
  zip::Writer newWriter(fresh);
  zip::NewEntry file;
  file.name = "big.bin";
  file.modified = 1700000000;
  // A new entry has no older size to go by, so the caller states what it expects; the 5 bytes that
  // follow show that a much smaller result is accepted.
  file.expectedSize = 0x10000000;
  ASSERT_TRUE(newWriter.begin(file, &error) &&
              newWriter.write("short", 5, &error) && newWriter.end(&error) &&
              newWriter.finish("", &error))
      << error;
  MemoryFile freshWritten(fresh.bytes());
  zip::Reader freshCheck(freshWritten);
  ASSERT_TRUE(freshCheck.open(&error)) << error;
  // The zip64 block comes before the timestamp. This entry is deflated, so the second size is that
  // of the compressed data, not 5 again.
  EXPECT_EQ(ziptest::localOf(freshCheck, 0).extra,
            ziptest::put16(1) + ziptest::put16(16) + ziptest::put64(5) +
                ziptest::put64(ziptest::deflated("short").size()) +
                ziptest::timestampBlock(1700000000));
}

// Several GiB of zeros, which MemoryFile keeps as a count.
TEST(ZipWriter, WritesZip64WherePast4GiB) {
  // 100 bytes past 4 GiB, so a size cut down to 32 bits would come out as 100 and be noticed.
  const std::uint64_t kHuge = 0x100000000ull + 100;
  const std::string zeros(1 << 20, '\0');
  auto writeHuge = [&](zip::Writer& writer, zip::Reader& like,
                       std::string* error) {
    if (!writer.begin(like, 0, error)) return false;
    for (std::uint64_t left = kHuge; left > 0;) {
      // The minimum is taken in 64 bits and narrowed afterwards. It is at most 1 MiB, so the cast
      // loses nothing, while narrowing `left` first could do so where size_t has 32 bits. The loop
      // makes 4096 full writes and one of 100 bytes.
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      if (!writer.write(zeros.data(), n, error)) return false;
      left -= n;
    }
    return writer.end(error);
  };
  // The entry to be replaced is empty, or says it is 256 MiB large.
  Part large = part("huge.bin", "", kStored);
  // With this size begin() keeps room for zip64 sizes, which the empty entry in `smallInput` does
  // not get. That difference alone decides whether writeHuge() can succeed.
  large.size = 0x10000000;
  MemoryFile smallInput(build({part("huge.bin", "", kStored)}).bytes);
  MemoryFile input(build({large, part("after.txt", kText, kDeflated)}).bytes);
  zip::Reader small(smallInput);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(small.open(&error) && reader.open(&error)) << error;

  {
    // No room was kept for sizes this large.
    MemoryFile output;
    zip::Writer writer(output);
    // The local header comes ahead of the data, and by the time the size passes 4 GiB there is no
    // block in it to take the larger sizes, so the writer must refuse.
    EXPECT_FALSE(writeHuge(writer, small, &error));
    EXPECT_EQ(error, "entry 'huge.bin': grew past 4 GiB, more than its local "
                     "header has room for");
  }

  MemoryFile first;
  {
    zip::Writer writer(first);
    ASSERT_TRUE(writeHuge(writer, reader, &error)) << error;
    ASSERT_TRUE(writer.copy(reader, 1, &error)) << error;
    ASSERT_TRUE(writer.finish("big", &error)) << error;
  }
  // Opened on the written file itself. Going through bytes(), as other tests do, would spell out
  // more than 4 GiB of zeros in memory.
  zip::Reader middle(first);
  ASSERT_TRUE(middle.open(&error)) << error;
  // And once more, copied raw: the offsets of the end records and of
  // "after.txt" are past 4 GiB too.
  MemoryFile second;
  {
    zip::Writer writer(second);
    ASSERT_TRUE(writer.copy(middle, 0, &error)) << error;
    ASSERT_TRUE(writer.copy(middle, 1, &error)) << error;
    ASSERT_TRUE(writer.finish("big", &error)) << error;
  }
  zip::Reader last(second);
  ASSERT_TRUE(last.open(&error)) << error;
  ASSERT_EQ(last.count(), 2u);
  const zip::Entry huge = last.entry(0);
  EXPECT_EQ(huge.size, kHuge);
  EXPECT_EQ(huge.compressedSize, kHuge);
  // No offset bit: this entry starts the archive, so its offset of 0 fits the fixed field.
  EXPECT_EQ(huge.centralZip64, zip::kZip64Size | zip::kZip64CompressedSize);
  EXPECT_EQ(ziptest::localOf(last, 0).zip64,
            zip::kZip64Size | zip::kZip64CompressedSize);
  const zip::Entry after = last.entry(1);
  EXPECT_GT(after.headerOffset, 0xFFFFFFFFu);
  // The reverse of the first entry: its sizes are small and only its offset, past the 4 GiB of
  // zeros, needs 64 bits.
  EXPECT_EQ(after.centralZip64, zip::kZip64Offset);
  expectTidyZip64(huge);
  expectTidyZip64(after);
  EXPECT_EQ(contents(last, 1), kText);
  EXPECT_EQ(last.comment(), "big");
}

// The plain end record counts entries in 16 bits, where 70000 would wrap to 4464, so the true
// count has to come from the zip64 end record.
TEST(ZipWriter, CountsPast65535EntriesInZip64) {
  const std::size_t kCount = 70000;
  MemoryFile output;
  zip::Writer writer(output);
  std::string error;
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(writer.begin(newEntry(std::to_string(i), 0), &error) &&
                writer.end(&error))
        << error;
  }
  ASSERT_TRUE(writer.finish("", &error)) << error;
  MemoryFile written(output.bytes());
  zip::Reader check(written);
  ASSERT_TRUE(check.open(&error)) << error;
  ASSERT_EQ(check.count(), kCount);
  // The last name must be "69999", which shows that the directory was read through to its end and
  // not only counted.
  EXPECT_EQ(check.name(kCount - 1), std::to_string(kCount - 1));
}

// In traditional zip encryption the data starts with a 12-byte header whose last byte lets a
// reader check the password. It is checked against the CRC or, if the descriptor flag is set,
// against the modification time. Dropping the flag on a copy would thus make the right password
// look wrong.
TEST(ZipWriter, KeepsADataDescriptorThatDecryptionNeeds) {
  Part secret = part("secret.bin", std::string(12, 'k') + "cipher", kStored);
  secret.flags = zip::kFlagEncrypted;
  secret.descriptor = Descriptor::kSigned;
  MemoryFile input(build({secret, part("open.txt", kText, kStored)}).bytes);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(reader.open(&error)) << error;
  MemoryFile output;
  zip::Writer writer(output);
  ASSERT_TRUE(writer.copy(reader, 0, &error)) << error;
  ASSERT_TRUE(writer.copy(reader, 1, &error)) << error;
  ASSERT_TRUE(writer.finish("", &error)) << error;
  MemoryFile written(output.bytes());
  zip::Reader check(written);
  ASSERT_TRUE(check.open(&error)) << error;
  EXPECT_EQ(check.entry(0).flags,
            zip::kFlagEncrypted | zip::kFlagDataDescriptor);
  EXPECT_EQ(raw(check, 0), secret.data);
}

// An extra block of an unknown kind holding `data`.
std::string unknownBlock(const std::string& data) {
  // The length field has 16 bits, so `data` must stay below 65536 bytes. A locator of 20 bytes
  // makes a block of 24.
  return ziptest::put16(0xCAFE) +
         ziptest::put16(static_cast<std::uint16_t>(data.size())) + data;
}

// What a reader finds just before the end record is taken for a zip64
// locator if it starts with one's signature. A copy whose central directory
// ends in such bytes, from an archive that had zip64 end records in front
// of them, gets zip64 end records of its own, which no reader can misread.
TEST(ZipWriter, EndsADirectoryThatLooksLikeALocatorWithARealOne) {
  // Written little-endian, this gives the bytes "PK\x06\x07". In the cases below it is followed by
  // the disk number, the offset of the zip64 end record and the number of disks, 20 bytes in all.
  const std::string signature = ziptest::put32(0x07064b50);
  const struct {
    const char* label;
    std::string tail;
    bool inComment;  // the entry's comment, or else its extra data
  } cases[] = {
      {"a locator of a second disk",
       signature + ziptest::put32(1) + ziptest::put64(0) + ziptest::put32(2),
       false},
      {"a locator of a record that is not there",
       signature + ziptest::put32(0) + ziptest::put64(0x123456789) +
           ziptest::put32(1),
       false},
      {"a zip64 end record that counts no entries, and its locator",
       ziptest::zip64EndRecords(0, 0, 0, 0), false},
      {"a locator of a second disk, in the entry's comment",
       "note " + signature + ziptest::put32(1) + ziptest::put64(0) +
           ziptest::put32(2),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Added last on purpose. A central record ends with its extra data and then its comment, so
    // the tail of this entry is also the last thing in the directory, right where a locator would
    // be looked for.
    Part last = part("textures/last.bin", std::string(100, '\x05'), kStored);
    last.extra = ziptest::timestampBlock(1700000000);
    if (c.inComment) {
      last.comment = c.tail;
    } else {
      last.extra += unknownBlock(c.tail);
    }
    Layout layout;
    // Gives the input real zip64 end records between its directory and its end record, so the
    // reader meets a true locator there and can open the archive despite the tail.
    layout.zip64End = true;
    MemoryFile input(build({part("shaders/a.txt", kText, kDeflated),
                            part("shaders/b.fsh", kText, kStored), last},
                           layout)
                         .bytes);
    zip::Reader reader(input);
    std::string error;
    ASSERT_TRUE(reader.open(&error)) << error;
    MemoryFile output;
    zip::Writer writer(output);
    ASSERT_TRUE(convert(reader, writer, 100, &error)) << error;
    MemoryFile copied(output.bytes());
    zip::Reader copy(copied);
    ASSERT_TRUE(copy.open(&error)) << error;
    // Would fail if the tail were believed in the copy: one of the cases holds a zip64 end record
    // that counts no entries.
    ASSERT_EQ(copy.count(), reader.count());
    for (std::size_t i = 0; i < reader.count(); ++i) {
      EXPECT_EQ(copy.name(i), reader.name(i));
      EXPECT_EQ(copy.entry(i).centralExtra, reader.entry(i).centralExtra);
      EXPECT_EQ(copy.entry(i).comment, reader.entry(i).comment);
    }
    EXPECT_EQ(raw(copy, 2), last.data);
  }
}

// The file's end, written with `finish(comment)`, holds no end record
// signature but the end record's own, which readers that take the last
// one they find (Python's zipfile, Info-ZIP) would otherwise take.
void expectOneEndSignature(const std::string& bytes,
                           const std::string& comment) {
  // Keeps the subtraction below from wrapping round. rfind() finds the last signature, so one
  // spelt by the end record's own fields or by the comment would be found instead of the record's
  // start; signatures further forward do no harm.
  ASSERT_GE(bytes.size(), 22 + comment.size());
  EXPECT_EQ(bytes.rfind("PK\x05\x06"), bytes.size() - 22 - comment.size());
}

// Written as they are, the end record's count and size, or its directory
// offset, would spell an end record's signature; they are written in zip64
// form instead.
TEST(ZipWriter, WritesNoEndRecordFieldsThatSpellASignature) {
  std::string error;
  {
    // 0x4B50 entries ("PK") and a directory whose size ends in 0x0605.
    const std::size_t kCount = 0x4B50;
    std::vector<std::string> names;
    std::size_t size = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      names.push_back("d" + std::to_string(i) + "/");
      // A central record takes 46 bytes besides its name and extra data, and the timestamp block
      // takes 9.
      size += 46 + names.back().size() + 9;  // with its timestamp
    }
    // Pads the last name until the low 16 bits of the size are 0x0605. The names add up to a size
    // of 1184250, or 0x11FA in the low half, so 62475 letters are needed. 0x10605 in place of
    // 0x0605 keeps the unsigned subtraction from going below zero. The padding goes in front, so
    // the name still ends in a slash and stays a folder.
    names.back().insert(0, (0x10605 - size % 0x10000) % 0x10000, 'x');
    const std::string comment = "folders, and a comment";
    MemoryFile output;
    zip::Writer writer(output);
    for (const std::string& name : names) {
      ASSERT_TRUE(writer.begin(newEntry(name, 1700000000), &error) &&
                  writer.end(&error))
          << error;
    }
    ASSERT_TRUE(writer.finish(comment, &error)) << error;
    const std::string bytes = output.bytes();
    expectOneEndSignature(bytes, comment);
    MemoryFile written(bytes);
    zip::Reader check(written);
    ASSERT_TRUE(check.open(&error)) << error;
    EXPECT_EQ(check.count(), kCount);
    EXPECT_EQ(check.name(kCount - 1), names.back());
    EXPECT_EQ(check.comment(), comment);
  }
  {
    // A directory at offset 0x06054B50, after one stored entry of zeros.
    MemoryFile input(build({part("zeros.bin", "", kStored)}).bytes);
    zip::Reader reader(input);
    ASSERT_TRUE(reader.open(&error)) << error;
    const std::string zeros(1 << 20, '\0');
    MemoryFile output;
    zip::Writer writer(output);
    ASSERT_TRUE(writer.begin(reader, 0, &error)) << error;
    // The local header takes 30 bytes and the name "zeros.bin" 9; with this many zeros after them
    // the directory starts at exactly 0x06054B50. As a little-endian offset in the end record that
    // is "PK\x05\x06".
    for (std::uint64_t left = 0x06054B50 - 30 - 9; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, zeros.size()));
      ASSERT_TRUE(writer.write(zeros.data(), n, &error)) << error;
      left -= n;
    }
    ASSERT_TRUE(writer.end(&error) && writer.finish("", &error)) << error;
    // Only the end is fetched, since the whole file is nearly 100 MiB. The zip64 end record and
    // its locator take 76 bytes and the end record 22, so 200 are enough.
    std::string tail(200, '\0');
    // readAt() may return fewer bytes than asked for, so it is called until the tail is full.
    // Requiring got > 0 keeps a read that gives nothing from looping for ever.
    for (std::size_t at = 0, got = 0; at < tail.size(); at += got) {
      ASSERT_TRUE(output.readAt(output.length() - tail.size() + at, &tail[at],
                                tail.size() - at, &got, &error) &&
                  got > 0)
          << error;
    }
    expectOneEndSignature(tail, "");
    zip::Reader check(output);
    ASSERT_TRUE(check.open(&error)) << error;
    EXPECT_EQ(check.entry(0).size, 0x06054B50u - 30 - 9);
  }
}

// `call` is a plain function pointer, so the lambdas in the table may capture nothing and must get
// the writer, the reader and the error as arguments. `archiveFailed` is true where the fault lies
// in the entry being read, and false where the caller misused the writer.
struct MisuseCase {
  const char* label;
  bool (*call)(zip::Writer&, zip::Reader&, std::string*);
  const char* message;
  bool archiveFailed;
};

TEST(ZipWriter, RefusesWhatItCannotWrite) {
  Part encrypted = part("encrypted.txt", kText, kStored);
  encrypted.flags = zip::kFlagEncrypted;
  Part strong = part("strong.txt", kText, kStored);
  strong.flags = zip::kFlagStrongEncryption;
  Part lzma = part("lzma.txt", kText, kStored);
  // The data is still plain text, which does not matter: the entry must be turned down for its
  // method number before anything is decoded.
  lzma.method = 14;
  // The cases below refer to these entries by number, from 0 for a.txt to 3 for lzma.txt, so their
  // order must not change.
  MemoryFile input(
      build({part("a.txt", kText, kStored), encrypted, strong, lzma}).bytes);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(reader.open(&error)) << error;
  const MisuseCase cases[] = {
      {"encrypted",
       [](zip::Writer& w, zip::Reader& r, std::string* err) {
         return w.begin(r, 1, err);
       },
       "entry 'encrypted.txt': encrypted, which is not supported", true},
      {"strong encryption, flag bit 6",
       [](zip::Writer& w, zip::Reader& r, std::string* err) {
         return w.begin(r, 2, err);
       },
       "entry 'strong.txt': encrypted, which is not supported", true},
      {"lzma",
       [](zip::Writer& w, zip::Reader& r, std::string* err) {
         return w.begin(r, 3, err);
       },
       "entry 'lzma.txt': compression method 14 is not supported (only "
       "stored and deflate are)",
       true},
      {"write outside an entry",
       [](zip::Writer& w, zip::Reader&, std::string* err) {
         return w.write("x", 1, err);
       },
       "no entry is being written", false},
      {"entries copied from two archives",
       [](zip::Writer& w, zip::Reader& r, std::string* err) {
         // `other` and `second` end with the lambda while the writer lives on, so the calls made
         // on it afterwards must not go back to that reader. Only the last copy() is meant to
         // fail; if an earlier step did, the message would not match.
         MemoryFile other(build({part("b.txt", kText, kStored)}).bytes);
         zip::Reader second(other);
         return w.copy(r, 0, err) && second.open(err) &&
                w.copy(second, 0, err);
       },
       "entries from a second archive cannot be copied", false},
      {"contents for a new folder",
       [](zip::Writer& w, zip::Reader&, std::string* err) {
         zip::NewEntry folder;
         folder.name = "shaders/";
         return w.begin(folder, err) && w.write("x", 1, err);
       },
       "entry 'shaders/': a folder has no contents", false},
      {"a new entry without a name",
       [](zip::Writer& w, zip::Reader&, std::string* err) {
         return w.begin(zip::NewEntry(), err);
       },
       "an entry needs a name", false},
      {"a comment holding an end record signature",
       [](zip::Writer& w, zip::Reader&, std::string* err) {
         return w.finish(std::string("PK\x05\x06", 4) +
                             ziptest::endRecord(0, 0, 0, ""),
                         err);
       },
       "the archive comment holds an end of central directory signature, "
       "which other readers take for the end record",
       false},
      {"finish inside an entry",
       [](zip::Writer& w, zip::Reader& r, std::string* err) {
         return w.begin(r, 0, err) && w.finish("", err);
       },
       "an entry is still being written", false},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a writer of its own, as one that has failed accepts nothing more.
    MemoryFile output;
    zip::Writer writer(output);
    EXPECT_FALSE(c.call(writer, reader, &error));
    EXPECT_EQ(error, c.message);
    // The first failure is kept, and every call after it fails.
    EXPECT_EQ(writer.failure(), c.message);
    EXPECT_EQ(writer.archiveFailed(), c.archiveFailed);
    EXPECT_FALSE(writer.finish("", &error));
    // Later calls report only that the archive is broken off. The cause itself stays available
    // through failure().
    EXPECT_EQ(error, "the archive is broken off after an earlier error");
  }
}

TEST(ZipWriter, PassesWriteFailuresThrough) {
  MemoryFile input(build({part("a.bin", std::string(5000, 'a'), kStored),
                          part("b.txt", kText, kDeflated)})
                       .bytes);
  zip::Reader reader(input);
  std::string error;
  ASSERT_TRUE(reader.open(&error)) << error;
  // An undisturbed run first, to learn how long the output is.
  MemoryFile whole;
  zip::Writer wholeWriter(whole);
  ASSERT_TRUE(convert(reader, wholeWriter, 100, &error)) << error;
  // Out of space in each part of the archive in turn: headers, data, the
  // rewritten entry, the directory and the end record.
  for (std::uint64_t room = 0; room < whole.length(); room += 37) {
    SCOPED_TRACE(room);
    MemoryFile output;
    // `room` is always less than the full length, so even the last round lacks at least one byte
    // and convert() has to fail.
    output.failWritesPast(room, "No space left on device");
    zip::Writer writer(output);
    EXPECT_FALSE(convert(reader, writer, 100, &error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(writer.failure(), "No space left on device");
    // The output ran out of space and the source was read without trouble, so the blame must not
    // fall on the archive.
    EXPECT_FALSE(writer.archiveFailed());
  }
}

// A failure to read the archive, or data of it that disagrees with its
// CRC, is the archive's, and the writer says so.
TEST(ZipWriter, SaysWhenTheArchiveFailedIt) {
  Part spoilt = part("b.txt", kText, kDeflated);
  // One flipped bit makes the recorded CRC wrong while the data still inflates. The entry is only
  // copied, so the test also requires copy() to check the data it passes on.
  spoilt.crc ^= 1;
  const Built built = build({part("a.bin", std::string(5000, 'a'), kStored),
                             part("b.txt", kText, kDeflated)});
  // The highest offset there is, so no read reaches it and read failures are in effect switched
  // off for that case.
  const std::uint64_t kNever = static_cast<std::uint64_t>(-1);
  struct {
    const char* label;
    std::string bytes;
    std::uint64_t failReadsFrom;
    // A byte changed once the archive is open, if not 0.
    std::size_t changedAt;
    const char* message;
  } cases[] = {
      {"a read fails", built.bytes, built.local[0] + 1000, 0,
       "Input/output error"},
      {"data disagrees with its CRC",
       build({part("a.bin", std::string(5000, 'a'), kStored), spoilt}).bytes,
       kNever, 0, "entry 'b.txt': data disagrees with its CRC"},
      {"a local header changed since", built.bytes, kNever,
       built.local[1] + 28,
       "entry 'b.txt': the local header changed since the archive was "
       "opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFile input(c.bytes);
    zip::Reader reader(input);
    std::string error;
    ASSERT_TRUE(reader.open(&error)) << error;
    // Set only after open(), which has to succeed for the failure to arise while copying. In the
    // first case it starts 1000 bytes after the start of a.bin's local header, inside its 5000
    // bytes of data.
    input.failReadsFrom(c.failReadsFrom, "Input/output error");
    if (c.changedAt != 0) {
      // Byte 28 of a local header is the low byte of its extra data length. Setting it to 4
      // changes where the entry's data would seem to begin, so going on with the changed header
      // could copy the wrong bytes.
      ASSERT_TRUE(input.writeAt(c.changedAt, "\x04", 1, &error)) << error;
    }
    MemoryFile output;
    zip::Writer writer(output);
    // The failed read is met while copying the first entry, the other two faults only at the
    // second. The chained calls stop at whichever fails, so `error` holds the message of that one.
    EXPECT_FALSE(writer.copy(reader, 0, &error) &&
                 writer.copy(reader, 1, &error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(writer.failure(), c.message);
    // The opposite of PassesWriteFailuresThrough: the output works here and the source is at
    // fault.
    EXPECT_TRUE(writer.archiveFailed());
  }
}

}  // namespace
