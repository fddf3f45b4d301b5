#include "wayback/in_place.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/content_hash.h"
#include "conversion/leftovers.h"
#include "pack_tree.h"
#include "wayback/record.h"

namespace {

const std::string kPack = "/pack/shaders";
const std::string kOriginals = PackTree::originalsOf(kPack);
const ShaderFile& kComposite = shaderList[10];

std::string keptPath(const ShaderFile& file) {
  return kOriginals + "/" + fileNameOf(file);
}

// As the in-place road converts a folder, without the session around it.
std::vector<FileOutcome> convert(FaultFileSystem& fileSystem) {
  InPlaceConversion conversion(fileSystem, kPack, "\n", true);
  std::string refusal;
  std::vector<FileOutcome> outcomes;
  if (!conversion.start(&refusal))
    return outcomes;
  std::vector<std::string> undone;
  conversion.run(
      [&](const FileOutcome& outcome) { outcomes.push_back(outcome); },
      &undone);
  return outcomes;
}

// The calls a conversion of the sample pack makes: where a kill can land.
std::size_t callsToConvert() {
  PackTree counting;
  counting.load(kPack);
  convert(counting.fileSystem);
  return counting.fileSystem.calls();
}

std::size_t countOf(const std::vector<std::string>& journal,
                    const std::string& start) {
  std::size_t count = 0;
  for (const std::string& entry : journal)
    count += entry.rfind(start, 0) == 0;
  return count;
}

std::size_t firstIndexOf(const std::vector<std::string>& journal,
                         const std::string& start) {
  for (std::size_t i = 0; i < journal.size(); ++i)
    if (journal[i].rfind(start, 0) == 0)
      return i;
  return journal.size();
}

TEST(InPlace, EachReplacedShaderKeepsItsOriginalAsALink) {
  PackTree tree;
  tree.load(kPack);
  for (const FileOutcome& outcome : convert(tree.fileSystem))
    EXPECT_EQ(FileStatus::Converted, outcome.status) << outcome.name;
  EXPECT_EQ(12u, countOf(tree.fileSystem.journal(), "link "));
  for (const ShaderFile& file : shaderList) {
    EXPECT_EQ(PackTree::sample(file), tree.fileSystem.contents(keptPath(file)));
    EXPECT_EQ(PackTree::expected(file), tree.text(kPack, file));
  }
  // The shaders, their originals and the record: nothing set aside, no
  // temporary file.
  EXPECT_EQ(25u, tree.tree(kPack).size());
  EXPECT_TRUE(tree.fileSystem.temporaries().empty());
}

// Every shader replaced has its original named in a record on the disk
// before it is touched: the record is written once, and flushed with the
// folder, before the first shader is moved.
TEST(InPlace, TheRecordIsOnTheDiskBeforeAnyShaderIsMoved) {
  PackTree tree;
  tree.load(kPack);
  convert(tree.fileSystem);
  const std::vector<std::string>& journal = tree.fileSystem.journal();
  const std::string record = kOriginals + "/" + kRecordName;
  EXPECT_EQ(1u, countOf(journal, "replace " + record));
  const std::size_t written = firstIndexOf(journal, "replace " + record);
  const std::size_t synced = firstIndexOf(journal, "sync " + kOriginals);
  const std::size_t moved = firstIndexOf(journal, "publish " + kPack + "/");
  EXPECT_LT(written, synced);
  EXPECT_LT(synced, moved);
  EXPECT_LT(firstIndexOf(journal, "sync " + kPack), moved)
      << "the new folder's name";

  Record read;
  std::string error;
  ASSERT_EQ(RecordState::Read,
            readRecord(tree.fileSystem, kOriginals, &read, &error));
  for (const ShaderFile& file : shaderList) {
    const KeptOriginal* latest = read.latest(placeOf(file));
    ASSERT_NE(nullptr, latest) << fileNameOf(file);
    EXPECT_EQ(fileNameOf(file), latest->kept);
    EXPECT_EQ(hashOf(PackTree::sample(file)), latest->original);
    EXPECT_EQ(hashOf(PackTree::expected(file)), latest->converted);
  }
  EXPECT_EQ(kRelease, read.release);
}

// FAT and exFAT have no hard links: the original is copied, under a name
// of its own first, and flushed before it takes the kept name.
TEST(InPlace, WhereLinksFailACopyIsKept) {
  PackTree tree;
  tree.load(kPack);
  tree.fileSystem.failOn(FaultFileSystem::Op::Link, "", "Operation not permitted");
  for (const FileOutcome& outcome : convert(tree.fileSystem))
    EXPECT_EQ(FileStatus::Converted, outcome.status) << outcome.name;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(PackTree::sample(file), tree.fileSystem.contents(keptPath(file)));
  const std::vector<std::string>& journal = tree.fileSystem.journal();
  const std::string kept = keptPath(shaderList[0]);
  EXPECT_LT(firstIndexOf(journal, "flush " + kept + kTempSuffix),
            firstIndexOf(journal, "publish " + kept + kTempSuffix));
  EXPECT_LT(firstIndexOf(journal, "publish " + kept + kTempSuffix),
            journal.size());
  EXPECT_EQ(25u, tree.tree(kPack).size()) << "no temporary copy is left";
}

// A file of the user's that holds a shader's name in the originals folder
// is never touched: the new original is kept beside it, under a name of
// its own. A later run that converts more files keeps theirs.
TEST(InPlace, ANewOriginalNeverTakesAFilesPlace) {
  PackTree tree;
  tree.load(kPack);
  const ShaderFile& hand = shaderList[7];
  const ShaderFile& water = shaderList[1];
  tree.fileSystem.addFolder(kOriginals);
  tree.fileSystem.addFile(keptPath(hand), "a file of mine\n");
  const std::string waterPath = shaderPath(kPack, water);
  tree.fileSystem.remove(waterPath, nullptr);
  convert(tree.fileSystem);
  EXPECT_EQ("a file of mine\n", tree.fileSystem.contents(keptPath(hand)));
  std::string handKept;
  for (const auto& file : tree.tree(kOriginals))
    if (file.first.rfind(keptPath(hand) + ".original-", 0) == 0)
      handKept = file.first;
  ASSERT_FALSE(handKept.empty());
  EXPECT_EQ(PackTree::sample(hand), tree.fileSystem.contents(handKept));
  EXPECT_FALSE(tree.fileSystem.exists(keptPath(water)));

  tree.fileSystem.addFile(waterPath, PackTree::sample(water));
  convert(tree.fileSystem);
  EXPECT_EQ(PackTree::sample(water), tree.fileSystem.contents(keptPath(water)));
  EXPECT_EQ(PackTree::expected(water), tree.fileSystem.contents(waterPath));
  EXPECT_EQ(PackTree::sample(hand), tree.fileSystem.contents(handKept));
  EXPECT_EQ(kExitOk, tree.restore(kPack));
  EXPECT_EQ(PackTree::sample(hand), tree.text(kPack, hand));
  EXPECT_EQ("a file of mine\n", tree.fileSystem.contents(keptPath(hand)));
  EXPECT_TRUE(tree.said("1 file that no record names stays in " + kOriginals))
      << tree.console.out;
}

// A shader whose original cannot be kept is not replaced, and says why.
TEST(InPlace, AShaderWhoseOriginalCannotBeKeptStaysAsItWas) {
  struct {
    const char* name;
    std::function<void(PackTree&)> setUp;
    int notWritten;
    const char* reason;
  } cases[] = {
      {"a read-only folder",
       [](PackTree& t) {
         t.fileSystem.failOn(FaultFileSystem::Op::CreateFolder, kOriginals,
                             "Read-only file system");
       },
       12, "Read-only file system"},
      {"a full disk",
       [](PackTree& t) {
         t.fileSystem.failOn(FaultFileSystem::Op::Link, "composite.fsh",
                             "Operation not permitted");
         t.fileSystem.failOn(FaultFileSystem::Op::Write,
                             "duoptix-originals/composite.fsh",
                             "No space left on device");
       },
       1, "No space left on device"},
      // Whatever holds the name stays; the original is kept beside it.
      {"a folder in the way",
       [](PackTree& t) {
         t.fileSystem.addFolder(kOriginals);
         t.fileSystem.addFolder(kOriginals + "/composite.fsh");
       },
       0, ""},
      {"a link in the way",
       [](PackTree& t) {
         t.fileSystem.addFolder(kOriginals);
         t.fileSystem.addFile("/elsewhere", "not the original");
         t.fileSystem.addSymlink(kOriginals + "/composite.fsh", "/elsewhere");
       },
       0, ""},
      {"a record that cannot be written",
       [](PackTree& t) {
         t.fileSystem.failOn(FaultFileSystem::Op::SyncFolder, kOriginals,
                             "Input/output error");
       },
       12, "Input/output error"},
  };
  for (const auto& c : cases) {
    PackTree tree;
    tree.load(kPack);
    c.setUp(tree);
    int notWritten = 0;
    for (const FileOutcome& outcome : convert(tree.fileSystem)) {
      if (outcome.status == FileStatus::NotWritten) {
        ++notWritten;
        EXPECT_EQ(0u, outcome.reason.rfind(
                          "its original could not be kept in " + kOriginals +
                              ": ",
                          0))
            << c.name << ": " << outcome.reason;
        EXPECT_NE(std::string::npos, outcome.reason.find(c.reason))
            << c.name << ": " << outcome.reason;
        EXPECT_EQ(PackTree::sample(*outcome.file),
                  tree.text(kPack, *outcome.file))
            << c.name;
      } else {
        EXPECT_EQ(FileStatus::Converted, outcome.status) << c.name;
      }
    }
    EXPECT_EQ(c.notWritten, notWritten) << c.name;
    EXPECT_TRUE(tree.fileSystem.temporaries().empty()) << c.name;
  }
}

// A shader saved anew while it is converted, or saved in place with as
// many bytes, is the user's: it is never replaced, whatever its size and
// time, and nothing of what it held is lost. The save lands after the
// conversion read the file, before its original is kept, or before it is
// moved aside.
TEST(InPlace, ASaveDuringTheConversionIsNeverReplaced) {
  struct Moment {
    const char* name;
    FaultFileSystem::Op op;
    const char* pathPart;
    // Saved anew, the file read survives as an older original only if it
    // was kept before the save.
    bool readIsKept;
  };
  const Moment moments[] = {
      {"before the keep", FaultFileSystem::Op::Link, "originals/composite.fsh",
       false},
      {"before the move aside", FaultFileSystem::Op::Publish,
       "composite.fsh.set-aside", true},
  };
  for (const Moment& moment : moments)
    for (bool inPlace : {false, true}) {
      const std::string c =
          std::string(moment.name) + (inPlace ? ", in place" : ", anew");
      PackTree tree;
      tree.load(kPack);
      const std::string path = shaderPath(kPack, kComposite);
      std::string saved = PackTree::sample(kComposite);
      saved[0] = saved[0] == 'x' ? 'y' : 'x';
      bool done = false;
      tree.fileSystem.beforeOp(moment.op, moment.pathPart, [&] {
        if (done)
          return;
        done = true;
        if (inPlace)
          tree.fileSystem.editInPlace(path, saved);
        else
          tree.fileSystem.addFile(path, saved);
      });
      for (const FileOutcome& outcome : convert(tree.fileSystem)) {
        if (outcome.file != &kComposite)
          continue;
        EXPECT_EQ(FileStatus::NotWritten, outcome.status) << c;
        EXPECT_EQ("it changed while it was being converted", outcome.reason)
            << c;
      }
      EXPECT_TRUE(done) << c;
      EXPECT_EQ(saved, tree.fileSystem.contents(path)) << c;
      bool kept = false;
      for (const auto& file : tree.tree(kOriginals))
        kept = kept || file.second == PackTree::sample(kComposite);
      EXPECT_EQ(moment.readIsKept && !inPlace, kept) << c;
      EXPECT_EQ(kExitOk, tree.restore(kPack)) << c << tree.console.out;
      EXPECT_EQ(saved, tree.fileSystem.contents(path)) << c;
    }
}

// However many calls into the run the machine dies, with or without links,
// what the disk holds has each shader as it was, or converted with its
// original kept and named in the record; and the next runs convert and
// restore it all.
TEST(InPlace, APowerCutAnywhereNeverLosesAnOriginal) {
  const std::size_t calls = callsToConvert();
  for (bool links : {true, false}) {
    for (std::size_t n = 0; n <= calls; ++n) {
      const std::string label =
          "after " + std::to_string(n) + " calls, links " + (links ? "y" : "n");
      PackTree tree;
      tree.load(kPack);
      if (!links)
        tree.fileSystem.failOn(FaultFileSystem::Op::Link, "", "Not permitted");
      tree.fileSystem.dieAfter(n);
      convert(tree.fileSystem);
      tree.fileSystem.powerCut();
      tree.fileSystem.processEnded();
      Record record;
      std::string error;
      const RecordState state =
          readRecord(tree.fileSystem, kOriginals, &record, &error);
      ASSERT_NE(RecordState::Broken, state) << label << error;
      for (const ShaderFile& file : shaderList) {
        const std::string now = tree.text(kPack, file);
        if (now == PackTree::sample(file))
          continue;
        ASSERT_EQ(PackTree::expected(file), now) << label;
        const KeptOriginal* latest = record.latest(placeOf(file));
        ASSERT_NE(nullptr, latest) << label;
        EXPECT_EQ(hashOf(now), latest->converted) << label;
        EXPECT_EQ(PackTree::sample(file),
                  tree.fileSystem.contents(kOriginals + "/" + latest->kept))
            << label;
      }
      ASSERT_EQ(kExitOk, tree.convert(kPack)) << label << tree.console.out;
      ASSERT_EQ(kExitOk, tree.restore(kPack)) << label << tree.console.out;
      for (const ShaderFile& file : shaderList)
        EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file)) << label;
      EXPECT_EQ(12u, tree.tree(kPack).size()) << label;
    }
  }
}

