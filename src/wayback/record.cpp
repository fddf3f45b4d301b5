/*
 * Turns the record of kept originals into sealed text and back, and reads, replaces and removes
 * its file. On the way out, the record's text gets a closing line with the hash of what stands
 * above it, and goes to a temporary file that then takes the record's name. On the way in, the
 * seal is checked first, then the lines are split into fields and read one by one, and a line that
 * does not fit refuses the whole record. Writer and parsers share one line format, so a change to
 * either needs the same change in the other.
 */
#include "wayback/record.h"

#include <memory>

#include "conversion/leftovers.h"
#include "conversion/own_names.h"
#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

const char kRelease[] = DUOPTIX_VERSION;

namespace {

// The first line of a record must equal this exactly, so a text with another heading is refused
// instead of being read in part.
const char kHeading[] = "Duoptix originals record 3";
// Far more than any pack's originals take.
const std::uint64_t kLongestRecord = 1 << 20;

// Takes lowercase digits only, as escapedField writes them; -1 stands for anything else.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

std::string originalLine(const KeptOriginal& kept) {
  // The shader's name goes in unescaped: a space in it would split it into two fields, and the
  // line could not be read back. The place must lie within the list, as nothing checks it here.
  const std::string shader = fileNameOf(shaderList[kept.place]);
  std::string line = kept.older ? "older" : "original";
  if (kept.link)
    line += "-link";
  line += " " + shader + " kept " + escapedField(kept.kept);
  line += kept.link ? " target " + escapedField(kept.target)
                    : " hash " + kept.original.hex();
  // An older entry loses its converted hash here, so after a read that hash has its default value.
  if (!kept.older)
    line += " converted " + kept.converted.hex();
  return line + "\n";
}

std::string editLine(const KeptEdit& edit) {
  return "edit " + fileNameOf(shaderList[edit.place]) + " kept " +
         escapedField(edit.kept) + " hash " + edit.hash.hex() + "\n";
}

// "original NAME kept KEPT hash HEX converted HEX", "original-link NAME
// kept KEPT target ESCAPED converted HEX", and the same as "older" and
// "older-link" without "converted".
bool parseOriginal(const std::vector<std::string>& fields, Record* record) {
  KeptOriginal kept;
  const std::string& kind = fields[0];
  // Searching backwards from position 0 can match only at the start, so this asks whether the kind
  // begins with "older".
  kept.older = kind.rfind("older", 0) == 0;
  kept.link = kind.size() > 5 && kind.compare(kind.size() - 5, 5, "-link") == 0;
  kept.place = placeOfName(fields[1]);
  // "older NAME kept KEPT hash HEX" has six fields; "converted HEX" makes it eight. The count is
  // tested before the fields from the third on are read, and an older entry never reaches fields 6
  // and 7.
  const std::size_t size = kept.older ? 6 : 8;
  const bool read =
      fields.size() == size && kept.place < shaderList.size() &&
      fields[2] == "kept" && keptNameFrom(fields[3], &kept.kept) &&
      fields[4] == (kept.link ? "target" : "hash") &&
      (kept.link ? unescapedField(fields[5], &kept.target)
                 : ContentHash::fromHex(fields[5], &kept.original)) &&
      (kept.older || (fields[6] == "converted" &&
                      ContentHash::fromHex(fields[7], &kept.converted)));
  // A second entry for the same shader that is not older refuses the record, so that one read from
  // disk has at most one latest original for each shader.
  if (!read || (!kept.older && record->latest(kept.place) != nullptr))
    return false;
  record->originals.push_back(kept);
  return true;
}

// "edit NAME kept KEPT hash HEX".
bool parseEdit(const std::vector<std::string>& fields, Record* record) {
  KeptEdit edit;
  edit.place = placeOfName(fields[1]);
  const bool read = fields.size() == 6 && edit.place < shaderList.size() &&
                    fields[2] == "kept" && keptNameFrom(fields[3], &edit.kept) &&
                    fields[4] == "hash" &&
                    ContentHash::fromHex(fields[5], &edit.hash);
  if (read)
    record->edits.push_back(edit);
  return read;
}

// Days since 1970-01-01 to a civil date, after Howard Hinnant's algorithm.
void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month,
                   unsigned* day) {
  // Moves day 0 to 1 March of year 0, so that a leap day ends its year. For 1970-01-01, days
  // becomes 719468, which gives era 4, day 135080 of the era, year 369 of it and day 306 of that
  // year.
  days += 719468;
  // Division rounds toward zero, so a negative count is lowered first to land in the era before.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
  // Day 306 gives 10, thus January, day 1, and the year 369 + 1600 + 1 = 1970.
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

std::string twoDigits(std::int64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::string escapedField(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char byte : text) {
    // Without the cast, bytes from 0x80 up could be negative and pass for control characters; they
    // are written as they are.
    const unsigned char c = static_cast<unsigned char>(byte);
    // The backslash is escaped too, so one in a written field always begins an escape: "a b"
    // becomes "a\x20b".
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

bool unescapedField(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    // An escape takes four characters, so one cut off at the end of the field is refused before
    // its digits are read.
    if (text.size() - i < 4 || text[i + 1] != 'x')
      return false;
    const int high = hexValue(text[i + 2]);
    const int low = hexValue(text[i + 3]);
    if (high < 0 || low < 0)
      return false;
    out->push_back(static_cast<char>(high * 16 + low));
    // The loop's own step adds the fourth.
    i += 3;
  }
  return true;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // An empty line still gives one empty field, so callers can read fields[0] unchecked. Two spaces
  // in a row give an empty field between them.
  while (start <= line.size()) {
    const std::size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space - start));
    if (space == std::string::npos)
      break;
    start = space + 1;
  }
  return fields;
}

