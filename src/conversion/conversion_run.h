// A conversion run over a pack: one outcome per file, handed over as each
// file is done. What happens to a file's converted text is up to the
// runner: the converting runner puts it in the file's place in the pack,
// the dry runner only counts what each rule would change.
#ifndef DUOPTIX_CONVERSION_CONVERSION_RUN_H_
#define DUOPTIX_CONVERSION_CONVERSION_RUN_H_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/line_rules.h"
#include "conversion/pack.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

enum class FileStatus {
  Converted,
  // Found, readable and not converted yet: what a dry run says.
  Convertible,
  AlreadyConverted,
  // Nothing at its path.
  NotFound,
  // It could not be opened or read, or is no file; it is as it was.
  NotRead,
  // The converted text could not take the file's place; the file is as it
  // was.
  NotWritten,
};

struct FileOutcome {
  const ShaderFile* file = nullptr;
  // How reports name the file.
  std::string name;
  FileStatus status = FileStatus::NotFound;
  // Lines each rule changed, or would change, in a file read through.
  RuleCounts counts{};
  // The operating system's reason for a file not read or written.
  std::string reason;
  // Already converted, though its first line is not the conversion line:
  // a line of it shows the conversion (conversion_signs.h).
  bool convertedLate = false;
};

// The rules expected to find a line in the pack's release of this file
// that found none. Empty for a file that was not read through.
std::vector<RuleId> missingCorrections(const FileOutcome& outcome);

// Files are read in pieces of this size.
extern const std::size_t kReadPiece;

class ShaderReader;

class Runner {
 public:
  explicit Runner(Pack& pack);
  virtual ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  FileOutcome run(const ShaderFile& file);

  // A run before this one found that `file` holds a conversion past its
  // first line: it is taken as converted without being read again, so
  // that no copy starts an entry for it.
  void knownConverted(const ShaderFile& file);

  // The last run stopped part-way, as the user asked: its file is as it
  // was, and its outcome says nothing.
  bool stopped() const { return stopped_; }

 protected:
  // For a file that is found, readable and not converted yet; `reader`
  // holds its first line. Sets stopped_ if it stops for the user.
  virtual void rewrite(ShaderReader& reader, FileOutcome& outcome) = 0;

  Pack& pack_;
  // Used for file after file: a fresh buffer for each would cost the
  // system a page fault for every page of it.
  std::vector<char> readBuffer_;
  std::string outputBuffer_;
  bool stopped_ = false;

 private:
  std::array<bool, kShaderCount> knownConverted_{};
  FileOutcome runUnlessStopped(const ShaderFile& file);
};

// Puts each file's converted text in its place in the pack.
class ConvertingRunner : public Runner {
 public:
  using Runner::Runner;

 protected:
  void rewrite(ShaderReader& reader, FileOutcome& outcome) override;
};

// Reads each file through the rules and writes nothing.
class DryRunner : public Runner {
 public:
  using Runner::Runner;

 protected:
  void rewrite(ShaderReader& reader, FileOutcome& outcome) override;
};

// Reads each file through the rules as DryRunner does, and holds in memory
// what it read and what a conversion writes in its place, lines ending as
// the pack's lineEndFor says, for a diff of the two.
class CapturingRunner : public Runner {
 public:
  using Runner::Runner;

  // The last file run, as read and as converted; both empty unless it was
  // read through.
  const std::string& original() const { return original_; }
  const std::string& converted() const { return converted_; }

 protected:
  void rewrite(ShaderReader& reader, FileOutcome& outcome) override;

 private:
  std::string original_;
  std::string converted_;
};

enum class Match { Same, Differs, ReadFailed };

// Whether `converted` holds exactly what converting `original`, a file of
// `kind`, gives with lines ending in `lineEnd`: the text with the marker
// line on top, or the text itself if it has the marker already. Both are
// read once, front to back, and never held whole. An original that holds a
// conversion past its first line converts to nothing (Differs). ReadFailed, with the
// reason, if either could not be read.
Match convertsTo(std::unique_ptr<InputStream> original, ShaderKind kind,
                 const std::string& lineEnd, InputStream& converted,
                 std::string* reason);

// Runs every file of the pack in its reading order, handing each outcome
// to `done` as soon as it is known. False if it stopped early, as the user
// asked; the files without an outcome are as they were.
bool runPack(Runner& runner, const Pack& pack,
             const std::function<void(const FileOutcome&)>& done);

// A run's outcomes in the shader list's order.
typedef std::array<FileOutcome, kShaderCount> ListOutcomes;

// Runs the pack in its own order and gives the outcomes in list order.
ListOutcomes runInListOrder(Runner& runner, const Pack& pack);

#endif  // DUOPTIX_CONVERSION_CONVERSION_RUN_H_
