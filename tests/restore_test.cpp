#include "wayback/restore.h"

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/content_hash.h"
#include "pack_tree.h"
#include "wayback/record.h"

namespace {

const std::string kPack = "/pack/shaders";
const std::string kOriginals = PackTree::originalsOf(kPack);
const ShaderFile& kComposite = shaderList[10];
const ShaderFile& kComposite1 = shaderList[11];

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A shader text made of the lines the rules look for, near misses, other
// code and odd bytes, with either line end: what the round trip must give
// back byte for byte.
std::string randomShader(std::mt19937& random) {
  static const char* const kLines[] = {
      "#version 120",
      "\tgl_Position = gl_ProjectionMatrix * gl_Vertex;",
      "\tgl_Position=ftransform();",
      "\tvec4 worldposition = vec4(0.0f);",
      "\tvec3 currentPosition = convertCameraSpaceToScreenSpace("
      "cameraSpaceVectorPosition);",
      "void CloudPlane(inout SurfaceStruct surface)",
      "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {",
      "\tsurface.viewSpacePosition = GetViewSpacePosition(texcoord.st);",
      "uniform sampler2D texture;",
      "",
      "a\rb",
  };
  std::string text;
  const int lines = static_cast<int>(random() % 40);
  const bool crlf = random() % 2 == 0;
  for (int i = 0; i < lines; ++i) {
    text += kLines[random() % (sizeof kLines / sizeof kLines[0])];
    text += crlf ? "\r\n" : "\n";
  }
  if (random() % 3 == 0)
    text += "}";
  return text;
}

// The calls a conversion of the sample pack makes: where a kill can land.
std::uint64_t callsToConvert() {
  PackTree tree;
  tree.load(kPack);
  const std::uint64_t before = tree.fileSystem.calls();
  tree.convert(kPack);
  return tree.fileSystem.calls() - before;
}

// What a restore must leave: every shader holds `originals`, nothing is
// left of the originals folder, and nothing else changed.
void expectEveryOriginalBack(const PackTree& tree, const std::string& pack,
                             const std::map<std::string, std::string>& before,
                             const std::string& label = "") {
  EXPECT_EQ(before, tree.tree(pack)) << label;
  EXPECT_FALSE(tree.fileSystem.folderExists(PackTree::originalsOf(pack)))
      << label;
  EXPECT_TRUE(tree.said("Every original is back")) << label << tree.console.out;
}

// Whichever line end the conversion wrote, whether the originals were kept
// as links or as copies, and for the sample pack and random ones, a
// restore gives back the very bytes, and takes its folder with it.
TEST(Restore, ConvertThenRestoreGivesTheTreeBack) {
  std::mt19937 random(7);
  for (int round = 0; round < 24; ++round) {
    const bool links = round % 2 == 0;
    PackTree tree;
    tree.load(kPack);
    if (round >= 4)
      for (const ShaderFile& file : shaderList)
        tree.fileSystem.addFile(shaderPath(kPack, file), randomShader(random));
    if (!links)
      tree.fileSystem.failOn(FaultFileSystem::Op::Link, "", "Not permitted");
    const auto before = tree.tree(kPack);
    const int converted = tree.convert(kPack, true);
    EXPECT_NE(kExitUsage, converted) << round;
    EXPECT_EQ(kExitOk, tree.restore(kPack)) << round << tree.console.out;
    expectEveryOriginalBack(tree, kPack, before, std::to_string(round));
  }
}

// A file changed after the conversion holds the user's work: it stays,
// unless forced; forced, it gets its original back and the edit is kept,
// listed, where the report says. (An edit was lost here once.)
TEST(Restore, AFileChangedSinceStaysUnlessForcedAndForceKeepsTheEdit) {
  PackTree tree;
  tree.load(kPack);
  const auto before = tree.tree(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  const std::string path = shaderPath(kPack, kComposite);
  const std::string edited = tree.text(kPack, kComposite) + "// my edit\n";
  tree.fileSystem.addFile(path, edited);

  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_EQ(edited, tree.fileSystem.contents(path));
  EXPECT_TRUE(tree.said("File \\shaders\\composite.fsh was left as it is!\n"
                        "    it was changed after the conversion; --force "
                        "gives it its original back all the same, and keeps "
                        "what it holds\n"
                        "    its original is kept as " +
                        kOriginals + "/composite.fsh\n"))
      << tree.console.out;
  EXPECT_FALSE(tree.said("Every original is back"));

  EXPECT_EQ(kExitOk, tree.restore(kPack, true)) << tree.console.out;
  EXPECT_EQ(PackTree::sample(kComposite), tree.fileSystem.contents(path));
  const std::string kept = kOriginals + "/composite.fsh.edited-1";
  EXPECT_EQ(edited, tree.fileSystem.contents(kept));
  EXPECT_TRUE(tree.said("File \\shaders\\composite.fsh restored to its "
                        "original.\n    what it held is kept as " +
                        kept + "\n"));
  EXPECT_TRUE(tree.said("Every original is back. 1 edit that --force "
                        "replaced is kept in " +
                        kOriginals))
      << tree.console.out;
  Record record;
  std::string error;
  ASSERT_EQ(RecordState::Read,
            readRecord(tree.fileSystem, kOriginals, &record, &error));
  ASSERT_EQ(1u, record.edits.size());
  EXPECT_EQ("composite.fsh.edited-1", record.edits[0].kept);
  EXPECT_TRUE(record.originals.empty());

  // Every later run leaves the edit where it is.
  EXPECT_EQ(kExitOk, tree.convert(kPack));
  EXPECT_EQ(kExitOk, tree.restore(kPack, true));
  EXPECT_EQ(edited, tree.fileSystem.contents(kept));
  auto now = tree.tree(kPack);
  now.erase(kept);
  now.erase(kOriginals + "/" + kRecordName);
  EXPECT_EQ(before, now);
}

// Copied, moved, renamed or extracted afresh, each pack restores from its
// own originals and no other: a copy restored on its own, its source
// edited; a pack renamed away with a fresh extract in its place; a pack
// moved. (Each of these once lost an original, or said it was back when it
// was not.)
TEST(Restore, EachPackRestoresFromItsOwnOriginals) {
  {
    PackTree tree;
    tree.load(kPack);
    const auto before = tree.tree(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    tree.moveTree(kPack, "/pack/old");
    tree.load(kPack);
    EXPECT_EQ(kExitOk, tree.restore(kPack));
    EXPECT_TRUE(tree.said("nothing to restore")) << tree.console.out;
    EXPECT_EQ(kExitOk, tree.restore("/pack/old"));
    std::map<std::string, std::string> old;
    for (const auto& file : before)
      old["/pack/old" + file.first.substr(kPack.size())] = file.second;
    expectEveryOriginalBack(tree, "/pack/old", old, "renamed away");
    EXPECT_EQ(before, tree.tree(kPack));
  }
  {
    PackTree tree;
    tree.load(kPack);
    const auto before = tree.tree(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    tree.copyTree(kPack, "/pack/A");
    const std::string path = shaderPath(kPack, kComposite);
    tree.fileSystem.addFile(path, tree.fileSystem.contents(path) + "// x\n");
    EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
    EXPECT_EQ(kExitOk, tree.restore("/pack/A"));
    std::map<std::string, std::string> copy;
    for (const auto& file : before)
      copy["/pack/A" + file.first.substr(kPack.size())] = file.second;
    expectEveryOriginalBack(tree, "/pack/A", copy, "the copy");
    EXPECT_EQ(kExitOk, tree.restore(kPack, true));
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file));
  }
  {
    PackTree tree;
    tree.load(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    tree.moveTree(kPack, "/pack/mypack");
    EXPECT_EQ(kExitUsage, tree.restore(kPack));
    EXPECT_FALSE(tree.fileSystem.folderExists(kPack));
    EXPECT_EQ(kExitOk, tree.restore("/pack/mypack"));
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::sample(file), tree.text("/pack/mypack", file));
  }
}

// Killed at any call, with or without a power cut, a restore leaves every
// byte reachable, and the next one finishes the job; a copy's restore
// killed so never touches its source.
TEST(Restore, AKilledRestoreIsFinishedByTheNext) {
  std::uint64_t calls = 0;
  {
    PackTree tree;
    tree.load(kPack);
    tree.convert(kPack);
    const std::uint64_t before = tree.fileSystem.calls();
    tree.restore(kPack, true);
    calls = tree.fileSystem.calls() - before;
  }
  for (bool powerCut : {false, true}) {
    for (std::uint64_t n = 0; n <= calls; ++n) {
      const std::string label =
          "killed after " + std::to_string(n) + (powerCut ? ", power cut" : "");
      PackTree tree;
      tree.load(kPack);
      ASSERT_EQ(kExitOk, tree.convert(kPack));
      tree.copyTree(kPack, "/pack/A");
      const auto source = tree.tree(kPack);
      const std::string edited =
          tree.text("/pack/A", kComposite1) + "// edited\n";
      tree.fileSystem.addFile(shaderPath("/pack/A", kComposite1), edited);
      tree.fileSystem.dieAfter(n);
      tree.restore("/pack/A", true);
      if (powerCut)
        tree.fileSystem.powerCut();
      tree.fileSystem.processEnded();
      EXPECT_EQ(source, tree.tree(kPack)) << label;
      // The edit is somewhere below the copy, and so is every original.
      bool editKept = false;
      for (const auto& file : tree.tree("/pack/A"))
        editKept = editKept || file.second == edited;
      EXPECT_TRUE(editKept) << label;
      EXPECT_EQ(kExitOk, tree.restore("/pack/A", true))
          << label << tree.console.out << tree.console.err;
      for (const ShaderFile& file : shaderList)
        EXPECT_EQ(PackTree::sample(file), tree.text("/pack/A", file)) << label;
      editKept = false;
      for (const auto& file : tree.tree("/pack/A"))
        editKept = editKept || file.second == edited;
      EXPECT_TRUE(editKept) << label;
    }
  }
}

// Stopped at any call, a restore leaves each file either converted or
// given its original back, says which are left, and a later one finishes.
TEST(Restore, AnInterruptedRestoreLeavesEveryFileWhole) {
  std::uint64_t calls = 0;
  {
    PackTree tree;
    tree.load(kPack);
    tree.convert(kPack);
    const std::uint64_t before = tree.fileSystem.calls();
    tree.restore(kPack);
    calls = tree.fileSystem.calls() - before;
  }
  for (std::uint64_t call = 1; call <= calls; ++call) {
    PackTree tree;
    tree.load(kPack);
    tree.convert(kPack);
    tree.fileSystem.interruptAt(tree.fileSystem.calls() + call);
    EXPECT_EQ(130, tree.restore(kPack)) << call;
    EXPECT_TRUE(tree.fileSystem.temporaries().empty()) << call;
    const bool nothing =
        has(tree.console.out, "Interrupted: nothing was restored.\n");
    for (const ShaderFile& file : shaderList) {
      const std::string text = tree.text(kPack, file);
      const bool back = text == PackTree::sample(file);
      EXPECT_TRUE(back || text == PackTree::expected(file)) << call;
      EXPECT_FALSE(nothing && back) << call;
      EXPECT_EQ(!back && !nothing,
                has(tree.console.out, std::string("    ") + file.entry + "\n"))
          << call << tree.console.out;
    }
    tree.fileSystem.interruptAt(0);
    EXPECT_EQ(kExitOk, tree.restore(kPack)) << call;
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file)) << call;
    EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals)) << call;
  }
}

