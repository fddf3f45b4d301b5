#include "conversion/shader_list.h"

#include <cstdio>

#include "platform/platform.h"

ShaderList shaderList;

const char kCompositeEntry[] = "\\shaders\\composite.fsh";
const char kComposite1Entry[] = "\\shaders\\composite1.fsh";

void buildShaderList() {
  static const char* const kEntries[] = {
      "\\shaders\\gbuffers_weather.vsh",
      "\\shaders\\gbuffers_water.vsh",
      "\\shaders\\gbuffers_textured_lit.vsh",
      "\\shaders\\gbuffers_textured.vsh",
      "\\shaders\\gbuffers_terrain.vsh",
      "\\shaders\\gbuffers_skytextured.vsh",
      "\\shaders\\gbuffers_skybasic.vsh",
      "\\shaders\\gbuffers_hand.vsh",
      "\\shaders\\gbuffers_entities.vsh",
      "\\shaders\\gbuffers_basic.vsh",
      kCompositeEntry,
      kComposite1Entry,
  };
  for (const char* entry : kEntries)
    shaderList.push_back(entry);
}

std::string directoryOf(const std::string& exePath) {
  std::string::size_type slash = exePath.find_last_of("\\/");
  if (slash == std::string::npos)
    return exePath;
  return exePath.substr(0, slash);
}

std::string exeDirectory() {
  std::string exe;
  if (executablePath(&exe))
    return directoryOf(exe);
  static bool warned = false;
  const std::string cwd = currentDirectory();
  if (!warned) {
    std::fprintf(stderr,
                 "duoptix: cannot find the executable's path; looking for "
                 "the shaders folder in %s instead\n",
                 cwd.c_str());
    warned = true;
  }
  return cwd;
}

std::string shaderPath(const ShaderEntry& entry) {
  return exeDirectory() + nativeEntryPath(entry);
}
