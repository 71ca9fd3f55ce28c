#pragma once
// Windows virtual-key codes: the key numbers the engine's input code and scripts use on
// every platform. Backends translate their own key codes into these.

#include <string_view>

namespace tr::platform::vk {

constexpr int kCancel = 0x03;  // Ctrl+Break
constexpr int kBack = 0x08;
constexpr int kTab = 0x09;
constexpr int kClear = 0x0C;
constexpr int kReturn = 0x0D;
constexpr int kShift = 0x10;
constexpr int kControl = 0x11;
constexpr int kMenu = 0x12;  // Alt
constexpr int kPause = 0x13;
constexpr int kCapital = 0x14;
constexpr int kKana = 0x15;
constexpr int kKanji = 0x19;
constexpr int kEscape = 0x1B;
constexpr int kConvert = 0x1C;
constexpr int kNonConvert = 0x1D;
constexpr int kSpace = 0x20;
constexpr int kPrior = 0x21;  // Page Up
constexpr int kNext = 0x22;   // Page Down
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;
constexpr int kSelect = 0x29;
constexpr int kExecute = 0x2B;
constexpr int kSnapshot = 0x2C;  // Print Screen
constexpr int kInsert = 0x2D;
constexpr int kDelete = 0x2E;
constexpr int kHelp = 0x2F;
constexpr int k0 = 0x30;  // '0'..'9' are 0x30..0x39
constexpr int kA = 0x41;  // 'A'..'Z' are 0x41..0x5A
constexpr int kLWin = 0x5B;
constexpr int kRWin = 0x5C;
constexpr int kApps = 0x5D;
constexpr int kSleep = 0x5F;
constexpr int kNumpad0 = 0x60;  // ..0x69 VK_NUMPAD9
constexpr int kMultiply = 0x6A;
constexpr int kAdd = 0x6B;
constexpr int kSeparator = 0x6C;
constexpr int kSubtract = 0x6D;
constexpr int kDecimal = 0x6E;
constexpr int kDivide = 0x6F;
constexpr int kF1 = 0x70;  // ..0x87 VK_F24
constexpr int kNumLock = 0x90;
constexpr int kScroll = 0x91;
constexpr int kLShift = 0xA0;
constexpr int kRShift = 0xA1;
constexpr int kLControl = 0xA2;
constexpr int kRControl = 0xA3;
constexpr int kLMenu = 0xA4;
constexpr int kRMenu = 0xA5;
constexpr int kVolumeMute = 0xAD;
constexpr int kVolumeDown = 0xAE;
constexpr int kVolumeUp = 0xAF;
constexpr int kMediaNextTrack = 0xB0;
constexpr int kMediaPrevTrack = 0xB1;
constexpr int kMediaStop = 0xB2;
constexpr int kMediaPlayPause = 0xB3;
constexpr int kOem1 = 0xBA;       // ;: on a US keyboard
constexpr int kOemPlus = 0xBB;    // =+
constexpr int kOemComma = 0xBC;   // ,<
constexpr int kOemMinus = 0xBD;   // -_
constexpr int kOemPeriod = 0xBE;  // .>
constexpr int kOem2 = 0xBF;       // /?
constexpr int kOem3 = 0xC0;       // `~
constexpr int kOem4 = 0xDB;       // [{
constexpr int kOem5 = 0xDC;       // \|
constexpr int kOem6 = 0xDD;       // ]}
constexpr int kOem7 = 0xDE;       // '"
constexpr int kOem102 = 0xE2;     // the extra key of ISO keyboards (<> or \|)

/// The generic code Windows key messages carry for a sided modifier: VK_LSHIFT and
/// VK_RSHIFT give VK_SHIFT, the Ctrl pair VK_CONTROL, the Alt pair VK_MENU. Any other code
/// is returned unchanged.
int generic(int code);

/// "VK_RETURN", "VK_A", "VK_0", "VK_F12"...; empty for a code without a name.
std::string_view name(int code);

/// The code of a name: "VK_RETURN" or "RETURN", a single letter or digit ("A", "7"), or a
/// number (decimal or 0x-hexadecimal, 1..255). Case is ignored. -1 when not a key.
int from_name(std::string_view text);

}  // namespace tr::platform::vk