// A reinstall, tweaked, converted again: its originals are the latest, the
// ones before stay as older ones, which never go back by themselves.
TEST(Restore, AReinstallRestoresItsOwnOriginalsAndKeepsTheOlderOnes) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  const std::string tweaked = PackTree::sample(kComposite1) + "// tweak\n";
  tree.load(kPack);
  tree.fileSystem.addFile(shaderPath(kPack, kComposite1), tweaked);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  EXPECT_EQ(kExitOk, tree.restore(kPack));
  EXPECT_EQ(tweaked, tree.text(kPack, kComposite1));
  EXPECT_TRUE(tree.said("Every original is back. 1 older original, from "
                        "before a reinstall, is still kept in " +
                        kOriginals))
      << tree.console.out;
  const std::string older = kOriginals + "/composite1.fsh";
  EXPECT_EQ(PackTree::sample(kComposite1), tree.fileSystem.contents(older));

  // Deleted, the shader gets no older original back by itself: the
  // restore names it, to copy back by hand.
  tree.fileSystem.remove(shaderPath(kPack, kComposite1), nullptr);
  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_TRUE(tree.said("only older originals of it are kept, from before a "
                        "reinstall: " +
                        older))
      << tree.console.out;
  EXPECT_FALSE(tree.fileSystem.exists(shaderPath(kPack, kComposite1)));
}

