// Text helpers shared by every module: Unicode-aware trimming and
// lower-casing, printability and the one quoting function used in messages
// and in the configuration file.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// Removes Unicode White_Space at both ends.
std::string trimSpace(std::string_view s);

// Maps every code point through its simple lower-case mapping; bytes that are
// not valid UTF-8 are left as they are.
std::string toLower(std::string_view s);

// Unicode general category L*, M*, N*, P*, S*, or U+0020.
bool isPrintable(char32_t c);

// A double-quoted literal with backslash escapes: \" \\ \a..\r, \xNN for other
// control bytes and invalid UTF-8, \uNNNN / \UNNNNNNNN for non-printable code
// points; printable non-ASCII stays as it is.
std::string quote(std::string_view s);

// The length of s without a UTF-8 sequence that starts at its end and is not
// complete yet (one to three bytes that more bytes could still complete);
// s.size() when there is none. Invalid bytes count as complete.
size_t completeUTF8Length(std::string_view s);

// Text from elsewhere (an answer body) made fit for a one-line message:
// surrounding white space removed, cut to at most maxBytes bytes without
// splitting a character, then every line break, control character, other
// non-printable character and invalid byte escaped as quote() does it
// (\n, \x1b, \u2028...), so the text can never start a line of its own or
// drive a terminal. Quotes and backslashes stay as they are, for readability.
std::string oneLine(std::string_view s, size_t maxBytes);

// Removes every trailing '/'.
std::string trimTrailingSlashes(std::string_view s);

// Bytes as hex digits, two per byte: lower case, or upper case with `upper`.
std::string hexEncode(const void* bytes, std::size_t n, bool upper = false);

// A whole-second duration as the program prints it: "7s", "1m0s", "1h0m5s".
std::string formatDuration(std::chrono::seconds d);

}  // namespace tarn
