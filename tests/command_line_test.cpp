/*
 * Checks how the command line is read and what is said when it makes no sense. Most tests are
 * tables: a row holds the input and the exact result, and a loop feeds it to parseArguments,
 * restoresByName or optionByName. parseArguments returns whether it accepted the words, filling
 * Options on success and the error text on refusal, so the loops use a fresh pair for each row.
 * usageErrorText is given such an error with the executable's path and whether a drop opened the
 * window. No state passes from one test to the next.
 */
#include "console/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ParseArguments, TakesOptionsInAnyOrderAndPathsInTheirs) {
  typedef std::vector<std::string> Paths;
  // The five flags stand in the order of the fields, so a row reads check, force, restore, help,
  // version. An empty `output` means that the row gives no --output. The word after --output is
  // its value whatever it looks like: {"--output", "--check", "p.zip"} leaves `check` false, puts
  // "--check" into `output` and keeps p.zip as the one path.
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
      {{"-h"}, false, false, false, true, false, {}, ""},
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
    // A refusal ends the test here, with the parser's own message, since comparing the options of
    // a refused call would tell nothing.
    ASSERT_TRUE(parseArguments(c.arguments, &options, &error)) << error;
    // The first argument serves as the label of a failure, so a row needs at least one argument.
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
  // Messages are compared whole, wording included. A near miss earns a suggestion, while "-f" and
  // "--quiet" are pointed to the help instead. With "--ouptut=x.zip" the suggestion is plain
  // --output, yet the message quotes the argument with its value.
  struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      // Close to an option: which one, and where all are told.
      {{"--chek"}, "unknown option '--chek'; did you mean --check? See "
                   "duoptix --help"},
      {{"-check", "pack"}, "unknown option '-check'; did you mean --check? "
                           "See duoptix --help"},
      {{"--restor", "pack"}, "unknown option '--restor'; did you mean "
                             "--restore? See duoptix --help"},
      {{"--ouptut=x.zip", "pack"}, "unknown option '--ouptut=x.zip'; did "
                                   "you mean --output? See duoptix --help"},
      {{"-f", "pack"}, "unknown option '-f'; duoptix --help lists every "
                       "option"},
      {{"--quiet", "pack"}, "unknown option '--quiet'; duoptix --help lists "
                            "every option"},
      {{"one", ""}, "PATH is empty"},
      {{"p.zip", "--output"}, "--output needs a PATH"},
      {{"--output=", "p.zip"}, "--output PATH is empty"},
      {{"--output", "a.zip", "--output", "b.zip"}, "one --output only"},
  };
  // A row that is wrongly accepted does not stop the loop, so one run shows the state of the whole
  // table.
  for (const auto& c : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(parseArguments(c.arguments, &options, &error));
    EXPECT_EQ(c.error, error);
  }
}

TEST(ParseArguments, TakesInstallAsAnOptionOfItsOwn) {
  Options options;
  std::string error;
  ASSERT_TRUE(parseArguments({"a.zip", "--install", "--force", "b"}, &options,
                             &error))
      << error;
  EXPECT_TRUE(options.install);
  EXPECT_TRUE(options.force);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"a.zip", "b"}), options.inputs);
  // The same `error` is passed again, so the refusal has to leave exactly its own message in it.
  // The options are new, as the first call has already set some.
  Options typedWrong;
  EXPECT_FALSE(parseArguments({"--instal", "a.zip"}, &typedWrong, &error));
  EXPECT_EQ("unknown option '--instal'; did you mean --install? See duoptix "
            "--help",
            error);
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
    // The expected values follow from the length of the call: the one with three words is the one
    // with --force, and the one with a single word names no path. So {"--diff"} expects an empty
    // list and the other two expect {"pack"}.
    EXPECT_EQ(arguments.size() == 3, options.force);
    EXPECT_EQ(std::vector<std::string>(arguments.size() == 1 ? 0 : 1, "pack"),
              options.inputs);
  }
  // After "--" the same word is a path, so the call succeeds and the flag stays off.
  Options options;
  std::string error;
  ASSERT_TRUE(parseArguments({"--", "--diff"}, &options, &error));
  EXPECT_FALSE(options.diff);
}

