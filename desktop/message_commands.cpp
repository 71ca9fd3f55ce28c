// The message commands: MSGTEXT and MSGVALUE queue text, MSGEND ends a message and makes
// the task wait for it, MSGSET sets up the window and queues codes, MSGINFO reads the
// window's state.

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sjis.h"
#include "desktop/desktop_internal.h"
#include "desktop/message_window.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/runtime.h"
#include "script/script_file.h"
#include "script/task.h"

namespace tr::desktop {

namespace {

// The stream keeps a NUL behind its last code, so 8191 positions can be queued.
constexpr std::int32_t kMaxPositions = kStreamSize - 1;

// Reports 102000 when `count` more positions would not fit the stream.
bool room_for_codes(Engine& e, const MessageWindow& w, std::int32_t count) {
  if (w.code_count + count <= kMaxPositions) return true;
  errors_of(e).report_script_fmt(102000, true);
  return false;
}

// Appends a code; with `capture_size`, the current size and line height are captured at
// its position (a new line moves down by the height it was queued with).
void append_code(Engine& e, MessageWindow& w, char code, bool capture_size) {
  const std::size_t at = static_cast<std::size_t>(w.code_count);
  if (capture_size) {
    const graphics::MessageAttributes& a = graphics::text_state(e).message;
    w.size[at] = static_cast<std::int16_t>(a.size);
    w.line_height[at] = static_cast<std::int16_t>(a.line_height);
  }
  w.codes[at] = code;
  ++w.code_count;
  w.codes[static_cast<std::size_t>(w.code_count)] = '\0';
}

// Appends a character position with every current attribute and the delay of its kind:
// the character delay for a two-byte character, half of it for a one-byte character.
void append_character(Engine& e, MessageWindow& w, bool two_bytes) {
  const std::size_t at = static_cast<std::size_t>(w.code_count);
  const graphics::MessageAttributes& a = graphics::text_state(e).message;
  w.size[at] = static_cast<std::int16_t>(a.size);
  w.line_height[at] = static_cast<std::int16_t>(a.line_height);
  w.colour1[at] = a.colour1;
  w.colour2[at] = a.colour2;
  w.style1[at] = a.style1;
  w.style2[at] = a.style2;
  w.bold[at] = a.bold;
  // A position holds 16 bits: a delay is kept within 0..32767 ms, so that neither a
  // negative delay nor one that would wrap leaves a character waiting for ever.
  const std::int32_t delay = two_bytes ? w.char_delay : w.char_delay / 2;
  w.delay[at] = static_cast<std::int16_t>(std::clamp<std::int32_t>(delay, 0, 32767));
  w.codes[at] = two_bytes ? '2' : '1';
  ++w.code_count;
}

void append_text(MessageWindow& w, std::string_view bytes) {
  std::memcpy(w.text.data() + w.text_length, bytes.data(), bytes.size());
  w.text_length += static_cast<std::int32_t>(bytes.size());
  w.text[static_cast<std::size_t>(w.text_length)] = '\0';
}

// Characters of a text as MSGTEXT splits it: a lead byte begins a two-byte character
// (a lead byte in the last place stands alone).
std::int32_t character_count(std::string_view bytes) {
  std::int32_t n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++n)
    i += (sjis::is_lead_byte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
  return n;
}

// ---- MSGTEXT ------------------------------------------------------------------------------

int msgtext_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMsgText) < 0) return -1;
  if (!message_window(e)) return 0;  // an engine without a desktop shows no messages
  MessageWindow& w = *message_window(e);
  const script::RawExpression raw = script::arg_raw(e, 0);
  const std::string_view bytes(reinterpret_cast<const char*>(raw.code), raw.code ? raw.length : 0);
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  if (static_cast<std::int64_t>(w.text_length) + length >= kStreamSize - 1) {
    errors_of(e).report_script_fmt(102000, true);
    return -1;
  }
  if (!room_for_codes(e, w, character_count(bytes))) return -1;
  append_text(w, bytes);
  for (std::size_t i = 0; i < bytes.size();) {
    const bool two = sjis::is_lead_byte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size();
    append_character(e, w, two);
    i += two ? 2 : 1;
  }
  w.codes[static_cast<std::size_t>(w.code_count)] = '\0';
  return 0;
}

