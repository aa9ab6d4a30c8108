// JSON text as the manifest writes it: strings escaped for safe embedding
// (<, >, &, U+2028, U+2029 as \u escapes, invalid UTF-8 as U+FFFD), numbers in
// shortest round-trip form, object keys sorted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

std::string jsonString(std::string_view s);

// Reads a service answer as it arrives, in any number of pieces, and keeps
// only the value of the top-level member "id": an answer of any size costs a
// few bytes beyond the id itself. The rest of the answer is checked for JSON
// grammar only; invalid UTF-8 and lone surrogate escapes in it are accepted,
// since nothing but the id is used.
class jobIDReader {
 public:
  // An id longer than this (as written in the answer) counts as no id: no
  // service assigns such ids, and keeping it (and the tree it re-encodes
  // through, some 50 times its size for "[0,0,...]") would let an answer
  // take memory beyond a few MiB.
  static constexpr size_t maxIDBytes = 64 * 1024;
  // Deeper nesting is refused as malformed (the limit of common decoders).
  static constexpr size_t maxDepth = 10000;

  void feed(std::string_view chunk);
  // The id re-encoded by the manifest's rules; "null" when the answer is not
  // one JSON object, or has no "id".
  std::string finish() const;

 private:
  enum class st : unsigned char {
    start, value, afterValue, keyOrEnd, key, colon, valueOrEnd, string, escape, unicode,
    minus, zero, integer, dot, fraction, expStart, expSign, exponent, literal, done, bad
  };
  void step(unsigned char c);
  void endValue();
  bool inNumber() const;

  st state_ = st::start;
  std::vector<char> stack_;  // '{' or '[' per open container
  bool inKey_ = false;       // the open string is an object key
  int hexLeft_ = 0;
  unsigned hexValue_ = 0;
  const char* literal_ = nullptr;  // "true", "false" or "null" being matched
  size_t literalPos_ = 0;
  // The key of a top-level member, decoded far enough to tell "id" apart.
  std::string key_;
  bool keyIsID_ = false;  // the value being read belongs to "id"
  bool capturing_ = false;
  bool found_ = false, tooLong_ = false;
  std::string id_;  // the id's text as the answer wrote it
};

// The "id" member of a whole answer body, as jobIDReader gives it.
std::string jobIDFromAnswer(std::string_view body);

}  // namespace tarn
