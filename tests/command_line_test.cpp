#include "console/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ParseArguments, TakesOptionsInAnyOrderAndPathsInTheirs) {
  typedef std::vector<std::string> Paths;
  struct {
    std::vector<std::string> arguments;
    bool check, force, restore, help, version;
    Paths paths;
    const char* output;
  } cases[] = {
      {{"pack"}, false, false, false, false, false, {"pack"}, ""},
      {{"--check"}, true, false, false, false, false, {}, ""},
      {{"--force", "C:\\Games\\pack"}, false, true, false, false, false,
       {"C:\\Games\\pack"}, ""},
      {{"pack", "--check", "--force"}, true, true, false, false, false,
       {"pack"}, ""},
      {{"a.zip", "pack", "--force", "b.zip"}, false, true, false, false, false,
       {"a.zip", "pack", "b.zip"}, ""},
      {{"--restore"}, false, false, true, false, false, {}, ""},
      {{"--restore", "--force", "x", "y"}, false, true, true, false, false,
       {"x", "y"}, ""},
      {{"--help"}, false, false, false, true, false, {}, ""},
      {{"--version"}, false, false, false, false, true, {}, ""},
      // After "--" a path may start with a dash, and "-" is a name.
      {{"--", "--check"}, false, false, false, false, false, {"--check"}, ""},
      {{"-"}, false, false, false, false, false, {"-"}, ""},
      {{"--output", "--check", "p.zip"}, false, false, false, false, false,
       {"p.zip"}, "--check"},
      {{"p.zip", "--output=out/x.zip"}, false, false, false, false, false,
       {"p.zip"}, "out/x.zip"},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(parseArguments(c.arguments, &options, &error)) << error;
    EXPECT_EQ(c.check, options.check) << c.arguments[0];
    EXPECT_EQ(c.force, options.force) << c.arguments[0];
    EXPECT_EQ(c.restore, options.restore) << c.arguments[0];
    EXPECT_EQ(c.help, options.help) << c.arguments[0];
    EXPECT_EQ(c.version, options.version) << c.arguments[0];
    EXPECT_EQ(c.paths, options.inputs) << c.arguments[0];
    EXPECT_EQ(c.output, options.output) << c.arguments[0];
  }
}

TEST(ParseArguments, RefusesWhatMakesNoSense) {
  struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--chek"}, "unknown option '--chek'"},
      {{"-f", "pack"}, "unknown option '-f'"},
      {{"one", ""}, "PATH is empty"},
      {{"p.zip", "--output"}, "--output needs a PATH"},
      {{"--output=", "p.zip"}, "--output PATH is empty"},
      {{"--output", "a.zip", "--output", "b.zip"}, "one --output only"},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(parseArguments(c.arguments, &options, &error));
    EXPECT_EQ(c.error, error);
  }
}

TEST(ParseArguments, TakesDiffAsAnOptionOfItsOwn) {
  const std::vector<std::vector<std::string>> calls = {
      {"--diff", "pack"}, {"pack", "--force", "--diff"}, {"--diff"}};
  for (const std::vector<std::string>& arguments : calls) {
    Options options;
    std::string error;
    ASSERT_TRUE(parseArguments(arguments, &options, &error)) << error;
    EXPECT_TRUE(options.diff);
    EXPECT_FALSE(options.check);
    EXPECT_EQ(arguments.size() == 3, options.force);
    EXPECT_EQ(std::vector<std::string>(arguments.size() == 1 ? 0 : 1, "pack"),
              options.inputs);
  }
  Options options;
  std::string error;
  ASSERT_TRUE(parseArguments({"--", "--diff"}, &options, &error));
  EXPECT_FALSE(options.diff);
}

// Judged on the file name alone: a folder named "restore" makes no copy
// restore, and Windows hands out copies as "restore (1).exe".
TEST(RestoresByName, AnExecutableNameHoldingRestoreInAnyCase) {
  struct {
    const char* executable;
    bool restores;
  } cases[] = {
      {"restore.exe", true},
      {"C:/Games/Duoptix/Restore (1).exe", true},
      {"/usr/local/bin/duoptix-restore", true},
      {"RESTORE.EXE", true},
      {"duoptix-Restore-copy", true},
      {"duoptix.exe", false},
      {"/usr/local/bin/duoptix", false},
      {"/opt/restore/duoptix", false},
      {"Restore/duoptix.exe", false},
      {"re-store.exe", false},
      {"restor.exe", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.restores, restoresByName(c.executable)) << c.executable;
}

}  // namespace
