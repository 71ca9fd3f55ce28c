// MSGBOX, CSVREAD, END and FRAMERATE: the message box and input dialog, reading a text
// file of comma-separated values, ending (and restarting) the engine, the frame rate.

#include "core/sjis.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/runtime.h"
#include "storage/storage.h"

namespace tr::script {

namespace {

// Runs only after every argument evaluates; when argument 20 is given it returns 0 without showing
// anything. Each shown box is wrapped in the before_modal_box and after_modal_box hooks.
int cmd_msgbox(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdMsgBox) < 0) return -1;
  if (arg_given(e, 20)) return 0;
  if (rt.hooks.before_modal_box) rt.hooks.before_modal_box(e);
  const std::string caption(arg_text(e, 0));
  const std::string text(arg_text(e, 1));
  int result = 0;
  // Argument 16 selects the input dialog. It stores 1 into argument 11 and the answer into
  // argument 10; no button result is computed.
  if (arg_given(e, 16)) {
    std::optional<std::string> answer;
    if (rt.hooks.input_dialog) {
      // Argument 17 limits the answer length: 10000 becomes 4095, and 0 or a negative value
      // becomes 0.
      const std::int64_t max = arg_int(e, 17);
      answer = rt.hooks.input_dialog(e, caption, text, std::string(arg_text(e, 9)),
                                     max > 0 ? static_cast<int>(std::min<std::int64_t>(max, 4095)) : 0);
    }
    // The after hook runs before the null check, so it still pairs with the before hook when the
    // dialog fails.
    if (rt.hooks.after_modal_box) rt.hooks.after_modal_box(e);
    if (!answer) return -1;  // the dialog could not be shown
    if (answer->size() > 4095) answer->resize(4095);
    if (store_int(e, 11, 1) < 0) return -1;
    return store_text(e, 10, *answer) < 0 ? -1 : 0;
  }
  // The button sets rank by argument: 15 beats 14, which beats 13, and none of them gives OK
  // alone.
  enum Kind { kOk, kOkCancel, kYesNo, kYesNoCancel } kind = kOk;
  if (arg_given(e, 15)) kind = kYesNoCancel;
  else if (arg_given(e, 14)) kind = kYesNo;
  else if (arg_given(e, 13)) kind = kOkCancel;
  platform::MessageBox box;
  box.caption_utf8 = sjis::to_utf8_lossy(caption);
  box.text_utf8 = sjis::to_utf8_lossy(text);
  switch (kind) {
    // escape_button indexes the last, cancelling button, or the only one.
    case kOk: box.buttons = {"OK"}; box.escape_button = 0; break;
    case kOkCancel: box.buttons = {"OK", "キャンセル"}; box.escape_button = 1; break;
    case kYesNo: box.buttons = {"はい", "いいえ"}; box.escape_button = 1; break;
    case kYesNoCancel: box.buttons = {"はい", "いいえ", "キャンセル"}; box.escape_button = 2; break;
  }
  const std::int64_t def = arg_int(e, 18);
  // Argument 18 counts from 1. With two buttons, 2 makes button index 1 the default; 0 or 3 leaves
  // the backend's default.
  if (def >= 1 && def <= static_cast<std::int64_t>(box.buttons.size())) box.default_button = static_cast<int>(def - 1);
  // Any value other than 1 to 4 keeps the box's default icon.
  switch (arg_int(e, 19)) {
    case 1: box.icon = platform::MessageBoxIcon::Information; break;
    case 2: box.icon = platform::MessageBoxIcon::Warning; break;
    case 3: box.icon = platform::MessageBoxIcon::Question; break;
    case 4: box.icon = platform::MessageBoxIcon::Error; break;
    default: break;
  }
  box.owner = box_owner(e);
  // Without a backend, chosen is 0 and counts as the first button, so the result is 1.
  const int chosen = backend_of(e) ? backend_of(e)->message_box(box) : 0;
  if (rt.hooks.after_modal_box) rt.hooks.after_modal_box(e);
  // OK or Yes -> 1; No, or Cancel of OK/Cancel -> 2; Cancel of Yes/No/Cancel -> 3.
  result = chosen <= 0 ? 1 : chosen == 1 ? 2 : 3;
  if (arg_given(e, 11)) return store_int(e, 11, result) < 0 ? -1 : 0;
  return 0;
}

