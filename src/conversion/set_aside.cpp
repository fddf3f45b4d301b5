/*
 * Tells converted shader text from anything else, and settles the files a restore left moved
 * aside. settleSetAside goes through the originals folder, then the shaders folder, matches each
 * name against shaderList, and acts on two answers: whether the file is converted text, and
 * whether its shader's own name is free. The first answer takes the cheap test before the dear
 * one: a single read by inspect gives hash and signs, and only if the hash does not settle it are
 * kept originals converted for comparison.
 */
#include "conversion/set_aside.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/conversion_signs.h"
#include "conversion/kept_names.h"
#include "conversion/rewriter.h"
#include "platform/platform.h"

namespace {

const std::size_t kPiece = 256 * 1024;

// The converted text the record names, or the conversion of a kept
// original.
bool isConvertedText(FileSystem& fileSystem, const std::string& path,
                     const std::string& originalsFolder,
                     const std::vector<FolderEntry>& entries,
                     const OriginalsRecord& record, const ShaderFile& file) {
  Inspection inspection;
  std::string reason;
  // A file that cannot be read counts as not converted, which keeps settleSetAside from deleting
  // it.
  if (!inspect(fileSystem, path, &inspection, &reason))
    return false;
  const auto& entry = record.entries[placeOf(file)];
  if (entry && inspection.hash == entry->converted)
    return true;
  // Without a marker or sign the kept originals are not tried, which spares a conversion of each.
  if (!inspection.holdsConversion)
    return false;
  for (const std::string& original :
       keptOriginalsOf(entries, originalsFolder, file))
    if (isConversionOf(fileSystem, original, file, path))
      return true;
  return false;
}

}  // namespace

bool inspect(FileSystem& fileSystem, const std::string& path,
             Inspection* inspection, std::string* reason) {
  Failure failure;
  std::unique_ptr<InputFile> input = fileSystem.openForReading(path, &failure);
  if (input == nullptr) {
    *reason = failure.reason;
    return false;
  }
  Hasher hasher;
  ConversionSigns signs;
  std::vector<char> buffer(kPiece);
  // The first line, as far as the marker's length needs it.
  std::string first;
  bool firstWhole = false;
  for (;;) {
    std::size_t got = 0;
    if (!input->read(buffer.data(), buffer.size(), &got, reason))
      return false;
    if (got == 0)
      break;
    hasher.add(buffer.data(), got);
    signs.feed(buffer.data(), got);
    if (!firstWhole) {
      const char* end =
          static_cast<const char*>(std::memchr(buffer.data(), '\n', got));
      const std::size_t take =
          end == nullptr ? got : static_cast<std::size_t>(end - buffer.data());
      // The first line may span several reads, so each adds its share, but never past kLongestLine
      // in total: a text without line feeds cannot fill memory here.
      first.append(buffer.data(), std::min(take, kLongestLine - first.size()));
      firstWhole = end != nullptr || first.size() >= kLongestLine;
    }
  }
  // Set only after the last read, so a read that fails part-way leaves the caller's inspection as
  // it was.
  inspection->hash = hasher.digest();
  signs.finish();
  inspection->holdsConversion =
      std::string_view(first).find(ConversionMarker) != std::string_view::npos ||
      signs.found();
  return true;
}

bool isConversionOf(FileSystem& fileSystem, const std::string& original,
                    const ShaderFile& file, const std::string& text) {
  // The line end the conversion used is not known here, so both are tried. Each try opens both
  // files anew, as the one before has read from them.
  for (const char* lineEnd : {"\n", "\r\n"}) {
    Failure failure;
    std::unique_ptr<InputFile> from =
        fileSystem.openForReading(original, &failure);
    std::unique_ptr<InputFile> to = fileSystem.openForReading(text, &failure);
    std::string reason;
    if (from == nullptr || to == nullptr)
      return false;
    if (convertsTo(std::move(from), file.kind, lineEnd, *to, &reason) ==
        Match::Same)
      return true;
  }
  return false;
}

void settleSetAside(FileSystem& fileSystem, const std::string& originalsFolder,
                    const std::string& shadersFolder,
                    const OriginalsRecord& record, SetAsideEnd end) {
  std::vector<FolderEntry> entries;
  fileSystem.listFolder(originalsFolder, &entries, nullptr);
  // Set aside in the originals folder, or beside the shader where that
  // folder is on another file system.
  for (const std::string& folder : {originalsFolder, shadersFolder}) {
    std::vector<FolderEntry> here;
    if (!fileSystem.listFolder(folder, &here, nullptr))
      continue;
    for (const FolderEntry& entry : here) {
      for (const ShaderFile& file : shaderList) {
        if (!isSetAsideOf(entry.name, file))
          continue;
        const std::string aside = joinPath(folder, entry.name);
        const std::string shader = shaderPath(shadersFolder, file);
        const bool converted = isConvertedText(fileSystem, aside,
                                               originalsFolder, entries,
                                               record, file);
        // Asked for each file in turn, because a publish earlier in this loop may have taken the
        // name.
        const bool free = fileSystem.kindOfLink(shader) == PathKind::Missing;
        Failure failure;
        // Converted text goes if the shader's name is taken, whatever `end` says, or if a restore
        // is finishing. With Undo and a free name it is published back instead. Text that is not
        // converted is published if the name is free, and otherwise neither branch runs and it
        // stays aside.
        if (converted && (!free || end == SetAsideEnd::Finish))
          fileSystem.remove(aside, nullptr);
        else if (free)
          fileSystem.publish(aside, shader, &failure);
      }
    }
  }
}
