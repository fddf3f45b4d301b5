#include "log/log.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working directory, where the log lives.
class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           (std::string("duoptix-log-test-") +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static std::string readLog() {
    std::ifstream in(kLogFileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path previous_;
  fs::path dir_;
};

TEST_F(LogTest, EntriesAppendWithAnExtraLineFeed) {
  logMessage("%s", "Filename \\shaders\\a.vsh not found!\n");
  logMessage("%s", "File \\shaders\\b.vsh converted to Stereo 3D!\n");
  EXPECT_EQ(
      "Filename \\shaders\\a.vsh not found!\n\n"
      "File \\shaders\\b.vsh converted to Stereo 3D!\n\n",
      readLog());
}

TEST_F(LogTest, DeleteStartsAfreshAndIgnoresAMissingLog) {
  deleteLog();
  logMessage("old");
  deleteLog();
  EXPECT_FALSE(fs::exists(kLogFileName));
  logMessage("new");
  EXPECT_EQ("new\n", readLog());
}

TEST_F(LogTest, UnopenableLogDropsTheEntrySilently) {
  fs::create_directory(kLogFileName);
  logMessage("lost");
  EXPECT_TRUE(fs::is_directory(kLogFileName));
  EXPECT_TRUE(fs::is_empty(kLogFileName));
}

TEST(FormatMessage, StopsShortOfTheBufferEnd) {
  char buffer[kMessageBufferSize];
  buffer[kMessageBufferSize - 1] = 'x';
  const std::string longEntry(300, 'a');
  formatMessage(buffer, "File %s converted to Stereo 3D!\n", longEntry.c_str());
  EXPECT_EQ(std::string("File ") + std::string(249, 'a'), buffer);
  EXPECT_EQ('x', buffer[kMessageBufferSize - 1]);
}

}  // namespace