// Reads a resource whole; 0, or -1 after the storage failure was reported.
int read_whole(Engine& e, const std::string& name, std::string& bytes) {
  // A read_resource hook takes precedence; its nonzero return is the error number reported with
  // the name.
  Runtime& rt = *runtime_of(e);
  if (rt.hooks.read_resource) {
    const int number = rt.hooks.read_resource(e, name, bytes);
    if (number == 0) return 0;
    errors_of(e).report_script_fmt(number, true, std::string_view(name));
    return -1;
  }
  if (!storage_of(e)) {
    errors_of(e).report_script_fmt(104060, true, std::string_view(name));
    return -1;
  }
  storage::ResourceRef ref;
  // A load failure here was already reported by the storage layer.
  if (storage::load_resource(e, name, ref) < 0) return -1;
  bytes.assign(ref.text());
  return 0;
}

// The values of a comma-separated text, in file order. A line end (CR LF, CR or LF)
// ends the line's last value; an empty line is one empty value; quotes (double or
// single) protect commas and stay in the values; blanks and tabs before a value are
// skipped. A line without any comma is one value.
std::vector<std::string> csv_values(std::string text) {
  // The appended line end makes the loop emit the last line. It also adds one empty value after a
  // text that already ends in a line end: "a,b\n" gives "a", "b", "".
  text += "\r\n";
  std::vector<std::string> out;
  const std::size_t n = text.size();
  std::size_t start = 0;
  bool skipping = true, empty_line = true, dq = false, sq = false;
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (empty_line) out.emplace_back();
      else out.push_back(text.substr(start, i - start));
      // CR LF is taken as one line end, and a lone CR or LF as one.
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      start = i;
      skipping = empty_line = true;
      // Quote state resets at each line end, so an unclosed quote ends with its line.
      dq = sq = false;
      continue;
    }
    empty_line = false;
    // A Shift-JIS lead byte is skipped with its trail byte, so a trail byte equal to a comma or
    // quote never splits a value.
    if (sjis::is_lead_byte(c) && i + 1 < n) {
      skipping = false;
      i += 2;
      continue;
    }
    // Moving start past leading blanks drops them from the value; trailing blanks stay.
    if (skipping && (c == ' ' || c == '\t')) {
      start = ++i;
      continue;
    }
    skipping = false;
    if (c == '"') dq = !dq;
    else if (c == '\'') sq = !sq;
    else if (c == ',' && !dq && !sq) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
      skipping = true;
    }
    ++i;
  }
  return out;
}

int cmd_csvread(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdCsvRead) < 0) return -1;
  std::string name(arg_text(e, 0));
  // Slashes become backslashes, the separator of game resource names.
  sjis::replace_char(name, '/', '\\');
  std::string bytes;
  if (read_whole(e, name, bytes) < 0) return -1;
  const std::vector<std::string> values = csv_values(std::move(bytes));
  if (arg_given(e, 2)) {
    const VarRef r = arg_var(e, 3);
    // Values go into the array from index 0 only for an existing user variable; otherwise they are
    // skipped without error.
    if (r.variable >= kFirstUserVariable && rt.vars.exists(r.variable)) {
      VariableRecord& v = rt.vars[r.variable];
      for (std::size_t k = 0; k < values.size(); ++k) {
        if (store_text(e, v, static_cast<std::int64_t>(k), values[k]) < 0) return -1;
      }
    }
  }
  if (arg_given(e, 1)) return store_int(e, 3, static_cast<std::int64_t>(values.size())) < 0 ? -1 : 0;
  return 0;
}

int cmd_end(Engine& e) {
  if (evaluate_arguments(e, kCmdEnd) < 0) return -1;
  // Returning -1 after setting the quit flag stops the script. A nonzero argument 0 also asks for
  // a relaunch.
  request_relaunch(e, arg_int(e, 0) != 0);
  quit_flag(e) = 1;
  return -1;
}

int cmd_framerate(Engine& e) {
  Runtime& rt = *runtime_of(e);
  if (evaluate_arguments(e, kCmdFrameRate) < 0) return -1;
  if (arg_given(e, 0)) {
    rt.frame_rate = arg_int(e, 0);
    // The hook restarts the frame measurement for the new rate.
    if (rt.hooks.restart_frame_measurement) rt.hooks.restart_frame_measurement(e);
  }
  // Only the low 8 bits of the pacing value are kept.
  if (arg_given(e, 1)) rt.pacing = static_cast<std::uint8_t>(arg_int(e, 1));
  return 0;
}

}  // namespace

std::span<const CommandBinding> misc_command_bindings() {
  // Static storage keeps the returned span valid for the program's lifetime.
  static constexpr CommandBinding kBindings[] = {
      {kCmdMsgBox, &cmd_msgbox},
      {kCmdCsvRead, &cmd_csvread},
      {kCmdEnd, &cmd_end},
      {kCmdFrameRate, &cmd_framerate},
  };
  return kBindings;
}

}  // namespace tr::script