// A shader deleted, extracted afresh with a tweak, and converted by a run
// killed anywhere from its first keeping to its last rename, then given a
// line on top: a forced restore gives each shader its latest original and
// never one from before, and says that all are back only when they are.
TEST(Restore, AReinstallConvertedByAKilledRunRestoresItsLatest) {
  const std::uint64_t calls = callsToConvert();
  const std::string tweaked = PackTree::sample(kComposite1) + "// tweak\n";
  for (std::uint64_t n = 0; n <= calls; ++n) {
    const std::string label = "killed after " + std::to_string(n);
    PackTree tree;
    tree.load(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    tree.removeTree(kPack);
    tree.load(kPack);
    tree.fileSystem.addFile(shaderPath(kPack, kComposite1), tweaked);
    tree.fileSystem.dieAfter(n);
    tree.convert(kPack);
    tree.fileSystem.processEnded();
    const std::string path = shaderPath(kPack, kComposite1);
    const bool converted = tree.fileSystem.contents(path) != tweaked;
    // Recorded as the latest original, the tweaked install is what a
    // restore must give back or name.
    Record record;
    std::string error;
    const bool recorded =
        readRecord(tree.fileSystem, kOriginals, &record, &error) ==
            RecordState::Read &&
        record.latest(placeOf(kComposite1)) != nullptr;
    // Moved aside when the run was killed, it is put back by the next.
    const bool present = tree.fileSystem.exists(path);
    if (present)
      tree.fileSystem.addFile(path,
                              "// on top\n" + tree.fileSystem.contents(path));
    const bool edited = present && !converted;
    const int status = tree.restore(kPack, true);
    EXPECT_EQ(edited ? "// on top\n" + tweaked : tweaked,
              tree.fileSystem.contents(path))
        << label;
    for (const ShaderFile& file : shaderList) {
      if (&file != &kComposite1) {
        EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file)) << label;
      }
    }
    EXPECT_EQ(kExitOk, status) << label << tree.console.out;
    // Its latest original, where one was recorded, is the tweaked install,
    // which the file with a line on top does not hold.
    EXPECT_TRUE(!edited || !recorded || !tree.said("Every original is back"))
        << label << tree.console.out;
    EXPECT_EQ(recorded && edited,
              tree.said("No file holds a conversion; these files are your "
                        "own, and their originals are kept in " +
                        kOriginals + ": \\shaders\\composite1.fsh."))
        << label << tree.console.out;
  }
}

