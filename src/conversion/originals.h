// The originals of the shaders a conversion in place replaces, kept in a
// folder beside the shaders folder, "shaders-original", under their own
// names, so that a restore can put them back. An original kept once is
// never replaced: the first one wins.
//
// An original is kept as a second name for the file's data (a hard link),
// which costs no copy: the conversion then renames a new file over the
// shader's name, and the old data stays reachable through the link. Where
// the file system has no hard links (FAT, exFAT), it is a copy, written
// beside its name first and flushed, like every file this tool writes.
#ifndef DUOPTIX_CONVERSION_ORIGINALS_H_
#define DUOPTIX_CONVERSION_ORIGINALS_H_

#include <array>
#include <string>

#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

extern const char kOriginalsFolderName[];

// The originals folder that belongs to `shadersFolder`: beside it.
std::string originalsFolderFor(const std::string& shadersFolder);

class Originals {
 public:
  Originals(FileSystem& fileSystem, std::string shadersFolder);

  const std::string& folder() const { return folder_; }

  // Keeps the original of `file` unless one is kept already. False, with
  // why the original could not be kept, if it could not.
  bool keep(const ShaderFile& file, Failure* failure);

  // Makes the originals kept so far survive a power cut: their folder,
  // and its place in its own folder if this run made it.
  bool makeDurable(Failure* failure);

  // Some original was kept by this run.
  bool keptAny() const { return keptAny_; }

 private:
  bool makeFolder(Failure* failure);
  bool copy(const std::string& from, const std::string& to, Failure* failure);
  bool copyData(const std::string& from, OutputFile& to, Failure* failure);

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const std::string folder_;
  std::array<bool, kShaderCount> kept_{};
  bool madeFolder_ = false;
  bool unsynced_ = false;
  bool keptAny_ = false;
  UniqueNames names_;
};

#endif  // DUOPTIX_CONVERSION_ORIGINALS_H_
