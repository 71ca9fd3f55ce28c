#pragma once
// Code page 932 text conversions of VARUTIL: half-width to full-width and back, and
// upper/lower case, ASCII only or by the multibyte rules (full-width Latin, Greek and
// Cyrillic letters included). Every walk keeps the second byte of a double-byte
// character untouched.

#include <string>
#include <string_view>

namespace tr::script {

/// Printable ASCII to its full-width character, half-width katakana to full-width
/// katakana (each half-width character on its own); other bytes and double-byte
/// characters unchanged.
std::string to_full_width(std::string_view s);
/// Double-byte characters that have a single-byte form to that form (voiced katakana to
/// the katakana and the half-width voicing mark); everything else unchanged.
std::string to_half_width(std::string_view s);

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string mb_upper(std::string_view s);
std::string mb_lower(std::string_view s);

}  // namespace tr::script