// Killed at any call, a conversion leaves every shader its original or its
// converted text, or, moved aside a moment, in the originals folder; the
// next run puts it back, and a restore leaves nothing of the kill.
TEST(InPlace, AKilledConversionIsSettledByTheNextRun) {
  const std::size_t calls = callsToConvert();
  for (std::size_t n = 0; n <= calls; ++n) {
    const std::string label = "killed after " + std::to_string(n);
    PackTree tree;
    tree.load(kPack);
    tree.fileSystem.dieAfter(n);
    convert(tree.fileSystem);
    tree.fileSystem.processEnded();
    for (const ShaderFile& file : shaderList) {
      const std::string path = shaderPath(kPack, file);
      if (tree.fileSystem.exists(path)) {
        const std::string now = tree.fileSystem.contents(path);
        EXPECT_TRUE(now == PackTree::sample(file) ||
                    now == PackTree::expected(file))
            << label;
        continue;
      }
      bool aside = false;
      for (const auto& kept : tree.tree(kOriginals))
        aside = aside || (kept.first.find(fileNameOf(file) + ".set-aside-") !=
                              std::string::npos &&
                          kept.second == PackTree::sample(file));
      EXPECT_TRUE(aside) << label << ": " << fileNameOf(file);
    }
    ASSERT_EQ(kExitOk, tree.convert(kPack)) << label << tree.console.out;
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::expected(file), tree.text(kPack, file)) << label;
    // What the killed run kept is the very file the next one keeps: one
    // original each, and none called older, as no reinstall came between.
    Record record;
    std::string error;
    ASSERT_EQ(RecordState::Read,
              readRecord(tree.fileSystem, kOriginals, &record, &error))
        << label << error;
    EXPECT_EQ(12u, record.originals.size()) << label;
    EXPECT_EQ(25u, tree.tree(kPack).size()) << label;
    ASSERT_EQ(kExitOk, tree.restore(kPack)) << label << tree.console.out;
    EXPECT_FALSE(tree.said("older original")) << label << tree.console.out;
    std::string left;
    for (const auto& file : tree.tree(kOriginals))
      left += file.first + "\n";
    EXPECT_EQ(12u, tree.tree(kPack).size()) << label << left << tree.console.out;
    EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals)) << label;
  }
}

