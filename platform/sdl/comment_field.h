#pragma once
// The text of the comment dialog's multi-line field: lines of characters and a caret,
// limited to a number of characters a person may type (a line break counts as two, the CR
// LF it becomes). It knows nothing of SDL, so the editing rules work without a display.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tr::platform::sdl {

class CommentField {
 public:
  /// `max_chars` 0 or less: no limit. The initial text is taken whole (the limit binds
  /// what is typed); "\r\n", "\n" and "\r" break lines. The caret starts at the end.
  CommentField(std::string_view initial_utf8, int max_chars)
      : max_chars_(max_chars > 0 ? static_cast<std::size_t>(max_chars) : 0) {
    lines_.emplace_back();
    add(initial_utf8, false);
  }

  /// Inserts typed or pasted text at the caret, as much as the limit lets in. Control
  /// characters other than line breaks and tabs are left out. False when something had no room.
  bool insert(std::string_view utf8) { return add(utf8, true); }

  /// Breaks the line at the caret (Enter). False when the limit leaves no room.
  bool new_line() {
    if (!room(2)) return false;
    std::u32string rest = lines_[line_].substr(column_);
    lines_[line_].resize(column_);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(line_) + 1, std::move(rest));
    ++line_;
    column_ = 0;
    chars_ += 2;
    return true;
  }

  /// Removes the character before the caret (joining lines at a line's start).
  bool backspace() {
    if (column_ > 0) {
      lines_[line_].erase(--column_, 1);
      --chars_;
      return true;
    }
    if (line_ == 0) return false;
    column_ = lines_[line_ - 1].size();
    lines_[line_ - 1] += lines_[line_];
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_));
    --line_;
    chars_ -= 2;
    return true;
  }

  /// Removes the character after the caret (joining the next line at a line's end).
  bool erase_forward() {
    if (column_ < lines_[line_].size()) {
      lines_[line_].erase(column_, 1);
      --chars_;
      return true;
    }
    if (line_ + 1 >= lines_.size()) return false;
    lines_[line_] += lines_[line_ + 1];
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line_) + 1);
    chars_ -= 2;
    return true;
  }

  // Caret movement; each returns whether the caret moved.
  bool left() {
    if (column_ > 0) --column_;
    else if (line_ > 0) column_ = lines_[--line_].size();
    else return false;
    return true;
  }
  bool right() {
    if (column_ < lines_[line_].size()) ++column_;
    else if (line_ + 1 < lines_.size()) ++line_, column_ = 0;
    else return false;
    return true;
  }
  bool up() { return line_ > 0 ? set_caret(line_ - 1, column_) : false; }
  bool down() { return line_ + 1 < lines_.size() ? set_caret(line_ + 1, column_) : false; }
  bool home() { return set_caret(line_, 0); }
  bool end() { return set_caret(line_, lines_[line_].size()); }
  /// Puts the caret on a line and column, both clamped to the text.
  bool set_caret(std::size_t line, std::size_t column) {
    const std::size_t l = std::min(line, lines_.size() - 1);
    const std::size_t c = std::min(column, lines_[l].size());
    const bool moved = l != line_ || c != column_;
    line_ = l;
    column_ = c;
    return moved;
  }

  const std::vector<std::u32string>& lines() const { return lines_; }
  std::size_t caret_line() const { return line_; }
  std::size_t caret_column() const { return column_; }
  /// The text, UTF-8, lines joined by "\n".
  std::string text() const {
    std::string out;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      if (k) out += '\n';
      for (char32_t c : lines_[k]) append_utf8(out, c);
    }
    return out;
  }

 private:
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool room(std::size_t n) const { return max_chars_ == 0 || chars_ + n <= max_chars_; }

  bool add(std::string_view utf8, bool limited) {
    const std::u32string chars = text::decode_utf8(utf8);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const char32_t c = chars[i];
      if (c == U'\r' || c == U'\n') {
        if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
        if (limited && !room(2)) return false;
        const std::size_t saved = max_chars_;
        if (!limited) max_chars_ = 0;
        new_line();
        max_chars_ = saved;
        continue;
      }
      if ((c < 0x20 && c != U'\t') || c == 0x7F) continue;
      if (limited && !room(1)) return false;
      lines_[line_].insert(column_++, 1, c);
      ++chars_;
    }
    return true;
  }

  std::size_t max_chars_;
  std::size_t chars_ = 0;
  std::vector<std::u32string> lines_;
  std::size_t line_ = 0, column_ = 0;
};

}  // namespace tr::platform::sdl
