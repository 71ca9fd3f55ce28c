/*
 * Rewrites byte strings between single-byte and double-byte character forms and changes letter
 * case. walk splits the input into double-byte codes (a lead byte per sjis::is_lead_byte plus the
 * next byte) and single bytes, and hands each to one of two callbacks that append to the output;
 * every public function differs only in those callbacks. The tables are indexed directly to widen
 * a byte and searched linearly to narrow a code, with kVoiced covering codes whose single-byte
 * form takes two bytes.
 */
#include "script/text_convert.h"

#include <array>
#include <cstdint>

#include "core/sjis.h"

namespace tr::script {

namespace {

// Full-width form of printable ASCII 0x20..0x7E.
constexpr std::uint16_t kFullAscii[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // sp ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0..7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A..G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H..O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P..W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a..g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h..o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p..w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,          // x y z { | } ~
};

// Full-width form of half-width katakana 0xA1..0xDF.
constexpr std::uint16_t kFullKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // A1..A8
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // A9..B0
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // B1..B8
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // B9..C0
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // C1..C8
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // C9..D0
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // D1..D8
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,          // D9..DF
};

// Voiced (and semi-voiced) katakana: full-width code, half-width base, mark (DE or DF).
struct Voiced {
  std::uint16_t full;
  std::uint8_t base, mark;
};
// Only half_of uses this table. to_full_width widens a base byte and its mark separately, so such
// a pair becomes two codes, not one.
constexpr Voiced kVoiced[] = {
    {0x834B, 0xB6, 0xDE}, {0x834D, 0xB7, 0xDE}, {0x834F, 0xB8, 0xDE}, {0x8351, 0xB9, 0xDE},
    {0x8353, 0xBA, 0xDE}, {0x8355, 0xBB, 0xDE}, {0x8357, 0xBC, 0xDE}, {0x8359, 0xBD, 0xDE},
    {0x835B, 0xBE, 0xDE}, {0x835D, 0xBF, 0xDE}, {0x835F, 0xC0, 0xDE}, {0x8361, 0xC1, 0xDE},
    {0x8364, 0xC2, 0xDE}, {0x8366, 0xC3, 0xDE}, {0x8368, 0xC4, 0xDE}, {0x836F, 0xCA, 0xDE},
    {0x8370, 0xCA, 0xDF}, {0x8372, 0xCB, 0xDE}, {0x8373, 0xCB, 0xDF}, {0x8375, 0xCC, 0xDE},
    {0x8376, 0xCC, 0xDF}, {0x8378, 0xCD, 0xDE}, {0x8379, 0xCD, 0xDF}, {0x837B, 0xCE, 0xDE},
    {0x837C, 0xCE, 0xDF}, {0x8394, 0xB3, 0xDE},
};

// The high byte is written first, matching how walk assembles a code.
void put16(std::string& out, std::uint16_t c) {
  out.push_back(static_cast<char>(c >> 8));
  out.push_back(static_cast<char>(c & 0xFF));
}

// Single-byte form of a double-byte character: up to two bytes, 0 bytes when none.
int half_of(std::uint16_t c, std::uint8_t out[2]) {
  // The tables are searched in order: ASCII, kana, voiced, then the extra cases, and the first
  // match wins. A code found at index 33 of kFullAscii gives 0x20 + 33 = 0x41.
  for (int k = 0; k < 95; ++k) {
    if (kFullAscii[k] == c) {
      out[0] = static_cast<std::uint8_t>(0x20 + k);
      return 1;
    }
  }
  for (int k = 0; k < 63; ++k) {
    if (kFullKana[k] == c) {
      out[0] = static_cast<std::uint8_t>(0xA1 + k);
      return 1;
    }
  }
  for (const Voiced& v : kVoiced) {
    if (v.full == c) {
      out[0] = v.base;
      out[1] = v.mark;
      return 2;
    }
  }
  // A few more full-width forms with the same single-byte character.
  switch (c) {
    case 0x8165: out[0] = '`'; return 1;   // left single quotation mark
    case 0x8167: out[0] = '"'; return 1;   // left double quotation mark
    case 0x815F: out[0] = '\\'; return 1;  // full-width reverse solidus
    default: return 0;
  }
}

// Case of one character by the multibyte rules: returns the other-case code or 0.
std::uint16_t mb_case(std::uint16_t c, bool upper) {
  // Each range maps by a fixed offset. In the third, code 0x847F is skipped on the lower side. For
  // example, 0x8480 gives idx 0x8480 - 0x8470 - 1 = 15, so 0x844F; lowering 0x844F gives 0x847F,
  // which is shifted past to 0x8480.
  if (upper) {
    if (c >= 0x8281 && c <= 0x829A) return static_cast<std::uint16_t>(c - 0x21);  // ａ..ｚ
    if (c >= 0x83BF && c <= 0x83D6) return static_cast<std::uint16_t>(c - 0x20);  // α..ω
    if (c >= 0x8470 && c <= 0x8491 && c != 0x847F) {                              // а..я
      const int idx = c - 0x8470 - (c > 0x847F ? 1 : 0);
      return static_cast<std::uint16_t>(0x8440 + idx);
    }
  } else {
    if (c >= 0x8260 && c <= 0x8279) return static_cast<std::uint16_t>(c + 0x21);  // Ａ..Ｚ
    if (c >= 0x839F && c <= 0x83B6) return static_cast<std::uint16_t>(c + 0x20);  // Α..Ω
    if (c >= 0x8440 && c <= 0x8460) {                                             // А..Я
      const int idx = c - 0x8440;
      const int lower = 0x8470 + idx;
      return static_cast<std::uint16_t>(lower >= 0x847F ? lower + 1 : lower);
    }
  }
  return 0;
}

template <class Single, class Double>
std::string walk(std::string_view s, Single&& single, Double&& dbl) {
  std::string out;
  // Twice the input size covers the widest case, where to_full_width turns every byte into two.
  out.reserve(s.size() * 2);
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t c = static_cast<std::uint8_t>(s[i]);
    // A lead byte at the very end has no second byte, so it reaches the single-byte callback
    // alone.
    if (sjis::is_lead_byte(c) && i + 1 < s.size()) {
      dbl(out, static_cast<std::uint16_t>((c << 8) | static_cast<std::uint8_t>(s[i + 1])));
      i += 2;
    } else {
      single(out, c);
      ++i;
    }
  }
  return out;
}

