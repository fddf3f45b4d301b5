/*
 * Turns an OriginalsRecord into text and back, and reads, replaces and removes the file that holds
 * it. text() builds the body line by line and closes it with a hash; parse() checks that hash
 * before it looks at any line, then tells lines apart by first word and field count. readRecord()
 * and writeRecord() carry the text from and to the disk, the writer through a temporary file.
 * holdsRecordedFile() compares shaders on the disk with the recorded hashes. Line writers and line
 * parsers must agree on field order, since the parsers go by position.
 */
#include "conversion/originals_record.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "conversion/leftovers.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

const char kRecordName[] = "Duoptix.record";
const char kRelease[] = DUOPTIX_VERSION;

namespace {

const char kHeading[] = "Duoptix originals record 2";
// The record before older originals were kept: read, and written anew as
// the one above.
const char kFirstHeading[] = "Duoptix originals record 1";
// Far more than twelve lines and a folder's name take.
const std::uint64_t kLongestRecord = 1 << 20;

// Names and link targets may hold any byte: each that would end a field
// or a line is written as \xHH.
std::string escaped(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char byte : text) {
    // Unsigned first: where char is signed, a byte from 0x80 up would be negative, pass for a
    // control character below and index kDigits out of range.
    const unsigned char c = static_cast<unsigned char>(byte);
    // The backslash is escaped too, so that one in the text always starts an escape. "My Shaders"
    // becomes "My\x20Shaders"; bytes from 0x80 up stay as they are.
    if (c <= ' ' || c == 0x7f || c == '\\') {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 0xfu];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes lower-case digits only, the ones escaped() writes; -1 for anything else.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The inverse of escaped(). On failure *out holds what was decoded so far, so callers must go by
// the result.
bool unescaped(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    // An escape takes four bytes, backslash included; checking the length first keeps the reads
    // below inside the text.
    if (text.size() - i < 4 || text[i + 1] != 'x')
      return false;
    const int high = hexValue(text[i + 2]);
    const int low = hexValue(text[i + 3]);
    if (high < 0 || low < 0)
      return false;
    // "\x5c" gives 5 * 16 + 12 = 92, a backslash again.
    out->push_back(static_cast<char>(high * 16 + low));
    // Three here and one from the loop step over the whole escape.
    i += 3;
  }
  return true;
}

// Splits at every single space and keeps empty fields, so a doubled or trailing space changes the
// field count and the line no longer fits its form. An empty line gives one empty field, so
// fields[0] exists for any line.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space - start));
    if (space == std::string::npos)
      break;
    start = space + 1;
  }
  return fields;
}

std::string identityText(const FileIdentity& id) {
  return std::to_string(id.volume) + ":" + std::to_string(id.file);
}

bool parseNumber(const std::string& text, std::uint64_t* value) {
  // Twenty digits is the length of the largest 64-bit value, 18446744073709551615.
  if (text.empty() || text.size() > 20)
    return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool parseIdentity(const std::string& text, FileIdentity* id) {
  const std::size_t colon = text.find(':');
  return colon != std::string::npos &&
         parseNumber(text.substr(0, colon), &id->volume) &&
         parseNumber(text.substr(colon + 1), &id->file);
}

// Returns shaderList.size() for a name not in the list; callers must check for it before they use
// the result as an index.
std::size_t indexOfName(const std::string& name) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == name)
      return i;
  return shaderList.size();
}

// Writes the ten fields parseEntry() reads by position: a field added or moved here has to change
// there too. The target and kept name are escaped, because a space in either would shift the
// fields after it.
std::string entryLine(const ShaderFile& file, const RecordEntry& entry) {
  std::string line = entry.link ? "link " : "file ";
  line += fileNameOf(file);
  line += entry.link ? " target " + escaped(entry.target)
                     : " original " + entry.original.hex();
  line += " converted " + entry.converted.hex();
  line += " written " + identityText(entry.written);
  line += " kept " + escaped(entry.kept.empty() ? fileNameOf(file) : entry.kept);
  return line + "\n";
}

