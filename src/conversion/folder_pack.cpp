/*
 * Puts each shader's converted text in a temporary file beside it and records hashes of what was
 * read and written, leaving the shader itself in place. open() hands out a stream that fills the
 * shader's slot in readings_; create() hands out an output whose commit() flushes and closes the
 * text, then calls prepare() to join both halves in prepared_. A shader must therefore be read to
 * its end before its output is committed. The temporary file belongs to the output until prepare()
 * accepts it, then to the pack until take() or drop().
 */
#include "conversion/folder_pack.h"

#include <utility>

#include "conversion/leftovers.h"
#include "conversion/shader_list.h"
#include "platform/platform.h"

namespace {

class FolderOutput : public ShaderOutput {
 public:
  FolderOutput(FileSystem& fileSystem, FolderPack& pack, const ShaderFile& file,
               std::unique_ptr<OutputFile> output, std::string temp)
      : fileSystem_(fileSystem),
        pack_(pack),
        file_(file),
        output_(std::move(output)),
        temp_(std::move(temp)) {}

  ~FolderOutput() override {
    // A name still held here means commit() did not get through, so the unfinished text goes.
    if (!temp_.empty()) {
      // The handle goes before the name: Windows can refuse to delete a file that is still open.
      output_.reset();
      fileSystem_.remove(temp_, nullptr);
    }
  }

  bool write(const char* data, std::size_t size) override {
    hasher_.add(data, size);
    return output_->write(data, size, &writeFailure_);
  }

  const std::string& writeFailure() const override { return writeFailure_; }

  // The data is on the disk before the file can take the shader's place:
  // a file system may keep a rename through a power cut and lose unflushed
  // data.
  bool commit(Failure* failure) override {
    // Set ahead for the flush and the close, which fill in the reason alone.
    failure->kind = FailureKind::Other;
    if (!output_->flushToDisk(&failure->reason) ||
        !output_->close(&failure->reason))
      return false;
    output_.reset();
    // On refusal temp_ keeps its name, so the destructor removes the file.
    if (!pack_.prepare(file_, temp_, hasher_.digest(), failure))
      return false;
    // From here the pack removes the file; with the name kept, the destructor would delete the
    // text just handed over.
    temp_.clear();
    return true;
  }

 private:
  FileSystem& fileSystem_;
  FolderPack& pack_;
  const ShaderFile& file_;
  std::unique_ptr<OutputFile> output_;
  // Empty once the pack has it.
  std::string temp_;
  std::string writeFailure_;
  Hasher hasher_;
};

// A shader as it is read, hashed as the bytes pass, and known by the file
// that was opened.
class HashedInput : public InputStream {
 public:
  HashedInput(std::unique_ptr<InputFile> input, FolderPack::Reading& reading)
      : input_(std::move(input)), reading_(reading) {
    // The slot may hold an earlier read of the same shader. It starts over, and stays not whole
    // until the end is seen, so that prepare() cannot accept a partial read.
    reading_.hasher.reset();
    reading_.whole = false;
    std::string unused;
    // A file whose identity cannot be had is still read, with a blank identity rather than the
    // previous read's.
    if (!input_->identity(&reading_.identity, &unused))
      reading_.identity = FileIdentity();
  }

  bool read(char* buffer, std::size_t capacity, std::size_t* got,
            std::string* reason) override {
    if (!input_->read(buffer, capacity, got, reason))
      return false;
    reading_.hasher.add(buffer, *got);
    // A successful read of no bytes marks the end: reads of 4096, 100 and 0 bytes leave this
    // false, false and true.
    reading_.whole = *got == 0;
    return true;
  }

 private:
  std::unique_ptr<InputFile> input_;
  FolderPack::Reading& reading_;
};

}  // namespace

