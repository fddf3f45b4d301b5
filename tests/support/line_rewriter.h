// The plain line-by-line rewriter: every line read whole and tried against
// the rules, the look-ahead rules' lines taken through the state. Slow and
// obvious, so that the fast Rewriter can be checked against it.
#ifndef DUOPTIX_TESTS_SUPPORT_LINE_REWRITER_H_
#define DUOPTIX_TESTS_SUPPORT_LINE_REWRITER_H_

#include <istream>
#include <optional>
#include <string>

#include "conversion/line_rules.h"
#include "conversion/shader_list.h"

// The converted text of one file while it is built; lines end with a single
// line feed.
typedef std::string OutputText;

struct RewriteState {
  bool uniformsInjected = false;
  // Lines still to be joined to the line of `joiningRule`.
  int linesToJoin = 0;
  RuleId joiningRule = RuleId::SkyHeightFix;
  bool dropNextLine = false;
};

// Reads one line without its line end. A CR right before the LF is part of
// the line end; any other CR stays. A last line without a line end is still
// read. False once nothing is left.
bool readLine(std::istream& reader, std::string& line);

// Appends to `out` what `line` becomes; the rule that fired, if one did.
std::optional<RuleId> rewriteLine(const std::string& line,
                                  const RuleSet& rules, RewriteState& state,
                                  OutputText& out);

// Ends a file: what a join cut short by the end still owes.
void finishText(RewriteState& state, OutputText& out);

// The converted form of a whole file's text: the marker line, then every
// line through the rules. Counts the lines each rule fired on.
OutputText rewriteText(const std::string& text, ShaderKind kind,
                       RuleCounts* counts = nullptr);

#endif  // DUOPTIX_TESTS_SUPPORT_LINE_REWRITER_H_
