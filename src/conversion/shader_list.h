// The fixed list of shader files that a conversion run rewrites, and how an
// entry of it becomes the path that is opened.
#ifndef DUOPTIX_CONVERSION_SHADER_LIST_H_
#define DUOPTIX_CONVERSION_SHADER_LIST_H_

#include <string>
#include <vector>

// A shader file's path relative to the executable's directory, with a
// leading backslash and backslash separators. Also the file's identity:
// file-specific rules compare it for exact equality.
typedef std::string ShaderEntry;

// The twelve entries in the order a run processes them; filled once at
// start-up.
typedef std::vector<ShaderEntry> ShaderList;
extern ShaderList shaderList;

extern const char kCompositeEntry[];
extern const char kComposite1Entry[];

// Appends the twelve entries, in the order a run processes them.
void buildShaderList();

// Everything before the last '\\' or '/' of `exePath`; all of it if it
// holds neither.
std::string directoryOf(const std::string& exePath);

// The running executable's directory, without a trailing separator.
std::string exeDirectory();

// The path that is opened for `entry`.
std::string shaderPath(const ShaderEntry& entry);

#endif  // DUOPTIX_CONVERSION_SHADER_LIST_H_
