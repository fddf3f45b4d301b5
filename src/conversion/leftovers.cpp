/*
 * Clears temporary files of runs that are gone and spares those that may still be in use. Both
 * sweeps pick candidates by name and leave the decision on each to clearLeftover(); only under the
 * folder's lock are the shaders' fixed names removed without asking. A folder that cannot be
 * listed is passed over silently.
 */
#include "conversion/leftovers.h"

#include <vector>

#include "conversion/shader_list.h"
#include "conversion/unique_name.h"
#include "platform/platform.h"

const char kTempSuffix[] = ".duoptix-new";
const std::int64_t kStaleSeconds = 60 * 60;
const int kTempNameTries = 8;

void clearLeftover(FileSystem& fileSystem, const std::string& path,
                   std::int64_t secondsSinceChange) {
  // Age decides only when the lock gives no answer: at 3599 seconds the file stays, at 3600 it
  // goes.
  if (fileSystem.removeIfAbandoned(path) == FileSystem::Leftover::Unknown &&
      secondsSinceChange >= kStaleSeconds)
    fileSystem.remove(path, nullptr);
}

void clearShaderLeftovers(FileSystem& fileSystem,
                          const std::string& shadersFolder, bool folderLocked) {
  // A folder in the way stays, and creating the file then fails.
  if (folderLocked)
    for (const ShaderFile& file : shaderList)
      fileSystem.remove(shaderPath(shadersFolder, file) + kTempSuffix, nullptr);
  std::vector<FolderEntry> entries;
  if (!fileSystem.listFolder(shadersFolder, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries) {
    for (const ShaderFile& file : shaderList) {
      const std::string temp = fileNameOf(file) + kTempSuffix;
      // The plain name is matched too, since without the lock it was not removed above.
      if (entry.name == temp || UniqueNames::isTokenOf(entry.name, temp))
        clearLeftover(fileSystem, joinPath(shadersFolder, entry.name),
                      entry.secondsSinceChange);
    }
  }
}

void clearLeftoversIn(FileSystem& fileSystem, const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (!fileSystem.listFolder(folder, &entries, nullptr))
    return;
  for (const FolderEntry& entry : entries)
    if (entry.kind == PathKind::File &&
        entry.name.find(kTempSuffix) != std::string::npos)
      clearLeftover(fileSystem, joinPath(folder, entry.name),
                    entry.secondsSinceChange);
}
