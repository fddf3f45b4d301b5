// What a session needs to know of the disk before it plans a step: where
// an input's pack is, and what stands at its originals folder and at
// --output. The probe only looks; it writes nothing.
#ifndef DUOPTIX_SESSION_PROBE_H_
#define DUOPTIX_SESSION_PROBE_H_

#include <string>

#include "platform/file_system.h"
#include "session/plan.h"
#include "session/run.h"

// The `shaders` folder next to the executable, or in the working directory
// if the executable's path cannot be had, which `console` is told.
std::string shadersFolderNextToExe(Console& console);

// A folder given is the pack's folder itself if it holds any of the pack's
// files; otherwise the one folder named "shaders" below it, at any depth,
// that does (an extracted download may nest it a folder or two down). A
// regular file is an archive.
InputFacts probeInput(FileSystem& fileSystem, const std::string& input);

// The shaders folder next to the executable, taken as it is.
InputFacts probeNextToExe(FileSystem& fileSystem, Console& console);

CallFacts probeCall(FileSystem& fileSystem, const Request& request);

// What stands at the game's folder and at its folder of shader packs, in
// `facts->dataFolder`.
void probeGameFolder(FileSystem& fileSystem, CallFacts* facts);

#endif  // DUOPTIX_SESSION_PROBE_H_