std::string olderLine(const OlderOriginal& older) {
  std::string line = older.link ? "older-link " : "older ";
  line += fileNameOf(shaderList[older.place]) + " kept " + escaped(older.kept);
  line += older.link ? " target " + escaped(older.target)
                     : " original " + older.original.hex();
  return line + "\n";
}

// A kept name is a plain name in the originals folder.
bool keptNameFrom(const std::string& field, std::string* name) {
  // The checks run on the decoded name, since an escape such as \x2f turns into a slash only then.
  // They keep a joined path from leading out of the originals folder.
  return unescaped(field, name) && !name->empty() &&
         name->find('/') == std::string::npos &&
         name->find('\\') == std::string::npos && *name != "." &&
         *name != "..";
}

// "file NAME original HEX converted HEX written V:F kept KEPT", or "link
// NAME target ESCAPED converted HEX written V:F kept KEPT"; a first record
// has no "kept", its originals being under their files' names.
bool parseEntry(const std::vector<std::string>& fields, OriginalsRecord* record,
                std::string* error) {
  RecordEntry entry;
  entry.link = fields[0] == "link";
  const std::size_t index = indexOfName(fields[1]);
  // The order matters: the index is known to be in range before entries is read with it. A second
  // line for the same shader is refused rather than replacing the first.
  if (index == shaderList.size() || record->entries[index]) {
    *error = "an entry names no shader of the pack, or one twice";
    return false;
  }
  // Checks the label words before any value is decoded. The caller lets through only 8 or 10
  // fields, so fields[8] and fields[9] exist whenever the size is not 8.
  const bool named = fields[2] == (entry.link ? "target" : "original") &&
                     fields[4] == "converted" && fields[6] == "written" &&
                     (fields.size() == 8 || fields[8] == "kept");
  const bool read =
      named &&
      (entry.link ? unescaped(fields[3], &entry.target)
                  : ContentHash::fromHex(fields[3], &entry.original)) &&
      ContentHash::fromHex(fields[5], &entry.converted) &&
      parseIdentity(fields[7], &entry.written) &&
      (fields.size() == 8 || keptNameFrom(fields[9], &entry.kept));
  if (!read) {
    *error = "the entry of " + fields[1] + " is not whole";
    return false;
  }
  // A first record kept originals under the files' own names, so filling that in lets later code
  // use kept without asking which form was read.
  if (entry.kept.empty())
    entry.kept = fields[1];
  // Stored only once the whole line has been read, so a bad line leaves no half-filled entry.
  record->entries[index] = entry;
  return true;
}

// "older NAME kept KEPT original HEX", or "older-link NAME kept KEPT target
// ESCAPED".
bool parseOlder(const std::vector<std::string>& fields, OriginalsRecord* record,
                std::string* error) {
  OlderOriginal older;
  older.link = fields[0] == "older-link";
  older.place = indexOfName(fields[1]);
  // The place is tested first and the label before the value it describes. Unlike entries, several
  // older originals of one shader are allowed, as each is appended.
  const bool read =
      older.place != shaderList.size() && fields[2] == "kept" &&
      keptNameFrom(fields[3], &older.kept) &&
      fields[4] == (older.link ? "target" : "original") &&
      (older.link ? unescaped(fields[5], &older.target)
                  : ContentHash::fromHex(fields[5], &older.original));
  if (!read) {
    *error = "an older original of " + fields[1] + " is not whole";
    return false;
  }
  record->older.push_back(older);
  return true;
}

