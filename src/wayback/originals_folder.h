// Where a conversion in place keeps the originals of a pack: the folder
// duoptix-originals inside its shaders folder (inside the folder a linked
// shaders folder leads to), so that a copy, a move or a rename of the pack
// takes them along and no originals folder ever serves two packs. What is
// kept there, and under which names:
// - an original under the shader's own name, or, where that is taken,
//   "<name>.original-<token>";
// - a shader a run moves aside before it decides on its bytes,
//   "<name>.set-aside-<token>";
// - an edit that a forced restore found in a shader's place,
//   "<name>.edited-<n>".
#ifndef DUOPTIX_WAYBACK_ORIGINALS_FOLDER_H_
#define DUOPTIX_WAYBACK_ORIGINALS_FOLDER_H_

#include <string>
#include <vector>

#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

// The originals folder of the shaders folder `shadersFolder`.
std::string originalsFolderOf(const std::string& shadersFolder);

// Whether the originals folder of `shadersFolder` can be used: missing, or
// a folder that can be listed. False, with what stands there instead ("is
// a link, not a folder", ...) or why it cannot be read.
bool usableOriginalsFolder(FileSystem& fileSystem,
                           const std::string& shadersFolder,
                           std::string* problem);

// Why nothing of a pack was converted or restored (`done`: "converted")
// when its originals folder or its record is not fit (`problem`, a
// sentence that names it), and the way out.
std::string unfitOriginalsMessage(const std::string& done,
                                  const std::string& problem,
                                  const std::string& originalsFolder);

// A name for a new original of `file`: its own, unless anything in
// `folder` holds that.
std::string freshKeptName(FileSystem& fileSystem, const std::string& folder,
                          const ShaderFile& file, UniqueNames& names);
// Whether `name` is one that an original of `file` is kept under.
bool isKeptNameOf(const std::string& name, const ShaderFile& file);

std::string setAsideNameFor(const ShaderFile& file, UniqueNames& names);
bool isSetAsideOf(const std::string& name, const ShaderFile& file);

bool isEditNameOf(const std::string& name, const ShaderFile& file);

// Moves `from` into `folder` as an edit of `file`, under the first
// "<name>.edited-<n>" that is free; its new path in `*kept`.
bool moveInAsEdit(FileSystem& fileSystem, const std::string& from,
                  const std::string& folder, const ShaderFile& file,
                  std::string* kept, Failure* failure);

// The shader whose kept file, set-aside file or edit `name` is; null if
// none.
const ShaderFile* shaderOfKeptName(const std::string& name);

#endif  // DUOPTIX_WAYBACK_ORIGINALS_FOLDER_H_