// A converted file with a line put on top still holds the conversion: no
// run, however it is killed, takes it for an original, and a restore after
// it is deleted gives the original back. (A run that chose its files by
// their first lines took it for one, once.)
TEST(Restore, AConversionBelowTheFirstLineIsNeverTakenForAnOriginal) {
  const std::uint64_t calls = callsToConvert();
  const ShaderFile& hand = shaderList[7];
  for (std::uint64_t n = 0; n <= calls; ++n) {
    const std::string label = "killed after " + std::to_string(n);
    PackTree tree;
    tree.load(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    const std::string handPath = shaderPath(kPack, hand);
    tree.fileSystem.addFile(handPath,
                            "// on top\n" + tree.fileSystem.contents(handPath));
    tree.fileSystem.addFile(shaderPath(kPack, kComposite1),
                            PackTree::sample(kComposite1));
    tree.fileSystem.dieAfter(n);
    tree.convert(kPack);
    tree.fileSystem.processEnded();
    tree.fileSystem.remove(handPath, nullptr);
    EXPECT_EQ(kExitOk, tree.restore(kPack)) << label << tree.console.out;
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file))
          << label << " " << fileNameOf(file);
  }
}

// An edit saved while a restore works on its file is never overwritten:
// saved before the file is moved aside, it goes back as it is; a new file
// that takes the name before the original is back stays, and what was
// moved aside is kept if it was the user's.
TEST(Restore, AnEditDuringARestoreIsNeverOverwritten) {
  const std::string path = shaderPath(kPack, kComposite);
  {
    PackTree tree;
    tree.load(kPack);
    tree.convert(kPack);
    const std::string edited = tree.text(kPack, kComposite) + "// saved now\n";
    tree.fileSystem.beforeOp(FaultFileSystem::Op::Publish,
                             kOriginals + "/composite.fsh.set-aside",
                             [&] { tree.fileSystem.addFile(path, edited); });
    EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
    EXPECT_EQ(edited, tree.fileSystem.contents(path));
    EXPECT_EQ(PackTree::sample(kComposite),
              tree.fileSystem.contents(kOriginals + "/composite.fsh"));
    EXPECT_TRUE(tree.said("File \\shaders\\composite.fsh was left as it is!\n"))
        << tree.console.out;
  }
  for (bool force : {false, true}) {
    PackTree tree;
    tree.load(kPack);
    tree.convert(kPack);
    const std::string mine = tree.text(kPack, kComposite) + "// mine\n";
    if (force)
      tree.fileSystem.addFile(path, mine);
    tree.fileSystem.beforeOp(
        FaultFileSystem::Op::Publish, path + "$",
        [&] { tree.fileSystem.addFile(path, "a new file\n"); });
    EXPECT_EQ(kExitFileFailed, tree.restore(kPack, force)) << force;
    EXPECT_EQ("a new file\n", tree.fileSystem.contents(path)) << force;
    EXPECT_EQ(PackTree::sample(kComposite),
              tree.fileSystem.contents(kOriginals + "/composite.fsh"));
    // The converted text that was moved aside goes; an edit stays kept.
    const std::string kept = kOriginals + "/composite.fsh.edited-1";
    EXPECT_EQ(force, tree.fileSystem.exists(kept)) << force;
    if (force) {
      EXPECT_EQ(mine, tree.fileSystem.contents(kept));
    }
    for (const std::string& file : tree.fileSystem.files())
      EXPECT_EQ(std::string::npos, file.find(".set-aside")) << file;
  }
}

