// Where the twelve shader files come from and where their converted text
// goes. A folder has its files replaced in place; an archive is copied with
// those entries swapped. The runs do not care which.
#ifndef DUOPTIX_CONVERSION_PACK_H_
#define DUOPTIX_CONVERSION_PACK_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "conversion/rewriter.h"
#include "conversion/shader_list.h"
#include "platform/file_system.h"

// The converted text of one file on its way to the file's place. Destroyed
// uncommitted, it leaves nothing behind.
class ShaderOutput : public TextSink {
 public:
  // Why the last write failed.
  virtual const std::string& writeFailure() const = 0;
  // Puts the text in the file's place.
  virtual bool commit(Failure* failure) = 0;
};

class Pack {
 public:
  virtual ~Pack() = default;

  // The files in the order the pack is best read in: the list's, unless
  // the pack keeps them in another.
  virtual std::vector<const ShaderFile*> readingOrder() const;

  // How reports name the file.
  virtual std::string nameOf(const ShaderFile& file) const = 0;

  // Null, with the failure, if the file is missing or cannot be opened.
  virtual std::unique_ptr<InputStream> open(const ShaderFile& file,
                                            Failure* failure) = 0;

  // How lines of the converted text end, for a file whose first line ends
  // in CR LF or not.
  virtual std::string lineEndFor(bool firstLineEndsInCrLf) const = 0;

  // Where the converted text of `file` goes.
  virtual std::unique_ptr<ShaderOutput> create(const ShaderFile& file,
                                               Failure* failure) = 0;

  // Completes the pack once its files are done: makes a folder's renames
  // durable, or writes the rest of an archive and puts it in its place.
  // False, with the reason, if that failed.
  virtual bool finish(std::string* reason) = 0;

  // The user asked the run to stop: it does so at its next safe point,
  // between files or between pieces of one, whose output it drops.
  virtual bool stopRequested() const = 0;
};

// A pack converted into a copy of it beside it, all or nothing: the copy
// gets its name only once it is complete, and a copy started and not
// finished is removed when the pack goes.
// The files by their places in a copy written front to back, by their
// place in the shader list: those it lacks, with the largest place, last.
std::vector<const ShaderFile*> inPlaceOrder(
    const std::array<std::size_t, kShaderCount>& places);

class CopyPack : public Pack {
 public:
  // Starts the copy, under a temporary name beside `output`.
  virtual bool startCopy(const std::string& output, Failure* failure) = 0;

  // Completes the copy, flushes it to disk and gives it its name, which
  // must still be free (Exists otherwise), then flushes the folder it is
  // in.
  virtual bool finish(Failure* failure) = 0;
  bool finish(std::string* reason) override;

  // The copy has its name, whether or not its folder could be flushed.
  virtual bool published() const = 0;

  // The copy failed because of what was read, not of the copy written; and
  // the first reason it failed for.
  virtual bool sourceFailed() const = 0;
  virtual const std::string& failure() const = 0;

  // A file's read failure as a message about the pack shows it, naming the
  // file.
  virtual std::string readFailure(const std::string& name,
                                  const std::string& reason) const = 0;

  // What of the pack the copy leaves out, a line for each, said with the
  // run's report once the copy has its name.
  virtual std::vector<std::string> leftOut() const { return {}; }
};

#endif  // DUOPTIX_CONVERSION_PACK_H_
