#pragma once
// The text of the input dialog's one-line field: UTF-8, limited to a number of characters
// (code points) and to what the engine's answer buffer holds. It knows nothing of SDL, so
// the editing rules are tested without a display.

#include <cstddef>
#include <string>
#include <string_view>

namespace tr::platform::sdl {

class InputField {
 public:
  /// The engine's answer buffer holds 4096 bytes with the terminating zero.
  static constexpr std::size_t kMaxBytes = 4095;

  /// `max_chars` 0 or less: no limit but kMaxBytes. The initial text is cut to the limits,
  /// so that OK at once answers what the field shows.
  InputField(std::string_view initial, int max_chars)
      : max_chars_(max_chars > 0 ? static_cast<std::size_t>(max_chars) : kMaxBytes) {
    for (std::size_t i = 0; i < initial.size();) {
      const std::size_t n = sequenceLength(initial, i);
      if (!fits(n)) break;
      text_.append(initial.substr(i, n));
      ++chars_;
      i += n;
    }
  }

  /// Appends what fits of `utf8`. A one-line field takes text up to the first line break
  /// (a pasted paragraph gives its first line); other control characters are left out.
  /// False when something that was not a line's end had no room.
  bool insert(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c == '\r' || c == '\n') return true;
      const std::size_t n = sequenceLength(utf8, i);
      if (c >= 0x20 && c != 0x7F) {
        if (!fits(n)) return false;
        text_.append(utf8.substr(i, n));
        ++chars_;
      }
      i += n;
    }
    return true;
  }

  /// Removes the last character, its whole UTF-8 sequence. False when the field is empty.
  bool backspace() {
    if (text_.empty()) return false;
    std::size_t start = text_.size() - 1;
    while (start > 0 && isContinuation(text_[start])) --start;
    text_.resize(start);
    --chars_;
    return true;
  }

  const std::string& text() const { return text_; }

 private:
  static bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  // A character is a lead byte and the continuation bytes after it (stray continuation
  // bytes at the very start make one character together).
  static std::size_t sequenceLength(std::string_view s, std::size_t at) {
    std::size_t end = at + 1;
    while (end < s.size() && isContinuation(s[end])) ++end;
    return end - at;
  }

  bool fits(std::size_t bytes) const { return chars_ < max_chars_ && text_.size() + bytes <= kMaxBytes; }

  std::size_t max_chars_;
  std::size_t chars_ = 0;
  std::string text_;
};

}  // namespace tr::platform::sdl
