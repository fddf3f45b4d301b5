// The rules that make one line of a shader of the pack stereo-aware.
#ifndef DUOPTIX_CONVERSION_LINE_RULES_H_
#define DUOPTIX_CONVERSION_LINE_RULES_H_

#include <istream>
#include <string>

#include "conversion/shader_list.h"

// The converted text of one file while it is built; lines end with a single
// line feed.
typedef std::string OutputText;

struct RewriteState {
  bool uniformsInjected = false;
};

// Reads one line without its line end. A CR right before the LF is part of
// the line end, as text mode on Windows has it; any other CR stays. A last
// line without a line end is still read. False once nothing is left.
bool readLine(std::istream& reader, std::string& line);

// Appends to `out` what `line` of the file `entry` becomes. Some rules read
// the next lines from `reader` themselves.
void rewriteLine(const std::string& line, const ShaderEntry& entry,
                 RewriteState& state, std::istream& reader, OutputText& out);

#endif  // DUOPTIX_CONVERSION_LINE_RULES_H_
