/*
 * Turns timeline text into Actions. Each line that is neither blank nor a comment holds a frame
 * number or "start", then an optional "win N", then one action. parse_timeline splits the lines
 * and reads the frame and window. It hands the rest to parseAction through a Words cursor, which
 * fills either the Action's event or its joystick and popup fields. The first bad line stops
 * parsing with an error naming that line, and `out` is appended to only when every line parses.
 */
#include "platform/headless/timeline.h"

#include <cctype>
#include <charconv>

#include "platform/vk.h"

namespace tr::platform::headless {
namespace {

// A cursor over one line: words separated by blanks, and "the rest of the line" for the
// actions whose argument is free text (text, drop).
class Words {
 public:
  // Words keeps only a view, so the line's text must outlive it; copying a Words copies its
  // position, which parse_timeline uses to peek without consuming.
  explicit Words(std::string_view line) : line_(line) {}

  // At the end of the line this returns an empty view, which toNumber and the name checks reject,
  // so a missing word surfaces as that action's own error.
  std::string_view next() {
    skipBlanks();
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !isBlank(line_[pos_])) ++pos_;
    return line_.substr(start, pos_ - start);
  }
  /// Everything after the one blank that follows the previous word, kept verbatim.
  std::string_view rest() {
    // Only one blank is skipped, so in "text  hi" the rest is " hi" with its second blank kept.
    if (pos_ < line_.size() && isBlank(line_[pos_])) ++pos_;
    std::string_view r = line_.substr(pos_);
    pos_ = line_.size();
    return r;
  }
  // Skipping blanks first lets trailing spaces or tabs count as the end of the line.
  bool atEnd() {
    skipBlanks();
    return pos_ >= line_.size();
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t'; }
  void skipBlanks() {
    while (pos_ < line_.size() && isBlank(line_[pos_])) ++pos_;
  }
  std::string_view line_;
  std::size_t pos_ = 0;
};

constexpr int kMaxResize = 16384;  // pixels a side

// from_chars does not take a leading '+', so it is dropped first; the end check rejects trailing
// characters, so "5x" fails, and a value out of T's range fails through ec.
template <typename T>
bool toNumber(std::string_view word, T& out) {
  if (word.empty()) return false;
  if (word[0] == '+') word.remove_prefix(1);
  if (word.empty()) return false;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size();
}

// Only `word` is lowered, so `lower` must already be all lower case: "KEY" matches "key".
bool lowerEquals(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(word[i])) != lower[i]) return false;
  }
  return true;
}

// A name gives its index in kNames, so "Right" is 1, and a plain number 0..4 is also accepted;
// anything else gives -1.
int mouseButton(std::string_view word) {
  static constexpr std::string_view kNames[] = {"left", "right", "middle", "x1", "x2"};
  for (int i = 0; i < 5; ++i) {
    if (lowerEquals(word, kNames[i])) return i;
  }
  int n = -1;
  return toNumber(word, n) && n >= 0 && n <= 4 ? n : -1;
}

// Same scheme as mouseButton over six axes: "z" is 2 and "5" is 5.
int axisIndex(std::string_view word) {
  static constexpr std::string_view kNames[] = {"x", "y", "z", "r", "u", "v"};
  for (int i = 0; i < 6; ++i) {
    if (lowerEquals(word, kNames[i])) return i;
  }
  int n = -1;
  return toNumber(word, n) && n >= 0 && n <= 5 ? n : -1;
}

struct Simple {
  std::string_view word;
  EventType type;
};
// Verbs that take no arguments and map straight to one event type.
constexpr Simple kSimpleEvents[] = {
    {"close", EventType::Close},       {"quit", EventType::Quit},
    {"activate", EventType::Activate}, {"deactivate", EventType::Deactivate},
    {"expose", EventType::Expose},     {"raise", EventType::RaiseRequest},
    {"titledblclick", EventType::TitleDoubleClick}, {"minimize", EventType::Minimized},
    {"maximize", EventType::Maximized}, {"restore", EventType::Restored},
};

