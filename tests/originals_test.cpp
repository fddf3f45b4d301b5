/*
 * Converts the sample pack in place and checks that the original of each replaced shader is kept,
 * byte for byte, beside the pack. A shared helper fills a file system, remembers the texts and
 * runs the conversion; the tests then prepare failures or files in the way and read back contents,
 * outcomes and the journal of calls. What they hold to is an order: the original is kept first,
 * and only then is the shader replaced.
 */
#include "conversion/leftovers.h"
#include "conversion/originals.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/conversion_run.h"
#include "conversion/folder_pack.h"
#include "platform/fault_file_system.h"
#include "source_file.h"

namespace {

const std::string kFolder = "/pack/shaders";
const std::string kOriginals = "/pack/shaders-original";

std::string keptPath(const ShaderFile& file) {
  return kOriginals + "/" + fileNameOf(file);
}

// The sample pack in a file system of its own, converted in place.
struct InPlace {
  // Each object has a file system of its own, so a test can build a fresh one for every case or
  // round without traces of the last.
  InPlace() {
    fileSystem_.addFolder("/pack");
    fileSystem_.addFolder(kFolder);
    for (const ShaderFile& file : shaderList) {
      const std::string text =
          readSourceFile("samples/shaders/" + fileNameOf(file));
      fileSystem_.addFile(shaderPath(kFolder, file), text);
      originals_[&file] = text;
    }
  }

  // As a session converts a folder in place.
  std::vector<FileOutcome> convert() {
    FolderPack pack(fileSystem_, kFolder, "\n", true);
    // Comes before the runner replaces anything: the pack has to know which files need an original
    // kept.
    pack.keepOriginals(filesToConvert(pack));
    ConvertingRunner runner(pack);
    std::vector<FileOutcome> outcomes;
    runPack(runner, pack,
            [&](const FileOutcome& outcome) { outcomes.push_back(outcome); });
    std::string reason;
    // The reason is not looked at; the tests judge by the outcomes and by what the file system
    // holds.
    pack.finish(&reason);
    return outcomes;
  }

  std::string converted(const ShaderFile& file) const {
    return readSourceFile("samples/expected/" + fileNameOf(file));
  }

  FaultFileSystem fileSystem_;
  // Keyed by the address of the entry in shaderList. An outcome's `file` points to the same entry,
  // so it finds its text directly.
  std::map<const ShaderFile*, std::string> originals_;
};

// Gives the tests the helper's members directly, while InPlace can still be built alone inside a
// loop.
class OriginalsTest : public testing::Test, public InPlace {};

TEST_F(OriginalsTest, EachReplacedShaderKeepsItsOriginalAsALink) {
  for (const FileOutcome& outcome : convert())
    EXPECT_EQ(FileStatus::Converted, outcome.status) << outcome.name;
  int links = 0;
  // The comparison adds 1 or 0; the sum must come to one link for each of the 12 shaders.
  for (const std::string& entry : fileSystem_.journal())
    links += entry.rfind("link ", 0) == 0;
  EXPECT_EQ(12, links);
  for (const ShaderFile& file : shaderList) {
    EXPECT_EQ(originals_[&file], fileSystem_.contents(keptPath(file)));
    EXPECT_EQ(converted(file),
              fileSystem_.contents(shaderPath(kFolder, file)));
  }
}

// FAT and exFAT have no hard links: the original is copied, under a name
// of its own first, and flushed before it takes the kept name.
TEST_F(OriginalsTest, WhereLinksFailACopyIsKept) {
  fileSystem_.failOn(FaultFileSystem::Op::Link, "", "Operation not permitted");
  for (const FileOutcome& outcome : convert())
    EXPECT_EQ(FileStatus::Converted, outcome.status) << outcome.name;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(originals_[&file], fileSystem_.contents(keptPath(file)));
  const std::vector<std::string>& journal = fileSystem_.journal();
  const std::string kept = keptPath(shaderList[0]);
  // The journal's size means not found. A missing flush fails the first comparison below, and a
  // missing publish fails the second, so both steps must have happened and in this order.
  std::size_t flushed = journal.size();
  std::size_t published = journal.size();
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].rfind("flush " + kept + kTempSuffix, 0) == 0)
      flushed = i;
    if (journal[i].rfind("publish " + kept + kTempSuffix, 0) == 0)
      published = i;
  }
  EXPECT_LT(flushed, published);
  EXPECT_LT(published, journal.size());
  // 12 shaders, 12 originals and the record make 25; a temporary file left over would make 26.
  EXPECT_EQ(24u + 1, fileSystem_.files().size())
      << "no temporary copy is left, only the record beside the originals";
}

