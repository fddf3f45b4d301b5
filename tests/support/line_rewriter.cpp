/*
 * Rewrites a shader text line by line under the rules of its kind. rewriteText writes the
 * conversion line, passes each line from readLine to rewriteLine, and lets finishText close what
 * the last line left open. A rule that affects later lines leaves a note in RewriteState, which
 * rewriteLine obeys before it tries any rule.
 */
#include "line_rewriter.h"

#include <sstream>

namespace {

// The rule's text ends with its own line feed; one more follows it.
void appendText(const Rule& rule, OutputText& out) {
  out += rule.text;
  out += '\n';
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

std::optional<RuleId> rewriteLine(const std::string& line,
                                  const RuleSet& rules, RewriteState& state,
                                  OutputText& out) {
  if (state.dropNextLine) {
    state.dropNextLine = false;
    return std::nullopt;
  }
  // The matched line and the next two run together, then the rule's text follows: "a", "b", "c"
  // give "abc" and the text.
  if (state.linesToJoin > 0) {
    out += line;
    if (--state.linesToJoin == 0)
      appendText(ruleOf(state.joiningRule), out);
    return std::nullopt;
  }
  // The first match wins, so the order of tried matters. Once-per-file rules share one flag: after
  // one has fired, the others are skipped too.
  for (RuleId id : rules.tried) {
    const Rule& rule = ruleOf(id);
    if (rule.oncePerFile && state.uniformsInjected)
      continue;
    if (line.find(rule.pattern) == std::string::npos)
      continue;
    switch (rule.action) {
      case RuleAction::AppendText:
        out += line;
        appendText(rule, out);
        break;
      case RuleAction::JoinNextTwoThenText:
        out += line;
        state.linesToJoin = 2;
        state.joiningRule = id;
        break;
      case RuleAction::ReplaceAndDropNext:
        out += rule.text;
        state.dropNextLine = true;
        break;
      case RuleAction::Drop:
        break;
    }
    if (rule.oncePerFile)
      state.uniformsInjected = true;
    return id;
  }
  // A last line that had no line feed gains one here.
  out += line;
  out += '\n';
  return std::nullopt;
}

// The input can end before both lines to join have come; the rule's text is still owed then.
void finishText(RewriteState& state, OutputText& out) {
  if (state.linesToJoin > 0)
    appendText(ruleOf(state.joiningRule), out);
  state = RewriteState();
}

OutputText rewriteText(const std::string& text, ShaderKind kind,
                       RuleCounts* counts) {
  const RuleSet& rules = ruleSetFor(kind);
  OutputText out = std::string(ConversionMarker) + "\n";
  RewriteState state;
  // A byte-order mark stays first, before the conversion line.
  const std::string mark = "\xEF\xBB\xBF";
  // compare stops at the end of the text, so an input shorter than the mark counts as unmarked.
  const bool marked = text.compare(0, mark.size(), mark) == 0;
  if (marked)
    out.insert(0, mark);
  std::istringstream reader(marked ? text.substr(mark.size()) : text);
  std::string line;
  while (readLine(reader, line)) {
    const std::optional<RuleId> fired = rewriteLine(line, rules, state, out);
    if (fired && counts != nullptr)
      ++(*counts)[static_cast<std::size_t>(*fired)];
  }
  finishText(state, out);
  return out;
}