// A shader that is a link is converted without its target being written,
// kept as the link itself, and given back as that link.
TEST(Restore, ALinkedShaderComesBackAsTheLink) {
  PackTree tree;
  tree.load(kPack);
  const std::string path = shaderPath(kPack, kComposite);
  tree.addFolders("/staging");
  tree.fileSystem.addFile("/staging/composite.fsh", PackTree::sample(kComposite));
  tree.fileSystem.remove(path, nullptr);
  tree.fileSystem.addSymlink(path, "/staging/composite.fsh");
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  EXPECT_EQ(PackTree::expected(kComposite), tree.fileSystem.contents(path));
  EXPECT_EQ(PathKind::File, tree.fileSystem.kindOfLink(path));
  EXPECT_EQ("/staging/composite.fsh",
            tree.fileSystem.linkTarget(kOriginals + "/composite.fsh"));
  EXPECT_EQ(PackTree::sample(kComposite),
            tree.fileSystem.contents("/staging/composite.fsh"));
  EXPECT_EQ(kExitOk, tree.restore(kPack));
  EXPECT_EQ("/staging/composite.fsh", tree.fileSystem.linkTarget(path));
  EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals));
}

// An originals folder that is no folder, or a record cut short or edited,
// stops the conversion and the restore of that pack before anything is
// changed, with a message that names it and the way out.
TEST(Restore, AnUnfitOriginalsFolderStopsEverythingBeforeItStarts) {
  struct {
    const char* name;
    std::function<void(PackTree&)> spoil;
    const char* problem;
  } cases[] = {
      {"a record edited",
       [](PackTree& t) {
         const std::string record = kOriginals + "/" + kRecordName;
         std::string text = t.fileSystem.contents(record);
         text[text.find("hash ") + 5] ^= 1;
         t.fileSystem.addFile(record, text);
       },
       "cannot be read: it was changed after it was written"},
      {"a record cut short",
       [](PackTree& t) {
         const std::string record = kOriginals + "/" + kRecordName;
         const std::string text = t.fileSystem.contents(record);
         t.fileSystem.addFile(record, text.substr(0, text.size() / 2));
       },
       "cannot be read: it is cut short"},
      {"a file in its place",
       [](PackTree& t) {
         t.removeTree(kOriginals);
         t.fileSystem.addFile(kOriginals, "not a folder\n");
       },
       "duoptix-originals is a file, not a folder"},
      {"a link in its place",
       [](PackTree& t) {
         t.moveTree(kOriginals, "/elsewhere");
         t.fileSystem.addSymlink(kOriginals, "/elsewhere");
       },
       "duoptix-originals is a link, not a folder"},
  };
  for (const auto& c : cases) {
    PackTree tree;
    tree.load(kPack);
    ASSERT_EQ(kExitOk, tree.convert(kPack));
    // One shader not converted yet, which a conversion would take.
    tree.fileSystem.addFile(shaderPath(kPack, kComposite),
                            PackTree::sample(kComposite));
    c.spoil(tree);
    const auto before = tree.tree("/");
    const std::string targetBefore = tree.fileSystem.linkTarget(kOriginals);
    for (bool restore : {false, true}) {
      const int status = restore ? tree.restore(kPack, true) : tree.convert(kPack);
      EXPECT_EQ(kExitFileFailed, status) << c.name << restore;
      EXPECT_TRUE(has(tree.console.err, c.problem))
          << c.name << ":\n" << tree.console.err;
      EXPECT_TRUE(has(tree.console.err, "copy them back into the shaders "
                                        "folder by hand"))
          << c.name;
      EXPECT_EQ(before, tree.tree("/")) << c.name << restore;
      EXPECT_EQ(targetBefore, tree.fileSystem.linkTarget(kOriginals));
    }
  }
}

