#include "conversion/shader_list.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(DirectoryOf, CutsAtTheLastSeparatorOfEitherKind) {
  struct {
    const char* exePath;
    const char* directory;
  } cases[] = {
      {"C:\\Tools\\conv.exe", "C:\\Tools"},
      {"C:\\conv.exe", "C:"},
      {"/opt/duoptix/bin/duoptix", "/opt/duoptix/bin"},
      {"/duoptix", ""},
      {"C:\\a/b\\c/conv.exe", "C:\\a/b\\c"},
      {"conv.exe", "conv.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.directory, directoryOf(c.exePath)) << c.exePath;
}

TEST(DirectoryOf, EntryFollowsTheDirectoryDirectly) {
  EXPECT_EQ("C:\\shaders\\gbuffers_terrain.vsh",
            directoryOf("C:\\conv.exe") + "\\shaders\\gbuffers_terrain.vsh");
}

TEST(ShaderPath, ResolvesAgainstTheExecutablesFolder) {
  std::string exe;
  ASSERT_TRUE(executablePath(&exe));
  const std::string folder = exe.substr(0, exe.find_last_of('/'));
  EXPECT_EQ(folder + "/shaders/composite1.fsh",
            shaderPath("\\shaders\\composite1.fsh"));
}

TEST(ShaderList, HoldsTheTwelveEntriesInBackslashForm) {
  shaderList.clear();
  buildShaderList();
  ASSERT_EQ(12u, shaderList.size());
  EXPECT_EQ("\\shaders\\gbuffers_weather.vsh", shaderList.front());
  EXPECT_EQ(kComposite1Entry, shaderList.back());
  for (const ShaderEntry& entry : shaderList)
    EXPECT_EQ(std::string::npos, entry.find('/')) << entry;
}

}  // namespace
