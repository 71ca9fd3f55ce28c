#pragma once
// The variables text of animation players: name, "￡", value, "￡", repeated, where "￡"
// is the Shift-JIS double-byte character 0x81 0x92 and values are decimal integers in
// thousandths (1500 means 1.5). EMOTE applies such a text, EMOTEINFO lists a player's
// variables in it, and a device reset carries them across in it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sjis.h"

namespace tr::graphics {

inline constexpr char kVariableSeparator[] = "\x81\x92";

/// Calls `pair(name, value)` for each name token and the value token after it, in order.
/// The text is read character by character (a double-byte character is taken whole, so a
/// trail byte 0x81 never starts a separator); each separator closes a token. A value is
/// read as a decimal 64-bit integer with an optional sign, the rest of its token ignored
/// (out-of-range values saturate). A token not closed by a separator is dropped.
template <class F>
void parse_variables_text(std::string_view text, F&& pair) {
  std::string token, name;
  bool value_next = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sjis::char_length(text, i);
    if (n == 2 && text[i] == kVariableSeparator[0] && text[i + 1] == kVariableSeparator[1]) {
      if (value_next) {
        pair(std::string_view(name), static_cast<std::int64_t>(std::strtoll(token.c_str(), nullptr, 10)));
      } else {
        name = token;
      }
      value_next = !value_next;
      token.clear();
    } else {
      token.append(text.substr(i, n));
    }
    i += n;
  }
}

/// Appends one name and value to a variables text.
inline void append_variable(std::string& out, std::string_view name, std::int64_t thousandths) {
  out.append(name);
  out += kVariableSeparator;
  out += std::to_string(thousandths);
  out += kVariableSeparator;
}

}  // namespace tr::graphics
