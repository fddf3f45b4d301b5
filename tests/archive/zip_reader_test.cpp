/*
 * Tests zip::Reader, zip::shownName and zip::unportableName on archives and names made here. Sound
 * archives come from everyKind() and layouts(): the same parts are built in each layout, read back
 * and compared with what they were made from. Broken ones come from badArchives(), where a case
 * pairs bytes with a piece of the expected message and the stage at which the reader has to refuse
 * them. Many of these are one good archive patched at positions that build() noted, so they depend
 * on the field offsets in zip's headers. MemoryFile serves the bytes and can give short reads or
 * fail.
 */
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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
using ziptest::poke16;
using ziptest::poke32;
using zip::kDeflated;
using zip::kStored;

// 41 bytes long. Stored under a five-letter name without extra data, it makes a local record of 30
// + 5 + 41 = 76 bytes.
const std::string kText = "uniform sampler2D gcolor;\nvoid main() {}\n";

// The pattern starts over every 251 bytes, so it deflates well, and it runs through the values 0
// to 250, so NUL and bytes above 127 are among them.
std::string binary() {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7) % 251);
  return bytes;
}

// One entry of each kind that writers make.
std::vector<Part> everyKind() {
  std::vector<Part> parts;
  parts.push_back(part("shaders/stored.txt", kText, kStored));
  parts.push_back(part("shaders/deflated.fsh", kText + kText + kText, kDeflated));
  // part() has set the true CRC and sizes. The descriptor moves them behind the data in the local
  // record, while the central directory still has them.
  Part signedDescriptor = part("signed.bin", binary(), kDeflated);
  signedDescriptor.descriptor = Descriptor::kSigned;
  parts.push_back(signedDescriptor);
  Part unsignedDescriptor = part("unsigned.txt", kText, kStored);
  unsignedDescriptor.descriptor = Descriptor::kUnsigned;
  parts.push_back(unsignedDescriptor);
  // The local sizes are zero in the fixed fields and in the zip64 block alike, because the
  // descriptor gives them, here as 64-bit values.
  Part wideDescriptor = part("wide.bin", binary(), kDeflated);
  wideDescriptor.descriptor = Descriptor::kSigned64;
  wideDescriptor.localZip64 = LocalZip64::kForm;
  parts.push_back(wideDescriptor);
  Part wideUnsigned = part("wide-unsigned.txt", kText, kDeflated);
  wideUnsigned.descriptor = Descriptor::kUnsigned64;
  wideUnsigned.localZip64 = LocalZip64::kBlockOnly;
  parts.push_back(wideUnsigned);
  // Size, compressed size and offset are all ones in the central record, so the reader can find
  // them only in the block, though each would fit in 32 bits.
  Part zip64 = part("zip64.vsh", kText, kStored);
  zip64.centralZip64 = zip::kZip64Size | zip::kZip64CompressedSize |
                       zip::kZip64Offset;
  zip64.localZip64 = LocalZip64::kForm;
  parts.push_back(zip64);
  // The central block holds the plain size alone, 8 bytes. A reader that expected the compressed
  // size there too would run past the block's end.
  Part sizeOnly = part("size-only.txt", binary(), kDeflated);
  sizeOnly.centralZip64 = zip::kZip64Size;
  sizeOnly.localZip64 = LocalZip64::kBlockOnly;
  parts.push_back(sizeOnly);
  Part folder = part("shaders/", "", kStored);
  folder.externalAttributes = 0x41ED0010;
  parts.push_back(folder);
  // Deflating nothing still gives a short stream, so the compressed size here is larger than the
  // size, which is 0.
  parts.push_back(part("empty.txt", "", kDeflated));
  Part noted = part("notes.txt", kText, kDeflated);
  noted.comment = "a note";
  noted.extra = ziptest::timestampBlock(1700000000);
  parts.push_back(noted);
  return parts;
}

