// Reading the operator's answers from the console, line by line.
//
// Every read takes whole lines, so no typed-ahead rest of a line is ever
// left pending for the next question. Lines are bounded: the rest of a
// line longer than kMaxAnswerLength is read and dropped.
#ifndef TELVAR_TOOLS_QUENBY_CONSOLE_INPUT_H
#define TELVAR_TOOLS_QUENBY_CONSOLE_INPUT_H

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace palmtools {

// Where a tool asks and answers: standard input and output for the
// programs, files for tests.
struct Console {
  std::FILE* in;
  std::FILE* out;
};

constexpr size_t kMaxAnswerLength = 255;

// The next line that holds more than blanks, without its line end, cut to
// kMaxAnswerLength characters; nullopt at the end of input.
std::optional<std::string> readAnswerLine(std::FILE* in);

// The decimal integer at the start of the text (after blanks, with an
// optional sign), when there is one and it fits an int.
std::optional<int> leadingInteger(std::string_view text);

// The first word of the text (blank-delimited).
std::string_view firstWord(std::string_view text);

}  // namespace palmtools

#endif
