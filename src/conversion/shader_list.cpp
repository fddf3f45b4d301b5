/*
 * Holds the table of shaders to convert and derives from an entry its place, kind, file name and
 * path. Callers walk shaderList and hand its elements on by reference; kindOfEntry alone starts
 * from an entry's text.
 */
#include "conversion/shader_list.h"

#include <cstring>

#include "platform/platform.h"

const char kCompositeEntry[] = "\\shaders\\composite.fsh";
const char kComposite1Entry[] = "\\shaders\\composite1.fsh";
const char kShadersFolderName[] = "shaders";

const ShaderList shaderList = {{
    {"\\shaders\\gbuffers_weather.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_water.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_textured_lit.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_textured.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_terrain.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_skytextured.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_skybasic.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_hand.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_entities.vsh", ShaderKind::Vertex},
    {"\\shaders\\gbuffers_basic.vsh", ShaderKind::Vertex},
    {kCompositeEntry, ShaderKind::Composite},
    {kComposite1Entry, ShaderKind::Composite1},
}};

// Works by address, so `file` must be an element of shaderList itself, not a copy. The
// composite.fsh element, for one, gives 10.
std::size_t placeOf(const ShaderFile& file) {
  return static_cast<std::size_t>(&file - shaderList.data());
}

ShaderKind kindOfEntry(const std::string& entry) {
  for (const ShaderFile& file : shaderList)
    if (entry == file.entry)
      return file.kind;
  return ShaderKind::Vertex;
}

std::string fileNameOf(const ShaderFile& file) {
  // Relies on the entry holding a backslash, as all in the table do: "\shaders\composite.fsh"
  // gives "composite.fsh".
  return std::strrchr(file.entry, '\\') + 1;
}

bool exeDirectory(std::string* directory) {
  std::string exe;
  // On failure `directory` is left untouched.
  if (!executablePath(&exe))
    return false;
  *directory = directoryOf(exe);
  return true;
}

std::string shaderPath(const std::string& shadersFolder,
                       const ShaderFile& file) {
  return joinPath(shadersFolder, fileNameOf(file));
}