// The originals folder is not a pack: converting it is refused, and a
// restore of it restores the pack that holds it.
TEST(Restore, TheOriginalsFolderIsNeverAPack) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  const auto converted = tree.tree("/pack");
  EXPECT_EQ(kExitUsage, tree.convert(kOriginals));
  EXPECT_TRUE(has(tree.console.err, "duoptix: " + kOriginals +
                                        " holds the originals that Duoptix "
                                        "kept when it converted " +
                                        kPack))
      << tree.console.err;
  EXPECT_EQ(converted, tree.tree("/pack"));
  EXPECT_EQ(kExitOk, tree.restore(kOriginals));
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file));
}

// Anyone can put files in the originals folder: nothing goes back that the
// record does not name, an original whose bytes no longer match the record
// never goes back, and the user's files stay, said as such.
TEST(Restore, WhatIsNotARecordedOriginalIsLeftAlone) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  tree.fileSystem.addFile(kOriginals + "/notes.txt", "mine\n");
  tree.fileSystem.addFile(kOriginals + "/composite.fsh", "spoilt\n");
  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_EQ(PackTree::expected(kComposite), tree.text(kPack, kComposite));
  EXPECT_TRUE(tree.said("File \\shaders\\composite.fsh could not be restored!\n"
                        "    its original, " +
                        kOriginals +
                        "/composite.fsh, does not match the record of it"))
      << tree.console.out;
  EXPECT_EQ("spoilt\n", tree.fileSystem.contents(kOriginals + "/composite.fsh"));
  EXPECT_EQ("mine\n", tree.fileSystem.contents(kOriginals + "/notes.txt"));
  for (const ShaderFile& file : shaderList) {
    if (&file != &kComposite) {
      EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file));
    }
  }
  EXPECT_FALSE(tree.said("Every original is back"));
}

// A file that holds no conversion is never replaced: once no file holds a
// conversion, a restore that finds the user's own file in place of a
// latest original says so, succeeds, and keeps that original.
TEST(Restore, YourOwnFileInPlaceOfItsOriginalIsSaidAndKept) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  tree.fileSystem.addFile(shaderPath(kPack, kComposite), "my own shader\n");
  EXPECT_EQ(kExitOk, tree.restore(kPack)) << tree.console.out;
  EXPECT_EQ("my own shader\n", tree.text(kPack, kComposite));
  EXPECT_TRUE(tree.said("No file holds a conversion; these files are your own, "
                        "and their originals are kept in " +
                        kOriginals +
                        ": \\shaders\\composite.fsh. 1 original stays in " +
                        kOriginals + " for files that hold your own text now."))
      << tree.console.out;
  EXPECT_FALSE(tree.said("may be deleted"));
  EXPECT_FALSE(tree.said("Every original is back"));
  EXPECT_EQ(PackTree::sample(kComposite),
            tree.fileSystem.contents(kOriginals + "/composite.fsh"));
}

