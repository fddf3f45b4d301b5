/*
 * Streams files in pieces of fixed size, so a large file is never held whole in memory. One read
 * loop feeds both the hash and the search for a conversion, and the plain hash is taken from that
 * same pass. The other loop hashes bytes as it copies them, so the hash describes what was read
 * for the copy, not a later state of the source. No state outlives a call.
 */
#include "wayback/files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/conversion_signs.h"
#include "conversion/leftovers.h"
#include "conversion/rewriter.h"

namespace {

const std::size_t kPiece = 256 * 1024;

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
  // Set once the newline is met or the length limit is reached; later pieces then go only to the
  // hash and the signs.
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
      // A line may span pieces, so each adds its part: with a newline at index 20, 20 bytes are
      // added and the newline is not. The subtraction cannot wrap, since this branch runs only
      // while the text is shorter than the limit.
      first.append(buffer.data(), std::min(take, kLongestLine - first.size()));
      firstWhole = end != nullptr || first.size() >= kLongestLine;
    }
  }
  inspection->hash = hasher.digest();
  signs.finish();
  inspection->holdsConversion =
      std::string_view(first).find(ConversionMarker) != std::string_view::npos ||
      signs.found();
  return true;
}

bool hashOfFile(FileSystem& fileSystem, const std::string& path,
                ContentHash* hash) {
  Inspection inspection;
  std::string unused;
  // The path itself must be a regular file: a link gives false even if its target could be read.
  if (fileSystem.kindOfLink(path) != PathKind::File ||
      !inspect(fileSystem, path, &inspection, &unused))
    return false;
  *hash = inspection.hash;
  return true;
}

bool writeCopy(FileSystem& fileSystem, const std::string& from,
               const std::string& to, ContentHash* hash, Failure* failure) {
  std::unique_ptr<InputFile> input = fileSystem.openForReading(from, failure);
  if (input == nullptr)
    return false;
  std::unique_ptr<OutputFile> output =
      fileSystem.createExclusive(to, from, failure);
  if (output == nullptr)
    return false;
  // Reads and writes below fill in only the reason, so the kind is set here, once opening and
  // creating can no longer fail.
  failure->kind = FailureKind::Other;
  Hasher hasher;
  std::vector<char> buffer(kPiece);
  bool copied = true;
  for (;;) {
    std::size_t got = 0;
    copied = input->read(buffer.data(), buffer.size(), &got, &failure->reason);
    if (!copied || got == 0)
      break;
    hasher.add(buffer.data(), got);
    copied = output->write(buffer.data(), got, &failure->reason);
    if (!copied)
      break;
  }
  copied = copied && output->flushToDisk(&failure->reason) &&
           output->close(&failure->reason);
  // Both files are closed before the removal, because Windows can refuse to delete an open file.
  output.reset();
  input.reset();
  if (!copied) {
    fileSystem.remove(to, nullptr);
    return false;
  }
  if (hash != nullptr)
    *hash = hasher.digest();
  return true;
}

bool copyFile(FileSystem& fileSystem, const std::string& from,
              const std::string& to, ContentHash* hash, Failure* failure) {
  UniqueNames names;
  const std::string temp = to + kTempSuffix + "-" + names.token();
  if (!writeCopy(fileSystem, from, temp, hash, failure))
    return false;
  if (fileSystem.publish(temp, to, failure))
    return true;
  // The null keeps the reason publishing failed from being overwritten by the removal's.
  fileSystem.remove(temp, nullptr);
  return false;
}

bool isConversionOf(FileSystem& fileSystem, const std::string& original,
                    const ShaderFile& file, const std::string& text) {
  // Both files are opened anew for each line end, since a comparison consumes its input.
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
