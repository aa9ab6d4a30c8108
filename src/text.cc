#include "text.h"

#include <utf8proc.h>

#include <cstdio>

namespace tarn {
namespace {

// Decodes one code point at s[i]; returns its length in bytes, or -1 for a
// byte that does not start valid UTF-8.
int decode(std::string_view s, size_t i, char32_t& out) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return -1;
  out = static_cast<char32_t>(cp);
  return static_cast<int>(n);
}

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

// Unicode's White_Space property is not one of utf8proc's categories (U+0085
// is a control, U+0009 too), so the short fixed list above is used instead.
std::string trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    int n = decode(s, begin, c);
    if (n < 0 || !isWhiteSpace(c)) break;
    begin += static_cast<size_t>(n);
  }
  size_t end = begin;  // end of the last non-space code point
  for (size_t i = begin; i < s.size();) {
    char32_t c;
    int n = decode(s, i, c);
    if (n < 0) {
      end = ++i;
      continue;
    }
    i += static_cast<size_t>(n);
    if (!isWhiteSpace(c)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    int n = decode(s, i, c);
    if (n < 0) {
      out.push_back(s[i++]);
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    i += static_cast<size_t>(n);
  }
  return out;
}

bool isPrintable(char32_t c) {
  if (c == 0x20) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

namespace {

// The escaping of quote() without the surrounding quotes; with quoteMarks
// false, '"' and '\\' stay as they are.
void escapeInto(std::string& out, std::string_view s, bool quoteMarks) {
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    int n = decode(s, i, c);
    if (n < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      ++i;
      continue;
    }
    i += static_cast<size_t>(n);
    switch (c) {
      case '"': out += quoteMarks ? "\\\"" : "\""; continue;
      case '\\': out += quoteMarks ? "\\\\" : "\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if (isPrintable(c)) {
      appendUtf8(out, c);
    } else if (c < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    }
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  escapeInto(out, s, true);
  out += '"';
  return out;
}

size_t completeUTF8Length(std::string_view s) {
  // The lead byte of the last sequence lies at most three bytes back.
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t want = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (want <= back) return s.size();  // ASCII, invalid or already complete
    if (back >= 2) {
      // The second byte narrows the range for some lead bytes (no overlong
      // forms, no surrogates, nothing beyond U+10FFFF).
      auto c = static_cast<unsigned char>(s[s.size() - back + 1]);
      unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      if (c < lo || c > hi) return s.size();
    }
    return s.size() - back;
  }
  return s.size();
}

std::string oneLine(std::string_view s, size_t maxBytes) {
  std::string text = trimSpace(s);
  // The longest run of whole characters (an invalid byte counts as one)
  // within maxBytes.
  size_t cut = 0;
  while (cut < text.size()) {
    char32_t c;
    int n = decode(text, cut, c);
    size_t len = n < 0 ? 1 : static_cast<size_t>(n);
    if (cut + len > maxBytes) break;
    cut += len;
  }
  std::string out;
  escapeInto(out, std::string_view(text).substr(0, cut), false);
  return out;
}

std::string trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string hexEncode(const void* bytes, std::size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 0x0f]);
  }
  return out;
}

std::string formatDuration(std::chrono::seconds d) {
  long long s = d.count();
  if (s == 0) return "0s";
  std::string out;
  if (s < 0) {
    out = "-";
    s = -s;
  }
  long long h = s / 3600, m = s / 60 % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s % 60) + "s";
  return out;
}

}  // namespace tarn
