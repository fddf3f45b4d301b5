// A pack inside a zip archive, such as the download itself: the shaders are
// read from their entries, and the converted copy is a new archive with
// every entry of the old one in the same order, copied raw but for the
// shaders, whose entries take the converted text. The old archive is only
// ever read.
#ifndef DUOPTIX_CONVERSION_ZIP_PACK_H_
#define DUOPTIX_CONVERSION_ZIP_PACK_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "conversion/archive_copy.h"
#include "conversion/retry_budget.h"
#include "conversion/pack.h"
#include "platform/file_system.h"

// The name ends in ".zip", in any case.
bool hasZipExtension(std::string_view name);

class ZipPack : public CopyPack {
 public:
  explicit ZipPack(FileSystem& fileSystem);
  ~ZipPack() override;

  // Reads the archive's directory and finds the pack in it: the one folder
  // named "shaders" that holds the pack's files, at any depth. False, with
  // what is wrong, for a broken archive, no such folder or more than one,
  // or a shader entry this tool cannot read.
  bool open(const std::string& archive, std::string* error);

  // The folder the pack is in, as the archive names it ("shaders/" or
  // "VORDEL-10.1/shaders/").
  const std::string& packFolder() const { return packFolder_; }

  // What in the name of the pack's folder, as its entries hold it, some
  // extractor rewrites or refuses, in the words of zip::unportableName();
  // empty if nothing.
  std::string entryFolderUnportable() const;

  std::vector<const ShaderFile*> readingOrder() const override;
  // The entry's name, as shown.
  std::string nameOf(const ShaderFile& file) const override;
  // The entry's own name, its bytes as the archive holds them: the path an
  // extraction that keeps them gives the file.
  std::string entryName(const ShaderFile& file) const;
  std::unique_ptr<InputStream> open(const ShaderFile& file,
                                    Failure* failure) override;
  // The line end the entry's own first line has, whatever the platform:
  // the same archive converts to the same bytes everywhere.
  std::string lineEndFor(bool firstLineEndsInCrLf) const override;
  std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                       Failure* failure) override;
  bool stopRequested() const override;

  // Starts the converted copy beside `output`: unnamed where the system
  // allows it, or under a temporary name of its own. Temporary copies that
  // runs now gone left there go first.
  bool startCopy(const std::string& output, Failure* failure) override;
  // Copies the entries after the last shader and writes the directory
  // first; the copy gets the archive's origin mark before its name. A copy
  // the user stopped gets no name.
  bool finish(Failure* failure) override;
  using CopyPack::finish;
  bool published() const override { return copy_.published(); }
  bool sourceFailed() const override;
  const std::string& failure() const override;
  std::string readFailure(const std::string& name,
                          const std::string& reason) const override;
  // The originals folder of a conversion in place, if the archive holds
  // one inside the pack.
  std::vector<std::string> leftOut() const override;

 private:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  std::size_t indexOf(const ShaderFile& file) const;
  bool copyUpTo(std::size_t index);
  bool isOriginals(std::size_t index) const;
  bool failed(Failure* why) const;

  FileSystem& fileSystem_;
  // For an archive or a copy that another program holds for a moment.
  RetryBudget retries_;
  std::string archive_;
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<zip::Reader> reader_;
  std::string packFolder_;
  // The names of the originals folder's entries begin so.
  std::string originalsPrefix_;
  // The same, byte for byte ("caf\xe9/" as it stands).
  std::string entryFolder_;
  // Each shader's entry, by its place in the shader list, or kAbsent.
  std::array<std::size_t, kShaderCount> entryOf_{};

  ArchiveCopy copy_;
  // The entries before this one are in the copy.
  std::size_t copied_ = 0;
  // Why the copy could not be finished, where the writer did not fail.
  std::string failure_;
};

#endif  // DUOPTIX_CONVERSION_ZIP_PACK_H_
