// Failures are values: a function that can fail returns Result<T> (or Status),
// whose error carries one line of text, lower case, ready to print.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace tarn {

struct Error {
  std::string message;
  std::error_code code{};  // set when the failure came from the system
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// True when a system call failed because the file or directory is missing.
inline bool isNotFound(const Error& e) {
  return e.code == std::errc::no_such_file_or_directory;
}

// "context: inner message", the one way errors are wrapped.
inline Error wrap(const std::string& context, const Error& inner) {
  return Error{context + ": " + inner.message, inner.code};
}

}  // namespace tarn

// Propagation the short way: TRY(expr) returns expr's error from the calling
// function; TRY_ASSIGN(decl, expr) does the same and otherwise moves the value
// into decl ("TRY_ASSIGN(auto root, absoluteClean(p));"). TRY_ASSIGN is
// several statements: under an if, put it in braces.
#define TARN_CONCAT_INNER(a, b) a##b
#define TARN_CONCAT(a, b) TARN_CONCAT_INNER(a, b)
#define TRY(expr)                                                   \
  do {                                                              \
    if (auto tarnTry = (expr); !tarnTry)                            \
      return std::unexpected(std::move(tarnTry.error()));           \
  } while (false)
#define TRY_ASSIGN(decl, expr)                                                            \
  auto TARN_CONCAT(tarnTry, __LINE__) = (expr);                                           \
  if (!TARN_CONCAT(tarnTry, __LINE__))                                                    \
    return std::unexpected(std::move(TARN_CONCAT(tarnTry, __LINE__).error()));            \
  decl = std::move(*TARN_CONCAT(tarnTry, __LINE__))