// A later run that converts more files keeps theirs. A file that holds a
// shader's name in the originals folder, which no record names, is never
// touched: the new original is kept beside it under a name of its own.
TEST_F(OriginalsTest, ANewInstallKeepsItsOwnOriginals) {
  const ShaderFile& hand = shaderList[7];
  const ShaderFile& water = shaderList[1];
  fileSystem_.addFolder(kOriginals);
  fileSystem_.addFile(keptPath(hand), "an older original\n");
  const std::string waterPath = shaderPath(kFolder, water);
  // The first run has no such shader to convert, so it keeps no original for it; the second run,
  // with the file back, does.
  fileSystem_.remove(waterPath, nullptr);
  convert();
  EXPECT_EQ("an older original\n", fileSystem_.contents(keptPath(hand)));
  std::string handKept;
  // The name's ending is not known beforehand, so the file is found by the part before it.
  for (const std::string& path : fileSystem_.files())
    if (path.rfind(keptPath(hand) + ".original-", 0) == 0)
      handKept = path;
  ASSERT_FALSE(handKept.empty());
  EXPECT_EQ(originals_[&hand], fileSystem_.contents(handKept));
  EXPECT_FALSE(fileSystem_.exists(keptPath(water)));

  fileSystem_.addFile(waterPath, originals_[&water]);
  // The shader of the first run is converted by now. Keeping it again would put converted text
  // over its original, which the checks below would show.
  convert();
  EXPECT_EQ(originals_[&water], fileSystem_.contents(keptPath(water)));
  EXPECT_EQ(converted(water), fileSystem_.contents(waterPath));
  EXPECT_EQ("an older original\n", fileSystem_.contents(keptPath(hand)));
  EXPECT_EQ(originals_[&hand], fileSystem_.contents(handKept));
  for (const std::string& path : fileSystem_.files())
    EXPECT_EQ(std::string::npos, path.find(".stale")) << path;
}

// A shader whose original cannot be kept is not replaced, and says why.
TEST_F(OriginalsTest, AShaderWhoseOriginalCannotBeKeptStaysAsItWas) {
  struct {
    const char* name;
    // The lambdas capture nothing and so convert to a plain function pointer; kOriginals is usable
    // in them because it is not a local.
    void (*setUp)(FaultFileSystem&);
    int notWritten;
    const char* reason;
  } cases[] = {
      {"a read-only folder",
       [](FaultFileSystem& f) {
         f.failOn(FaultFileSystem::Op::CreateFolder, kOriginals,
                  "Read-only file system");
       },
       12, "Read-only file system"},
      {"a full disk",
       [](FaultFileSystem& f) {
         // The refused link forces the copy, and the copy then fails to write. Only composite.fsh
         // is affected, so the other 11 shaders are converted.
         f.failOn(FaultFileSystem::Op::Link, "composite.fsh",
                  "Operation not permitted");
         f.failOn(FaultFileSystem::Op::Write, "shaders-original/composite.fsh",
                  "No space left on device");
       },
       1, "No space left on device"},
      // Whatever holds the name stays; the original is kept beside it.
      {"a folder in the way",
       [](FaultFileSystem& f) {
         f.addFolder(kOriginals);
         f.addFolder(kOriginals + "/composite.fsh");
       },
       0, ""},
      {"a link in the way",
       [](FaultFileSystem& f) {
         f.addFolder(kOriginals);
         f.addFile("/elsewhere", "not the original");
         f.addSymlink(kOriginals + "/composite.fsh", "/elsewhere");
       },
       0, ""},
      {"a sync that fails",
       [](FaultFileSystem& f) {
         // The originals are in place here, but not known to be on the disk, so no shader may be
         // replaced.
         f.failOn(FaultFileSystem::Op::SyncFolder, kOriginals,
                  "Input/output error");
       },
       12, "Input/output error"},
  };
  for (const auto& c : cases) {
    InPlace fresh;
    c.setUp(fresh.fileSystem_);
    int notWritten = 0;
    for (const FileOutcome& outcome : fresh.convert()) {
      const std::string path = shaderPath(kFolder, *outcome.file);
      if (outcome.status == FileStatus::NotWritten) {
        ++notWritten;
        // Position 0 means that the reason begins with this text; the system's own words follow
        // it.
        EXPECT_EQ(0u, outcome.reason.rfind(
                          "its original could not be kept in " + kOriginals +
                              ": ",
                          0))
            << c.name << ": " << outcome.reason;
        EXPECT_NE(std::string::npos, outcome.reason.find(c.reason))
            << c.name << ": " << outcome.reason;
        EXPECT_EQ(fresh.originals_[outcome.file],
                  fresh.fileSystem_.contents(path))
            << c.name;
      } else {
        EXPECT_EQ(FileStatus::Converted, outcome.status) << c.name;
      }
    }
    EXPECT_EQ(c.notWritten, notWritten) << c.name;
  }
}

// Whenever the machine dies, however many calls into the run, what the
// disk holds has each shader either as it was, or converted with its
// original kept.
TEST_F(OriginalsTest, APowerCutAnywhereNeverLosesAnOriginal) {
  std::size_t calls = 0;
  {
    InPlace counting;
    counting.convert();
    // Counted on a run with links. Three times that number leaves room for the run that has to
    // copy, which takes more steps for each original; rounds beyond the end of a run simply let it
    // finish.
    calls = counting.fileSystem_.journal().size() * 3;
  }
  for (bool linksWork : {true, false}) {
    for (std::size_t n = 0; n <= calls; ++n) {
      InPlace fresh;
      if (!linksWork)
        fresh.fileSystem_.failOn(FaultFileSystem::Op::Link, "", "Not permitted");
      // With 0 the machine dies before the first call. The conversion still runs to its end in the
      // test, and the power cut then leaves only what the disk would hold.
      fresh.fileSystem_.dieAfter(n);
      fresh.convert();
      fresh.fileSystem_.powerCut();
      for (const ShaderFile& file : shaderList) {
        const std::string now =
            fresh.fileSystem_.contents(shaderPath(kFolder, file));
        // An untouched shader is its own original, so nothing needs to be kept for it yet. Any
        // other text must be the complete conversion, never a part of it.
        if (now == fresh.originals_[&file])
          continue;
        EXPECT_EQ(converted(file), now) << n;
        EXPECT_EQ(fresh.originals_[&file],
                  fresh.fileSystem_.contents(keptPath(file)))
            << "after " << n << " calls, links " << linksWork;
      }
    }
  }
}

}  // namespace
