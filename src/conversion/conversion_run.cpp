#include "conversion/conversion_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "console/screens.h"
#include "conversion/line_rules.h"
#include "log/log.h"
#include "platform/platform.h"

const char ConversionMarker[] =
    "//Shaders Converted to 3D Vision by Tavrin & Brenwick";

namespace {

// The new content is written beside the old under this suffix and renamed
// over it only once complete, so a failed or killed run never leaves a
// shader half-written.
const char kTempSuffix[] = ".duoptix-new";

// The converted text goes to the file in pieces of about this size, so
// memory stays flat however large the shader is.
const std::string::size_type kFlushSize = 1 << 16;

void report(const char* format, const ShaderEntry& entry) {
  char message[kMessageBufferSize];
  formatMessage(message, format, entry.c_str());
  // As data, not as a format: an entry is text, not formatting.
  logMessage("%s", message);
  std::fputs(message, stdout);
}

// A folder or other non-file at the path counts as missing, as it does on
// Windows where such a path cannot be opened as a file.
bool openShader(const std::string& path, std::ifstream& input) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  // Binary on every platform: CR LF is handled when lines are read.
  input.open(path, std::ios::binary);
  return input.is_open();
}

bool writeConverted(std::ifstream& input, const ShaderEntry& entry,
                    const std::string& path) {
  const std::string tempPath = path + kTempSuffix;
  // Text mode: each line feed is written as the platform's line end.
  std::ofstream output(tempPath, std::ios::out | std::ios::trunc);
  const bool created = output.is_open();
  bool written = created && convertText(input, entry, output);
  output.close();
  input.close();
  written = written && !output.fail() && replaceFile(tempPath, path);
  if (!written && created)
    std::remove(tempPath.c_str());
  return written;
}

}  // namespace

bool startsWithMarker(std::istream& input) {
  std::string firstLine;
  readLine(input, firstLine);
  return firstLine.find(ConversionMarker) != std::string::npos;
}

bool convertText(std::istream& input, const ShaderEntry& entry,
                 std::ostream& output) {
  OutputText out = ConversionMarker;
  out += '\n';
  RewriteState state;
  std::string line;
  while (readLine(input, line)) {
    rewriteLine(line, entry, state, input, out);
    if (out.size() >= kFlushSize) {
      output.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  }
  output.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(output);
}

void convertShaderFile(const ShaderEntry& entry) {
  const std::string path = shaderPath(entry);
  std::ifstream input;
  if (!openShader(path, input)) {
    report("Filename %s not found!\n", entry);
    return;
  }
  if (startsWithMarker(input)) {
    std::fputs("Shader already converted to 3D Vision Stereo 3D ! Skipping\n",
               stdout);
    return;
  }
  input.clear();
  input.seekg(0);
  if (writeConverted(input, entry, path))
    report("File %s converted to Stereo 3D!\n", entry);
  else
    report("File %s could not be written!\n", entry);
}

void runConversion() {
  convertLocked = true;
  conversionShown = true;
  clearScreen();
  deleteLog();
  showBanner();
  std::fputs(
      "Before starting be sure you have extracted the \"shaders\" folder "
      "from VORDEL Pack and is located in the same folder as this tool.\n\n",
      stdout);
  std::fputs("Press any key to start the conversion.\n", stdout);
  waitForKey();
  for (const ShaderEntry& entry : shaderList)
    convertShaderFile(entry);
  showOptionsFooter();
}
