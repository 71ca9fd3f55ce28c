// Statement tokeniser.

#include "tools/trcom/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/sjis.h"

namespace tr::trcom {

namespace {

// Digits and '.' may continue a name but cannot start one, so "a.b1" is one identifier while "1a"
// is a number running into a name.
bool ident_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9') || c == '.'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Two-character operators are tried before single characters, so "==" becomes one token rather
// than two '='.
constexpr const char* kPunct2[] = {"==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
constexpr const char kPunct1[] = "()[],=+-*/%<>!&|^~`#";

}  // namespace

// After an error, scanning continues so that one pass reports every problem on the line. `ok` is
// only ever set to false here, never back to true.
std::vector<Token> tokenize(const SourceLine& line, std::size_t begin, std::size_t end, const std::string& file,
                            Diagnostics& diag, bool& ok) {
  std::vector<Token> out;
  const std::string& s = line.text;
  if (end > s.size()) end = s.size();
  auto fail = [&](std::size_t at, const std::string& msg) {
    diag.error(file, line.number, line.column_at(at), msg);
    ok = false;
  };
  std::size_t i = begin;
  while (i < end) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < end && s[i + 1] == '/') break;
    Token t;
    t.pos = i;
    // Bytes 0xA1–0xDF are half-width katakana and may start a name, like a double-byte lead byte.
    if (ident_start(c) || sjis::is_lead_byte(c) || (c >= 0xA1 && c <= 0xDF)) {
      // Identifiers: ASCII letters, digits, '_' and '.', and (for label names) any
      // double-byte or half-width katakana character.
      std::size_t j = i;
      while (j < end) {
        const auto d = static_cast<unsigned char>(s[j]);
        if (sjis::is_lead_byte(d) && j + 1 < end) j += 2;
        else if (ident_char(d) || (d >= 0xA1 && d <= 0xDF)) ++j;
        else break;
      }
      // The loop advances nothing only when the first byte is a lead byte with no second byte
      // before `end`.
      if (j == i) {
        fail(i, "unexpected character");
        ++i;
        continue;
      }
      t.kind = Tok::kIdent;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (digit(c) || (c == '.' && i + 1 < end && digit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      bool is_float = false;
      // Up to 16 hex digits are kept as a raw bit pattern, so 0xFFFFFFFFFFFFFFFF becomes -1 as a
      // 64-bit integer.
      if (c == '0' && j + 1 < end && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (j < end && std::isxdigit(static_cast<unsigned char>(s[j]))) {
          const char h = s[j];
          // OR-ing with 0x20 lowercases 'A'–'F', so both cases map to 10–15.
          const int d = h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10;
          v = (v << 4) | static_cast<unsigned>(d);
          ++digits;
          ++j;
        }
        // A token is still produced after the error, so parsing of the rest of the line goes on.
        if (digits == 0 || digits > 16) fail(i, digits == 0 ? "a hexadecimal number needs digits after '0x'"
                                                            : "this hexadecimal number has more than 16 digits");
        t.kind = Tok::kInt;
        t.ival = static_cast<std::int64_t>(v);
      } else {
        while (j < end && digit(static_cast<unsigned char>(s[j]))) ++j;
        if (j < end && s[j] == '.') {
          is_float = true;
          ++j;
          while (j < end && digit(static_cast<unsigned char>(s[j]))) ++j;
        }
        if (j < end && (s[j] == 'e' || s[j] == 'E')) {
          std::size_t k = j + 1;
          if (k < end && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < end && digit(static_cast<unsigned char>(s[k]))) {
            is_float = true;
            j = k;
            while (j < end && digit(static_cast<unsigned char>(s[j]))) ++j;
          }
        }
        const std::string num = s.substr(i, j - i);
        if (is_float) {
          t.kind = Tok::kFloat;
          t.fval = std::strtod(num.c_str(), nullptr);
          if (!std::isfinite(t.fval)) fail(i, "this number is too large");
        } else {
          t.kind = Tok::kInt;
          std::uint64_t v = 0;
          bool overflow = false;
          for (char d : num) {
            // The test runs before the multiply: v*10+d exceeds UINT64_MAX exactly when v >
            // (UINT64_MAX-d)/10.
            if (v > (UINT64_MAX - static_cast<unsigned>(d - '0')) / 10) overflow = true;
            v = v * 10 + static_cast<unsigned>(d - '0');
          }
          // 9223372036854775808 is allowed only to be negated; the parser checks that.
          if (overflow || v > 9223372036854775808ull) fail(i, "this number does not fit in 64 bits");
          // 9223372036854775808 becomes INT64_MIN here. The digits are also kept in `text`, so the
          // parser can tell that spelling apart.
          t.ival = static_cast<std::int64_t>(v);
          t.text = num;
        }
      }
      // The remaining name characters are swallowed after the error, so "12ab" gives one message
      // instead of a second identifier token.
      if (j < end && (ident_start(static_cast<unsigned char>(s[j])))) {
        fail(j, "a number runs into a name; put a space or an operator between them");
        while (j < end && ident_char(static_cast<unsigned char>(s[j]))) ++j;
      }
      i = j;
    } else if (c == '"') {
      t.kind = Tok::kText;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < end) {
        const auto d = static_cast<unsigned char>(s[j]);
        if (d == '"') {
          closed = true;
          ++j;
          break;
        }
        // A double-byte character is copied whole, so a second byte that equals '\\' or '"' is
        // never read as an escape or as the closing quote.
        if (sjis::is_lead_byte(d) && j + 1 < end) {
          t.text.append(s, j, 2);
          j += 2;
        } else if (d == '\\' && j + 1 < end) {
          const char n = s[j + 1];
          switch (n) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case '\\': t.text += '\\'; break;
            case '"': t.text += '"'; break;
            // An unknown escape is reported, but its character is kept in the text.
            default:
              fail(j, std::string("unknown escape '\\") + n + "' (use \\n, \\t, \\\\ or \\\")");
              t.text += n;
          }
          j += 2;
        } else {
          t.text += static_cast<char>(d);
          ++j;
        }
      }
      // An unclosed text runs to `end`, and its token holds everything read so far.
      if (!closed) fail(i, "this text has no closing '\"'");
      i = j;
    } else {
      t.kind = Tok::kPunct;
      bool two = false;
      if (i + 1 < end) {
        for (const char* p : kPunct2) {
          if (s[i] == p[0] && s[i + 1] == p[1]) {
            t.text = std::string(p, 2);
            two = true;
            break;
          }
        }
      }
      if (two) {
        i += 2;
      } else if (c < 0x80 && std::string_view(kPunct1).find(static_cast<char>(c)) != std::string_view::npos) {
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      } else {
        // The whole character is skipped, so one double-byte character gives one error rather than
        // two.
        const std::size_t n = sjis::char_length(s, i);
        std::string shown = c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "";
        fail(i, shown.empty() ? "unexpected character" : "unexpected character '" + shown + "'");
        i += n;
        continue;
      }
    }
    out.push_back(std::move(t));
  }
  Token e;
  e.kind = Tok::kEnd;
  // After a "//" break, the end token points at the comment's start; otherwise it is clamped to
  // `end`.
  e.pos = i < end ? i : end;
  out.push_back(e);
  return out;
}

}  // namespace tr::trcom