bool keptNameFrom(const std::string& field, std::string* name) {
  // The tests look at the decoded name, so a slash written as \x2f is refused as well. The name is
  // later joined to the originals folder and must not lead out of it.
  return unescapedField(field, name) && !name->empty() &&
         name->find('/') == std::string::npos &&
         name->find('\\') == std::string::npos && *name != "." &&
         *name != "..";
}

std::size_t placeOfName(const std::string& name) {
  for (std::size_t i = 0; i < shaderList.size(); ++i)
    if (fileNameOf(shaderList[i]) == name)
      return i;
  return shaderList.size();
}

bool sealed(const std::string& text, std::string* body, std::string* error) {
  // The last "end " must start a line: in a record that lost its seal, a kept name ending in "end"
  // could match in the middle of one.
  const std::size_t end = text.rfind("end ");
  if (end == std::string::npos || (end > 0 && text[end - 1] != '\n') ||
      text.empty() || text.back() != '\n') {
    *error = "it is cut short";
    return false;
  }
  *body = text.substr(0, end);
  ContentHash seal;
  // Leaves out the four characters of "end " and the final newline. The length cannot fall below
  // zero, as the text ends in a newline and so is at least five longer than `end`.
  if (!ContentHash::fromHex(text.substr(end + 4, text.size() - end - 5),
                            &seal) ||
      seal != hashOf(*body)) {
    *error = "it was changed after it was written";
    return false;
  }
  return true;
}

const KeptOriginal* Record::latest(std::size_t place) const {
  // The pointer returned leads into `originals` and holds only until that vector changes.
  for (auto it = originals.rbegin(); it != originals.rend(); ++it)
    if (it->place == place && !it->older)
      return &*it;
  return nullptr;
}

KeptOriginal* Record::latest(std::size_t place) {
  return const_cast<KeptOriginal*>(
      static_cast<const Record*>(this)->latest(place));
}

void Record::addLatest(const KeptOriginal& original) {
  for (KeptOriginal& kept : originals)
    if (kept.place == original.place)
      kept.older = true;
  // Appending keeps the entries in the order they were kept, and text() writes them in that order.
  originals.push_back(original);
  originals.back().older = false;
}

bool Record::lists(const std::string& kept) const {
  for (const KeptOriginal& original : originals)
    if (original.kept == kept)
      return true;
  for (const KeptEdit& edit : edits)
    if (edit.kept == kept)
      return true;
  return false;
}

std::string Record::text() const {
  std::string body = std::string(kHeading) + "\n";
  if (!release.empty())
    body += "release " + escapedField(release) + "\n";
  if (!convertedAt.empty())
    body += "converted " + escapedField(convertedAt) + "\n";
  for (const KeptOriginal& kept : originals)
    body += originalLine(kept);
  for (const KeptEdit& edit : edits)
    body += editLine(edit);
  // The hash covers the body up to and including its last newline, just the part that sealed()
  // cuts off and hashes again.
  return body + "end " + hashOf(body).hex() + "\n";
}