// ---- MSGVALUE -----------------------------------------------------------------------------

int msgvalue_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMsgValue) < 0) return -1;
  if (!message_window(e)) return 0;
  MessageWindow& w = *message_window(e);
  const script::RawExpression raw = script::arg_raw(e, 0);
  std::string value;
  int status = 0;
  switch (raw.form) {
    case script::kFormInt: {
      const std::int64_t v = script::eval_int(e, raw, &status);
      value = std::to_string(v);
      break;
    }
    case script::kFormFloat: {
      const double v = script::eval_float(e, raw, &status);
      const int n = std::snprintf(nullptr, 0, "%f", v);
      value.resize(static_cast<std::size_t>(n > 0 ? n : 0));
      if (n > 0) std::snprintf(value.data(), value.size() + 1, "%f", v);
      break;
    }
    // A text with float arithmetic is a text all the same (the compiler gives a text
    // expression that uses floats that form).
    case script::kFormText:
    case script::kFormTextFloat:
      status = script::eval_text(e, raw, value);
      break;
    default:
      break;
  }
  if (status < 0) return -1;
  const std::int64_t n = static_cast<std::int64_t>(value.size());
  if (n + w.text_length > kStreamSize - 3) {
    errors_of(e).report_script_fmt(102000, true);
    return -1;
  }
  if (n > 1024) {
    errors_of(e).report_script_fmt(102030, true);
    return -1;
  }
  // Lead bytes keep their trail byte; every other byte outside printable ASCII (control
  // bytes, half-width katakana, a lone lead byte at the end) is typed as a space.
  std::string typed;
  typed.reserve(value.size());
  std::int32_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++characters) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (sjis::is_lead_byte(c) && i + 1 < value.size()) {
      typed.append(value, i, 2);
      i += 2;
    } else {
      typed += (c < 32 || c > 126) ? ' ' : static_cast<char>(c);
      ++i;
    }
  }
  if (!room_for_codes(e, w, characters)) return -1;
  append_text(w, typed);
  for (std::size_t i = 0; i < typed.size();) {
    const bool two = sjis::is_lead_byte(static_cast<unsigned char>(typed[i])) && i + 1 < typed.size();
    append_character(e, w, two);
    i += two ? 2 : 1;
  }
  w.codes[static_cast<std::size_t>(w.code_count)] = '\0';
  return 0;
}

// ---- MSGEND -------------------------------------------------------------------------------

int msgend_command(Engine& e) {
  if (!message_window(e)) return 0;
  MessageWindow& w = *message_window(e);
  script::ScriptTask* task = script::current_task(e);
  if (!task) return -1;
  // The record is never evaluated: its first two 32-bit words go to the task as they are
  // (the compiler puts the message's number and its source line there), and travel with
  // the task's state text.
  const int index = script::current_instruction(e);
  if (task->view.arg_counts && task->view.arg_counts[index] > 0) {
    const script::ArgumentRecord* r = task->view.first_args[index];
    std::int32_t words[2];
    std::memcpy(words, r, sizeof(words));
    task->state_word = words[0];
    task->second_word = words[1];
  }
  if (w.mode != 0) {
    const std::int32_t needed = (w.end_click_wait != 0) + (w.end_new_line != 0) + (w.end_page_clear != 0) + 1;
    if (!room_for_codes(e, w, needed)) return -1;
    if (w.end_click_wait) append_code(e, w, 'C', false);
    if (w.end_new_line) append_code(e, w, 'R', true);
    if (w.end_page_clear) append_code(e, w, 'P', false);
  } else {
    if (!room_for_codes(e, w, 1)) return -1;
    w.clear_request = 1;
  }
  append_code(e, w, 'E', false);
  task->message_wait = 1;
  return -1;
}

// ---- MSGSET -------------------------------------------------------------------------------

// Argument ids of MSGSET.
enum : int {
  kLayerArg = 0, kModeArg = 1, kAdvance1 = 2, kSkip1 = 6, kDelayArg = 10, kNewLine = 11, kPage = 12,
  kNewLine2 = 13, kPage2 = 14, kClick = 15, kClear = 16, kEndNewLine = 17, kEndPage = 18, kEndClick = 19,
};

bool is_one(Engine& e, int id) { return script::arg_given(e, id) && script::arg_int(e, id) == 1; }

