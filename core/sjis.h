#pragma once
// Shift-JIS (code page 932) helpers. Every text inside the engine is CP932; every
// character-wise walk steps over the second byte of a double-byte character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tr::sjis {

/// A byte 0x81..0x9F or 0xE0..0xFC starts a double-byte character.
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

/// Length in bytes of the character starting at s[i] (2 for a lead byte with a trail
/// byte present, else 1).
inline std::size_t char_length(std::string_view s, std::size_t i) {
  return (is_lead_byte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

/// `lower_name`: ASCII A-Z lowered; both bytes of a double-byte character untouched.
void lower_name(std::string& s);
std::string lower_name_copy(std::string_view s);

/// Replaces single-byte `from` characters by `to`, leaving double-byte characters whole.
void replace_char(std::string& s, char from, char to);

/// Conversions through iconv. `to_utf8` and `from_utf8` return nothing when the input
/// holds a byte sequence (or, for from_utf8, a character) that the other side cannot hold.
std::optional<std::string> to_utf8(std::string_view cp932);
std::optional<std::string> from_utf8(std::string_view utf8);

/// Lossy forms for messages and logs: an unconvertible byte becomes '?'.
std::string to_utf8_lossy(std::string_view cp932);

/// `cp932`: the CP932 bytes of a UTF-8 text, for the engine's own Japanese texts (message
/// boxes, dialog captions, built-in messages) and names handed over by the platform
/// (dropped files, dialog answers). A text that is not UTF-8, or holds a character CP932
/// has not, comes back unchanged: the engine's literals always convert, and a name from
/// outside then keeps its bytes instead of vanishing.
std::string cp932(std::string_view utf8);

}  // namespace tr::sjis
