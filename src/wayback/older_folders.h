// Originals that Duoptix 1.3.0 and 1.4.0 kept beside a pack: in
// "<shaders folder>-original", or in "shaders-original", which loose packs
// shared, with (1.4.0) or without (1.3.0) a record. They are read only:
// nothing here is ever moved, renamed, deleted or written. For a shader
// that has no entry in its pack's own record, a restore copies from them
// what 1.4.0 would have given back:
// - the original whose converted text, by the older record's hashes, the
//   shader holds, or, without a record of it, the one that converts to
//   exactly what the shader holds, with either line end;
// - forced, over a shader that holds a conversion, the original that a
//   folder beside the pack recorded for the pack by its name;
// - over a missing shader, the one its own older folder kept, or one that
//   holds converted texts of the pack, when that folder or its pack was
//   named.
// A conversion never reads them.
#ifndef DUOPTIX_WAYBACK_OLDER_FOLDERS_H_
#define DUOPTIX_WAYBACK_OLDER_FOLDERS_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "conversion/content_hash.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

struct ShaderState;

// Where an older release kept the originals of `shadersFolder`: beside it,
// "<its name>-original", as the user named it.
std::string olderOriginalsFolderOf(const std::string& shadersFolder);

// A folder where an older release kept originals: one named
// "shaders-original", or one whose record is not this release's.
bool isOlderOriginalsFolder(FileSystem& fileSystem, const std::string& folder);

class OlderOriginals {
 public:
  // `named`: the user named the pack, or the older folder that names it.
  OlderOriginals(FileSystem& fileSystem, std::string shadersFolder,
                 bool named);

  // Looks beside the pack for the folders that may hold its originals.
  void find();
  bool any() const { return !folders_.empty(); }
  // Their paths, the pack's own first.
  std::vector<std::string> folders() const;

  struct Source {
    std::string path;
    // The converted text it gave; the shader holds exactly that unless
    // the restore was forced.
    ContentHash converted;
  };
  // The original to copy into the shader's place; false if none serves.
  bool sourceFor(const ShaderFile& file, const ShaderState& state, bool force,
                 Source* source);

  // Once every shader holds an original: which older folders are still
  // needed by folders beside them that hold a conversion they recorded,
  // and which may be deleted. Empty if there is nothing to say.
  std::string note() const;

  // The packs beside the older folder `folder` that hold a converted text
  // its record lists, found by hashes; `named`, the folder its record names
  // (or "shaders"), whether or not it exists.
  static std::vector<std::string> packsOf(FileSystem& fileSystem,
                                          const std::string& folder,
                                          std::string* named);

 private:
  struct Entry {
    std::string kept;
    ContentHash original;
    ContentHash converted;
  };
  struct Folder {
    std::string path;
    bool recorded = false;
    // The pack its record names, or the one its name says.
    bool ours = false;
    // A file of the pack holds a converted text its record lists: the
    // pack was converted with it, and copied or renamed since.
    bool matched = false;
    std::array<std::optional<Entry>, kShaderCount> entries;
  };

  bool read(const std::string& path, Folder* folder);
  bool fromEntry(const Folder& folder, const Entry& entry,
                 const ShaderFile& file, const ShaderState& state, bool force,
                 Source* source);

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const bool named_;
  bool found_ = false;
  std::vector<Folder> folders_;
};

#endif  // DUOPTIX_WAYBACK_OLDER_FOLDERS_H_
