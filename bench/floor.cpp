// The safe-copy floor: the I/O that any converter replacing the pack's files
// in place must do, and nothing else. Each of the twelve files is read in
// the converter's piece size and its bytes, unchanged, go to a new file
// beside it through the same file operations; that file is flushed to disk,
// closed and renamed over the original, and the folder is synced once at
// the end. What a conversion run takes beyond this program's time is the
// price of the rewriting itself (and of starting up and reporting).
//
//     duoptix_floor [--no-flush] SHADERS_FOLDER
//
// --no-flush leaves out the flushes to disk, file and folder alike, so that
// the two runs side by side tell what the flushes cost.
//
// Exits 1, naming the file and the reason, at the first failure.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/folder_pack.h"
#include "conversion/leftovers.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

namespace {

bool fail(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "duoptix_floor: %s: %s\n", path.c_str(),
               reason.c_str());
  return false;
}

bool copyOver(FileSystem& fileSystem, const std::string& path,
              std::vector<char>& buffer, bool flush) {
  Failure failure;
  std::unique_ptr<InputFile> input =
      fileSystem.openForReading(path, &failure);
  if (input == nullptr)
    return fail(path, failure.reason);
  const std::string temp = path + kTempSuffix;
  std::unique_ptr<OutputFile> output =
      fileSystem.createExclusive(temp, path, &failure);
  if (output == nullptr)
    return fail(temp, failure.reason);
  std::string reason;
  for (;;) {
    std::size_t got = 0;
    if (!input->read(buffer.data(), buffer.size(), &got, &reason))
      return fail(path, reason);
    if (got == 0)
      break;
    if (!output->write(buffer.data(), got, &reason))
      return fail(temp, reason);
  }
  // Closed before the rename, as the converter does for Windows' sake.
  input.reset();
  if ((flush && !output->flushToDisk(&reason)) || !output->close(&reason))
    return fail(temp, reason);
  output.reset();
  if (!fileSystem.replace(temp, path, &failure))
    return fail(path, failure.reason);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool flush = !(argc == 3 && std::string(argv[1]) == "--no-flush");
  if (argc != (flush ? 2 : 3)) {
    std::fprintf(stderr, "usage: duoptix_floor [--no-flush] SHADERS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[argc - 1];
  FileSystem& fileSystem = systemFileSystem();
  std::vector<char> buffer(kReadPiece);
  for (const ShaderFile& file : shaderList)
    if (!copyOver(fileSystem, shaderPath(folder, file), buffer, flush))
      return 1;
  std::string reason;
  if (flush && !fileSystem.syncFolder(folder, &reason)) {
    fail(folder, reason);
    return 1;
  }
  return 0;
}
