// Source decoding: UTF-8 or Shift-JIS in, CP932 lines with column maps out.

#include "tools/trcom/source_text.h"

#include <cstdio>

#include "core/sjis.h"

namespace tr::trcom {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid sequence.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Leads C2–DF start two bytes (C0/C1 would only be overlong), E0–EF three and F0–F4 four. Each
  // continuation must be 10xxxxxx. Overlong three- and four-byte forms, values above U+10FFFF and
  // surrogates give 0. For example E2 82 AC decodes to 0x20AC with n = 3.
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// True for empty input.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Expects one complete sequence as utf8_length accepts it and picks the lead-byte mask from its
// length.
std::uint32_t code_point(std::string_view ch) {
  const auto c = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return c;
  std::uint32_t cp = ch.size() == 2 ? (c & 0x1F) : ch.size() == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
  return cp;
}

// Shift-JIS second bytes: 40–7E or 80–FC, with 7F excluded.
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Columns of a CP932 text: one per character, both bytes of a double-byte character share it.
void fill_columns(SourceLine& line) {
  // One entry per byte plus one for the position after the last character. For "A" followed by a
  // double-byte character, columns is {1,2,2,3}.
  line.columns.assign(line.text.size() + 1, 0);
  std::uint32_t col = 1;
  for (std::size_t i = 0; i < line.text.size();) {
    const std::size_t n = sjis::char_length(line.text, i);
    for (std::size_t k = 0; k < n; ++k) line.columns[i + k] = col;
    i += n;
    ++col;
  }
  line.columns[line.text.size()] = col;
}

void decode_utf8_line(std::string_view raw, SourceLine& line, const std::string& file, Diagnostics& diag, bool& ok) {
  // Fast path: the whole line converts at once.
  if (auto whole = sjis::from_utf8(raw)) {
    line.text = std::move(*whole);
    fill_columns(line);
    return;
  }
  // Some character has no CP932 form: convert one by one to find and report each.
  line.text.clear();
  int col = 1;
  // Safe only because this is called when the whole file passed valid_utf8, so n is never 0. col
  // counts characters of the raw line.
  for (std::size_t i = 0; i < raw.size(); ++col) {
    const std::size_t n = utf8_length(raw, i);
    const std::string_view ch = raw.substr(i, n);
    if (auto one = sjis::from_utf8(ch)) {
      line.text += *one;
    } else {
      char buf[96];
      std::snprintf(buf, sizeof buf, "the character U+%04X cannot be written in Shift-JIS (CP932)",
                    static_cast<unsigned>(code_point(ch)));
      diag.error(file, line.number, col, buf);
      ok = false;
      // The '?' keeps one character per source character, so later columns still line up.
      line.text += '?';
    }
    i += n;
  }
  fill_columns(line);
}

// A lead byte needs a valid second byte and a CP932 mapping. If the second byte is missing or not
// a trail byte, only the lead is consumed and the next byte is examined afresh. A well-formed but
// unmapped pair becomes one '?'. Single bytes 80, A0 and FD–FF are invalid; other single bytes are
// copied.
void decode_sjis_line(std::string_view raw, SourceLine& line, const std::string& file, Diagnostics& diag, bool& ok) {
  line.text.clear();
  int col = 1;
  for (std::size_t i = 0; i < raw.size(); ++col) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::size_t n = 1;
    bool good = true;
    if (sjis::is_lead_byte(c)) {
      n = 2;
      good = i + 1 < raw.size() && sjis_trail(static_cast<unsigned char>(raw[i + 1]));
      if (good) good = sjis::to_utf8(raw.substr(i, 2)).has_value();
      if (!good && i + 1 >= raw.size()) n = 1;
      if (!good && n == 2 && !sjis_trail(static_cast<unsigned char>(raw[i + 1]))) n = 1;
    } else if (c == 0x80 || c == 0xA0 || c >= 0xFD) {
      good = false;
    }
    if (good) {
      line.text.append(raw.substr(i, n));
    } else {
      diag.error(file, line.number, col, "this byte sequence is neither UTF-8 nor Shift-JIS (CP932)");
      ok = false;
      line.text += '?';
    }
    i += n;
  }
  fill_columns(line);
}

}  // namespace

bool to_cp932(std::string_view utf8, std::string& out) {
  if (!valid_utf8(utf8)) return false;
  auto r = sjis::from_utf8(utf8);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

// The encoding is chosen once for the whole file: valid UTF-8 (so pure ASCII too) goes the UTF-8
// way, anything else is read as Shift-JIS. Line splitting matches for_lines, including the final
// empty line after a trailing '\n'.
bool decode_source(std::string_view bytes, SourceFile& out, Diagnostics& diag) {
  bool ok = true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const bool utf8 = valid_utf8(bytes);
  out.lines.clear();
  int number = 0;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view raw = bytes.substr(start, end - start);
    // Removes a single '\r' of a CRLF ending.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    SourceLine line;
    line.number = ++number;
    // The column reported is the byte offset plus one. Everything from the NUL on is dropped from
    // the line.
    const std::size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) {
      diag.error(out.name, line.number, static_cast<int>(nul) + 1, "the source holds a NUL byte");
      ok = false;
      raw = raw.substr(0, nul);
    }
    if (utf8) decode_utf8_line(raw, line, out.name, diag, ok);
    else decode_sjis_line(raw, line, out.name, diag, ok);
    out.lines.push_back(std::move(line));
    if (end == bytes.size()) break;
    start = end + 1;
  }
  return ok;
}

}  // namespace tr::trcom
