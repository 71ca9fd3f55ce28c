/*
 * Converts between Windows virtual-key codes and their "VK_" names. generic() folds the sided
 * modifiers into their generic codes. name() reads a 256-entry table that is built on first use.
 * from_name() parses numbers and single characters directly and finds other names by scanning that
 * same table, so both directions spell names the same way. The table joins the explicit pairs in
 * kNamed with the letter, digit, numpad and function-key ranges, which are filled in by rule. A
 * code without an entry has an empty name, and no text is ever matched to it by name.
 */
#include "platform/vk.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace tr::platform::vk {
namespace {

// One explicit code-to-name pair; kNamed lists these, and allNames() copies them into the table
// before it adds the rule-named ranges.
struct Named {
  int code;
  std::string_view name;
};

// Names of the codes that are not a letter, a digit, a numpad digit or a function key
// (those four ranges are named by rule in name()).
constexpr std::array kNamed{
    Named{kCancel, "VK_CANCEL"},         Named{kBack, "VK_BACK"},
    Named{kTab, "VK_TAB"},               Named{kClear, "VK_CLEAR"},
    Named{kReturn, "VK_RETURN"},         Named{kShift, "VK_SHIFT"},
    Named{kControl, "VK_CONTROL"},       Named{kMenu, "VK_MENU"},
    Named{kPause, "VK_PAUSE"},           Named{kCapital, "VK_CAPITAL"},
    Named{kKana, "VK_KANA"},             Named{kKanji, "VK_KANJI"},
    Named{kEscape, "VK_ESCAPE"},         Named{kConvert, "VK_CONVERT"},
    Named{kNonConvert, "VK_NONCONVERT"}, Named{kSpace, "VK_SPACE"},
    Named{kPrior, "VK_PRIOR"},           Named{kNext, "VK_NEXT"},
    Named{kEnd, "VK_END"},               Named{kHome, "VK_HOME"},
    Named{kLeft, "VK_LEFT"},             Named{kUp, "VK_UP"},
    Named{kRight, "VK_RIGHT"},           Named{kDown, "VK_DOWN"},
    Named{kSelect, "VK_SELECT"},         Named{kExecute, "VK_EXECUTE"},
    Named{kSnapshot, "VK_SNAPSHOT"},     Named{kInsert, "VK_INSERT"},
    Named{kDelete, "VK_DELETE"},         Named{kHelp, "VK_HELP"},
    Named{kLWin, "VK_LWIN"},             Named{kRWin, "VK_RWIN"},
    Named{kApps, "VK_APPS"},             Named{kSleep, "VK_SLEEP"},
    Named{kMultiply, "VK_MULTIPLY"},     Named{kAdd, "VK_ADD"},
    Named{kSeparator, "VK_SEPARATOR"},   Named{kSubtract, "VK_SUBTRACT"},
    Named{kDecimal, "VK_DECIMAL"},       Named{kDivide, "VK_DIVIDE"},
    Named{kNumLock, "VK_NUMLOCK"},       Named{kScroll, "VK_SCROLL"},
    Named{kLShift, "VK_LSHIFT"},         Named{kRShift, "VK_RSHIFT"},
    Named{kLControl, "VK_LCONTROL"},     Named{kRControl, "VK_RCONTROL"},
    Named{kLMenu, "VK_LMENU"},           Named{kRMenu, "VK_RMENU"},
    Named{kVolumeMute, "VK_VOLUME_MUTE"}, Named{kVolumeDown, "VK_VOLUME_DOWN"},
    Named{kVolumeUp, "VK_VOLUME_UP"},    Named{kMediaNextTrack, "VK_MEDIA_NEXT_TRACK"},
    Named{kMediaPrevTrack, "VK_MEDIA_PREV_TRACK"}, Named{kMediaStop, "VK_MEDIA_STOP"},
    Named{kMediaPlayPause, "VK_MEDIA_PLAY_PAUSE"}, Named{kOem1, "VK_OEM_1"},
    Named{kOemPlus, "VK_OEM_PLUS"},      Named{kOemComma, "VK_OEM_COMMA"},
    Named{kOemMinus, "VK_OEM_MINUS"},    Named{kOemPeriod, "VK_OEM_PERIOD"},
    Named{kOem2, "VK_OEM_2"},            Named{kOem3, "VK_OEM_3"},
    Named{kOem4, "VK_OEM_4"},            Named{kOem5, "VK_OEM_5"},
    Named{kOem6, "VK_OEM_6"},            Named{kOem7, "VK_OEM_7"},
    Named{kOem102, "VK_OEM_102"},
};

// Rule-named codes: "VK_A".."VK_Z", "VK_0".."VK_9", "VK_NUMPAD0".."9", "VK_F1".."VK_F24".
// Built once into a table of 256 names so that name() can hand out views.
const std::array<std::string, 256>& allNames() {
  // The function-local static is initialised once, on the first call, and lives until exit, so the
  // views that name() returns never dangle; codes with no entry keep an empty string.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (const Named& n : kNamed) t[static_cast<std::size_t>(n.code)] = std::string(n.name);
    // Letter codes equal the upper-case ASCII letters, so c = 2 fills slot kA + 2 = 0x43 with
    // "VK_C".
    for (int c = 0; c < 26; ++c) t[static_cast<std::size_t>(kA + c)] = "VK_" + std::string(1, static_cast<char>('A' + c));
    for (int c = 0; c < 10; ++c) {
      t[static_cast<std::size_t>(k0 + c)] = "VK_" + std::to_string(c);
      t[static_cast<std::size_t>(kNumpad0 + c)] = "VK_NUMPAD" + std::to_string(c);
    }
    // Function keys are numbered from 1: c = 11 fills kF1 + 11 = 0x7B with "VK_F12".
    for (int c = 0; c < 24; ++c) t[static_cast<std::size_t>(kF1 + c)] = "VK_F" + std::to_string(c + 1);
    return t;
  }();
  return table;
}