// A window opened for a drop takes no options: a usage error there says
// what to drop instead of showing the usage.
TEST(UsageErrorText, ShowsTheUsageOnTheCommandLineAndADropInADropWindow) {
  const std::string command =
      usageErrorText("'x' does not exist", "/opt/duoptix", false);
  // rfind with position 0 can match at the start alone, which makes it a test for a prefix: the
  // error comes first, and the usage starts on the next line.
  EXPECT_EQ(0u, command.rfind("duoptix: 'x' does not exist\nusage: duoptix ",
                              0))
      << command;
  // The usage never shows --check with --output, which are refused
  // together.
  for (std::string::size_type line = 0; line < command.size();) {
    // The usage is cut into lines to judge each by itself, since both options may well appear in
    // the text as a whole. The walk counts on a newline at the end of the last line too: that is
    // how `end + 1` comes to equal the size and ends the loop.
    const std::string::size_type end = command.find('\n', line);
    const std::string text = command.substr(line, end - line);
    EXPECT_FALSE(text.find("--check") != std::string::npos &&
                 text.find("--output") != std::string::npos)
        << text;
    line = end + 1;
  }
  // Under a name that stands for an option, the usage also explains what the name does.
  EXPECT_NE(std::string::npos,
            usageErrorText("x", "/opt/restore.exe", false)
                .find("Named restore.exe, duoptix restores"));
  // In a drop window the text is compared whole, which also proves that no usage follows. The
  // advice depends on the executable's name: duoptix.exe and install.exe ask for a pack,
  // restore.exe for a folder already converted. The name shown is the last part of the path given.
  EXPECT_EQ("duoptix: 'x' does not exist\nDrop a pack folder, or the pack's "
            ".zip as downloaded, on duoptix.exe.\n",
            usageErrorText("'x' does not exist", "C:/D/duoptix.exe", true));
  EXPECT_EQ("duoptix: 'x' does not exist\nDrop a folder that Duoptix "
            "converted on restore.exe.\n",
            usageErrorText("'x' does not exist", "C:/D/restore.exe", true));
  // Here the note on the name stands between the error and the usage.
  EXPECT_EQ(0u, usageErrorText("x", "/opt/install.exe", false)
                    .rfind("duoptix: x\nNamed install.exe, duoptix installs: "
                           "its arguments come after --install.\nusage: ",
                           0));
  EXPECT_EQ("duoptix: 'x' does not exist\nDrop a pack folder, or the pack's "
            ".zip as downloaded, on install.exe.\n",
            usageErrorText("'x' does not exist", "C:/D/install.exe", true));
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

// The name that stands for an option: restore.exe and install.exe in the
// download, and the copies Windows names "install (1).exe".
TEST(OptionByName, AnExecutableNameHoldingRestoreOrInstallInAnyCase) {
  // An empty `option` means that the name stands for none. As with restoresByName, a folder called
  // "install" does not count, nor do near misses such as "instal" and "in-stall".
  struct {
    const char* executable;
    const char* option;
  } cases[] = {
      {"C:/Games/Duoptix/install.exe", "--install"},
      {"C:/Games/Duoptix/Install (1).exe", "--install"},
      {"/usr/local/bin/duoptix-install", "--install"},
      {"INSTALL.EXE", "--install"},
      {"restore.exe", "--restore"},
      // A restore writes nothing new: it is the one a name of both takes.
      {"restore-install.exe", "--restore"},
      {"install-restore.exe", "--restore"},
      {"/opt/install/duoptix", ""},
      {"Install/duoptix.exe", ""},
      {"instal.exe", ""},
      {"in-stall.exe", ""},
      {"duoptix.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.option, optionByName(c.executable)) << c.executable;
}

}  // namespace
