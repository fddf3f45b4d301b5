#include "conversion/conversion_run.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "conversion/rewriter.h"

const std::size_t kReadPiece = 512 * 1024;

namespace {

// Most shaders are small: the read buffer starts at this size and grows to
// a full piece once a file fills it, or further while it holds no whole
// first line.
const std::size_t kFirstReadPiece = 64 * 1024;

class DiscardingSink : public TextSink {
 public:
  bool write(const char*, std::size_t) override { return true; }
};

class StringSink : public TextSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  bool write(const char* data, std::size_t size) override {
    text_.append(data, size);
    return true;
  }

 private:
  std::string& text_;
};

// Takes a text and compares it with what a stream holds, as both go by;
// fails at the first difference.
class ComparingSink : public TextSink {
 public:
  explicit ComparingSink(InputStream& expected) : expected_(expected) {}

  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      std::size_t got = 0;
      if (!read(size, &got) || got == 0 ||
          std::memcmp(data, buffer_.data(), got) != 0)
        return false;
      data += got;
      size -= got;
    }
    return true;
  }

  // All of the stream was taken: nothing is left in it.
  bool atEnd() {
    std::size_t got = 0;
    return read(1, &got) && got == 0;
  }

  bool readFailed() const { return readFailed_; }
  const std::string& reason() const { return reason_; }

 private:
  bool read(std::size_t wanted, std::size_t* got) {
    buffer_.resize(std::min(wanted, kPiece));
    if (expected_.read(buffer_.data(), buffer_.size(), got, &reason_))
      return true;
    readFailed_ = true;
    return false;
  }

  static constexpr std::size_t kPiece = 64 * 1024;
  InputStream& expected_;
  std::vector<char> buffer_;
  bool readFailed_ = false;
  std::string reason_;
};

}  // namespace

// Reads one shader in large pieces: first until its first line is whole,
// for the marker check, then the rest through a rewriter, stopping between
// pieces if the user asks.
class ShaderReader {
 public:
  enum class Result { Done, ReadFailed, WriteFailed, Stopped };

  // `pack`, if given, is asked between pieces whether to stop.
  ShaderReader(std::unique_ptr<InputStream> input, std::vector<char>& buffer,
               const Pack* pack)
      : input_(std::move(input)), buffer_(buffer), pack_(pack) {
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
      if (filled_ > kLongestLine) {
        *reason = kLineTooLong;
        return false;
      }
      if (filled_ == buffer_.size())
        buffer_.resize(std::min(buffer_.size() * 2, kLongestLine + 2));
      if (!readMore(reason))
        return false;
    }
    return true;
  }

  bool firstLineHasMarker() const {
    return std::string_view(buffer_.data(), firstLineLength())
               .find(ConversionMarker) != std::string_view::npos;
  }

  bool firstLineEndsInCrLf() const {
    const std::size_t length = firstLineLength();
    return length < filled_ && length > 0 && buffer_[length - 1] == '\r';
  }

  // The text as it is, for a file the conversion leaves alone.
  Result copyInto(TextSink& sink, std::string* readReason) {
    for (;;) {
      if (!sink.write(buffer_.data(), filled_))
        return Result::WriteFailed;
      if (atEnd_)
        return Result::Done;
      filled_ = 0;
      if (!readMore(readReason))
        return Result::ReadFailed;
    }
  }

  // Every piece read from here on is appended to `text` as well.
  void copyReadInto(std::string* text) { readCopy_ = text; }

  Result rewriteInto(Rewriter& rewriter, std::string* readReason) {
    if (!feed(rewriter, readReason))
      return result(rewriter);
    // A file that filled the first piece is worth larger reads.
    if (filled_ == buffer_.size() && buffer_.size() < kReadPiece)
      buffer_.resize(kReadPiece);
    while (!atEnd_) {
      if (pack_ != nullptr && pack_->stopRequested())
        return Result::Stopped;
      filled_ = 0;
      if (!readMore(readReason))
        return Result::ReadFailed;
      if (!feed(rewriter, readReason))
        return result(rewriter);
    }
    return rewriter.finish() ? Result::Done : Result::WriteFailed;
  }

 private:
  // Up to the first line feed, or all that was read if there is none.
  std::size_t firstLineLength() const {
    const void* lineFeed = std::memchr(buffer_.data(), '\n', filled_);
    return lineFeed == nullptr
               ? filled_
               : static_cast<std::size_t>(static_cast<const char*>(lineFeed) -
                                          buffer_.data());
  }

  bool feed(Rewriter& rewriter, std::string* readReason) {
    if (readCopy_ != nullptr)
      readCopy_->append(buffer_.data(), filled_);
    if (rewriter.feed(buffer_.data(), filled_))
      return true;
    if (rewriter.lineTooLong())
      *readReason = kLineTooLong;
    return false;
  }

  static Result result(const Rewriter& rewriter) {
    return rewriter.lineTooLong() ? Result::ReadFailed : Result::WriteFailed;
  }

  bool readMore(std::string* reason) {
    std::size_t got = 0;
    if (!input_->read(buffer_.data() + filled_, buffer_.size() - filled_, &got,
                      reason))
      return false;
    filled_ += got;
    atEnd_ = got == 0;
    return true;
  }

  std::unique_ptr<InputStream> input_;
  std::vector<char>& buffer_;
  const Pack* pack_;
  std::size_t filled_ = 0;
  bool atEnd_ = false;
  std::string* readCopy_ = nullptr;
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

