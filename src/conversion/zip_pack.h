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
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "conversion/folder_pack.h"
#include "conversion/pack.h"
#include "platform/file_system.h"

class ZipPack : public Pack {
 public:
  explicit ZipPack(FileSystem& fileSystem);
  // A copy that was started and not finished is removed.
  ~ZipPack() override;

  // Reads the archive's directory and finds the pack in it: the one folder
  // named "shaders" that holds the pack's files, at any depth. False, with
  // what is wrong, for a broken archive, no such folder or more than one,
  // or a shader entry this tool cannot read.
  bool open(const std::string& archive, std::string* error);

  // The folder the pack is in, as the archive names it ("shaders/" or
  // "VORDEL-10.1/shaders/").
  const std::string& packFolder() const { return packFolder_; }

  // Starts the converted copy beside `output`: unnamed where the system
  // allows it, or under a temporary name of its own. Temporary copies that
  // runs now gone left there go first.
  bool startCopy(const std::string& output, Failure* failure);

  std::vector<const ShaderFile*> readingOrder() const override;
  std::string nameOf(const ShaderFile& file) const override;
  std::unique_ptr<InputStream> open(const ShaderFile& file,
                                    Failure* failure) override;
  // The line end the entry's own first line has, whatever the platform:
  // the same archive converts to the same bytes everywhere.
  std::string lineEndFor(bool firstLineEndsInCrLf) const override;
  std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                       Failure* failure) override;
  // Copies the entries after the last shader, writes the directory,
  // flushes the copy to disk, gives it the archive's origin mark and its
  // name, which must still be free (Exists otherwise), then flushes the
  // folder it is in. A copy the user stopped gets no name.
  bool finish(std::string* reason) override;
  bool finish(Failure* failure);
  bool stopRequested() const override;

  // The copy has its name, whether or not its folder could be flushed.
  bool published() const { return published_; }

  // Which side a failed copy failed on: the archive that was read, or the
  // copy that was written.
  enum class Fault { None, Archive, Copy };
  Fault fault() const { return fault_; }
  const std::string& faultReason() const { return faultReason_; }

 private:
  class EntryOutput;
  class CopyFile;
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  std::size_t indexOf(const ShaderFile& file) const;
  bool copyUpTo(std::size_t index, std::string* error);
  void clearLeftovers(const std::string& target);
  bool failCopy(const std::string& error, Failure* failure);
  void setFault(Fault fault, const std::string& reason);

  FileSystem& fileSystem_;
  // For an archive or a copy that another program holds for a moment.
  RetryBudget retries_;
  std::string archive_;
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<zip::Reader> reader_;
  std::string packFolder_;
  // Each shader's entry, by its place in the shader list, or kAbsent.
  std::array<std::size_t, kShaderCount> entryOf_{};

  std::unique_ptr<CopyFile> output_;
  std::unique_ptr<zip::Writer> writer_;
  std::string temp_;
  std::string target_;
  bool published_ = false;
  // The entries before this one are in the copy.
  std::size_t copied_ = 0;
  // The shader entry written last.
  std::string entryName_;
  // The first thing that went wrong with the copy, which cannot be
  // finished then.
  Fault fault_ = Fault::None;
  std::string faultReason_;
};

#endif  // DUOPTIX_CONVERSION_ZIP_PACK_H_
