// An extracted pack folder made into a converted .zip of it, the folder left
// as it was: every file below the folder goes into the archive, in a stable
// order and with its own time, the pack's twelve shaders with their
// converted text, so that the same folder gives the same bytes on every
// platform. The `shaders` folder sits at the archive's root, as in a
// downloaded pack.
//
// This tool's own files never go in: the kept originals, the log, and
// temporary files. Nor does anything from outside the folder, or a name
// that not every reader takes (see scan()).
#ifndef DUOPTIX_CONVERSION_FOLDER_ARCHIVE_PACK_H_
#define DUOPTIX_CONVERSION_FOLDER_ARCHIVE_PACK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/archive_copy.h"
#include "conversion/retry_budget.h"
#include "conversion/pack.h"
#include "platform/file_system.h"

class FolderArchivePack : public CopyPack {
 public:
  // The pack's files are in `shadersFolder`. If `alone`, that folder is all
  // that goes in, as "shaders/"; otherwise everything in the folder that
  // holds it does.
  FolderArchivePack(FileSystem& fileSystem, std::string shadersFolder,
                    bool alone);

  // Lists what goes into the archive. False, with the folder and the
  // reason, if a folder could not be listed. Left out, each with a line
  // for leftOut(): a name that zip::unportableName() finds fault with,
  // some reader's or Windows' (a folder with all it holds), what is no
  // file, folder or link (a FIFO, a socket, a device), any link to a
  // folder or to such a thing, and a link to a file unless that file is
  // one that goes in under a name of its own, as which it then goes in
  // too. A shader left
  // out so cannot be read: a copy without it would claim a conversion that
  // did not happen.
  bool scan(std::string* error);

  // The folder whose files go into the archive.
  const std::string& root() const { return root_; }

  std::vector<std::string> leftOut() const override { return leftOut_; }

  std::vector<const ShaderFile*> readingOrder() const override;
  std::string nameOf(const ShaderFile& file) const override;
  std::unique_ptr<InputStream> open(const ShaderFile& file,
                                    Failure* failure) override;
  // As the file's own first line ends: the same folder gives the same
  // archive everywhere.
  std::string lineEndFor(bool firstLineEndsInCrLf) const override;
  std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                       Failure* failure) override;
  bool stopRequested() const override;

  bool startCopy(const std::string& output, Failure* failure) override;
  // Adds the files after the last shader, and writes the directory first.
  bool finish(Failure* failure) override;
  using CopyPack::finish;
  bool published() const override { return copy_.published(); }
  bool sourceFailed() const override { return sourceFailed_; }
  const std::string& failure() const override;
  std::string readFailure(const std::string& name,
                          const std::string& reason) const override;

 private:
  struct Item {
    // In the archive: '/' between its parts, a folder's ending in '/'.
    std::string name;
    std::string path;
    std::int64_t modified;
    std::uint64_t size;
    bool folder;
    // A link, read from the file of the pack it leads to, if any.
    bool link = false;
    // Where its bytes are read: its own path, or a link's file.
    std::string source = path;
    // The file's, as the scan found it under `source`, if it could be had.
    bool identified = false;
    FileIdentity identity{};
    // Why it does not go in; empty if it does.
    std::string leftOut{};
  };
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  bool scanFolder(const std::string& folder, const std::string& prefix,
                  std::string* error);
  void settleLinks();
  // The file at `path`, if it is the file `listed`; null `listed` takes
  // none, for a name the scan listed no file under.
  std::unique_ptr<InputFile> openListed(const std::string& path,
                                        const FileIdentity* listed,
                                        Failure* failure);
  std::size_t indexOf(const ShaderFile& file) const;
  bool addUpTo(std::size_t index);
  bool add(const Item& item);
  bool addData(const Item& item, zip::Writer& writer);
  bool failed(Failure* why) const;

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  const bool alone_;
  const std::string root_;
  RetryBudget retries_;
  std::vector<Item> items_;
  // Each shader's item, by its place in the shader list, or kAbsent.
  std::array<std::size_t, kShaderCount> itemOf_{};
  // Why a shader, or the folder it is in, was left out, by its place in
  // the list.
  std::array<std::string, kShaderCount> shaderLeftOut_;
  // "Left out of the copy: <name>: <why>" lines, in the archive's order.
  std::vector<std::string> leftOut_;
  ArchiveCopy copy_;
  // The items before this one are in the copy.
  std::size_t added_ = 0;
  bool sourceFailed_ = false;
  // Why the copy could not be finished, where the writer did not fail.
  std::string failure_;
  std::vector<char> buffer_;
};

#endif  // DUOPTIX_CONVERSION_FOLDER_ARCHIVE_PACK_H_