// Parses the action part of one line into `a`; returns an error text or empty.
std::string parseAction(Words& w, Action& a) {
  // An empty verb means the line ended after its frame or its "win N".
  const std::string_view verb = w.next();
  if (verb.empty()) return "missing action";
  Event& e = a.event;

  for (const Simple& s : kSimpleEvents) {
    if (lowerEquals(verb, s.word)) {
      e.type = s.type;
      return w.atEnd() ? std::string() : "unexpected words after '" + std::string(verb) + "'";
    }
  }

  if (lowerEquals(verb, "key")) {
    const std::string_view dir = w.next();
    if (lowerEquals(dir, "down")) e.type = EventType::KeyDown;
    else if (lowerEquals(dir, "up")) e.type = EventType::KeyUp;
    else return "key needs 'down' or 'up'";
    const std::string_view key = w.next();
    e.key = vk::from_name(key);
    if (e.key < 0) return "unknown key '" + std::string(key) + "'";
    if (!w.atEnd()) {
      // "repeat" is allowed only as the last word of a key down; "key up A repeat" is an error.
      if (e.type == EventType::KeyDown && lowerEquals(w.next(), "repeat") && w.atEnd()) e.repeat = true;
      else return "unexpected words after the key";
    }
    return {};
  }

  if (lowerEquals(verb, "mouse")) {
    const std::string_view what = w.next();
    if (lowerEquals(what, "move")) {
      e.type = EventType::MouseMove;
      // Mouse coordinates are not range checked, so negative positions pass.
      if (!toNumber(w.next(), e.x) || !toNumber(w.next(), e.y)) return "mouse move needs X Y";
    } else {
      if (lowerEquals(what, "down")) e.type = EventType::MouseDown;
      else if (lowerEquals(what, "up")) e.type = EventType::MouseUp;
      else if (lowerEquals(what, "double")) e.type = EventType::MouseDoubleClick;
      else return "mouse needs 'move', 'down', 'up' or 'double'";
      const std::string_view button = w.next();
      e.button = mouseButton(button);
      if (e.button < 0) return "unknown mouse button '" + std::string(button) + "'";
    }
    return w.atEnd() ? std::string() : "unexpected words after the mouse action";
  }

  if (lowerEquals(verb, "wheel")) {
    e.type = EventType::Wheel;
    // The count is signed and may be negative; only zero is refused.
    if (!toNumber(w.next(), e.wheel) || e.wheel == 0) return "wheel needs a non-zero notch count";
    return w.atEnd() ? std::string() : "unexpected words after the wheel notches";
  }

  if (lowerEquals(verb, "text")) {
    e.type = EventType::TextInput;
    // The text is everything after the verb and one blank, inner and trailing blanks included.
    e.text = std::string(w.rest());
    return e.text.empty() ? "text needs some text" : std::string();
  }

  if (lowerEquals(verb, "drop")) {
    e.type = EventType::DropFiles;
    // One file per drop line, and its name may contain blanks.
    e.files.emplace_back(w.rest());
    return e.files.back().empty() ? "drop needs a file name" : std::string();
  }

  if (lowerEquals(verb, "resize") || lowerEquals(verb, "move")) {
    // A move takes any two integers; only a resize is bounded below.
    e.type = lowerEquals(verb, "move") ? EventType::Moved : EventType::Resized;
    if (!toNumber(w.next(), e.x) || !toNumber(w.next(), e.y)) return std::string(verb) + " needs two numbers";
    // The window's picture is kept at its client size: an absurd size would ask for
    // gigabytes, so a resize stays within what a desktop window can be.
    if (e.type == EventType::Resized && (e.x < 1 || e.y < 1)) return "resize needs a positive size";
    if (e.type == EventType::Resized && (e.x > kMaxResize || e.y > kMaxResize))
      return "resize is limited to " + std::to_string(kMaxResize) + " pixels a side";
    return w.atEnd() ? std::string() : "unexpected words after the numbers";
  }

  // Menus: "menu N" chooses the item with command N from the window's menu bar, "sysmenu N"
  // from its system menu; "popup N" (or "popup none") answers the next popup menu.
  if (lowerEquals(verb, "menu") || lowerEquals(verb, "sysmenu")) {
    e.type = lowerEquals(verb, "menu") ? EventType::MenuCommand : EventType::SystemCommand;
    // The command number travels in e.x, which menuChoiceAllowed later checks against the window's
    // menus.
    if (!toNumber(w.next(), e.x) || e.x < 0 || e.x > 65535) return std::string(verb) + " needs a command number 0..65535";
    return w.atEnd() ? std::string() : "unexpected words after the command number";
  }
  if (lowerEquals(verb, "popup")) {
    // A popup answer fills a.value rather than the event; "none" stores 0, which track_popup_menu
    // treats as dismissing the popup.
    a.kind = ActionKind::PopupAnswer;
    const std::string_view what = w.next();
    if (lowerEquals(what, "none")) a.value = 0;
    else if (!toNumber(what, a.value) || a.value < 0 || a.value > 65535) return "popup needs a command number 0..65535 or 'none'";
    return w.atEnd() ? std::string() : "unexpected words after the popup answer";
  }

  if (lowerEquals(verb, "joy")) {
    if (!toNumber(w.next(), a.joystick) || a.joystick < 0 || a.joystick > 15)
      return "joy needs a joystick number 0..15";
    // The joystick number is kept both on the action and on its event.
    e.joystick = a.joystick;
    const std::string_view what = w.next();
    if (lowerEquals(what, "button")) {
      a.kind = ActionKind::JoyButton;
      if (!toNumber(w.next(), a.index) || a.index < 0 || a.index > 31) return "joy button needs a number 0..31";
      const std::string_view dir = w.next();
      // A button press stores 1 and a release stores 0 in a.value.
      if (lowerEquals(dir, "down")) a.value = 1;
      else if (lowerEquals(dir, "up")) a.value = 0;
      else return "joy button needs 'down' or 'up'";
    } else if (lowerEquals(what, "axis")) {
      a.kind = ActionKind::JoyAxis;
      const std::string_view axis = w.next();
      a.index = axisIndex(axis);
      if (a.index < 0) return "unknown joystick axis '" + std::string(axis) + "'";
      if (!toNumber(w.next(), a.value) || a.value < 0 || a.value > 65535) return "joy axis needs a value 0..65535";
    } else if (lowerEquals(what, "pov")) {
      a.kind = ActionKind::JoyPov;
      // The value is in hundredths of a degree, so 9000 is 90 degrees.
      if (!toNumber(w.next(), a.value) || a.value < -1 || a.value > 35999)
        return "joy pov needs -1 or hundredths of a degree 0..35999";
    } else if (lowerEquals(what, "connect")) {
      a.kind = ActionKind::JoyConnect;
    } else if (lowerEquals(what, "disconnect")) {
      a.kind = ActionKind::JoyDisconnect;
    } else {
      return "joy needs 'button', 'axis', 'pov', 'connect' or 'disconnect'";
    }
    return w.atEnd() ? std::string() : "unexpected words after the joystick action";
  }

  return "unknown action '" + std::string(verb) + "'";
}

}  // namespace