// An original put back by hand is kept already: the next conversion takes
// the earlier keeping again rather than a second copy of the same bytes.
TEST(InPlace, AnEarlierKeepingServesAgain) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  for (const ShaderFile& file : shaderList)
    tree.fileSystem.addFile(shaderPath(kPack, file), PackTree::sample(file));
  const std::size_t before = tree.fileSystem.journal().size();
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  for (std::size_t i = before; i < tree.fileSystem.journal().size(); ++i)
    EXPECT_NE(0u, tree.fileSystem.journal()[i].rfind("link ", 0))
        << tree.fileSystem.journal()[i];
  EXPECT_EQ(25u, tree.tree(kPack).size());
  Record record;
  std::string error;
  ASSERT_EQ(RecordState::Read,
            readRecord(tree.fileSystem, kOriginals, &record, &error));
  EXPECT_EQ(12u, record.originals.size()) << "no older original";
  EXPECT_EQ(kExitOk, tree.restore(kPack));
  EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals));
}

// A run that replaced nothing leaves the originals folder as it found it:
// none made, or the one there with its record unchanged.
TEST(InPlace, ARunThatReplacedNothingLeavesTheFolderAsFound) {
  PackTree tree;
  tree.load(kPack);
  tree.fileSystem.failOn(FaultFileSystem::Op::Publish,
                         kOriginals + "/", "Access denied");
  EXPECT_EQ(kExitFileFailed, tree.convert(kPack));
  EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals));
  EXPECT_FALSE(tree.said("Originals:"));
  EXPECT_EQ(12u, tree.tree(kPack).size());

  PackTree again;
  again.load(kPack);
  const ShaderFile& hand = shaderList[7];
  again.fileSystem.remove(shaderPath(kPack, hand), nullptr);
  ASSERT_EQ(kExitFileFailed, again.convert(kPack));
  const auto kept = again.tree(kOriginals);
  again.fileSystem.addFile(shaderPath(kPack, hand), PackTree::sample(hand));
  again.fileSystem.failOn(FaultFileSystem::Op::Publish, shaderPath(kPack, hand),
                          "Access denied", 0, 1);
  EXPECT_EQ(kExitFileFailed, again.convert(kPack));
  EXPECT_EQ(kept, again.tree(kOriginals));
  EXPECT_FALSE(again.said("Originals:"));
}

}  // namespace
