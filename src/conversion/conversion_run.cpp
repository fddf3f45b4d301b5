#include "conversion/conversion_run.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "conversion/rewriter.h"

const char kTempSuffix[] = ".duoptix-new";
const std::size_t kReadPiece = 512 * 1024;

namespace {

// Most shaders are small: the read buffer starts at this size and grows to
// a full piece once a file fills it, or further while it holds no whole
// first line.
const std::size_t kFirstReadPiece = 64 * 1024;

// Hands the converted text to the new file and keeps the reason it failed.
class FileSink : public TextSink {
 public:
  explicit FileSink(OutputFile& output) : output_(output) {}
  bool write(const char* data, std::size_t size) override {
    return output_.write(data, size, &reason_);
  }
  const std::string& reason() const { return reason_; }

 private:
  OutputFile& output_;
  std::string reason_;
};

class DiscardingSink : public TextSink {
 public:
  bool write(const char*, std::size_t) override { return true; }
};

}  // namespace

// Reads one shader in large pieces: first until its first line is whole,
// for the marker check, then the rest through a rewriter.
class ShaderReader {
 public:
  enum class Result { Done, ReadFailed, WriteFailed };

  ShaderReader(std::unique_ptr<InputFile> input, std::vector<char>& buffer)
      : input_(std::move(input)), buffer_(buffer) {
    if (buffer_.size() < kFirstReadPiece)
      buffer_.resize(kFirstReadPiece);
  }

  // Windows cannot put a new file in the place of one that is open.
  void close() { input_.reset(); }

  bool readFirstLine(std::string* reason) {
    // Only what each read adds is searched, however long the line.
    std::size_t searched = 0;
    while (!atEnd_ && std::memchr(buffer_.data() + searched, '\n',
                                  filled_ - searched) == nullptr) {
      searched = filled_;
      if (filled_ == buffer_.size())
        buffer_.resize(buffer_.size() * 2);
      if (!readMore(reason))
        return false;
    }
    return true;
  }

  bool firstLineHasMarker() const {
    const void* lineFeed = std::memchr(buffer_.data(), '\n', filled_);
    const std::size_t length =
        lineFeed == nullptr
            ? filled_
            : static_cast<std::size_t>(static_cast<const char*>(lineFeed) -
                                       buffer_.data());
    return std::string_view(buffer_.data(), length).find(ConversionMarker) !=
           std::string_view::npos;
  }

  Result rewriteInto(Rewriter& rewriter, std::string* readReason) {
    if (!rewriter.feed(buffer_.data(), filled_))
      return Result::WriteFailed;
    // A file that filled the first piece is worth larger reads.
    if (filled_ == buffer_.size() && buffer_.size() < kReadPiece)
      buffer_.resize(kReadPiece);
    while (!atEnd_) {
      filled_ = 0;
      if (!readMore(readReason))
        return Result::ReadFailed;
      if (!rewriter.feed(buffer_.data(), filled_))
        return Result::WriteFailed;
    }
    return rewriter.finish() ? Result::Done : Result::WriteFailed;
  }

 private:
  bool readMore(std::string* reason) {
    std::size_t got = 0;
    if (!input_->read(buffer_.data() + filled_, buffer_.size() - filled_, &got,
                     reason))
      return false;
    filled_ += got;
    atEnd_ = got == 0;
    return true;
  }

  std::unique_ptr<InputFile> input_;
  std::vector<char>& buffer_;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
};

std::vector<RuleId> missingCorrections(const FileOutcome& outcome) {
  std::vector<RuleId> missing;
  if (outcome.status != FileStatus::Converted &&
      outcome.status != FileStatus::Convertible)
    return missing;
  for (RuleId id : ruleSetFor(outcome.file->kind).expected)
    if (outcome.counts[static_cast<std::size_t>(id)] == 0)
      missing.push_back(id);
  return missing;
}

Runner::Runner(FileSystem& fileSystem, std::string shadersFolder)
    : fileSystem_(fileSystem), shadersFolder_(std::move(shadersFolder)) {}

