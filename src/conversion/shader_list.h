// The fixed list of shader files that a conversion run rewrites, and how an
// entry of it becomes the path that is opened.
#ifndef DUOPTIX_CONVERSION_SHADER_LIST_H_
#define DUOPTIX_CONVERSION_SHADER_LIST_H_

#include <array>
#include <cstddef>
#include <string>

// A shader file's path relative to the executable's directory, with a
// leading backslash and backslash separators. Reports name a file by it.
typedef std::string ShaderEntry;

// Which of the pack's shaders a file is decides which rules apply to it.
enum class ShaderKind { Vertex, Composite, Composite1 };

struct ShaderFile {
  const char* entry;
  ShaderKind kind;
};

// The twelve files in the order a run processes and reports them.
constexpr std::size_t kShaderCount = 12;
typedef std::array<ShaderFile, kShaderCount> ShaderList;
extern const ShaderList shaderList;

extern const char kCompositeEntry[];
extern const char kComposite1Entry[];

// The file's place in the list, from 0.
std::size_t placeOf(const ShaderFile& file);

// The kind of the file `entry` names; compared exactly, so any entry that
// is not one of the two composite shaders gets the vertex shaders' rules.
ShaderKind kindOfEntry(const std::string& entry);

// The file's name: the entry after its last backslash.
std::string fileNameOf(const ShaderFile& file);

// The folder the entries start from: "shaders".
extern const char kShadersFolderName[];

// The running executable's directory, without a trailing separator; false
// if the platform cannot tell.
bool exeDirectory(std::string* directory);

// The path of `file` in the shaders folder `shadersFolder`.
std::string shaderPath(const std::string& shadersFolder,
                       const ShaderFile& file);

#endif  // DUOPTIX_CONVERSION_SHADER_LIST_H_
