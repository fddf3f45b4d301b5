#include "conversion/line_rules.h"

const char ConversionMarker[] =
    "//Shaders Converted to 3D Vision by Tavrin & Brenwick";

namespace {

// Inserted code is framed by this comment rule, two slashes and 59 equals
// signs; every insert starts on a line of its own.
#define RULE_LINE "//===========================================================\n"
#define STEREO_CORRECTION "//Brenwick - Stereo Correction\n"

const char kUniformBlock[] =
    "\nuniform float g_depth;\n"
    "uniform float g_eye;\n"
    "uniform float g_eye_separation;\n"
    "uniform float g_convergence;\n";

const char kPositionShift[] =
    "\ngl_Position.x += g_eye * g_eye_separation * "
    "(gl_Position.w - g_convergence);\n";

const char kScreenSpaceCorrection[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "vec4 temp = surface.screenSpacePosition;\n"
    "temp.x -= g_eye * g_eye_separation * (-temp.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "surface.screenSpacePosition = temp;\n" RULE_LINE;

// The declaration's form keeps a blank before its line end; the
// assignment's has none.
const char kCurrentPositionCorrectionA[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05; \n" RULE_LINE;

const char kCurrentPositionCorrectionB[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05;\n" RULE_LINE;

// Declares worldVector from the corrected position; the uncorrected
// declarations are dropped by their own rule.
const char kSkyHeightFix[] =
    "\n" RULE_LINE "//Brenwick - Fix sky height\n"
    "vec4 VSP = \t-GetViewSpacePosition(texcoord.st);\n"
    "VSP.x -= g_eye * g_eye_separation * (-VSP.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "vec4 worldVector = gbufferModelViewInverse * VSP; "
    "// (-GetViewSpacePosition(texcoord.st));\n" RULE_LINE;

const char kCloudReflectionFix[] =
    "\n" RULE_LINE "//Brenwick - Fix cloud reflection on water\n"
    "surface.viewSpacePosition.x -= g_eye * g_eye_separation * "
    "(-surface.viewSpacePosition.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n" RULE_LINE;

#undef RULE_LINE
#undef STEREO_CORRECTION

const char kFakeSkyReflectionInout[] =
    "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct surface) {\n";

// Rule 4's pattern holds rule 5's, so the declaration must be tried first
// to get its own form of the correction.
const RuleId kVertexTried[] = {RuleId::UniformBlock, RuleId::PositionShift};
const RuleId kCompositeTried[] = {RuleId::UniformBlock, RuleId::PositionShift,
                                  RuleId::ScreenSpaceCorrection};
const RuleId kComposite1Tried[] = {
    RuleId::UniformBlock,           RuleId::PositionShift,
    RuleId::CurrentPositionDeclaration, RuleId::CurrentPositionAssignment,
    RuleId::SkyHeightFix,           RuleId::FakeSkyReflectionInout,
    RuleId::UncorrectedWorldVector, RuleId::CloudReflectionFix,
};

// The full-screen shaders of the pack's release draw no geometry, so no
// gl_Position line is expected in them.
const RuleId kVertexExpected[] = {RuleId::UniformBlock, RuleId::PositionShift};
const RuleId kCompositeExpected[] = {RuleId::UniformBlock,
                                     RuleId::ScreenSpaceCorrection};
const RuleId kComposite1Expected[] = {
    RuleId::UniformBlock,           RuleId::CurrentPositionDeclaration,
    RuleId::CurrentPositionAssignment, RuleId::SkyHeightFix,
    RuleId::FakeSkyReflectionInout, RuleId::UncorrectedWorldVector,
    RuleId::CloudReflectionFix,
};

// Each anchor is looked for with memchr on its rarest byte, and every
// other place that byte turns up costs a stop; the bytes were picked by
// counting bytes in generated and real shader text. '#' and '_' are rare
// everywhere, capitals rarer than small letters. Rules 4 and 5 share
// "SpaceToScreenSpace", rules 8 and 9 "GetViewSpacePosition(texcoord.st)".
// The composite shader's one correction has no rare byte at all, but it is
// long, and a search that skips by its length is faster than stopping at
// every 'w'.
const Anchor kVersionAnchor = {"#version", 0, true};
const Anchor kPositionAnchor = {"gl_Position =", 2, false};
const Anchor kVertexAnchors[] = {kVersionAnchor, kPositionAnchor};
const Anchor kCompositeAnchors[] = {
    kVersionAnchor,
    kPositionAnchor,
    {"vec4 worldposition = vec4(0.0f);", kNoRareByte, false},
};
const Anchor kComposite1Anchors[] = {
    kVersionAnchor,
    kPositionAnchor,
    {"SpaceToScreenSpace", 5, false},
    {"GetViewSpacePosition(texcoord.st)", 0, false},
    {"CloudPlane", 0, false},
    {"ComputeFakeSkyReflection", 14, false},
};

template <std::size_t N>
constexpr RuleIds idsOf(const RuleId (&ids)[N]) {
  return RuleIds{ids, N};
}

template <std::size_t N>
constexpr Anchors anchorsOf(const Anchor (&anchors)[N]) {
  return Anchors{anchors, N};
}

const RuleSet kVertexRules = {idsOf(kVertexTried), idsOf(kVertexExpected),
                              anchorsOf(kVertexAnchors)};
const RuleSet kCompositeRules = {idsOf(kCompositeTried),
                                 idsOf(kCompositeExpected),
                                 anchorsOf(kCompositeAnchors)};
const RuleSet kComposite1Rules = {idsOf(kComposite1Tried),
                                  idsOf(kComposite1Expected),
                                  anchorsOf(kComposite1Anchors)};

}  // namespace

const std::array<Rule, kRuleCount> kRules = {{
    {RuleId::UniformBlock, "#version", RuleAction::AppendText, kUniformBlock,
     true, "uniform block"},
    {RuleId::PositionShift, "gl_Position =", RuleAction::AppendText,
     kPositionShift, false, "gl_Position shift"},
    {RuleId::ScreenSpaceCorrection, "vec4 worldposition = vec4(0.0f);",
     RuleAction::AppendText, kScreenSpaceCorrection, false,
     "screen-space position correction"},
    {RuleId::CurrentPositionDeclaration,
     "vec3 currentPosition = "
     "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);",
     RuleAction::AppendText, kCurrentPositionCorrectionA, false,
     "currentPosition declaration correction"},
    {RuleId::CurrentPositionAssignment,
     "currentPosition = "
     "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);",
     RuleAction::AppendText, kCurrentPositionCorrectionB, false,
     "currentPosition assignment correction"},
    {RuleId::SkyHeightFix, "void CloudPlane(inout SurfaceStruct surface)",
     RuleAction::JoinNextTwoThenText, kSkyHeightFix, false,
     "CloudPlane sky height fix"},
    {RuleId::FakeSkyReflectionInout,
     "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {",
     RuleAction::ReplaceAndDropNext, kFakeSkyReflectionInout, false,
     "ComputeFakeSkyReflection inout parameter"},
    {RuleId::UncorrectedWorldVector,
     "vec4 worldVector = gbufferModelViewInverse * "
     "(-GetViewSpacePosition(texcoord.st));",
     RuleAction::Drop, "", false, "uncorrected worldVector removal"},
    {RuleId::CloudReflectionFix,
     "surface.viewSpacePosition = GetViewSpacePosition(texcoord.st);",
     RuleAction::AppendText, kCloudReflectionFix, false,
     "cloud reflection fix"},
}};

const RuleSet& ruleSetFor(ShaderKind kind) {
  switch (kind) {
    case ShaderKind::Composite:
      return kCompositeRules;
    case ShaderKind::Composite1:
      return kComposite1Rules;
    case ShaderKind::Vertex:
      break;
  }
  return kVertexRules;
}