Runner::Runner(Pack& pack) : pack_(pack) {}

Runner::~Runner() = default;

FileOutcome Runner::run(const ShaderFile& file) {
  stopped_ = false;
  FileOutcome outcome = runUnlessStopped(file);
  // A step that failed once the user asked to stop may have been cut
  // short for it, as a wait for a file held by another program is; the
  // file is as it was either way.
  if ((outcome.status == FileStatus::NotRead ||
       outcome.status == FileStatus::NotWritten) &&
      pack_.stopRequested())
    stopped_ = true;
  return outcome;
}

void Runner::knownConverted(const ShaderFile& file) {
  knownConverted_[placeOf(file)] = true;
}

namespace {

// Converted past its first line: what was written of it is dropped.
void takeAsConverted(FileOutcome& outcome) {
  outcome.status = FileStatus::AlreadyConverted;
  outcome.convertedLate = true;
  outcome.counts = RuleCounts{};
  outcome.reason.clear();
}

}  // namespace

FileOutcome Runner::runUnlessStopped(const ShaderFile& file) {
  FileOutcome outcome;
  outcome.file = &file;
  outcome.name = pack_.nameOf(file);
  if (knownConverted_[placeOf(file)]) {
    takeAsConverted(outcome);
    return outcome;
  }
  Failure failure;
  std::unique_ptr<InputStream> input = pack_.open(file, &failure);
  if (input == nullptr) {
    outcome.status = failure.kind == FailureKind::NotFound
                         ? FileStatus::NotFound
                         : FileStatus::NotRead;
    outcome.reason = failure.reason;
    return outcome;
  }
  ShaderReader reader(std::move(input), readBuffer_, &pack_);
  if (!reader.readFirstLine(&outcome.reason)) {
    outcome.status = FileStatus::NotRead;
    return outcome;
  }
  if (reader.firstLineHasMarker()) {
    outcome.status = FileStatus::AlreadyConverted;
    return outcome;
  }
  // Nothing is written once the user asked to stop.
  if (pack_.stopRequested()) {
    stopped_ = true;
    return outcome;
  }
  rewrite(reader, outcome);
  return outcome;
}

