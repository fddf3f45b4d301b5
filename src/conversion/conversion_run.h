// A conversion run over the whole shader list.
#ifndef DUOPTIX_CONVERSION_CONVERSION_RUN_H_
#define DUOPTIX_CONVERSION_CONVERSION_RUN_H_

#include <istream>
#include <ostream>

#include "conversion/shader_list.h"

extern const char ConversionMarker[];

// Shows the conversion screen, waits for a key, then converts every file of
// the shader list, reporting each on the console and in the log.
void runConversion();

// Converts one file in place, or skips it if it carries the marker.
void convertShaderFile(const ShaderEntry& entry);

// True if the first line of `input` holds the conversion marker.
bool startsWithMarker(std::istream& input);

// Writes the marker line and the rewritten lines of `input`, read from where
// it stands, to `output`. False if a write failed.
bool convertText(std::istream& input, const ShaderEntry& entry,
                 std::ostream& output);

#endif  // DUOPTIX_CONVERSION_CONVERSION_RUN_H_