// With nothing kept for it, a pack that holds no conversion is done, as
// after a second restore; one that holds a conversion lacks its originals.
TEST(Restore, NoOriginalsNothingToRestore) {
  PackTree tree;
  tree.load(kPack);
  EXPECT_EQ(kExitOk, tree.restore(kPack));
  EXPECT_EQ(kPack + ": nothing to restore: no file here holds a conversion.\n",
            tree.console.out);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  tree.removeTree(kOriginals);
  const std::string log = tree.fileSystem.contents(PackTree::kLog);
  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_TRUE(has(tree.console.err,
                  "holds 12 converted files, but no originals of them were "
                  "found: there is no folder " +
                  kOriginals))
      << tree.console.err;
  EXPECT_EQ(log, tree.fileSystem.contents(PackTree::kLog));
}

// A folder that holds no pack and keeps nothing of one, such as the folder
// around a pack renamed "mypack", is refused, naming the converted pack
// below it; the pack itself restores.
TEST(Restore, AFolderThatIsNoPackIsRefusedNamingThePackBelow) {
  PackTree tree;
  tree.load("/games/top/mypack");
  ASSERT_EQ(kExitOk, tree.convert("/games/top/mypack"));
  const auto before = tree.tree("/games");
  EXPECT_EQ(kExitUsage, tree.restore("/games/top"));
  EXPECT_TRUE(has(tree.console.err,
                  "duoptix: /games/top is not a pack: it holds none of the "
                  "pack's shader files, no folder named \"shaders\" with "
                  "them, and no originals kept by Duoptix; nothing was "
                  "restored. Did you mean `duoptix --restore "
                  "/games/top/mypack`?\n"))
      << tree.console.err;
  EXPECT_EQ(before, tree.tree("/games"));
  EXPECT_EQ(kExitOk, tree.restore("/games/top/mypack"));
}

TEST(Restore, AFolderFlushThatFailsFailsTheRestore) {
  PackTree tree;
  tree.load(kPack);
  ASSERT_EQ(kExitOk, tree.convert(kPack));
  tree.fileSystem.failOn(FaultFileSystem::Op::SyncFolder, kPack + "$",
                         "Input/output error");
  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_TRUE(tree.said("The folder " + kPack +
                        " could not be flushed to disk!\n"
                        "    Input/output error\n"));
  EXPECT_FALSE(tree.said("Every original is back"));
}

// --- Originals that a release before this one kept beside the pack ----------

// A pack converted as 1.4.0 did: the originals beside it in
// "<name>-original", with a version 2 record; as 1.3.0 did, without one.
void convertAsAnOlderRelease(PackTree& tree, const std::string& pack,
                             bool recorded = true) {
  const std::string folder = pack + "-original";
  tree.fileSystem.addFolder(folder);
  std::string body = "Duoptix originals record 2\nfolder " + baseName(pack) +
                     "\nrelease 1.4.0\nconverted 2026-12-16T10:00:00Z\n";
  for (const ShaderFile& file : shaderList) {
    const std::string name = fileNameOf(file);
    tree.fileSystem.addFile(folder + "/" + name, PackTree::sample(file));
    tree.fileSystem.addFile(shaderPath(pack, file), PackTree::expected(file));
    body += "file " + name + " original " +
            hashOf(PackTree::sample(file)).hex() + " converted " +
            hashOf(PackTree::expected(file)).hex() + " written 1:2 kept " +
            name + "\n";
  }
  if (recorded)
    tree.fileSystem.addFile(folder + "/" + kRecordName,
                            body + "end " + hashOf(body).hex() + "\n");
}

// Such a folder is read only: a restore copies what 1.4.0 would have given
// back, by the record's hashes or by 1.3.0's comparison, and never moves,
// renames or deletes anything there; once the pack is back, it says whether
// the folder is needed still.
TEST(OlderOriginals, ARestoreCopiesFromThemAndLeavesThemAsTheyWere) {
  for (bool recorded : {true, false}) {
    PackTree tree;
    tree.load(kPack);
    convertAsAnOlderRelease(tree, kPack, recorded);
    const auto older = tree.tree("/pack/shaders-original");
    EXPECT_EQ(kExitOk, tree.restore(kPack)) << tree.console.out;
    for (const ShaderFile& file : shaderList)
      EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file)) << recorded;
    EXPECT_EQ(older, tree.tree("/pack/shaders-original")) << recorded;
    EXPECT_FALSE(tree.fileSystem.folderExists(kOriginals)) << recorded;
    EXPECT_TRUE(tree.said("Every original is back")) << recorded;
    EXPECT_EQ(recorded, tree.said("/pack/shaders-original, where an older "
                                  "release of Duoptix kept these originals, "
                                  "is needed no more: it may be deleted."))
        << tree.console.out;
  }
}

