/*
 * Checks how a path splits into folder and name, how a shader's path is built beside the running
 * executable, and how the shader table's entries map to kinds. The table is held against a list of
 * names read from the source tree, and the kind lookup is also tried with near misses.
 */
#include "conversion/shader_list.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// On POSIX systems only a slash separates; a backslash is a byte of a name.
TEST(DirectoryOf, CutsAtTheLastSlash) {
  // A path with no slash comes back whole from both functions; "/pack.zip" keeps its slash as the
  // directory, since an empty string would not name the root.
  struct {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"/opt/duoptix/bin/duoptix", "/opt/duoptix/bin", "duoptix"},
      {"/pack.zip", "/", "pack.zip"},
      {"downloads/my\\pack.zip", "downloads", "my\\pack.zip"},
      {"my\\pack.zip", "my\\pack.zip", "my\\pack.zip"},
      {"C:\\Tools\\conv.exe", "C:\\Tools\\conv.exe", "C:\\Tools\\conv.exe"},
      {"conv.exe", "conv.exe", "conv.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.directory, directoryOf(c.path)) << c.path;
    EXPECT_EQ(c.name, baseName(c.path)) << c.path;
  }
}

TEST(ShaderPath, ResolvesAgainstTheExecutablesFolder) {
  std::string exe;
  ASSERT_TRUE(executablePath(&exe));
  std::string directory;
  ASSERT_TRUE(exeDirectory(&directory));
  EXPECT_EQ(exe.substr(0, exe.find_last_of('/')), directory);
  // back() ties this to the table's order: composite1.fsh has to be its last entry.
  EXPECT_EQ(directory + "/shaders/composite1.fsh",
            shaderPath(joinPath(directory, kShadersFolderName),
                       shaderList.back()));
}

TEST(ShaderList, HoldsTheTwelveFilesOfThePackInOrder) {
  // The tests' own list of the pack's files, kept once for all of them.
  std::ifstream names(std::string(DUOPTIX_SOURCE_DIR) +
                      "/tests/shader_files.txt");
  for (const ShaderFile& file : shaderList) {
    std::string name;
    // A list that is missing or shorter than the table stops the test here, before an empty name
    // is compared.
    ASSERT_TRUE(names >> name);
    EXPECT_EQ("\\shaders\\" + name, file.entry);
    EXPECT_EQ(name, fileNameOf(file));
    const ShaderKind kind = name == "composite.fsh"    ? ShaderKind::Composite
                            : name == "composite1.fsh" ? ShaderKind::Composite1
                                                       : ShaderKind::Vertex;
    EXPECT_EQ(kind, file.kind) << name;
    EXPECT_EQ(kind, kindOfEntry(file.entry)) << name;
  }
}

// An entry that matches nothing is Vertex, so a capital letter, a trailing space or forward
// slashes each lose Composite1.
TEST(KindOfEntry, ComparesTheWholeEntryExactly) {
  EXPECT_EQ(ShaderKind::Composite1, kindOfEntry(kComposite1Entry));
  EXPECT_EQ(ShaderKind::Vertex, kindOfEntry("\\shaders\\Composite1.fsh"));
  EXPECT_EQ(ShaderKind::Vertex, kindOfEntry("\\shaders\\composite1.fsh "));
  EXPECT_EQ(ShaderKind::Vertex, kindOfEntry("/shaders/composite1.fsh"));
}

}  // namespace
