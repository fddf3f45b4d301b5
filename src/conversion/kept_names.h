// The names things take in a pack's originals folder, which the keeping of
// originals and the restore both read: an original under the file's own
// name, or, where another file held that name, under
// "<name>.original-<token>"; older ones that an earlier release moved
// aside under "<name>.stale-<token>"; and what a restore moves aside under
// "<name>.set-aside-<token>".
#ifndef DUOPTIX_CONVERSION_KEPT_NAMES_H_
#define DUOPTIX_CONVERSION_KEPT_NAMES_H_

#include <string>
#include <vector>

#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/file_system.h"

// A new name for an older original of `file`, and whether `name` is one.
std::string staleNameFor(const ShaderFile& file, UniqueNames& names);
bool isStaleNameOf(const std::string& name, const ShaderFile& file);

// A name for an original kept while another file holds the file's own
// name, and whether `name` is one.
std::string newerNameFor(const ShaderFile& file, UniqueNames& names);
bool isNewerNameOf(const std::string& name, const ShaderFile& file);

// A new name for a shader a restore moves aside, and whether `name` is one.
std::string setAsideNameFor(const ShaderFile& file, UniqueNames& names);
bool isSetAsideOf(const std::string& name, const ShaderFile& file);

// The originals kept of `file` among `entries` of `originalsFolder`: its
// own name first, then those under other names, newest first.
std::vector<std::string> keptOriginalsOf(
    const std::vector<FolderEntry>& entries, const std::string& originalsFolder,
    const ShaderFile& file);

#endif  // DUOPTIX_CONVERSION_KEPT_NAMES_H_