// Days since 1970-01-01 to a civil date, after Howard Hinnant's algorithm.
void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month,
                   unsigned* day) {
  // Counts from 1 March of year 0 instead, so that a leap day falls at the end of a counted year.
  // Day 0 becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, shifted month
  // 10, which comes out as 1 January 1970.
  days += 719468;
  // Division drops the fraction toward zero; the offset makes it round down for negative days, so
  // dayOfEra stays within 0 to 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are numbered from March as 0, so 10 and 11 are January and February, which belong to
  // the next calendar year.
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

std::string twoDigits(std::int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

// Older originals count as well: while one is listed, the record still has something to say.
bool OriginalsRecord::holdsNoEntry() const {
  for (const auto& entry : entries)
    if (entry)
      return false;
  return older.empty();
}

std::string OriginalsRecord::keptName(std::size_t place) const {
  const auto& entry = entries[place];
  return entry && !entry->kept.empty() ? entry->kept
                                       : fileNameOf(shaderList[place]);
}

// Optional lines are left out when empty. The closing hash covers every byte before "end ", the
// heading included, so body must be complete before it is hashed.
std::string OriginalsRecord::text() const {
  std::string body = std::string(kHeading) + "\n";
  body += "folder " + escaped(folder) + "\n";
  if (!release.empty())
    body += "release " + escaped(release) + "\n";
  if (!convertedAt.empty())
    body += "converted " + escaped(convertedAt) + "\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i])
      body += entryLine(shaderList[i], *entries[i]);
  for (const OlderOriginal& original : older)
    body += olderLine(original);
  return body + "end " + hashOf(body).hex() + "\n";
}

// Clears *record first and fills it as lines are read; after a failure it may hold part of the
// text and must not be used.
bool OriginalsRecord::parse(const std::string& text, OriginalsRecord* record,
                            std::string* error) {
  *record = OriginalsRecord();
  // The last "end " is the closing line. It must start a line and the text must end in a newline,
  // which also keeps the length taken below from going under zero.
  const std::size_t end = text.rfind("end ");
  if (end == std::string::npos || (end > 0 && text[end - 1] != '\n') ||
      text.back() != '\n') {
    *error = "it is cut short";
    return false;
  }
  const std::string body = text.substr(0, end);
  ContentHash sealed;
  // Skips the four bytes of "end " and leaves off the final newline: 4 + 1 = 5.
  if (!ContentHash::fromHex(text.substr(end + 4, text.size() - end - 5),
                            &sealed) ||
      sealed != hashOf(body)) {
    *error = "it was changed after it was written";
    return false;
  }
  std::size_t start = 0;
  bool headed = false;
  bool named = false;
  while (start < body.size()) {
    // Always found: the check above made sure that a body with anything in it ends in a newline.
    const std::size_t lineEnd = body.find('\n', start);
    const std::string line = body.substr(start, lineEnd - start);
    start = lineEnd + 1;
    const std::vector<std::string> fields = fieldsOf(line);
    // The heading must come first; the other lines may follow in any order. A second folder line
    // falls through to the error at the end.
    if (!headed) {
      headed = line == kHeading || line == kFirstHeading;
      if (!headed) {
        *error = "it is not a record this version of Duoptix reads";
        return false;
      }
    } else if (fields.size() == 2 && fields[0] == "folder" && !named) {
      named = unescaped(fields[1], &record->folder);
    } else if (fields.size() == 2 && fields[0] == "release" &&
               record->release.empty()) {
      unescaped(fields[1], &record->release);
    } else if (fields.size() == 2 && fields[0] == "converted" &&
               record->convertedAt.empty()) {
      unescaped(fields[1], &record->convertedAt);
    } else if ((fields.size() == 8 || fields.size() == 10) &&
               (fields[0] == "file" || fields[0] == "link")) {
      if (!parseEntry(fields, record, error))
        return false;
    } else if (fields.size() == 6 &&
               (fields[0] == "older" || fields[0] == "older-link")) {
      if (!parseOlder(fields, record, error))
        return false;
    } else {
      *error = "a line of it is not understood";
      return false;
    }
  }
  if (!named) {
    *error = "it names no folder";
    return false;
  }
  return true;
}

namespace {

RecordState readWhole(FileSystem& fileSystem, const std::string& path,
                      OriginalsRecord* record, std::string* error) {
  Failure failure;
  std::unique_ptr<InputFile> input = fileSystem.openForReading(path, &failure);
  if (input == nullptr) {
    if (failure.kind == FailureKind::NotFound)
      return RecordState::Missing;
    *error = failure.reason;
    return RecordState::Broken;
  }
  std::string text;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    // The reader puts its reason straight into error, and a read of no bytes marks the end of the
    // file.
    if (!input->read(buffer.data(), buffer.size(), &got, error))
      return RecordState::Broken;
    if (got == 0)
      break;
    text.append(buffer.data(), got);
    // Checked after each piece, so at most one buffer beyond the limit is ever held.
    if (text.size() > kLongestRecord) {
      *error = "it is far too long";
      return RecordState::Broken;
    }
  }
  return OriginalsRecord::parse(text, record, error) ? RecordState::Read
                                                     : RecordState::Broken;
}

}  // namespace

// Touches *error only for Broken, so a caller that wants to know of a missing record must look at
// the state.
RecordState readRecord(FileSystem& fileSystem,
                       const std::string& originalsFolder,
                       OriginalsRecord* record, std::string* error) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  std::string why;
  const RecordState state = readWhole(fileSystem, path, record, &why);
  if (state == RecordState::Broken)
    *error = "the record of the originals, " + shownName(path) +
             ", cannot be read: " + why;
  return state;
}