// Compares ASCII case-insensitively; each byte is cast to unsigned char before toupper because
// passing a negative char value to toupper is undefined.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// Only the six sided Shift, Ctrl and Alt codes are changed; kShift itself comes back as kShift.
int generic(int code) {
  switch (code) {
    case kLShift: case kRShift: return kShift;
    case kLControl: case kRControl: return kControl;
    case kLMenu: case kRMenu: return kMenu;
    default: return code;
  }
}

std::string_view name(int code) {
  // Rejects codes outside the table before indexing; an in-range code without a name returns an
  // empty view.
  if (code < 0 || code > 255) return {};
  return allNames()[static_cast<std::size_t>(code)];
}

int from_name(std::string_view text) {
  if (text.empty()) return -1;
  // Numbers: decimal or 0x-hexadecimal.
  if (std::isdigit(static_cast<unsigned char>(text[0])) && text.size() > 1) {
    int value = -1;
    // "0x" alone has size 2, is not treated as hex, and then fails the full-consumption check, so
    // it returns -1.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = hex ? text.substr(2) : text;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // Trailing characters reject the whole text: "13a" gives -1, not 13.
    if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
    // Zero and values above 255 are rejected even though they parse; "0x0D" and "13" both give 13.
    return value >= 1 && value <= 255 ? value : -1;
  }
  if (text.size() == 1) {
    // A lone letter or digit is its own code after upper-casing: "a" gives 0x41.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return -1;
  }
  const auto& names = allNames();
  for (std::size_t code = 0; code < names.size(); ++code) {
    const std::string& n = names[code];
    if (n.empty()) continue;
    // Each name is tried both in full and without its three-character "VK_" prefix, so "return"
    // and "VK_RETURN" both find 0x0D; the scan runs in ascending code order and returns the first
    // match.
    if (equalNoCase(n, text) || equalNoCase(std::string_view(n).substr(3), text)) return static_cast<int>(code);
  }
  return -1;
}

}  // namespace tr::platform::vk
