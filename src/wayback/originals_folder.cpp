/*
 * Decides where a pack's originals lie, whether that folder can be used, and what the files in it
 * are called. Kept originals, files set aside and edits are all named after the shader's own file,
 * with a mark and a token or number behind it. The functions that make names and those that
 * recognise them share these marks, and shaderOfKeptName() leads a name back to its shader through
 * the latter, so both sides must change together.
 */
#include "wayback/originals_folder.h"

#include "conversion/own_names.h"
#include "platform/platform.h"
#include "platform/shown_name.h"

namespace {

const char kNewerMark[] = ".original";
const char kSetAsideMark[] = ".set-aside";
const char kEditMark[] = ".edited-";
// Far more edits of one shader than anyone makes.
const int kMostEdits = 100000;

// At most nine digits: 999999999 still fits a 32-bit int.
bool isNumber(const std::string& text) {
  if (text.empty() || text.size() > 9)
    return false;
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

}  // namespace

std::string originalsFolderOf(const std::string& shadersFolder) {
  return joinPath(absolutePath(shadersFolder), kOriginalsFolderName);
}

// A missing folder is usable, as there is nothing in the way of making it. A link is refused even
// if it leads to a folder. `problem` is written only on false.
bool usableOriginalsFolder(FileSystem& fileSystem,
                           const std::string& shadersFolder,
                           std::string* problem) {
  const std::string folder = originalsFolderOf(shadersFolder);
  const std::string shown = shownName(folder);
  switch (fileSystem.kindOfLink(folder)) {
    case PathKind::Missing:
      return true;
    case PathKind::Link:
      *problem = shown + " is a link, not a folder";
      return false;
    case PathKind::File:
      *problem = shown + " is a file, not a folder";
      return false;
    case PathKind::Other:
      *problem = shown + " is not a folder";
      return false;
    case PathKind::Folder:
      break;
  }
  // Listed only to learn whether it can be read; the entries are dropped.
  std::vector<FolderEntry> entries;
  std::string reason;
  if (fileSystem.listFolder(folder, &entries, &reason))
    return true;
  *problem = shown + " cannot be read: " + reason;
  return false;
}

std::string unfitOriginalsMessage(const std::string& done,
                                  const std::string& problem,
                                  const std::string& originalsFolder) {
  return "duoptix: nothing was " + done + ": " + problem +
         ".\nThe originals that Duoptix keeps are plain files in " +
         shownName(originalsFolder) +
         ": copy them back into the shaders folder by hand, then move that "
         "folder away.\n";
}

// The shader's own name if it is free, else that name with ".original-" and a token. The name is
// chosen, not reserved: another process can take it before the caller does.
std::string freshKeptName(FileSystem& fileSystem, const std::string& folder,
                          const ShaderFile& file, UniqueNames& names) {
  const std::string own = fileNameOf(file);
  if (fileSystem.kindOfLink(joinPath(folder, own)) == PathKind::Missing)
    return own;
  return own + kNewerMark + "-" + names.token();
}

bool isKeptNameOf(const std::string& name, const ShaderFile& file) {
  return name == fileNameOf(file) ||
         UniqueNames::isTokenOf(name, fileNameOf(file) + kNewerMark);
}

std::string setAsideNameFor(const ShaderFile& file, UniqueNames& names) {
  return fileNameOf(file) + kSetAsideMark + "-" + names.token();
}

bool isSetAsideOf(const std::string& name, const ShaderFile& file) {
  return UniqueNames::isTokenOf(name, fileNameOf(file) + kSetAsideMark);
}

// ".edited-12" after the shader's name passes; ".edited-" and ".edited-1a" do not.
bool isEditNameOf(const std::string& name, const ShaderFile& file) {
  const std::string base = fileNameOf(file) + kEditMark;
  return name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
         isNumber(name.substr(base.size()));
}

bool moveInAsEdit(FileSystem& fileSystem, const std::string& from,
                  const std::string& folder, const ShaderFile& file,
                  std::string* kept, Failure* failure) {
  // The first free number: created exclusively, by a rename that never
  // replaces, so that two runs never share one.
  for (int n = 1; n <= kMostEdits; ++n) {
    *kept = joinPath(folder, fileNameOf(file) + kEditMark + std::to_string(n));
    // Passes over numbers already in use: with 1 and 2 taken, the move is first tried with 3.
    if (fileSystem.kindOfLink(*kept) != PathKind::Missing)
      continue;
    if (fileSystem.publish(from, *kept, failure))
      return true;
    // Exists means that another run took the number after the look above, so the next is tried;
    // any other failure would only repeat itself.
    if (failure->kind != FailureKind::Exists)
      return false;
  }
  return false;
}

// The result points into the shader list and is not the caller's to free; null means that the name
// belongs to no shader.
const ShaderFile* shaderOfKeptName(const std::string& name) {
  for (const ShaderFile& file : shaderList)
    if (isKeptNameOf(name, file) || isSetAsideOf(name, file) ||
        isEditNameOf(name, file))
      return &file;
  return nullptr;
}
