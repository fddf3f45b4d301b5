// Test-only: copies a zip archive the way a conversion does, through the
// real file system. Every entry is copied raw except those whose name ends
// in ".txt", which are written anew with their contents in capitals. With
// --new, writes every folder and file under FOLDER as brand-new entries
// instead, the ".txt" ones in capitals too, all modified at
// 2023-11-14 22:13:20 UTC.
// usage: zip_copy INPUT OUTPUT
//        zip_copy --new FOLDER OUTPUT
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "platform/file_system.h"

namespace {

const std::int64_t kModified = 1700000000;

bool capitalized(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

bool rewritten(const zip::Entry& entry) {
  return capitalized(entry.name) && zip::unsupported(entry).empty();
}

// The rest of `in` into the entry begun, in capitals if `upper`.
bool pour(InputStream& in, bool upper, zip::Writer& writer,
          std::string* error) {
  std::vector<char> buffer(10000);
  for (;;) {
    std::size_t got = 0;
    if (!in.read(buffer.data(), buffer.size(), &got, error)) return false;
    if (got == 0) break;
    for (std::size_t i = 0; upper && i < got; ++i) {
      buffer[i] = static_cast<char>(
          std::toupper(static_cast<unsigned char>(buffer[i])));
    }
    if (!writer.write(buffer.data(), got, error)) return false;
  }
  return writer.end(error);
}

bool rewrite(zip::Reader& reader, std::size_t index, zip::Writer& writer,
             std::string* error) {
  std::unique_ptr<InputStream> in = reader.openContents(index, error);
  return in && writer.begin(reader, index, error) &&
         pour(*in, true, writer, error);
}

// `folder` (a path ending in '/') and everything under it, names sorted,
// each folder before what it holds; `name` is its name in the archive.
bool addTree(FileSystem& files, const std::string& folder,
             const std::string& name, zip::Writer& writer,
             std::string* error) {
  std::vector<FolderEntry> listed;
  if (!files.listFolder(folder, &listed, error)) return false;
  std::sort(listed.begin(), listed.end(),
            [](const FolderEntry& a, const FolderEntry& b) {
              return a.name < b.name;
            });
  for (const FolderEntry& item : listed) {
    zip::NewEntry entry;
    entry.name = name + item.name;
    entry.modified = kModified;
    const std::string path = folder + item.name;
    if (files.isFolder(path)) {
      entry.name += '/';
      if (!writer.begin(entry, error) || !writer.end(error) ||
          !addTree(files, path + '/', entry.name, writer, error)) {
        return false;
      }
      continue;
    }
    Failure failure;
    std::unique_ptr<InputFile> in = files.openForReading(path, &failure);
    if (!in) {
      *error = path + ": " + failure.reason;
      return false;
    }
    if (!writer.begin(entry, error) ||
        !pour(*in, capitalized(item.name), writer, error)) {
      return false;
    }
  }
  return true;
}

int fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "zip_copy: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

}  // namespace

int makeNew(const std::string& folder, const std::string& output) {
  FileSystem& files = systemFileSystem();
  Failure failure;
  std::unique_ptr<OutputFile> out =
      files.createExclusive(output, std::string(), &failure);
  if (!out) return fail(output, failure.reason);
  zip::Writer writer(*out);
  std::string error;
  if (!addTree(files, folder + '/', std::string(), writer, &error) ||
      !writer.finish(std::string(), &error) || !out->close(&error)) {
    return fail(output, error);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--new") {
    return makeNew(argv[2], argv[3]);
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: zip_copy INPUT OUTPUT\n"
                 "       zip_copy --new FOLDER OUTPUT\n");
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
  for (std::size_t i = 0; i < reader.count(); ++i) {
    const bool ok = rewritten(reader.entry(i))
                        ? rewrite(reader, i, writer, &error)
                        : writer.copy(reader, i, &error);
    if (!ok) return fail(input, error);
  }
  if (!writer.finish(reader.comment(), &error) || !out->close(&error)) {
    return fail(output, error);
  }
  return 0;
}