// Renamed away under 1.4.0, a pack finds its folder by the hashes, and a
// fresh extract in its place has nothing to restore; the folder given
// restores the pack it recorded where it is now, and never makes a new one
// under its old name while that pack stands. (It made an empty "shaders"
// once, and the renamed pack could never be restored.)
TEST(OlderOriginals, ARenamedPackIsFoundByItsHashes) {
  PackTree tree;
  tree.load(kPack);
  convertAsAnOlderRelease(tree, kPack);
  tree.moveTree(kPack, "/pack/mypack");
  EXPECT_EQ(kExitOk, tree.restore("/pack/shaders-original"))
      << tree.console.out << tree.console.err;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(PackTree::sample(file), tree.text("/pack/mypack", file));
  EXPECT_FALSE(tree.fileSystem.folderExists(kPack));
  EXPECT_TRUE(tree.said("/pack/shaders-original, where an older release of "
                        "Duoptix kept these originals, is needed no more"));

  PackTree renamed;
  renamed.load(kPack);
  convertAsAnOlderRelease(renamed, kPack);
  renamed.moveTree(kPack, "/pack/old");
  renamed.load(kPack);
  const auto older = renamed.tree("/pack/shaders-original");
  EXPECT_EQ(kExitOk, renamed.restore(kPack));
  EXPECT_EQ(kExitOk, renamed.restore("/pack/old")) << renamed.console.out;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(PackTree::sample(file), renamed.text("/pack/old", file));
  EXPECT_EQ(older, renamed.tree("/pack/shaders-original"));
}

// A pack 1.4.0 converted, deleted since, is made again where it was from
// the folder beside it; a folder of that name that holds something else
// is never written into, and the restore says what is there.
TEST(OlderOriginals, ADeletedPackIsMadeAgainOnlyWhereNothingStands) {
  PackTree tree;
  tree.load(kPack);
  convertAsAnOlderRelease(tree, kPack);
  tree.removeTree(kPack);
  EXPECT_EQ(kExitOk, tree.restore(kPack)) << tree.console.err;
  for (const ShaderFile& file : shaderList)
    EXPECT_EQ(PackTree::sample(file), tree.text(kPack, file));

  PackTree other;
  other.load(kPack);
  convertAsAnOlderRelease(other, kPack);
  other.removeTree(kPack);
  other.addFolders(kPack);
  other.fileSystem.addFile(kPack + "/readme.txt", "someone else's\n");
  EXPECT_EQ(kExitFileFailed, other.restore("/pack/shaders-original"));
  EXPECT_TRUE(has(other.console.err, "nothing was restored: " + kPack +
                                         " holds no file that "
                                         "/pack/shaders-original recorded"))
      << other.console.err;
  EXPECT_EQ(1u, other.tree(kPack).size());
}

// Forced, a shader edited since its conversion by 1.4.0 gets the original
// that folder recorded for its pack, and the edit is kept in the pack's
// own originals folder.
TEST(OlderOriginals, ForcedAnEditIsKeptAndTheOriginalCopied) {
  PackTree tree;
  tree.load(kPack);
  convertAsAnOlderRelease(tree, kPack);
  const std::string edited = PackTree::expected(kComposite) + "// edited\n";
  tree.fileSystem.addFile(shaderPath(kPack, kComposite), edited);
  EXPECT_EQ(kExitFileFailed, tree.restore(kPack));
  EXPECT_EQ(edited, tree.text(kPack, kComposite));
  EXPECT_EQ(kExitOk, tree.restore(kPack, true)) << tree.console.out;
  EXPECT_EQ(PackTree::sample(kComposite), tree.text(kPack, kComposite));
  EXPECT_EQ(edited,
            tree.fileSystem.contents(kOriginals + "/composite.fsh.edited-1"));
  EXPECT_EQ(PackTree::sample(kComposite),
            tree.fileSystem.contents("/pack/shaders-original/composite.fsh"));
}

}  // namespace