Runner::~Runner() = default;

FileOutcome Runner::run(const ShaderFile& file) {
  FileOutcome outcome;
  outcome.file = &file;
  const std::string path = shaderPath(shadersFolder_, file);
  std::unique_ptr<InputFile> input =
      fileSystem_.openForReading(path, &outcome.reason);
  if (input == nullptr) {
    outcome.status = FileStatus::NotFound;
    return outcome;
  }
  ShaderReader reader(std::move(input), readBuffer_);
  if (!reader.readFirstLine(&outcome.reason)) {
    outcome.status = FileStatus::NotRead;
    return outcome;
  }
  if (reader.firstLineHasMarker()) {
    outcome.status = FileStatus::AlreadyConverted;
    return outcome;
  }
  rewrite(path, reader, outcome);
  return outcome;
}

bool Runner::finish(std::string*) {
  return true;
}

ConvertingRunner::ConvertingRunner(FileSystem& fileSystem,
                                   std::string shadersFolder,
                                   std::string lineEnd, bool folderLocked)
    : Runner(fileSystem, std::move(shadersFolder)),
      lineEnd_(std::move(lineEnd)),
      folderLocked_(folderLocked) {}

void ConvertingRunner::rewrite(const std::string& path, ShaderReader& reader,
                               FileOutcome& outcome) {
  const std::string temp = path + kTempSuffix;
  // A folder in the way stays, and creating the file then fails.
  if (folderLocked_)
    fileSystem_.remove(temp, nullptr);
  std::unique_ptr<OutputFile> output =
      fileSystem_.createExclusive(temp, path, &outcome.reason);
  if (output == nullptr) {
    outcome.status = FileStatus::NotWritten;
    return;
  }

  FileSink sink(*output);
  Rewriter rewriter(outcome.file->kind, lineEnd_, sink, &outputBuffer_);
  const ShaderReader::Result result =
      reader.rewriteInto(rewriter, &outcome.reason);
  outcome.counts = rewriter.counts();
  reader.close();
  if (result != ShaderReader::Result::Done) {
    outcome.status = result == ShaderReader::Result::ReadFailed
                         ? FileStatus::NotRead
                         : FileStatus::NotWritten;
    if (result == ShaderReader::Result::WriteFailed)
      outcome.reason = sink.reason();
    discard(std::move(output), temp);
    return;
  }

  // The data must be on disk before the rename is: a file system may keep
  // the rename through a power cut and lose unflushed data.
  if (!output->flushToDisk(&outcome.reason) || !output->close(&outcome.reason)) {
    outcome.status = FileStatus::NotWritten;
    discard(std::move(output), temp);
    return;
  }
  output.reset();
  if (!fileSystem_.replace(temp, path, &outcome.reason)) {
    outcome.status = FileStatus::NotWritten;
    fileSystem_.remove(temp, nullptr);
    return;
  }
  replacedAny_ = true;
  outcome.status = FileStatus::Converted;
  outcome.reason.clear();
}

void ConvertingRunner::discard(std::unique_ptr<OutputFile> output,
                               const std::string& path) {
  output.reset();
  fileSystem_.remove(path, nullptr);
}

bool ConvertingRunner::finish(std::string* reason) {
  return !replacedAny_ || fileSystem_.syncFolder(shadersFolder_, reason);
}

void DryRunner::rewrite(const std::string&, ShaderReader& reader,
                        FileOutcome& outcome) {
  DiscardingSink sink;
  Rewriter rewriter(outcome.file->kind, "\n", sink, &outputBuffer_);
  if (reader.rewriteInto(rewriter, &outcome.reason) ==
      ShaderReader::Result::ReadFailed) {
    outcome.status = FileStatus::NotRead;
    return;
  }
  outcome.counts = rewriter.counts();
  outcome.status = FileStatus::Convertible;
}

void runShaderList(Runner& runner,
                   const std::function<void(const FileOutcome&)>& done) {
  for (const ShaderFile& file : shaderList)
    done(runner.run(file));
}
