// Line breaking of the message stream with the Japanese rules: a character that may not
// begin a line hangs past the right edge, an opening bracket never ends a line, "！？"
// stays together, and text that reaches the bottom of the layer ends the stream.

#include <algorithm>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "graphics/text.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;

struct BreakTables {
  std::vector<std::string> no_line_start;  // may not begin a line: hang instead
  std::vector<std::string> openers;        // may not end a line: move to the next
  std::string exclamation, question;
};

const BreakTables& tables() {
  static const BreakTables t = [] {
    BreakTables b;
    for (std::string_view c : {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ", "っ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ャ",
                               "ュ", "ョ", "ッ", "。", "、", "」", "』", "）"}) {
      b.no_line_start.push_back(sjis::cp932(c));
    }
    for (std::string_view c : {"「", "『", "（"}) b.openers.push_back(sjis::cp932(c));
    b.exclamation = sjis::cp932("！");
    b.question = sjis::cp932("？");
    return b;
  }();
  return t;
}

bool listed(const std::vector<std::string>& list, std::string_view c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

}  // namespace

LineBreak break_line(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, std::int32_t advance,
                     std::int32_t line_height, std::string_view character, std::string_view next,
                     std::int32_t next_line_height) {
  const BreakTables& t = tables();
  // 64-bit sums: positions and sizes come from scripts.
  const i64 W = w, H = h, c = advance, lh = line_height;
  LineBreak out;
  out.x = x;
  out.y = y;
  auto ended = [&] {
    out.result = -1;
    out.action = BreakAction::End;
    return out;
  };
  auto new_line = [&] {
    out.x = 0;
    out.y = static_cast<std::int32_t>(std::clamp<i64>(i64{y} + lh, INT32_MIN, INT32_MAX));
    if (i64{out.y} + next_line_height + 2 >= H) return ended();
    out.result = 0;
    out.action = BreakAction::Draw;
    return out;
  };
  auto here = [&](BreakAction action) {
    out.action = action;
    out.result = action == BreakAction::Draw ? 0 : -1;
    return out;
  };

  // The text reached the bottom.
  if (i64{y} + lh + 2 >= H) return ended();
  const i64 g = i64{x} + 2;
  // Not even this character fits.
  if (g + c >= W) return new_line();
  // Plenty of room, or a single-byte character: no rule applies.
  if (g + 4 * c < W || character.size() < 2) return here(BreakAction::Draw);
  // Between two and four widths left.
  if (g + 2 * c < W) {
    if (character == t.exclamation && next == t.question) return here(BreakAction::DrawPair);
    if (listed(t.openers, character)) return new_line();
    return here(BreakAction::Draw);
  }
  // Less than two widths left: a character that may not begin a line hangs here.
  if (listed(t.no_line_start, character)) return here(BreakAction::DrawHanging);
  return new_line();
}

}  // namespace tr::graphics
