// The record kept with a pack's originals: the shaders folder they belong
// to, and for each file converted in place the hash of the original kept
// and of the converted text written in its place, with the identity of the
// file written as a hint. A restore decides by it, never by a name: a file
// goes back only from an original whose bytes match, over a file that
// still holds the converted text recorded.
//
// It is plain text, one line a file, closed by a hash of all above it, so
// that a record cut short or edited is told from a whole one.
#ifndef DUOPTIX_CONVERSION_ORIGINALS_RECORD_H_
#define DUOPTIX_CONVERSION_ORIGINALS_RECORD_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

// The record's name in the originals folder.
extern const char kRecordName[];
// This release of Duoptix, as records and --version name it.
extern const char kRelease[];

struct RecordEntry {
  // A kept link is its target; a kept file, the hash of its bytes.
  bool link = false;
  std::string target;
  ContentHash original;
  // Its name in the originals folder: the file's own, unless another file
  // held that name when it was kept.
  std::string kept;
  ContentHash converted;
  // The file the converted text was written to, as it was then; a hint of
  // whether the file there now is that one.
  FileIdentity written;
};

// An original that a newer one took over from, as when the pack was
// installed again: it stays, under its name, until the user deletes it.
struct OlderOriginal {
  std::size_t place = 0;
  std::string kept;
  bool link = false;
  std::string target;
  ContentHash original;
};

struct OriginalsRecord {
  // The name of the shaders folder the originals belong to.
  std::string folder;
  // The release of Duoptix that last replaced a file, and when (UTC,
  // "YYYY-MM-DDTHH:MM:SSZ"); empty while no file was replaced.
  std::string release;
  std::string convertedAt;
  std::array<std::optional<RecordEntry>, kShaderCount> entries;
  std::vector<OlderOriginal> older;

  bool holdsNoEntry() const;
  // The name the entry of the file at `place` keeps its original under.
  std::string keptName(std::size_t place) const;
  std::string text() const;
  // False, with what is wrong, for a text that is no whole record.
  static bool parse(const std::string& text, OriginalsRecord* record,
                    std::string* error);
};

enum class RecordState { Missing, Read, Broken };

// Reads the record in `originalsFolder`. Broken, with what is wrong as a
// message names it ("the record of the originals, <path>, cannot be read:
// <why>"), for a record that cannot be read or is not whole.
RecordState readRecord(FileSystem& fileSystem,
                       const std::string& originalsFolder,
                       OriginalsRecord* record, std::string* error);

// Writes the record beside the originals, under a name of its own first,
// flushed, then over the old one, and makes that durable. False, with the
// reason, if that failed.
bool writeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                 const OriginalsRecord& record, std::string* reason);

// Whether any shader in `shadersFolder` is a file the record recorded, by
// its bytes: the converted text written, or the original kept.
// With `convertedOnly`, only the converted text written counts.
bool holdsRecordedFile(FileSystem& fileSystem, const std::string& shadersFolder,
                       const OriginalsRecord& record,
                       bool convertedOnly = false);

// Removes the record and makes that durable.
bool removeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                  std::string* reason);

// "YYYY-MM-DDTHH:MM:SSZ" for a time in seconds since 1970, in UTC.
std::string utcText(std::int64_t seconds);

#endif  // DUOPTIX_CONVERSION_ORIGINALS_RECORD_H_