// Spelled out by name, since a Part keeps only the stored bytes, not the contents they came from.
// An entry added to everyKind() needs its line here; the count check reports a missing one before
// at() throws in the test.
std::map<std::string, std::string> contentsOf(const std::vector<Part>& parts) {
  std::map<std::string, std::string> contents;
  const std::string bin = binary();
  contents["shaders/stored.txt"] = kText;
  contents["shaders/deflated.fsh"] = kText + kText + kText;
  contents["signed.bin"] = bin;
  contents["unsigned.txt"] = kText;
  contents["wide.bin"] = bin;
  contents["wide-unsigned.txt"] = kText;
  contents["zip64.vsh"] = kText;
  contents["size-only.txt"] = bin;
  contents["shaders/"] = "";
  contents["empty.txt"] = "";
  contents["notes.txt"] = kText;
  EXPECT_EQ(contents.size(), parts.size());
  return contents;
}

struct LayoutCase {
  const char* label;
  Layout layout;
};

// The stub is 338 bytes long. The two plain stub cases differ only in the offsets they record: the
// first local header is 0 in the one and 338 in the other, though it sits at 338 in both.
std::vector<LayoutCase> layouts() {
  const std::string stub = "#!/bin/sh\necho self-extracting\nexit 0\n" +
                           std::string(300, '\x90');
  std::vector<LayoutCase> cases;
  cases.push_back({"plain", Layout()});
  Layout uncounted;
  uncounted.stub = stub;
  cases.push_back({"stub, offsets from the archive", uncounted});
  Layout counted;
  counted.stub = stub;
  counted.stubCounted = true;
  cases.push_back({"stub, offsets from the stub", counted});
  Layout commented;
  // A zip64 end record's and a locator's signatures inside the comment
  // must not fool the search. (An end record's is refused: some readers
  // take it for the end record.)
  commented.comment = "pack v2 PK\x06\x06 PK\x06\x07 not the end";
  cases.push_back({"comment", commented});
  Layout zip64End;
  zip64End.zip64End = true;
  zip64End.stub = stub;
  cases.push_back({"zip64 end records behind a stub", zip64End});
  Layout trailing;
  // The end record's comment length of 0 now stops 40 bytes short of the end of the file, so the
  // reader can't rely on the two meeting.
  trailing.trailing = std::string(40, '\0');
  cases.push_back({"bytes after the end record", trailing});
  return cases;
}

TEST(ZipReader, ReadsEveryKindOfEntryInEveryLayout) {
  const std::vector<Part> parts = everyKind();
  const std::map<std::string, std::string> contents = contentsOf(parts);
  for (const LayoutCase& c : layouts()) {
    SCOPED_TRACE(c.label);
    const Built built = build(parts, c.layout);
    MemoryFile file(built.bytes);
    // No read gives more than 1000 bytes, so the reader has to ask again for the rest instead of
    // taking a short read for the end of the file.
    file.limitReads(1000);
    zip::Reader reader(file);
    std::string error;
    ASSERT_TRUE(reader.open(&error)) << error;
    EXPECT_EQ(reader.comment(), c.layout.comment);
    ASSERT_EQ(reader.count(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const zip::Entry entry = reader.entry(i);
      const Part& p = parts[i];
      SCOPED_TRACE(p.name);
      EXPECT_EQ(entry.name, p.name);
      EXPECT_EQ(entry.method, p.method);
      EXPECT_EQ(entry.crc, p.crc);
      EXPECT_EQ(entry.size, p.size);
      EXPECT_EQ(entry.compressedSize, p.compressedSize);
      EXPECT_EQ(entry.externalAttributes, p.externalAttributes);
      EXPECT_EQ(entry.comment, p.comment);
      EXPECT_EQ(entry.centralZip64, p.centralZip64);
      // `local` holds file positions, so the reader must have added the stub's length where the
      // recorded offsets leave it out.
      EXPECT_EQ(entry.headerOffset, built.local[i]);
      EXPECT_EQ(built.bytes.substr(entry.dataOffset, p.data.size()), p.data);

      // Small pieces walk every path through the inflater's loops.
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
        std::unique_ptr<InputStream> stream = reader.openContents(i, &error);
        ASSERT_TRUE(stream) << error;
        std::string read;
        ASSERT_TRUE(ziptest::readAll(*stream, chunk, &read, &error)) << error;
        EXPECT_EQ(read, contents.at(p.name));
      }
      // The raw stream gives the bytes as stored, still deflated, so they are compared with the
      // part's data and not with its contents.
      std::unique_ptr<InputStream> raw = reader.openRaw(i);
      std::string read;
      ASSERT_TRUE(ziptest::readAll(*raw, 333, &read, &error)) << error;
      EXPECT_EQ(read, p.data);
    }
  }
}