void keep16(std::string& out, std::uint16_t c) { put16(out, c); }
void keep8(std::string& out, std::uint8_t c) { out.push_back(static_cast<char>(c)); }

}  // namespace

// Bytes outside both ranges, including a lone trailing lead byte, are copied unchanged;
// double-byte codes pass through as they are.
std::string to_full_width(std::string_view s) {
  return walk(
      s,
      [](std::string& out, std::uint8_t c) {
        if (c >= 0x20 && c <= 0x7E) put16(out, kFullAscii[c - 0x20]);
        else if (c >= 0xA1 && c <= 0xDF) put16(out, kFullKana[c - 0xA1]);
        else out.push_back(static_cast<char>(c));
      },
      &keep16);
}

// A code with no single-byte form stays as its two bytes; a voiced code becomes its base byte
// followed by its mark.
std::string to_half_width(std::string_view s) {
  return walk(s, &keep8, [](std::string& out, std::uint16_t c) {
    std::uint8_t b[2];
    const int n = half_of(c, b);
    if (n == 0) put16(out, c);
    for (int k = 0; k < n; ++k) out.push_back(static_cast<char>(b[k]));
  });
}

// Double-byte codes are copied whole, so a second byte that falls in the ASCII letter range is
// never changed.
std::string ascii_upper(std::string_view s) {
  return walk(
      s, [](std::string& out, std::uint8_t c) { out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c)); },
      &keep16);
}

std::string ascii_lower(std::string_view s) {
  return walk(
      s, [](std::string& out, std::uint8_t c) { out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c)); },
      &keep16);
}

// Single bytes follow the ASCII rule; double-byte codes go through mb_case, and a code with no
// other case is kept.
std::string mb_upper(std::string_view s) {
  return walk(
      s, [](std::string& out, std::uint8_t c) { out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c)); },
      [](std::string& out, std::uint16_t c) {
        const std::uint16_t u = mb_case(c, true);
        put16(out, u ? u : c);
      });
}

std::string mb_lower(std::string_view s) {
  return walk(
      s, [](std::string& out, std::uint8_t c) { out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c)); },
      [](std::string& out, std::uint16_t c) {
        const std::uint16_t u = mb_case(c, false);
        put16(out, u ? u : c);
      });
}

}  // namespace tr::script