// The record is emptied first and filled line by line, so after a false it may hold the entries
// before the bad line.
bool Record::parse(const std::string& text, Record* record,
                   std::string* error) {
  *record = Record();
  std::string body;
  if (!sealed(text, &body, error))
    return false;
  std::size_t start = 0;
  bool headed = false;
  while (start < body.size()) {
    // A newline is always found: sealed() lets a body through only if it is empty or ends in one.
    const std::size_t lineEnd = body.find('\n', start);
    const std::string line = body.substr(start, lineEnd - start);
    start = lineEnd + 1;
    const std::vector<std::string> fields = fieldsOf(line);
    const std::string& kind = fields[0];
    // Stays false for an unknown kind of line, which refuses the record; skipping the line would
    // lose it at the next write.
    bool read = false;
    if (!headed) {
      headed = read = line == kHeading;
    } else if (fields.size() == 2 && kind == "release") {
      read = record->release.empty() &&
             unescapedField(fields[1], &record->release);
    } else if (fields.size() == 2 && kind == "converted") {
      read = record->convertedAt.empty() &&
             unescapedField(fields[1], &record->convertedAt);
    } else if (fields.size() >= 6 &&
               (kind == "original" || kind == "original-link" ||
                kind == "older" || kind == "older-link")) {
      read = parseOriginal(fields, record);
    } else if (kind == "edit") {
      read = parseEdit(fields, record);
    }
    if (!read) {
      *error = headed ? "a line of it is not understood: " + shownName(line)
                      : "it is not a record this version of Duoptix reads";
      return false;
    }
  }
  return true;
}

RecordState readRecordText(FileSystem& fileSystem, const std::string& path,
                           std::string* text, std::string* why) {
  Failure failure;
  std::unique_ptr<InputFile> input = fileSystem.openForReading(path, &failure);
  if (input == nullptr) {
    // An open that finds nothing is not enough: if something still stands under the name itself,
    // the record counts as broken, not as missing.
    if (failure.kind == FailureKind::NotFound &&
        fileSystem.kindOfLink(path) == PathKind::Missing)
      return RecordState::Missing;
    *why = failure.reason;
    return RecordState::Broken;
  }
  text->clear();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (!input->read(buffer.data(), buffer.size(), &got, why))
      return RecordState::Broken;
    if (got == 0)
      return RecordState::Read;
    text->append(buffer.data(), got);
    // Tested after each piece, so the text held in memory exceeds the limit by at most one buffer
    // of 64 KiB.
    if (text->size() > kLongestRecord) {
      *why = "it is far too long";
      return RecordState::Broken;
    }
  }
}

RecordState readRecord(FileSystem& fileSystem,
                       const std::string& originalsFolder, Record* record,
                       std::string* error) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  std::string text;
  std::string why;
  RecordState state = readRecordText(fileSystem, path, &text, &why);
  // A missing record leaves `record` as the caller passed it, and `error` is set only for a broken
  // one.
  if (state == RecordState::Read && !Record::parse(text, record, &why))
    state = RecordState::Broken;
  if (state == RecordState::Broken)
    *error = "the record of the originals, " + shownName(path) +
             ", cannot be read: " + why;
  return state;
}

bool writeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                 const Record& record, std::string* reason) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  UniqueNames names;
  // The temporary file lies beside the record, so the replacement stays within one folder, and its
  // token keeps it apart from leftovers of other runs.
  const std::string temp = path + kTempSuffix + "-" + names.token();
  Failure failure;
  std::unique_ptr<OutputFile> output =
      fileSystem.createExclusive(temp, std::string(), &failure);
  if (output == nullptr) {
    *reason = failure.reason;
    return false;
  }
  const std::string text = record.text();
  // The bytes must be on the disk before the name moves, or a power cut could leave the record's
  // name on an incomplete file. The first step that fails ends the chain and leaves its reason.
  const bool written = output->write(text.data(), text.size(), reason) &&
                       output->flushToDisk(reason) && output->close(reason);
  output.reset();
  if (!written || !fileSystem.replace(temp, path, &failure)) {
    // After a failed write, `reason` already says why, and `failure` holds nothing about it.
    if (written)
      *reason = failure.reason;
    fileSystem.remove(temp, nullptr);
    return false;
  }
  // A false from here comes after the new record has taken its name: what failed is making that
  // durable.
  return fileSystem.syncFolder(originalsFolder, reason);
}

bool removeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                  std::string* reason) {
  const std::string path = joinPath(originalsFolder, kRecordName);
  // No record to remove counts as success, so a repeated call does no harm.
  if (fileSystem.kindOfLink(path) == PathKind::Missing)
    return true;
  return fileSystem.remove(path, reason) &&
         fileSystem.syncFolder(originalsFolder, reason);
}

std::string utcText(std::int64_t seconds) {
  // Rounds down for times before 1970 too: -1 gives day -1 and second 86399 of it, thus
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
