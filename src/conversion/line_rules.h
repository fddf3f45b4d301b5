// The rules that make a shader of the pack stereo-aware, as a table: what a
// line must contain for a rule to fire, and what the line becomes.
#ifndef DUOPTIX_CONVERSION_LINE_RULES_H_
#define DUOPTIX_CONVERSION_LINE_RULES_H_

#include <array>
#include <cstddef>

#include "conversion/shader_list.h"

// The first line of every converted file; a file whose first line holds it
// is not converted again.
extern const char ConversionMarker[];

enum class RuleId {
  UniformBlock,
  PositionShift,
  ScreenSpaceCorrection,
  CurrentPositionDeclaration,
  CurrentPositionAssignment,
  SkyHeightFix,
  FakeSkyReflectionInout,
  UncorrectedWorldVector,
  CloudReflectionFix,
};
constexpr std::size_t kRuleCount = 9;

// Lines each rule changed (or would change) in one file, by RuleId.
typedef std::array<unsigned long long, kRuleCount> RuleCounts;

enum class RuleAction {
  // The line, then `text`, then a line end.
  AppendText,
  // The line and the next two lines as one line, then `text`, then a line
  // end. The two lines are taken as they are, without trying the rules.
  JoinNextTwoThenText,
  // `text` in place of the line; the next line is dropped untried.
  ReplaceAndDropNext,
  // Nothing: the line is dropped.
  Drop,
};

struct Rule {
  RuleId id;
  // The line must contain this, byte for byte.
  const char* pattern;
  RuleAction action;
  // Every line end in it is a single "\n".
  const char* text;
  // Fires on the first line with its pattern only.
  bool oncePerFile;
  // How reports name what the rule corrects.
  const char* name;
};

// Indexed by RuleId.
extern const std::array<Rule, kRuleCount> kRules;

inline const Rule& ruleOf(RuleId id) {
  return kRules[static_cast<std::size_t>(id)];
}

// A short list of rule ids.
struct RuleIds {
  const RuleId* first;
  std::size_t count;
  constexpr const RuleId* begin() const { return first; }
  constexpr const RuleId* end() const { return first + count; }
};

// Where a line that may fire a rule is found fast: a piece of text that
// each such line contains, and the byte of it that is rarest in shader
// text, looked for first.
struct Anchor {
  const char* text;
  // kNoRareByte: the text has no byte rare enough to look for, and is
  // looked for by skipping ahead as far as its length allows.
  std::size_t rareByte;
  // Needed only until the uniform block is in.
  bool untilUniforms;
};
constexpr std::size_t kNoRareByte = static_cast<std::size_t>(-1);

struct Anchors {
  const Anchor* first;
  std::size_t count;
  constexpr const Anchor* begin() const { return first; }
  constexpr const Anchor* end() const { return first + count; }
};

struct RuleSet {
  // Tried in this order; the first whose pattern the line holds fires.
  RuleIds tried;
  // Each finds a line in the pack's own release of this file.
  RuleIds expected;
  // Every pattern of `tried` contains one of them.
  Anchors anchors;
};

// The rules for one kind of file, chosen once per file.
const RuleSet& ruleSetFor(ShaderKind kind);

#endif  // DUOPTIX_CONVERSION_LINE_RULES_H_