// Where a case has to fail: in open(), while the decoded contents are read, or while the raw bytes
// are. For the last two open() itself must succeed, so their local and central headers have to
// agree with each other.
enum class Stage { kOpen, kContents, kRaw };

struct BadCase {
  const char* label;
  std::string bytes;
  const char* message;
  Stage stage;
};

std::string archiveOf(const std::vector<Part>& parts) {
  return build(parts).bytes;
}

std::vector<BadCase> badArchives() {
  const Part a = part("a.txt", kText, kStored);
  const Part b = part("b.txt", kText + kText, kDeflated);
  const Built good = build({a, b});
  const std::size_t end = good.end;
  std::vector<BadCase> cases;
  // Each call patches a fresh copy of the good archive, so no case sees another's change. `change`
  // is a plain function pointer: the lambdas given to it can't capture anything, and get the
  // positions as `g`.
  auto changed = [&good](void (*change)(std::string*, const Built&)) {
    std::string bytes = good.bytes;
    change(&bytes, good);
    return bytes;
  };

  cases.push_back({"no archive at all", "just some text", "not a zip archive",
                   Stage::kOpen});
  cases.push_back({"empty file", "", "not a zip archive", Stage::kOpen});
  // Leaves 10 of the end record's 22 bytes, so its signature is there but the directory's size and
  // offset are not.
  cases.push_back({"end record cut off", good.bytes.substr(0, end + 10),
                   "not a zip archive", Stage::kOpen});
  // Drops the last 5 bytes of a.txt's data. All that follows moves up while the recorded offsets
  // stay, so the directory's offset plus its size now ends 5 bytes past the start of the end
  // record.
  cases.push_back({"bytes missing in the middle",
                   changed([](std::string* s, const Built& g) {
                     s->erase(g.local[1] - 5, 5);
                   }),
                   "truncated archive", Stage::kOpen});
  // Byte 12 of the end record is the directory's size. The value is huge but not all ones, which
  // would mean zip64 instead.
  cases.push_back({"directory larger than the file",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.end + 12, 0x7FFFFFFF);
                   }),
                   "truncated archive", Stage::kOpen});
  cases.push_back({"several disks",
                   changed([](std::string* s, const Built& g) {
                     poke16(s, g.end + 4, 1);
                   }),
                   "spans several disks", Stage::kOpen});
  // Readers that take the last end record signature they find (Python's
  // zipfile, Info-ZIP) would take one in the comment for the end record,
  // and a copy keeps the comment.
  for (const std::string& comment :
       {std::string("a note PK\x05\x06 and more"),
        // "PK" as the comment's length, 0x4B50 bytes.
        std::string("\x05\x06", 2) + std::string(0x4B4E, 'c'),
        // 0x50 as its length's high byte, 0x50xx bytes.
        std::string("K\x05\x06", 3) + std::string(0x5000 - 3, 'c')}) {
    // The last two comments make a signature together with the length field in front of them. 2 +
    // 0x4B4E is 0x4B50, written as 50 4B, and the comment goes on with 05 06. 3 + 0x5000 - 3 is
    // 0x5000, written as 00 50, and the comment goes on with 4B 05 06.
    Layout layout;
    layout.comment = comment;
    cases.push_back({"an end record signature in the comment",
                     build({a, b}, layout).bytes,
                     "the archive comment holds an end of central directory "
                     "signature",
                     Stage::kOpen});
  }
  {
    // The zip64 end record's values where the end record's fields hold
    // others: Java reads the one, Python the other.
    Layout zip64End;
    zip64End.zip64End = true;
    const Built built = build({a, b}, zip64End);
    // The rest of the end record stays all ones, so one value at a time disagrees. Byte 8 starts
    // two 16-bit counts, and 0x00010001 sets both to 1 where the zip64 record counts 2. Bytes 12
    // and 16 are the directory's size and offset.
    for (const std::size_t field : {8, 12, 16}) {
      std::string bytes = built.bytes;
      poke32(&bytes, built.end + field, field == 8 ? 0x00010001 : 1);
      cases.push_back({"zip64 end record disagrees", bytes,
                       "the zip64 end of central directory record disagrees "
                       "with the end record",
                       Stage::kOpen});
    }
    // Or a zip64 end record and locator that are an extra block's data,
    // with no entries in the directory in front of the record.
    Part last = b;
    // The 76 bytes claim an empty directory. As the last entry's extra data, with no comment
    // behind it, they end the central directory and so stand right in front of the end record,
    // where real zip64 records would be. The end record still counts two entries.
    const std::string fake = ziptest::zip64EndRecords(0, 0, 0, 0);
    last.extra = ziptest::put16(0xCAFE) +
                 ziptest::put16(static_cast<std::uint16_t>(fake.size())) +
                 fake;
    cases.push_back({"zip64 end record in an extra block",
                     archiveOf({a, last}),
                     "the zip64 end of central directory record disagrees "
                     "with the end record",
                     Stage::kOpen});
  }
  // Both copies of the count are raised, so they agree with each other and only the directory,
  // with its two entries, contradicts them.
  cases.push_back({"end record counts more entries",
                   changed([](std::string* s, const Built& g) {
                     poke16(s, g.end + 8, 3);
                     poke16(s, g.end + 10, 3);
                   }),
                   "does not hold the entries the end record counts",
                   Stage::kOpen});
  // Byte 20 of a central record is the compressed size. All ones there promises a zip64 block, but
  // a.txt has no extra data.
  cases.push_back({"zip64 value missing",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.central[0] + 20, 0xFFFFFFFF);
                   }),
                   "entry 'a.txt': zip64 extra data is missing",
                   Stage::kOpen});
  // Byte 42 of a central record is the local header's offset. At 1 the file has the second byte of
  // a.txt's signature, so no header starts there.
  cases.push_back({"local header not where the directory says",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.central[1] + 42, 1);
                   }),
                   "entry 'b.txt': no local header", Stage::kOpen});
  // The name starts at byte 30 of the local header. Only its first letter changes, so its length
  // still agrees.
  cases.push_back({"local name differs",
                   changed([](std::string* s, const Built& g) {
                     (*s)[g.local[0] + 30] = 'X';
                   }),
                   "entry 'a.txt': local header disagrees with the central "
                   "directory (name)",
                   Stage::kOpen});
  // This case and the next three change the local header alone: the method at byte 8, the flags at
  // 6, the CRC at 14 and the plain size at 22. The directory keeps the true values, such as
  // b.txt's size of 82, and the two must be found to disagree.
  cases.push_back({"local method differs",
                   changed([](std::string* s, const Built& g) {
                     poke16(s, g.local[1] + 8, kStored);
                   }),
                   "entry 'b.txt': local header disagrees with the central "
                   "directory (method)",
                   Stage::kOpen});
  cases.push_back({"local flags differ",
                   changed([](std::string* s, const Built& g) {
                     poke16(s, g.local[0] + 6, 0x0800);
                   }),
                   "(flags)", Stage::kOpen});
  cases.push_back({"local CRC differs",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.local[0] + 14, 1234);
                   }),
                   "(CRC)", Stage::kOpen});
  cases.push_back({"local size differs",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.local[1] + 22, 4);
                   }),
                   "(sizes)", Stage::kOpen});
  // The compressed size is changed to 500 in both headers. If only one had it, the case would be
  // about headers that disagree, not about data that reaches into the directory.
  cases.push_back({"data runs into the central directory",
                   changed([](std::string* s, const Built& g) {
                     poke32(s, g.local[1] + 18, 500);
                     poke32(s, g.central[1] + 20, 500);
                   }),
                   "entry 'b.txt': data overlaps the central directory",
                   Stage::kOpen});
  // Each of the two has a local header and data of its own, so nothing but the name clashes.
  cases.push_back({"two entries of one name", archiveOf({a, a}),
                   "entry 'a.txt': the name appears twice", Stage::kOpen});
  {
    // The outer entry's data holds the inner entry whole.
    const Part inner = part("inner.txt", kText, kStored);
    // outer.bin is stored, so inner.txt's local record stands unchanged inside its data, at 30 + 9
    // = 39. Both directory entries thus point to a real header, and only their ranges give them
    // away. The records are joined by hand because build() would write inner.txt a second time.
    const Part outer = part("outer.bin", ziptest::localRecord(inner), kStored);
    std::string bytes = ziptest::localRecord(outer);
    const std::size_t directory = bytes.size();
    bytes += ziptest::centralRecord(outer, 0) +
             ziptest::centralRecord(inner, 30 + outer.name.size());
    bytes += ziptest::endRecord(2, bytes.size() - directory, directory, "");
    cases.push_back({"one entry inside another", bytes,
                     "entries 'outer.bin' and 'inner.txt' overlap",
                     Stage::kOpen});
  }
  {
    // Both central records give offset 0, where the header names a.txt. That other.txt's name also
    // differs from it must not hide the message about shared data.
    Part other = a;
    other.name = "other.txt";
    std::string bytes = ziptest::localRecord(a);
    const std::size_t directory = bytes.size();
    bytes += ziptest::centralRecord(a, 0) + ziptest::centralRecord(other, 0);
    bytes += ziptest::endRecord(2, bytes.size() - directory, directory, "");
    cases.push_back({"two entries, one local header", bytes,
                     "entries 'a.txt' and 'other.txt' share their data",
                     Stage::kOpen});
  }
  {
    // The entry comes first, so its descriptor starts after the 30-byte header, the name and the
    // data; the CRC is 4 bytes further on. Header and directory stay as they were, which leaves
    // the descriptor as the only thing wrong.
    Part described = b;
    described.descriptor = Descriptor::kSigned;
    std::string bytes = archiveOf({described, a});
    // The descriptor's CRC, after its signature.
    poke32(&bytes, 30 + b.name.size() + b.data.size() + 4, 99);
    cases.push_back({"data descriptor disagrees", bytes,
                     "entry 'b.txt': data descriptor missing or disagrees",
                     Stage::kOpen});
  }

  const std::string deflatedText = ziptest::deflated(kText + kText);
  // Each of these faults has to show in the raw stream as well, even though it hands the data out
  // undecoded: a copy made from it must not carry bad data on.
  for (const Stage stage : {Stage::kContents, Stage::kRaw}) {
    Part wrongCrc = b;
    wrongCrc.crc ^= 1;
    cases.push_back({"wrong CRC", archiveOf({wrongCrc}),
                     "entry 'b.txt': data disagrees with its CRC", stage});
    Part storedWrongCrc = a;
    storedWrongCrc.crc ^= 1;
    cases.push_back({"stored, wrong CRC", archiveOf({storedWrongCrc}),
                     "entry 'a.txt': data disagrees with its CRC", stage});
    // Claims 83 bytes where the data inflates to 82.
    Part longer = b;
    longer.size += 1;
    cases.push_back({"size larger than the data", archiveOf({longer}),
                     "entry 'b.txt': data disagrees with its size", stage});
    // Inflates to a megabyte while it claims ten bytes.
    Part bomb = part("bomb.txt", std::string(1 << 20, 'a'), kDeflated);
    bomb.size = 10;
    cases.push_back({"deflates to more than its size", archiveOf({bomb}),
                     "entry 'bomb.txt': data disagrees with its size", stage});
    // The first byte already is invalid: its low bits ask for block type 3, which deflate
    // reserves. The compressed size has to follow the new data, or the records after it would be
    // misplaced.
    Part garbage = b;
    garbage.data = "\xff\xff\xff\xff not deflate at all";
    garbage.compressedSize = garbage.data.size();
    cases.push_back({"bad deflate data", archiveOf({garbage}),
                     "entry 'b.txt': bad deflate data", stage});
    // The stream is complete, but four bytes of the compressed size are left over after its end.
    Part early = b;
    early.data = deflatedText + "tail";
    early.compressedSize = early.data.size();
    cases.push_back({"deflate stream ends early", archiveOf({early}),
                     "entry 'b.txt': deflate data ends before its compressed "
                     "size",
                     stage});
    // With three bytes gone the input runs out before the stream reaches its end.
    Part cut = b;
    cut.data = deflatedText.substr(0, deflatedText.size() - 3);
    cut.compressedSize = cut.data.size();
    cases.push_back({"deflate stream cut short", archiveOf({cut}),
                     "entry 'b.txt': deflate data runs past its compressed "
                     "size",
                     stage});
  }
  // The data is left as plain text here and in the two cases below, so the reader has to refuse
  // them by the flag or the method alone.
  Part encrypted = a;
  encrypted.flags = zip::kFlagEncrypted;
  cases.push_back({"encrypted", archiveOf({encrypted}),
                   "entry 'a.txt': encrypted", Stage::kContents});
  Part strong = a;
  strong.flags = zip::kFlagStrongEncryption;
  cases.push_back({"strong encryption, flag bit 6 alone", archiveOf({strong}),
                   "entry 'a.txt': encrypted", Stage::kContents});
  Part bzip2 = a;
  bzip2.method = 12;
  cases.push_back({"bzip2", archiveOf({bzip2}),
                   "entry 'a.txt': compression method 12 is not supported",
                   Stage::kContents});
  return cases;
}