bool parse_timeline(std::string_view text, std::vector<Action>& out, std::string& error) {
  std::vector<Action> parsed;
  int line_no = 0;
  // The last line needs no trailing newline: with npos the whole remainder is the line and the
  // text becomes empty.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_no;
    // Dropping a trailing carriage return lets files with CRLF line endings parse the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    Words w(line);
    if (w.atEnd()) continue;
    Words peek = w;
    // A peek copy leaves `w` at the frame; front() is safe because atEnd just showed a word
    // exists, and "#note" and "# note" both count as comments.
    if (peek.next().front() == '#') continue;

    Action a;
    a.line = line_no;
    const std::string_view frame = w.next();
    const bool at_start = lowerEquals(frame, "start");
    if (at_start) {
      a.frame = kStartFrame;
    } else if (!toNumber(frame, a.frame) || a.frame < 0) {
      error = "line " + std::to_string(line_no) + ": a line starts with its frame number, not '" + std::string(frame) + "'";
      return false;
    }
    // Peeking keeps a word other than "win" unconsumed for parseAction; when it is "win", `w`
    // skips it before reading the number.
    Words after_frame = w;
    if (lowerEquals(after_frame.next(), "win")) {
      w.next();
      int id = 0;
      if (!toNumber(w.next(), id) || id < 1) {
        error = "line " + std::to_string(line_no) + ": win needs a window number (1 or more)";
        return false;
      }
      a.window = id;
    }
    if (std::string message = parseAction(w, a); !message.empty()) {
      error = "line " + std::to_string(line_no) + ": " + message;
      return false;
    }
    // Start lines may carry joystick actions only, so event and popup actions there are refused
    // even though they parsed.
    if (at_start && (a.kind == ActionKind::Event || a.kind == ActionKind::PopupAnswer)) {
      error = "line " + std::to_string(line_no) + ": only joystick actions can happen at start";
      return false;
    }
    parsed.push_back(std::move(a));
  }
  // Actions are collected locally and appended only here, so a failed parse leaves `out` as it was
  // and earlier contents are kept.
  out.insert(out.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
  return true;
}

}  // namespace tr::platform::headless