void ConvertingRunner::rewrite(ShaderReader& reader, FileOutcome& outcome) {
  Failure failure;
  std::unique_ptr<ShaderOutput> output = pack_.create(*outcome.file, &failure);
  if (output == nullptr) {
    outcome.status = FileStatus::NotWritten;
    outcome.reason = failure.reason;
    return;
  }
  Rewriter rewriter(outcome.file->kind,
                    pack_.lineEndFor(reader.firstLineEndsInCrLf()), *output,
                    &outputBuffer_);
  const ShaderReader::Result result =
      reader.rewriteInto(rewriter, &outcome.reason);
  outcome.counts = rewriter.counts();
  reader.close();
  if (result == ShaderReader::Result::Stopped) {
    stopped_ = true;
    outcome.status = FileStatus::NotWritten;
    return;
  }
  if (result != ShaderReader::Result::Done) {
    outcome.status = result == ShaderReader::Result::ReadFailed
                         ? FileStatus::NotRead
                         : FileStatus::NotWritten;
    if (result == ShaderReader::Result::WriteFailed)
      outcome.reason = output->writeFailure();
    return;
  }
  if (rewriter.holdsConversion()) {
    takeAsConverted(outcome);
    return;
  }
  if (!output->commit(&failure)) {
    outcome.status = FileStatus::NotWritten;
    outcome.reason = failure.reason;
    return;
  }
  outcome.status = FileStatus::Converted;
  outcome.reason.clear();
}

void DryRunner::rewrite(ShaderReader& reader, FileOutcome& outcome) {
  DiscardingSink sink;
  Rewriter rewriter(outcome.file->kind, "\n", sink, &outputBuffer_);
  const ShaderReader::Result result =
      reader.rewriteInto(rewriter, &outcome.reason);
  if (result == ShaderReader::Result::Stopped)
    stopped_ = true;
  if (result == ShaderReader::Result::ReadFailed || stopped_) {
    outcome.status = FileStatus::NotRead;
    return;
  }
  outcome.counts = rewriter.counts();
  outcome.status = FileStatus::Convertible;
  if (rewriter.holdsConversion())
    takeAsConverted(outcome);
}

void CapturingRunner::rewrite(ShaderReader& reader, FileOutcome& outcome) {
  original_.clear();
  converted_.clear();
  StringSink sink(converted_);
  reader.copyReadInto(&original_);
  Rewriter rewriter(outcome.file->kind,
                    pack_.lineEndFor(reader.firstLineEndsInCrLf()), sink,
                    &outputBuffer_);
  const ShaderReader::Result result =
      reader.rewriteInto(rewriter, &outcome.reason);
  if (result == ShaderReader::Result::Stopped)
    stopped_ = true;
  if (result != ShaderReader::Result::Done || stopped_) {
    original_.clear();
    converted_.clear();
    outcome.status = FileStatus::NotRead;
    return;
  }
  outcome.counts = rewriter.counts();
  outcome.status = FileStatus::Convertible;
  if (rewriter.holdsConversion()) {
    original_.clear();
    converted_.clear();
    takeAsConverted(outcome);
  }
}

Match convertsTo(std::unique_ptr<InputStream> original, ShaderKind kind,
                 const std::string& lineEnd, InputStream& converted,
                 std::string* reason) {
  std::vector<char> buffer;
  ShaderReader reader(std::move(original), buffer, nullptr);
  if (!reader.readFirstLine(reason))
    return Match::ReadFailed;
  ComparingSink sink(converted);
  ShaderReader::Result result;
  bool convertedLate = false;
  if (reader.firstLineHasMarker()) {
    result = reader.copyInto(sink, reason);
  } else {
    Rewriter rewriter(kind, lineEnd, sink);
    result = reader.rewriteInto(rewriter, reason);
    convertedLate = rewriter.holdsConversion();
  }
  if (result == ShaderReader::Result::ReadFailed)
    return Match::ReadFailed;
  if (result == ShaderReader::Result::Done && sink.atEnd() && !convertedLate)
    return Match::Same;
  if (sink.readFailed()) {
    *reason = sink.reason();
    return Match::ReadFailed;
  }
  return Match::Differs;
}

bool runPack(Runner& runner, const Pack& pack,
             const std::function<void(const FileOutcome&)>& done) {
  for (const ShaderFile* file : pack.readingOrder()) {
    if (pack.stopRequested())
      return false;
    const FileOutcome outcome = runner.run(*file);
    if (runner.stopped())
      return false;
    done(outcome);
  }
  return true;
}

ListOutcomes runInListOrder(Runner& runner, const Pack& pack) {
  ListOutcomes outcomes;
  runPack(runner, pack, [&](const FileOutcome& outcome) {
    outcomes[placeOf(*outcome.file)] = outcome;
  });
  return outcomes;
}