TEST(ZipReader, RefusesBrokenArchivesSayingWhy) {
  for (const BadCase& c : badArchives()) {
    SCOPED_TRACE(c.label);
    MemoryFile file(c.bytes);
    zip::Reader reader(file);
    std::string error;
    const bool opened = reader.open(&error);
    if (c.stage == Stage::kOpen) {
      EXPECT_FALSE(opened);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      // A refused archive must leave no entries behind, not even those read before the fault was
      // found.
      EXPECT_EQ(reader.count(), 0u);
      continue;
    }
    ASSERT_TRUE(opened) << error;
    // The cases that get this far hold a single part, so entry 0 is the one at fault.
    std::unique_ptr<InputStream> stream = c.stage == Stage::kRaw
                                              ? reader.openRaw(0)
                                              : reader.openContents(0, &error);
    std::string read;
    // openContents may refuse the entry at once and give no stream. `error` is then set already,
    // and the check of the message after this block serves both ways.
    if (stream) {
      EXPECT_FALSE(ziptest::readAll(*stream, 4096, &read, &error));
      // A failed read stays failed.
      std::size_t got = 0;
      // Starts empty, so it can equal `error` only if the second read gives the reason again
      // itself.
      std::string again;
      char byte;
      EXPECT_FALSE(stream->read(&byte, 1, &got, &again));
      EXPECT_EQ(again, error);
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Names reach the console and the log: nothing in them may act on a
// terminal, or start a line of its own.
TEST(ShownName, EscapesControlsAndWhatIsNoUtf8) {
  // Valid UTF-8 passes unchanged unless it is a control character; otherwise each byte is escaped
  // on its own, so U+009B, valid as C2 9B, becomes two escapes. A backslash stays single. Literals
  // such as "\x9b" "31m" are split because a hex escape takes in all hex digits that follow, and
  // the names with a NUL give their length because a bare literal would end there.
  const struct {
    const char* label;
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain", "VORDEL-10.1/shaders/", "VORDEL-10.1/shaders/"},
      {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line ends and tab", "x\r\n\ty", "x\\r\\n\\ty"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backslash", "my\\pack", "my\\pack"},
      {"UTF-8", "\xe6\x97\xa5\xe6\x9c\xac/\xc3\xa9/\xf0\x9f\x98\x80",
       "\xe6\x97\xa5\xe6\x9c\xac/\xc3\xa9/\xf0\x9f\x98\x80"},
      {"C1 control in UTF-8", "a\xc2\x9b" "31m", "a\\xc2\\x9b" "31m"},
      {"C1 control as a byte", "a\x9b" "31m", "a\\x9b" "31m"},
      {"Latin-1", "caf\xe9", "caf\\xe9"},
      {"overlong", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short", "ab\xe6\x97", "ab\\xe6\\x97"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zip::shownName(c.name), c.shown) << c.label;
  }
}

// Checked part by part: a path is only as safe as each of its parts, and
// Windows makes each part a file or a folder.
TEST(UnportableName, FindsWhatSomeReaderRefusesOrTakesForAPath) {
  // An empty `why` means the name is fine. Some names break two rules, and the case fixes which is
  // named: "C:" is a drive letter, while "1:x" is only a ':'; "prn " is a device name before it is
  // a trailing space. Device names count in either case and up to the first dot, so LPT9.tar.gz is
  // one, but com10 and lpt0 are not.
  const struct {
    std::string name;
    std::string why;
  } cases[] = {
      {"shaders/composite.fsh", ""},
      {"..hidden/a..b/.x", ""},
      {"\xe6\x97\xa5\xe6\x9c\xac/caf\xc3\xa9", ""},
      {"folder/", ""},
      {"console.txt/nullable/com10/lpt0", ""},
      {"a\\b", "a name with a backslash"},
      {"..", "a name with a '..' part"},
      {"a/../b", "a name with a '..' part"},
      {"shaders/..", "a name with a '..' part"},
      {"C:", "a name with a drive letter"},
      {"a/z:b", "a name with a drive letter"},
      {"a\tb", "a name with a control character"},
      {std::string("a\0b", 3), "a name with a control character"},
      {"a\x7f", "a name with a control character"},
      {"a\xc2\x9b", "a name with a control character"},
      {"caf\xe9", "a name with bytes that are not UTF-8"},
      {"\xed\xa0\x80", "a name with bytes that are not UTF-8"},
      {"ab\xe6\x97", "a name with bytes that are not UTF-8"},
      // Windows will not make these.
      {"1:x", "a name with ':', which Windows refuses"},
      {"lt<gt", "a name with '<', which Windows refuses"},
      {"a>b", "a name with '>', which Windows refuses"},
      {"say \"hi\"", "a name with '\"', which Windows refuses"},
      {"a|b", "a name with '|', which Windows refuses"},
      {"dir/q?x", "a name with '?', which Windows refuses"},
      {"*.txt", "a name with '*', which Windows refuses"},
      {"CON", "a device name on Windows"},
      {"aux.txt", "a device name on Windows"},
      {"shaders/Nul.fsh", "a device name on Windows"},
      {"com1/readme.txt", "a device name on Windows"},
      {"LPT9.tar.gz", "a device name on Windows"},
      {"prn ", "a device name on Windows"},
      {"notes.", "a name that ends in a dot, which Windows drops"},
      {"...", "a name that ends in a dot, which Windows drops"},
      {"dir./x", "a name that ends in a dot, which Windows drops"},
      {"trail ", "a name that ends in a space, which Windows drops"},
      {"dir /x", "a name that ends in a space, which Windows drops"},
  };
  // The name is shown through shownName because some of these hold control characters or bytes
  // that are not UTF-8.
  for (const auto& c : cases) {
    EXPECT_EQ(zip::unportableName(c.name), c.why) << zip::shownName(c.name);
  }
}

TEST(ZipReader, PassesReadFailuresThrough) {
  const Built built = build({part("a.txt", kText, kStored),
                             part("b.txt", kText, kDeflated)});
  // Past b.txt's fixed header and its five-letter name. a.txt's record takes 76 bytes, so this is
  // 76 + 30 + 5 = 111.
  const std::size_t dataOfB = built.local[1] + 30 + 5;
  for (const std::size_t at : {std::size_t{0}, built.local[1], dataOfB}) {
    SCOPED_TRACE(at);
    MemoryFile file(built.bytes);
    file.failReadsFrom(at, "Input/output error");
    zip::Reader reader(file);
    std::string error;
    if (reader.open(&error)) {
      ASSERT_EQ(at, dataOfB);
      std::unique_ptr<InputStream> stream = reader.openContents(1, &error);
      ASSERT_TRUE(stream);
      std::string read;
      EXPECT_FALSE(ziptest::readAll(*stream, 100, &read, &error));
    }
    // Compared whole, not searched as in the test of broken archives: the file's own reason must
    // arrive with nothing added.
    EXPECT_EQ(error, "Input/output error");
  }
}

}  // namespace
