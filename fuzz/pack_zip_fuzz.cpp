// libFuzzer target for converting a pack .zip: the input is an archive,
// converted as `duoptix --force PACK.zip` converts one, over the file system
// in memory. Each input is checked:
//   - a conversion that fails leaves nothing but the archive behind: no
//     copy, no temporary file, no log; one that ends in 0 without a copy,
//     with nothing left to convert, created nothing at all;
//   - a copy that is written opens again, with the archive's entries in
//     the same order; each converted shader holds the plain line-by-line
//     rewriter's text for the shader as it was, with the line end of its
//     first line; every other entry's contents are as they were;
//   - converting the copy writes nothing: it is converted already.
// Anything else aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "conversion/shader_list.h"
#include "conversion/zip_pack.h"
#include "fast_rewrite.h"
#include "line_rewriter.h"
#include "platform/fault_file_system.h"
#include "session/session.h"
#include "zip_builder.h"

namespace {

const char kArchive[] = "/in/pack.zip";
const char kCopy[] = "/in/pack-3D.zip";
const char kAgain[] = "/in/again.zip";
const char kLog[] = "/in/Duoptix.log";

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

class QuietConsole : public Console {
 public:
  void print(const std::string&) override {}
  void printError(const std::string&) override {}
};

struct Entries {
  std::vector<std::string> names;
  // Empty where the contents cannot be read.
  std::vector<std::string> contents;
  std::vector<bool> readable;
};

// Entries whose contents inflate past this are left unread: the reader
// checks their size as it goes, and a bomb would only cost time here.
const std::uint64_t kReadLimit = 1 << 22;

Entries entriesOf(FaultFileSystem& fileSystem, const std::string& path) {
  Entries entries;
  Failure failure;
  std::unique_ptr<InputFile> file = fileSystem.openForReading(path, &failure);
  if (file == nullptr)
    fail("the archive opens", failure.reason);
  zip::Reader reader(*file);
  std::string error;
  if (!reader.open(&error))
    return entries;
  for (std::size_t i = 0; i < reader.count(); ++i) {
    const zip::Entry entry = reader.entry(i);
    entries.names.push_back(entry.name);
    std::string text;
    bool readable = false;
    if (entry.size <= kReadLimit) {
      std::unique_ptr<InputStream> stream = reader.openContents(i, &error);
      readable = stream != nullptr &&
                 ziptest::readAll(*stream, 4096, &text, &error);
    }
    entries.contents.push_back(readable ? text : std::string());
    entries.readable.push_back(readable);
  }
  return entries;
}

const ShaderFile* shaderNamed(const std::string& name) {
  const std::string::size_type slash = name.find_last_of('/');
  const std::string fileName =
      slash == std::string::npos ? name : name.substr(slash + 1);
  for (const ShaderFile& file : shaderList)
    if (fileNameOf(file) == fileName)
      return &file;
  return nullptr;
}

// What a shader entry must hold in the copy.
std::string convertedFrom(const std::string& text, const ShaderFile& file) {
  const std::string::size_type lineFeed = text.find('\n');
  const bool crLf =
      lineFeed != std::string::npos && lineFeed > 0 && text[lineFeed - 1] == '\r';
  const std::string plain = rewriteText(text, file.kind);
  return crLf ? withCrLf(plain) : plain;
}

void checkCopy(FaultFileSystem& fileSystem, const std::string& packFolder) {
  const Entries before = entriesOf(fileSystem, kArchive);
  const Entries after = entriesOf(fileSystem, kCopy);
  if (before.names != after.names)
    fail("the copy has the archive's entries in order", "");
  for (std::size_t i = 0; i < after.names.size(); ++i) {
    const std::string& name = after.names[i];
    if (!before.readable[i])
      continue;
    if (!after.readable[i])
      fail("an entry that read in the archive reads in the copy", name);
    const ShaderFile* shader = shaderNamed(name);
    const bool converted =
        shader != nullptr &&
        name == packFolder + fileNameOf(*shader) &&
        before.contents[i].substr(0, before.contents[i].find('\n'))
                .find(ConversionMarker) == std::string::npos;
    const std::string want =
        converted ? convertedFrom(before.contents[i], *shader)
                  : before.contents[i];
    if (after.contents[i] != want)
      fail(converted ? "a shader holds the plain rewriter's text"
                     : "another entry's contents are as they were",
           name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FaultFileSystem fileSystem;
  fileSystem.addFolder("/in");
  const std::string input(reinterpret_cast<const char*>(data), size);
  fileSystem.addFile(kArchive, input);
  QuietConsole console;
  Session session(fileSystem, console, "\n", kLog);
  const int status = session.runStep(archiveCopyStep(kArchive, kCopy, true));
  if (fileSystem.contents(kArchive) != input)
    fail("the archive is only read", "");
  if (status != kExitOk && status != kExitFileFailed)
    fail("a forced conversion ends in 0 or 1", std::to_string(status));
  if (!fileSystem.exists(kCopy)) {
    // Nothing logged either: the log is at most the empty file that the
    // session's turn at it holds until the session ends.
    for (const std::string& path : fileSystem.files())
      if (path != kArchive &&
          (path != kLog || !fileSystem.contents(kLog).empty()))
        fail("a conversion that writes no copy leaves nothing", path);
    if (status == kExitOk)
      for (const std::string& done : fileSystem.journal())
        if (done.compare(0, 7, "create ") == 0)
          fail("the check comes before the copy is created", done);
    return 0;
  }

  // The pack folder, as the report names it: the folder of any converted
  // shader's entry.
  ZipPack pack(fileSystem);
  std::string error;
  if (!pack.open(kArchive, &error))
    fail("an archive that was converted opens as a pack", error);
  checkCopy(fileSystem, pack.packFolder());

  if (session.runStep(archiveCopyStep(kCopy, kAgain, true)) != status ||
      fileSystem.exists(kAgain))
    fail("a copy is converted already", "");
  return 0;
}
