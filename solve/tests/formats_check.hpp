// Checkers of the output formats without a test framework, for the tests and the fuzz target: JSON by
// its grammar, CSV as RFC 4180 writes it.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reflsyn::solve::testing {

// ---------------------------------------------------------------------------------------------------------
// UTF-8 (RFC 3629): each character decoded, its shortest form, no surrogate, nothing beyond U+10FFFF.
// Returns an empty string for valid text, else where it is not.
inline std::string utf8_problem(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Length of the sequence from its lead byte: 1 to 4, or 0 for a continuation byte (10xxxxxx)
    // or a byte of 0xf8 and above, which cannot start a character.
    const size_t n = c < 0x80             ? 1
                     : (c & 0xe0) == 0xc0 ? 2
                     : (c & 0xf0) == 0xe0 ? 3
                     : (c & 0xf8) == 0xf0 ? 4
                                          : 0;
    if (n == 0 || i + n > s.size()) return "not UTF-8 at byte " + std::to_string(i);
    // The lead byte keeps 7 − n payload bits. For example, E2 82 AC gives 0x2 from the lead byte,
    // then 0x82, then 0x20AC after the two continuation bytes.
    uint32_t code = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return "not UTF-8 at byte " + std::to_string(i);
      code = code << 6 | (d & 0x3f);
    }
    // The smallest code that needs n bytes. C0 80 decodes to 0, below 0x80, so that overlong form
    // is refused.
    static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Every refusal reports the lead byte's offset, not that of the bad continuation byte.
    if (code < kLeast[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
      return "not UTF-8 at byte " + std::to_string(i);
    i += n;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// JSON (RFC 8259) checked by a recursive descent over its grammar. Returns an empty string for valid
// JSON, else what is wrong and where.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : s_(text) {}
  std::string problem() {
    // Encoding is checked first, so string() can accept any byte of 0x80 and above as content.
    if (std::string bad = utf8_problem(s_); !bad.empty()) return bad;
    ws();
    // A fallback in case the descent failed without recording a reason.
    if (!value(0)) return error_.empty() ? "bad value at " + std::to_string(i_) : error_;
    ws();
    if (i_ != s_.size()) return "text after the value at " + std::to_string(i_);
    return {};
  }

 private:
  // Keeps only the first reason. The innermost failure wins over the messages of the enclosing
  // array or object, which also fail as the descent unwinds.
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at " + std::to_string(i_);
    return false;
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    // Advances past the character and reports success through the comma operator.
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return fail("bad literal");
    i_ += word.size();
    return true;
  }
  bool digits() {
    const size_t start = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  bool number() {
    eat('-');
    // A leading zero is the whole integer part. For "01" the 1 is left unread, so the top level or
    // the enclosing array or object rejects it.
    if (eat('0')) {
    } else if (!digits()) {
      return fail("bad number");
    }
    // A point must be followed by at least one digit, so "1." is refused.
    if (eat('.') && !digits()) return fail("bad fraction");
    if (eat('e') || eat('E')) {
      // Takes at most one sign of the exponent.
      if (!eat('+')) eat('-');
      if (!digits()) return fail("bad exponent");
    }
    return true;
  }
  bool string() {
    if (!eat('"')) return fail("expected a string");
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      // Only raw bytes below 0x20 are refused.
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        // A backslash as the last byte falls through to "unterminated string".
        if (i_ >= s_.size()) break;
        const char e = s_[i_++];
        if (e == 'u') {
          // Requires exactly four hex digits; the code unit they form is not checked further.
          for (int k = 0; k < 4; ++k)
            if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_++])))
              return fail("bad \\u");
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return fail("bad escape");
        }
      }
    }
    return fail("unterminated string");
  }
  bool value(int depth) {
    // Depth counts enclosing arrays and objects, bounding the recursion on deeply nested input.
    if (depth > 64) return fail("too deep");
    ws();
    if (i_ >= s_.size()) return fail("missing value");
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      ws();
      if (eat('}')) return true;
      do {
        ws();
        if (!string()) return false;
        ws();
        if (!eat(':')) return fail("expected ':'");
        if (!value(depth + 1)) return false;
        ws();
      } while (eat(','));
      // Either the closing brace follows the last member or the whole object fails here.
      return eat('}') || fail("expected '}'");
    }
    if (c == '[') {
      ++i_;
      ws();
      if (eat(']')) return true;
      do {
        if (!value(depth + 1)) return false;
        ws();
      } while (eat(','));
      return eat(']') || fail("expected ']'");
    }
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    // Any other character is tried as a number, so stray text reports "bad number".
    return number();
  }

  // A view of the caller's text, which must outlive the checker.
  std::string_view s_;
  // The cursor; every error message reports it as the position.
  size_t i_ = 0;
  std::string error_;
};

inline std::string json_problem(std::string_view text) {
  return JsonChecker(text).problem();
}

// ---------------------------------------------------------------------------------------------------------
// CSV as RFC 4180 writes it: records ending in CR LF, fields separated by commas, a quoted field with its
// quotes doubled. Returns the records, or sets `problem`.
inline std::vector<std::vector<std::string>> csv_records(std::string_view text, std::string& problem) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      ++i;
      while (true) {
        // Sets the problem and returns the records completed so far, through the comma operator.
        if (i >= text.size()) return problem = "unterminated quoted field", records;
        if (text[i] == '"') {
          // A doubled quote inside a quoted field stands for one quote; a single quote ends the
          // field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        // A quote is allowed only at the very start of a field.
        if (text[i] == '"') return problem = "quote inside an unquoted field", records;
        field += text[i++];
      }
    }
    record.push_back(std::move(field));
    // Clearing leaves the field empty again after the move.
    field.clear();
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    // Anything after a field other than a comma must be CR LF. At the end of the text, substr
    // gives "", so a last record without CR LF is refused.
    if (text.substr(i, 2) != "\r\n")
      return problem = "record not ended by CR LF at " + std::to_string(i), records;
    i += 2;
    records.push_back(std::move(record));
    record.clear();
  }
  return records;
}

}  // namespace reflsyn::solve::testing