std::string utcText(std::int64_t seconds) {
  // Rounds down for times before 1970: -1 gives day -1 and second 86399 of it,
  // 1969-12-31T23:59:59Z.
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::int64_t inDay = seconds - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, &year, &month, &day);
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) +
         "T" + twoDigits(inDay / 3600) + ":" + twoDigits(inDay / 60 % 60) +
         ":" + twoDigits(inDay % 60) + "Z";
}

bool holdsRecordedFile(FileSystem& fileSystem, const std::string& shadersFolder,
                       const OriginalsRecord& record, bool convertedOnly) {
  for (std::size_t i = 0; i < shaderList.size(); ++i) {
    const auto& entry = record.entries[i];
    if (!entry)
      continue;
    const std::string path = shaderPath(shadersFolder, shaderList[i]);
    // Only a regular file can match by its bytes; links and folders are passed over. So is a file
    // that cannot be opened or read to its end, which then counts as no match.
    if (fileSystem.kindOfLink(path) != PathKind::File)
      continue;
    Failure failure;
    std::unique_ptr<InputFile> input = fileSystem.openForReading(path, &failure);
    if (input == nullptr)
      continue;
    Hasher hasher;
    std::vector<char> buffer(64 * 1024);
    std::string reason;
    bool read = true;
    for (;;) {
      std::size_t got = 0;
      read = input->read(buffer.data(), buffer.size(), &got, &reason);
      if (!read || got == 0)
        break;
      hasher.add(buffer.data(), got);
    }
    const ContentHash hash = hasher.digest();
    // A link's entry records a target and no hash of an original, so only its converted text can
    // match.
    if (read && (hash == entry->converted ||
                 (!convertedOnly && !entry->link && hash == entry->original)))
      return true;
  }
  return false;
}

bool removeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                  std::string* reason) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  // A record already gone is success, with no folder to flush.
  if (fileSystem.kindOfLink(path) == PathKind::Missing)
    return true;
  return fileSystem.remove(path, reason) &&
         fileSystem.syncFolder(originalsFolder, reason);
}

bool writeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                 const OriginalsRecord& record, std::string* reason) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  UniqueNames names;
  // In the same folder as the record, so the replacement is a rename within one folder; the token
  // keeps it apart from other temporary files.
  const std::string temp = path + kTempSuffix + "-" + names.token();
  Failure failure;
  std::unique_ptr<OutputFile> output =
      fileSystem.createExclusive(temp, std::string(), &failure);
  if (output == nullptr) {
    *reason = failure.reason;
    return false;
  }
  const std::string text = record.text();
  // Each step runs only if the one before it succeeded, so the old record is replaced only by text
  // already flushed and closed.
  const bool written = output->write(text.data(), text.size(), reason) &&
                       output->flushToDisk(reason) && output->close(reason);
  // Lets go of the file before it is renamed or removed.
  output.reset();
  if (!written || !fileSystem.replace(temp, path, &failure)) {
    // A failed write has already set the reason; only a failed replacement needs it copied.
    if (written)
      *reason = failure.reason;
    fileSystem.remove(temp, nullptr);
    return false;
  }
  // False here means the folder could not be flushed, though the new record already stands in
  // place of the old.
  return fileSystem.syncFolder(originalsFolder, reason);
}
