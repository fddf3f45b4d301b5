#include "conversion/line_rules.h"

namespace {

#define RuleLine "//===========================================================\n"
#define STEREO_CORRECTION "//Brenwick - Stereo Correction\n"

const char UniformBlock[] =
    "\nuniform float g_depth;\n"
    "uniform float g_eye;\n"
    "uniform float g_eye_separation;\n"
    "uniform float g_convergence;\n";

const char PositionShift[] =
    "\ngl_Position.x += g_eye * g_eye_separation * "
    "(gl_Position.w - g_convergence);\n";

const char ScreenSpaceCorrection[] =
    "\n" RuleLine STEREO_CORRECTION
    "vec4 temp = surface.screenSpacePosition;\n"
    "temp.x -= g_eye * g_eye_separation * (-temp.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "surface.screenSpacePosition = temp;\n" RuleLine;

const char CurrentPositionCorrectionA[] =
    "\n" RuleLine STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05; \n" RuleLine;

const char CurrentPositionCorrectionB[] =
    "\n" RuleLine STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05;\n" RuleLine;

const char SkyHeightFix[] =
    "\n" RuleLine "//Brenwick - Fix sky height\n"
    "vec4 VSP = \t-GetViewSpacePosition(texcoord.st);\n"
    "VSP.x -= g_eye * g_eye_separation * (-VSP.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "vec4 worldVector = gbufferModelViewInverse * VSP; "
    "// (-GetViewSpacePosition(texcoord.st));\n" RuleLine;

const char CloudReflectionFix[] =
    "\n" RuleLine "//Brenwick - Fix cloud reflection on water\n"
    "surface.viewSpacePosition.x -= g_eye * g_eye_separation * "
    "(-surface.viewSpacePosition.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n" RuleLine;

#undef RuleLine
#undef STEREO_CORRECTION

const char kFakeSkyReflectionHeader[] =
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {";
const char kFakeSkyReflectionInout[] =
    "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct surface) {\n";

bool contains(const std::string& line, const char* pattern) {
  return line.find(pattern) != std::string::npos;
}

void appendWithInsert(const std::string& line, const char* insert,
                      OutputText& out) {
  out += line;
  out += insert;
  out += '\n';
}

// The header line and the two lines after it become one line.
void appendJoinedWithNextTwo(const std::string& line, std::istream& reader,
                             OutputText& out) {
  out += line;
  std::string next;
  for (int i = 0; i < 2 && readLine(reader, next); ++i)
    out += next;
}

// Rules for the two full-screen shaders; false if none applied.
bool rewriteCompositeLine(const std::string& line, const ShaderEntry& entry,
                          std::istream& reader, OutputText& out) {
  const bool composite = entry == kCompositeEntry;
  const bool composite1 = entry == kComposite1Entry;
  if (composite && contains(line, "vec4 worldposition = vec4(0.0f);")) {
    appendWithInsert(line, ScreenSpaceCorrection, out);
  } else if (composite1 &&
             contains(line,
                      "vec3 currentPosition = convertCameraSpaceToScreenSpace"
                      "(cameraSpaceVectorPosition);")) {
    appendWithInsert(line, CurrentPositionCorrectionA, out);
  } else if (composite1 &&
             contains(line,
                      "currentPosition = convertCameraSpaceToScreenSpace"
                      "(cameraSpaceVectorPosition);")) {
    appendWithInsert(line, CurrentPositionCorrectionB, out);
  } else if (composite1 &&
             contains(line, "void CloudPlane(inout SurfaceStruct surface)")) {
    appendJoinedWithNextTwo(line, reader, out);
    out += SkyHeightFix;
    out += '\n';
  } else if (composite1 && contains(line, kFakeSkyReflectionHeader)) {
    out += kFakeSkyReflectionInout;
    std::string dropped;
    readLine(reader, dropped);
  } else if (composite1 &&
             contains(line,
                      "vec4 worldVector = gbufferModelViewInverse * "
                      "(-GetViewSpacePosition(texcoord.st));")) {
    // Dropped: the sky height fix declares worldVector from the corrected
    // position instead.
  } else if (composite1 &&
             contains(line, "surface.viewSpacePosition = "
                            "GetViewSpacePosition(texcoord.st);")) {
    appendWithInsert(line, CloudReflectionFix, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool readLine(std::istream& reader, std::string& line) {
  if (!std::getline(reader, line))
    return false;
  // eof means the last line had no line end, so a CR there is its own.
  if (!reader.eof() && !line.empty() && line.back() == '\r')
    line.pop_back();
  return true;
}

void rewriteLine(const std::string& line, const ShaderEntry& entry,
                 RewriteState& state, std::istream& reader, OutputText& out) {
  if (!state.uniformsInjected && contains(line, "#version")) {
    appendWithInsert(line, UniformBlock, out);
    state.uniformsInjected = true;
  } else if (contains(line, "gl_Position =")) {
    appendWithInsert(line, PositionShift, out);
  } else if (!rewriteCompositeLine(line, entry, reader, out)) {
    out += line;
    out += '\n';
  }
}
