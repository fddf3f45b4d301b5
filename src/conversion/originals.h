// The originals of the shaders that a conversion in place replaces, kept in
// a folder beside the shaders folder, "<its name>-original" ("shaders"
// keeps "shaders-original"), under their own names, with a record of them
// (originals_record.h), so that a restore can put them back.
//
// An original is kept as a second name for the file's data (a hard link),
// which costs no copy: the conversion then renames a new file over the
// shader's name, and the old data stays reachable through the link. Where
// the file system has no hard links (FAT, exFAT), it is a copy, written
// beside its name first and flushed, like every file this tool writes. A
// shader that is a symbolic link is kept as the link itself, moved into
// the folder; its target is never written.
//
// No kept original is ever moved, replaced or deleted by a conversion:
// when the user puts a file of their own in the shader's place (a new
// install of the pack), its original is kept under a name of its own
// (kept_names.h), and the one kept before stays, listed in the record as
// an older original. So does any file there that no record names (the
// user's own backup, or what Duoptix 1.3.0 kept). The record is made,
// naming its pack, before the first original is kept.
#ifndef DUOPTIX_CONVERSION_ORIGINALS_H_
#define DUOPTIX_CONVERSION_ORIGINALS_H_

#include <array>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/originals_record.h"
#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

// What a shaders folder's originals folder is named after it.
extern const char kOriginalsSuffix[];
// The one originals folder of every pack before the record: beside a
// "shaders" folder, and beside a folder of loose files alike.
extern const char kSharedOriginalsName[];

// The originals folder that belongs to `shadersFolder`: beside it, as the
// user named it, never beside a link's target.
std::string originalsFolderFor(const std::string& shadersFolder);

// How the file a conversion read is known again as it is replaced.
struct ReadFile {
  FileIdentity identity;
  ContentHash hash;
};

class Originals {
 public:
  Originals(FileSystem& fileSystem, std::string shadersFolder);

  const std::string& folder() const { return folder_; }

  // Reads the record, and tidies what a run killed part-way left of the
  // originals it was keeping. False, with what is wrong, for a record that
  // is broken: nothing may be kept then, lest it be lost.
  bool load(std::string* error);

  // Keeps the original of `file`, a regular file about to be replaced,
  // unless it is kept already. A shader that is a link is kept as it is
  // replaced (replaceLink). False, with why the original could not be
  // kept, if it could not.
  bool keep(const ShaderFile& file, Failure* failure);

  // Makes the originals kept so far survive a power cut: their folder,
  // and its place in its own folder if this run made it.
  bool makeDurable(Failure* failure);

  // The original kept of `file` is the very file that was read, kept
  // anew if that changed meanwhile, and on the disk.
  bool confirm(const ShaderFile& file, const ReadFile& read, Failure* failure);

  // A shader that is a link: the link moves into the folder, durably, and
  // the converted text at `temp` takes its name, which must still be free.
  bool replaceLink(const ShaderFile& file, const std::string& temp,
                   const ContentHash& converted, const FileIdentity& written,
                   Failure* failure);

  // `file` holds its converted text now, its original kept; the one the
  // record named before is an older original now.
  void replaced(const ShaderFile& file, const RecordEntry& entry);

  // Takes back what this run kept and did not need, and writes the record
  // of what it replaced. False, with the reason, if the record could not
  // be written.
  bool finish(std::string* reason);

  // Some file of this run was replaced, its original kept.
  bool keptAny() const { return replacedAny_; }

 private:
  struct Kept {
    // This run gave the original its name, or found it there, unrecorded,
    // as the very file to convert: a killed run's link.
    bool made = false;
    bool found = false;
    // What the kept original is, to know the file read again by.
    bool copied = false;
    FileIdentity identity;
    ContentHash copyHash;
    // Its name in the folder.
    std::string name;
    bool replaced = false;
  };

  std::string keptPath(const ShaderFile& file) const;
  bool makeFolder(Failure* failure);
  std::string freeNameFor(const ShaderFile& file);
  void keepOlder(const ShaderFile& file, const std::string& path);
  void listKilledRunsOriginals();
  void dropUnusedSecondNames(const std::vector<FolderEntry>& entries);
  void leaveAsFound();
  bool keepData(const ShaderFile& file, Failure* failure);
  bool copy(const std::string& from, const std::string& to, ContentHash* hash,
            Failure* failure);
  bool copyData(const std::string& from, OutputFile& to, ContentHash* hash,
                Failure* failure);
  void tidy();
  void takeBack(const ShaderFile& file, Kept& kept);

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string folder_;
  OriginalsRecord record_;
  std::array<Kept, kShaderCount> kept_{};
  bool madeFolder_ = false;
  bool recordMade_ = false;
  bool recordChanged_ = false;
  bool unsynced_ = false;
  bool replacedAny_ = false;
  UniqueNames names_;
};

#endif  // DUOPTIX_CONVERSION_ORIGINALS_H_