FolderPack::FolderPack(FileSystem& fileSystem, std::string shadersFolder,
                       std::string lineEnd, bool folderLocked,
                       unsigned retryMilliseconds)
    : fileSystem_(fileSystem),
      folder_(std::move(shadersFolder)),
      lineEnd_(std::move(lineEnd)),
      folderLocked_(folderLocked),
      retries_(fileSystem, retryMilliseconds) {}

FolderPack::~FolderPack() {
  for (const ShaderFile& file : shaderList)
    drop(file);
}

void FolderPack::drop(const ShaderFile& file) {
  Prepared& prepared = prepared_[placeOf(file)];
  // Empty after take(), so a file the caller now owns survives both this and the destructor.
  if (!prepared.temp.empty())
    fileSystem_.remove(prepared.temp, nullptr);
  prepared = Prepared();
}

void FolderPack::clearLeftovers() {
  clearShaderLeftovers(fileSystem_, folder_, folderLocked_);
}

std::string FolderPack::nameOf(const ShaderFile& file) const {
  return file.entry;
}

std::unique_ptr<InputStream> FolderPack::open(const ShaderFile& file,
                                              Failure* failure) {
  std::unique_ptr<InputFile> input =
      retries_.open(shaderPath(folder_, file), failure);
  // A shader read only through the plain stream gets no whole reading, so prepare() would refuse
  // its output.
  if (input == nullptr || !hashReads_)
    return input;
  return std::make_unique<HashedInput>(std::move(input),
                                       readings_[placeOf(file)]);
}

// The line end given at construction holds for every file, whatever its own first line ends in.
std::string FolderPack::lineEndFor(bool) const {
  return lineEnd_;
}

std::unique_ptr<OutputFile> FolderPack::createTemp(const std::string& path,
                                                   std::string* temp,
                                                   Failure* failure) {
  // The fixed name gets a single try, so a leftover under it has to be gone by then.
  if (folderLocked_) {
    *temp = path + kTempSuffix;
    return fileSystem_.createExclusive(*temp, path, failure);
  }
  // Without the lock another run may be writing beside the same file: each
  // run takes names of its own.
  for (int i = 0; i < kTempNameTries; ++i) {
    *temp = path + kTempSuffix + "-" + names_.token();
    std::unique_ptr<OutputFile> output =
        fileSystem_.createExclusive(*temp, path, failure);
    // Only a name already taken is worth another token; other failures go back at once. If all
    // eight names are taken, the caller gets the last Exists failure.
    if (output != nullptr || failure->kind != FailureKind::Exists)
      return output;
  }
  return nullptr;
}

std::unique_ptr<ShaderOutput> FolderPack::create(const ShaderFile& file,
                                                 Failure* failure) {
  // An earlier result goes first: under the lock, its temporary file has the very name
  // createTemp() is about to ask for.
  drop(file);
  const std::string path = shaderPath(folder_, file);
  std::string temp;
  std::unique_ptr<OutputFile> output = createTemp(path, &temp, failure);
  if (output == nullptr)
    return nullptr;
  return std::make_unique<FolderOutput>(fileSystem_, *this, file,
                                        std::move(output), temp);
}

// Only a file read to its end, from the file it was opened as, is ready.
bool FolderPack::prepare(const ShaderFile& file, const std::string& temp,
                         const ContentHash& converted, Failure* failure) {
  const Reading& reading = readings_[placeOf(file)];
  // Checked before the slot is touched, so a refused shader stays not ready, as create() left it.
  if (!reading.whole) {
    failure->kind = FailureKind::Other;
    failure->reason = "it was not read to its end";
    return false;
  }
  Prepared& prepared = prepared_[placeOf(file)];
  prepared.ready = true;
  prepared.temp = temp;
  prepared.readIdentity = reading.identity;
  prepared.read = reading.hasher.digest();
  prepared.converted = converted;
  return true;
}

bool FolderPack::finish(std::string*) {
  return true;
}

bool FolderPack::stopRequested() const {
  return fileSystem_.stopRequested() != 0;
}