std::int32_t key_slot(std::int64_t v) { return v == 0 ? kNoKeySlot : static_cast<std::int32_t>(v); }

int select_text_layer(Engine& e, MessageWindow& w) {
  graphics::Graphics* g = graphics::graphics_of(e);
  if (!g) return 0;
  std::string path;
  const graphics::LayerKind kind = graphics::resolve_layer_path(*g, script::arg_text(e, kLayerArg), path);
  if (kind == graphics::LayerKind::Error) return -1;
  if (w.text_layer && w.text_layer->layer) w.text_layer->layer->message_layer = 0;
  bool reported = false;
  graphics::LayerNode* node = graphics::find_layer(*g, path, static_cast<int>(kind), &reported);
  if (!node || !node->layer) {
    if (!reported)
      errors_of(e).report_script_fmt(101250, true, script::kCommandTable[script::kCmdMsgSet].name,
                                     std::string_view(path));
    return -1;
  }
  w.text_layer = node;
  node->layer->message_layer = 1;
  return 0;
}

int msgset_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMsgSet) < 0) return -1;
  if (!message_window(e)) return 0;
  MessageWindow& w = *message_window(e);
  if (script::arg_given(e, kLayerArg) && select_text_layer(e, w) < 0) return -1;
  if (script::arg_given(e, kModeArg)) w.mode = static_cast<std::uint8_t>(script::arg_int(e, kModeArg));
  for (int k = 0; k < 4; ++k) {
    if (script::arg_given(e, kAdvance1 + k)) w.advance_keys[static_cast<std::size_t>(k)] = key_slot(script::arg_int(e, kAdvance1 + k));
    if (script::arg_given(e, kSkip1 + k)) w.skip_keys[static_cast<std::size_t>(k)] = key_slot(script::arg_int(e, kSkip1 + k));
  }
  if (script::arg_given(e, kDelayArg)) w.char_delay = static_cast<std::int32_t>(script::arg_int(e, kDelayArg));
  if (is_one(e, kClick)) {
    if (!room_for_codes(e, w, 1)) return -1;
    append_code(e, w, 'C', true);
    // Typed and waited for: the task stops here, and the rest of the command is ignored.
    if (w.mode != 0) return -1;
  }
  static constexpr std::array<std::pair<int, char>, 4> kCodes{{{kNewLine, 'R'}, {kPage, 'P'}, {kNewLine2, 'r'}, {kPage2, 'p'}}};
  for (const auto& [id, code] : kCodes) {
    if (!is_one(e, id)) continue;
    if (!room_for_codes(e, w, 1)) return -1;
    append_code(e, w, code, true);
  }
  if (is_one(e, kClear)) {
    w.clear_request = 1;
    clear_message_stream(w);
  }
  if (script::arg_given(e, kEndNewLine)) w.end_new_line = static_cast<std::int32_t>(script::arg_int(e, kEndNewLine));
  if (script::arg_given(e, kEndPage)) w.end_page_clear = static_cast<std::int32_t>(script::arg_int(e, kEndPage));
  if (script::arg_given(e, kEndClick)) w.end_click_wait = static_cast<std::int32_t>(script::arg_int(e, kEndClick));
  return 0;
}

// ---- MSGINFO ------------------------------------------------------------------------------

int msginfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdMsgInfo) < 0) return -1;
  if (!message_window(e)) return 0;
  const MessageWindow& w = *message_window(e);
  const std::array<std::int64_t, 8> values{0, w.mode, w.x, w.y, w.click_waiting ? 1 : 0,
                                           w.end_new_line, w.end_page_clear, w.end_click_wait};
  for (int id = 1; id <= 7; ++id) {
    if (!script::arg_given(e, id)) continue;
    return script::store_int(e, 8, values[static_cast<std::size_t>(id)]) < 0 ? -1 : 0;
  }
  return 0;
}

}  // namespace

std::span<const script::CommandBinding> message_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdMsgEnd, &msgend_command},
      {script::kCmdMsgSet, &msgset_command},
      {script::kCmdMsgInfo, &msginfo_command},
      {script::kCmdMsgText, &msgtext_command},
      {script::kCmdMsgValue, &msgvalue_command},
  };
  return kBindings;
}

}  // namespace tr::desktop
