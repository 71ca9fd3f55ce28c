/*
 * Byte-wise helpers for CP932 text that step over the trail byte of each double-byte character, so
 * ASCII edits never change half of a double-byte character, plus UTF-8 conversions through iconv.
 * The strict conversions return nothing on an unconvertible sequence. The lossy one writes '?' for
 * each bad byte. cp932 returns its input unchanged when the conversion fails.
 */
#include "core/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace tr::sjis {

void lower_name(std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (is_lead_byte(c)) {
      ++i;  // the trail byte is never touched, even when it is 'A'..'Z'
    } else if (c >= 'A' && c <= 'Z') {
      // Adding 0x20 maps 'A'..'Z' onto 'a'..'z'; for example 'Q' (0x51) becomes 'q' (0x71).
      s[i] = static_cast<char>(c + 0x20);
    }
  }
}

std::string lower_name_copy(std::string_view s) {
  std::string out(s);
  lower_name(out);
  return out;
}

void replace_char(std::string& s, char from, char to) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lead byte also skips its trail byte, so a trail byte equal to from, such as 0x5C, is never
    // replaced.
    if (is_lead_byte(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s[i] == from) {
      s[i] = to;
    }
  }
}

namespace {

// One conversion; iconv descriptors are not thread-safe, so each call opens its own.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in, bool lossy) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // The output starts at four bytes per input byte plus slack; the E2BIG branch below doubles it
  // when that is too small.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  bool ok = true;
  while (srcLeft > 0) {
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // A non-error return means all the input was consumed, so the loop ends.
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // The write offset is saved before the resize, because resize may move the buffer and leave
      // dst pointing into freed memory.
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
      continue;
    }
    if (!lossy) {
      ok = false;
      break;
    }
    // Skip one bad byte and write a question mark in its place.
    ++src;
    --srcLeft;
    // The '?' needs one byte, so an output buffer that is exactly full is doubled first.
    if (dstLeft == 0) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dstLeft = out.size() - used;
    }
    *dst++ = '?';
    --dstLeft;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // Trims the string to the bytes actually written.
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view cp932) { return convert("UTF-8", "CP932", cp932, false); }
std::optional<std::string> from_utf8(std::string_view utf8) { return convert("CP932", "UTF-8", utf8, false); }
std::string to_utf8_lossy(std::string_view cp932) {
  // If iconv_open itself fails, the raw CP932 bytes come back unchanged.
  return convert("UTF-8", "CP932", cp932, true).value_or(std::string(cp932));
}
std::string cp932(std::string_view utf8) { return from_utf8(utf8).value_or(std::string(utf8)); }

}  // namespace tr::sjis
