// A conversion run over the shader list: one outcome per file, handed over
// as each file is done. What happens to a file's converted text is up to
// the runner: the converting runner replaces the file with it, the dry
// runner only counts what each rule would change.
#ifndef DUOPTIX_CONVERSION_CONVERSION_RUN_H_
#define DUOPTIX_CONVERSION_CONVERSION_RUN_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/line_rules.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

enum class FileStatus {
  Converted,
  // Found, readable and not converted yet: what a dry run says.
  Convertible,
  AlreadyConverted,
  // Missing, or nothing that can be opened as a file.
  NotFound,
  // A read failed; the file is as it was.
  NotRead,
  // The converted text could not take the file's place; the file is as it
  // was.
  NotWritten,
};

struct FileOutcome {
  const ShaderFile* file = nullptr;
  FileStatus status = FileStatus::NotFound;
  // Lines each rule changed, or would change, in a file read through.
  RuleCounts counts{};
  // The operating system's reason for a file not found, read or written.
  std::string reason;
};

// The rules expected to find a line in the pack's release of this file
// that found none. Empty for a file that was not read through.
std::vector<RuleId> missingCorrections(const FileOutcome& outcome);

// The new text of a file is written under this suffix beside it and
// renamed over it once complete.
extern const char kTempSuffix[];

// Files are read in pieces of this size.
extern const std::size_t kReadPiece;

class ShaderReader;

class Runner {
 public:
  Runner(FileSystem& fileSystem, std::string shadersFolder);
  virtual ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  FileOutcome run(const ShaderFile& file);

  // Whatever must follow the last file. False, with the reason, if it
  // failed.
  virtual bool finish(std::string* reason);

 protected:
  // For a file that is found, readable and not converted yet; `reader`
  // holds its first line.
  virtual void rewrite(const std::string& path, ShaderReader& reader,
                       FileOutcome& outcome) = 0;

  FileSystem& fileSystem_;
  const std::string shadersFolder_;
  // Used for file after file: a fresh buffer for each would cost the
  // system a page fault for every page of it.
  std::vector<char> readBuffer_;
  std::string outputBuffer_;
};

// Replaces each file by its converted text, written beside it first and
// flushed to disk, so that a file is always either all old or all new.
class ConvertingRunner : public Runner {
 public:
  // `folderLocked`: this run holds the folder's lock, so a temporary file
  // found beside a shader is a killed run's leftover and may go.
  ConvertingRunner(FileSystem& fileSystem, std::string shadersFolder,
                   std::string lineEnd, bool folderLocked);

  // Makes the renames durable.
  bool finish(std::string* reason) override;

 protected:
  void rewrite(const std::string& path, ShaderReader& reader,
               FileOutcome& outcome) override;

 private:
  void discard(std::unique_ptr<OutputFile> output, const std::string& path);

  const std::string lineEnd_;
  const bool folderLocked_;
  bool replacedAny_ = false;
};

// Reads each file through the rules and writes nothing.
class DryRunner : public Runner {
 public:
  using Runner::Runner;

 protected:
  void rewrite(const std::string& path, ShaderReader& reader,
               FileOutcome& outcome) override;
};

// Runs every file of the shader list in order, handing each outcome to
// `done` as soon as it is known.
void runShaderList(Runner& runner,
                   const std::function<void(const FileOutcome&)>& done);

#endif  // DUOPTIX_CONVERSION_CONVERSION_RUN_H_
