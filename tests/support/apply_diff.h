// A strict `patch -p1` for tests: applies a unified diff to texts held in
// memory, each hunk exactly where its header says, its context and removed
// lines there byte for byte, and no more lines than its header counts.
#ifndef DUOPTIX_TESTS_SUPPORT_APPLY_DIFF_H_
#define DUOPTIX_TESTS_SUPPORT_APPLY_DIFF_H_

#include <map>
#include <string>
#include <vector>

// A text's lines as a diff cuts them: after each line feed, the last one
// perhaps without.
std::vector<std::string> diffLinesOf(const std::string& text);

// Applies every file's diff to `files`, by the path after "b/" in its
// header; text before a header is skipped, as patch skips it. False, with
// what went wrong, if any part does not apply or names a file not there.
bool applyDiff(const std::string& diff,
               std::map<std::string, std::string>* files, std::string* error);

// The diff of one file applied to `text`; empty, with the error, if it
// does not apply.
std::string appliedTo(const std::string& text, const std::string& diff,
                      std::string* error);

#endif  // DUOPTIX_TESTS_SUPPORT_APPLY_DIFF_H_
