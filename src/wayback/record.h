// The record kept with a pack's originals, in the pack's own
// duoptix-originals folder: for each shader, in the order they were kept,
// the originals that conversions in place kept of it (the kept file's
// name, the hash of its bytes or, for a shader that was a link, the link's
// target, and for the latest the hash of the converted text written in its
// place), and apart from them the edits that a forced restore kept. A
// restore decides by it and by bytes, never by a name.
//
// It is plain text, one line a kept file, closed by a hash of all above
// it, so that a record cut short or edited is told from a whole one.
#ifndef DUOPTIX_WAYBACK_RECORD_H_
#define DUOPTIX_WAYBACK_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "platform/file_system.h"

// This release of Duoptix, as records and --version name it.
extern const char kRelease[];

// An original kept of the shader at `place` in the list.
struct KeptOriginal {
  std::size_t place = 0;
  // Its name in the originals folder.
  std::string kept;
  // A shader that was a link is kept as the link: its target.
  bool link = false;
  std::string target;
  // The hash of a kept file's bytes.
  ContentHash original;
  // The converted text written in the shader's place; only the latest
  // original has one.
  ContentHash converted;
  // Taken over by a newer original (a reinstall converted again), or gone
  // back already: it never goes back by itself.
  bool older = false;
};

// What a forced restore found in a shader's place and kept: the user's.
struct KeptEdit {
  std::size_t place = 0;
  std::string kept;
  ContentHash hash;
};

struct Record {
  // The release that last replaced a shader, and when (UTC,
  // "YYYY-MM-DDTHH:MM:SSZ").
  std::string release;
  std::string convertedAt;
  std::vector<KeptOriginal> originals;
  std::vector<KeptEdit> edits;

  // The latest original of the shader at `place`: its last one not older;
  // null if none.
  const KeptOriginal* latest(std::size_t place) const;
  KeptOriginal* latest(std::size_t place);
  // A new latest original: any before it is older from now on.
  void addLatest(const KeptOriginal& original);
  // Whether anything listed has the name `kept`.
  bool lists(const std::string& kept) const;
  bool empty() const { return originals.empty() && edits.empty(); }
  std::string text() const;
  // False, with what is wrong, for a text that is no whole record.
  static bool parse(const std::string& text, Record* record,
                    std::string* error);
};

enum class RecordState { Missing, Read, Broken };

// Reads the whole text of a record at `path`, as long as no record is:
// Missing if there is none, Broken with why if it cannot be read.
RecordState readRecordText(FileSystem& fileSystem, const std::string& path,
                           std::string* text, std::string* why);

// Reads the record in `originalsFolder`. Broken, with what is wrong as a
// message names it ("the record of the originals, <path>, cannot be read:
// <why>"), for a record that cannot be read or is not whole.
RecordState readRecord(FileSystem& fileSystem,
                       const std::string& originalsFolder, Record* record,
                       std::string* error);

// Writes the record under a name of its own first, flushed, then over the
// old one, and flushes the folder. False, with the reason, if that failed.
bool writeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                 const Record& record, std::string* reason);

// Removes the record and makes that durable.
bool removeRecord(FileSystem& fileSystem, const std::string& originalsFolder,
                  std::string* reason);

// How names and link targets, which may hold any byte, are written in a
// record: each byte that would end a field or a line as \xHH.
std::string escapedField(const std::string& text);
bool unescapedField(const std::string& text, std::string* out);
// A line's fields, split at each space.
std::vector<std::string> fieldsOf(const std::string& line);
// A kept file's name, read from a record: a plain name in its folder.
bool keptNameFrom(const std::string& field, std::string* name);
// The place in the list of the shader whose file name is `name`, or the
// list's size.
std::size_t placeOfName(const std::string& name);
// Whether `text` ends in "end <hash of all above>\n"; the rest in `body`.
bool sealed(const std::string& text, std::string* body, std::string* error);

// "YYYY-MM-DDTHH:MM:SSZ" for a time in seconds since 1970, in UTC.
std::string utcText(std::int64_t seconds);

#endif  // DUOPTIX_WAYBACK_RECORD_H_
