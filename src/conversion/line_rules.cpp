#include "conversion/line_rules.h"

const char ConversionMarker[] =
    "//Shaders Converted to 3D Vision by Tavrin & Brenwick";

namespace {

// Inserted code is framed by this comment rule, two slashes and 59 equals
// signs; every insert starts on a line of its own.
#define RULE_LINE "//===========================================================\n"
#define STEREO_CORRECTION "//Brenwick - Stereo Correction\n"

constexpr char kUniformBlock[] =
    "\nuniform float g_depth;\n"
    "uniform float g_eye;\n"
    "uniform float g_eye_separation;\n"
    "uniform float g_convergence;\n";

constexpr char kPositionShift[] =
    "\ngl_Position.x += g_eye * g_eye_separation * "
    "(gl_Position.w - g_convergence);\n";

constexpr char kScreenSpaceCorrection[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "vec4 temp = surface.screenSpacePosition;\n"
    "temp.x -= g_eye * g_eye_separation * (-temp.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "surface.screenSpacePosition = temp;\n" RULE_LINE;

// The declaration's form keeps a blank before its line end; the
// assignment's has none.
constexpr char kCurrentPositionCorrectionA[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05; \n" RULE_LINE;

constexpr char kCurrentPositionCorrectionB[] =
    "\n" RULE_LINE STEREO_CORRECTION
    "currentPosition.x += g_eye * g_eye_separation * "
    "(-currentPosition.z - g_convergence)*0.05;\n" RULE_LINE;

// Declares worldVector from the corrected position; the uncorrected
// declarations are dropped by their own rule.
constexpr char kSkyHeightFix[] =
    "\n" RULE_LINE "//Brenwick - Fix sky height\n"
    "vec4 VSP = \t-GetViewSpacePosition(texcoord.st);\n"
    "VSP.x -= g_eye * g_eye_separation * (-VSP.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n"
    "vec4 worldVector = gbufferModelViewInverse * VSP; "
    "// (-GetViewSpacePosition(texcoord.st));\n" RULE_LINE;

constexpr char kCloudReflectionFix[] =
    "\n" RULE_LINE "//Brenwick - Fix cloud reflection on water\n"
    "surface.viewSpacePosition.x -= g_eye * g_eye_separation * "
    "(-surface.viewSpacePosition.z - g_convergence)"
    "*gbufferProjectionInverse[0].x;\n" RULE_LINE;

#undef RULE_LINE
#undef STEREO_CORRECTION

constexpr char kFakeSkyReflectionInout[] =
    "vec4 \tComputeFakeSkyReflection(inout SurfaceStruct surface) {\n";

// Rule 4's pattern holds rule 5's, so the declaration must be tried first
// to get its own form of the correction.
constexpr RuleId kVertexTried[] = {RuleId::UniformBlock, RuleId::PositionShift};
constexpr RuleId kCompositeTried[] = {RuleId::UniformBlock, RuleId::PositionShift,
                                  RuleId::ScreenSpaceCorrection};
constexpr RuleId kComposite1Tried[] = {
    RuleId::UniformBlock,           RuleId::PositionShift,
    RuleId::CurrentPositionDeclaration, RuleId::CurrentPositionAssignment,
    RuleId::SkyHeightFix,           RuleId::FakeSkyReflectionInout,
    RuleId::UncorrectedWorldVector, RuleId::CloudReflectionFix,
};

// The full-screen shaders of the pack's release draw no geometry, so no
// gl_Position line is expected in them.
constexpr RuleId kVertexExpected[] = {RuleId::UniformBlock, RuleId::PositionShift};
constexpr RuleId kCompositeExpected[] = {RuleId::UniformBlock,
                                     RuleId::ScreenSpaceCorrection};
constexpr RuleId kComposite1Expected[] = {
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
constexpr Anchor kVersionAnchor = {"#version", 0, true};
constexpr Anchor kPositionAnchor = {"gl_Position =", 2, false};
constexpr Anchor kVertexAnchors[] = {kVersionAnchor, kPositionAnchor};
constexpr Anchor kCompositeAnchors[] = {
    kVersionAnchor,
    kPositionAnchor,
    {"vec4 worldposition = vec4(0.0f);", kNoRareByte, false},
};
constexpr Anchor kComposite1Anchors[] = {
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

constexpr RuleSet kVertexRules = {idsOf(kVertexTried), idsOf(kVertexExpected),
                              anchorsOf(kVertexAnchors)};
constexpr RuleSet kCompositeRules = {idsOf(kCompositeTried),
                                 idsOf(kCompositeExpected),
                                 anchorsOf(kCompositeAnchors)};
constexpr RuleSet kComposite1Rules = {idsOf(kComposite1Tried),
                                  idsOf(kComposite1Expected),
                                  anchorsOf(kComposite1Anchors)};

}  // namespace

constexpr std::array<Rule, kRuleCount> kRules = {{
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

namespace {

// The tables above are kept apart for reading, and joined by what follows:
// checked here, as the build's own part, so that a rule cannot drift out
// of reach of its set's anchors and silently never fire.

constexpr std::size_t lengthOf(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0')
    ++length;
  return length;
}

constexpr bool contains(const char* text, const char* part) {
  const std::size_t textLength = lengthOf(text);
  const std::size_t partLength = lengthOf(part);
  for (std::size_t at = 0; at + partLength <= textLength; ++at) {
    std::size_t i = 0;
    while (i < partLength && text[at + i] == part[i])
      ++i;
    if (i == partLength)
      return true;
  }
  return false;
}

// ruleOf() finds a rule by its place in kRules.
constexpr bool rulesInIdOrder() {
  for (std::size_t i = 0; i < kRules.size(); ++i)
    if (static_cast<std::size_t>(kRules[i].id) != i)
      return false;
  return true;
}

// Every rule tried has an anchor in its set that its pattern holds, and
// that is looked for as long as the rule can fire; every rule expected is
// tried; each anchor's rare byte lies in it, and it is short enough for a
// skip table of bytes.
constexpr bool anchorsReachEveryRule(const RuleSet& set) {
  for (RuleId id : set.tried) {
    const Rule& rule = kRules[static_cast<std::size_t>(id)];
    bool anchored = false;
    for (const Anchor& anchor : set.anchors)
      if (contains(rule.pattern, anchor.text) &&
          (!anchor.untilUniforms || rule.oncePerFile))
        anchored = true;
    if (!anchored)
      return false;
  }
  for (RuleId id : set.expected) {
    bool tried = false;
    for (RuleId candidate : set.tried)
      tried = tried || candidate == id;
    if (!tried)
      return false;
  }
  for (const Anchor& anchor : set.anchors)
    if ((anchor.rareByte != kNoRareByte &&
         anchor.rareByte >= lengthOf(anchor.text)) ||
        lengthOf(anchor.text) >= 256)
      return false;
  return true;
}

static_assert(rulesInIdOrder(), "kRules must list the rules in RuleId order");
static_assert(anchorsReachEveryRule(kVertexRules) &&
                  anchorsReachEveryRule(kCompositeRules) &&
                  anchorsReachEveryRule(kComposite1Rules),
              "a rule set's anchors must reach every rule it tries");

}  // namespace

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
