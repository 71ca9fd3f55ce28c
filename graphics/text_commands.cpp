// TEXTSTYLE edits a text style slot (slot 0 is the message window's running text style);
// TEXTINFO reads the font list, the message window's text attributes and the size of a
// character.

#include <string>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer_rules.h"
#include "graphics/text.h"
#include "script/command_table.h"
#include "script/commands.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;

bool given(const Engine& e, int id) { return script::arg_given(e, id); }
i64 value(const Engine& e, int id) { return script::arg_int(e, id); }

// A face number counted from 1: 101010 below 1, 101240 above the number of faces (both
// fatal). The 0-based index, or -1 after the report.
std::int32_t face_index(Engine& e, const TextState& t, std::string_view command, i64 number) {
  const auto count = static_cast<i64>(t.fonts.size());
  if (number < 1) {
    errors_of(e).report_script_fmt(101010, true, command, std::string_view("face"), number, i64{1});
    return -1;
  }
  if (number > count) {
    errors_of(e).report_script_fmt(101240, true, number, count);
    return -1;
  }
  return static_cast<std::int32_t>(number - 1);
}

// The first character of a text (one byte, or a lead byte with the byte after it).
std::string_view first_character(std::string_view s) {
  if (s.empty()) return s;
  return s.substr(0, sjis::is_lead_byte(static_cast<unsigned char>(s[0])) ? 2 : 1);
}

int textstyle_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdTextStyle) < 0) return -1;
  TextState& t = text_state(e);
  // The command edits one slot; afterwards slot 0 (the message text) is current again.
  struct BackToSlotZero {
    TextState& t;
    ~BackToSlotZero() { t.current_slot = 0; }
  } back{t};

  if (given(e, 0)) {
    const i64 slot = value(e, 0);
    if (slot < 0 || slot >= kStyleSlots) {
      errors_of(e).report_script_fmt(101000, true, std::string_view("TEXTSTYLE"), std::string_view("slot"), slot,
                                     i64{0}, i64{kStyleSlots - 1});
      return -1;
    }
    select_style_slot(t, static_cast<std::int32_t>(slot));
  }
  TextStyle& s = t.styles[static_cast<std::size_t>(t.current_slot)];
  MessageAttributes& m = t.message;
  const bool mirror = t.current_slot == 0;

  if (given(e, 1)) {
    const std::int32_t index = face_index(e, t, "TEXTSTYLE", value(e, 1));
    if (index < 0) return -1;
    select_face(t, index);
  }
  if (given(e, 2)) {
    const std::string_view name = script::arg_text(e, 2);
    if (!select_face_by_name(t, name)) {
      // Games name faces of the machine they were made on; without the face the text
      // keeps its current one. The warnings switch makes it an error.
      devsupport::debug_log("TEXTSTYLE: no face named [" + sjis::to_utf8_lossy(name) + "], face unchanged");
      if (warnings_on(e, script::kCmdTextStyle)) {
        errors_of(e).report_script_fmt(102060, true, name);
        return -1;
      }
    }
  }
  if (given(e, 3)) {
    s.smooth = static_cast<std::uint8_t>(value(e, 3));
    if (mirror) m.smooth = s.smooth;
  }
  if (given(e, 4)) {
    s.colour1 = static_cast<std::int32_t>(apply_bounded(s.colour1, value(e, 4), script::arg_operator(e, 4), 0, 0xFFFFFF));
    if (mirror) m.colour1 = s.colour1;
  }
  if (given(e, 5)) {
    s.colour2 = static_cast<std::int32_t>(apply_bounded(s.colour2, value(e, 5), script::arg_operator(e, 5), 0, 0xFFFFFF));
    if (mirror) m.colour2 = s.colour2;
  }
  if (given(e, 6)) {
    s.style1 = static_cast<std::uint8_t>(value(e, 6));
    if (mirror) m.style1 = s.style1;
  }
  if (given(e, 7)) {
    s.style2 = static_cast<std::uint8_t>(value(e, 7));
    if (mirror) m.style2 = s.style2;
  }
  if (given(e, 8)) {
    s.style3 = static_cast<std::uint8_t>(value(e, 8));
    if (mirror) m.style3 = s.style3;
  }
  if (given(e, 9)) {
    s.size = static_cast<std::int32_t>(value(e, 9));
    if (mirror) m.size = s.size;
  }
  if (given(e, 10)) {
    s.line_height = static_cast<std::int32_t>(value(e, 10));
    if (mirror) m.line_height = s.line_height;
  }
  if (given(e, 11)) {
    s.bold = static_cast<std::uint8_t>(value(e, 11));
    if (mirror) m.bold = s.bold;
  }
  return 0;
}

int textinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdTextInfo) < 0) return -1;
  TextState& t = text_state(e);
  const MessageAttributes& m = t.message;
  constexpr int kResult = 18;
  // The face of selectors 1 and 13: argument 0, else the current slot's.
  auto face = [&]() -> std::int32_t {
    if (!given(e, 0)) {
      const std::int32_t f = t.styles[static_cast<std::size_t>(t.current_slot)].face;
      return f >= 0 && static_cast<std::size_t>(f) < t.fonts.size() ? f : face_index(e, t, "TEXTINFO", i64{f} + 1);
    }
    return face_index(e, t, "TEXTINFO", value(e, 0));
  };

  i64 result = 0;
  if (given(e, 1)) {
    if (value(e, 1) == 1) {
      const std::int32_t f = face();
      if (f < 0) return -1;
      const std::string& name = t.fonts[static_cast<std::size_t>(f)].name;
      if (!name.empty()) return script::store_text(e, kResult, name) < 0 ? -1 : 0;
    }
  } else if (given(e, 2)) {
    result = m.smooth;
  } else if (given(e, 3)) {
    result = m.colour1;
  } else if (given(e, 4)) {
    result = m.colour2;
  } else if (given(e, 5)) {
    result = m.style1;
  } else if (given(e, 6)) {
    result = m.style2;
  } else if (given(e, 7)) {
    result = m.style3;
  } else if (given(e, 8)) {
    result = m.size;
  } else if (given(e, 9)) {
    result = m.line_height;
  } else if (given(e, 10)) {
    result = m.bold;
  } else if (given(e, 11)) {
    if (value(e, 11) == 1) result = static_cast<i64>(t.fonts.size());
  } else if (given(e, 12)) {
    result = 0;
  } else if (given(e, 13)) {
    if (value(e, 13) == 1) {
      const std::int32_t f = face();
      if (f < 0) return -1;
      result = t.fonts[static_cast<std::size_t>(f)].japanese;
    }
  } else if (given(e, 14) || given(e, 15)) {
    // The first character of argument 17, measured with the message window's attributes
    // and the current slot's face. No character measures 0 x 0.
    const std::string_view text = script::arg_text(e, 17);
    const std::string_view ch = first_character(text);
    if (!ch.empty()) {
      GlyphMetrics metrics;
      if (!rasterize_glyph(t, ch, m.size, m.line_height, m.bold, m.smooth, metrics)) return -1;
      result = given(e, 14) ? metrics.width : metrics.height;
    }
  }
  return script::store_int(e, kResult, result) < 0 ? -1 : 0;
}

}  // namespace

std::span<const script::CommandBinding> text_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdTextStyle, &textstyle_command},
      {script::kCmdTextInfo, &textinfo_command},
  };
  return kBindings;
}

}  // namespace tr::graphics
