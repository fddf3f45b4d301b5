// Test-only: copies a zip archive the way a conversion does, through the
// real file system. Every entry is copied raw except those whose name ends
// in ".txt", which are written anew with their contents in capitals.
// usage: zip_copy INPUT OUTPUT
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "platform/file_system.h"

namespace {

bool rewritten(const zip::Entry& entry) {
  const std::string& name = entry.name;
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
         !entry.encrypted() &&
         (entry.method == zip::kStored || entry.method == zip::kDeflated);
}

bool rewrite(zip::Reader& reader, std::size_t index, zip::Writer& writer,
             std::string* error) {
  std::unique_ptr<InputStream> in = reader.openContents(index, error);
  if (!in || !writer.begin(reader.entries()[index], error)) return false;
  std::vector<char> buffer(10000);
  for (;;) {
    std::size_t got = 0;
    if (!in->read(buffer.data(), buffer.size(), &got, error)) return false;
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      buffer[i] = static_cast<char>(
          std::toupper(static_cast<unsigned char>(buffer[i])));
    }
    if (!writer.write(buffer.data(), got, error)) return false;
  }
  return writer.end(error);
}

int fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "zip_copy: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zip_copy INPUT OUTPUT\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  FileSystem& files = systemFileSystem();
  Failure failure;
  std::unique_ptr<InputFile> in = files.openForReading(input, &failure);
  if (!in) return fail(input, failure.reason);
  zip::Reader reader(*in);
  std::string error;
  if (!reader.open(&error)) return fail(input, error);
  std::unique_ptr<OutputFile> out =
      files.createExclusive(output, input, &failure);
  if (!out) return fail(output, failure.reason);
  zip::Writer writer(*out);
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    const bool ok = rewritten(reader.entries()[i])
                        ? rewrite(reader, i, writer, &error)
                        : writer.copy(reader, i, &error);
    if (!ok) return fail(input, error);
  }
  if (!writer.finish(reader.comment(), &error) || !out->close(&error)) {
    return fail(output, error);
  }
  return 0;
}
