#include "devsupport/errors.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "core/sjis.h"
#include "devsupport/licences.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "platform/platform.h"

namespace tr::devsupport {

namespace {

// Built-in texts, written here in UTF-8 and turned into CP932 once on first use.
struct BuiltinText {
  int number;
  const char* utf8;
};

constexpr BuiltinText kBuiltinTexts[] = {
    {100010, "メモリ不足です。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
    // The engine's own debug aid, not a game text.
    {190010, "[デバッグ機能]\n\nスクリプトが WAIT なしで %d 秒以上動き続けたため停止しました。\nループに WAIT を入れてください。"},
};

const char* const kUnknownUtf8 = "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
const char* const kHeaderUtf8 = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";

const std::string& cp932(const char* utf8) {
  static std::mutex mutex;
  static std::unordered_map<const char*, std::string> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(utf8);
  if (it == cache.end()) it = cache.emplace(utf8, sjis::cp932(utf8)).first;
  return it->second;
}

std::mutex gLogMutex;
std::FILE* gLogFile = nullptr;

}  // namespace

const char* const kUnknownNumberText = kUnknownUtf8;

const char* builtin_text(int number) {
  if (number == 100000) return cp932(licence_notices_utf8()).c_str();
  for (const auto& t : kBuiltinTexts) {
    if (t.number == number) return cp932(t.utf8).c_str();
  }
  return nullptr;
}

std::string ErrorReporter::text_for(int number) const {
  std::lock_guard lock(mutex_);
  // A translated table (one that carries its own location header) speaks for the
  // built-in numbers too; otherwise the built-in texts come first.
  const bool translated = std::any_of(table_.begin(), table_.end(), [](const auto& e) { return e.first == kHeaderNumber; });
  if (!translated) {
    if (const char* b = builtin_text(number)) return b;
  }
  if (number != kHeaderNumber) {
    for (const auto& [n, text] : table_) {
      if (n == number) return text;
    }
  }
  if (const char* b = builtin_text(number)) return b;
  return cp932(kUnknownUtf8);
}

std::string ErrorReporter::location_header() const {
  std::lock_guard lock(mutex_);
  for (const auto& [n, text] : table_) {
    if (n == kHeaderNumber) return text;
  }
  return cp932(kHeaderUtf8);
}

std::string ErrorReporter::last_text() const {
  std::lock_guard lock(mutex_);
  return last_text_;
}
std::optional<std::string> ErrorReporter::error_source() const {
  std::lock_guard lock(mutex_);
  return error_source_;
}
int ErrorReporter::error_line() const {
  std::lock_guard lock(mutex_);
  return error_line_;
}
int ErrorReporter::last_number() const {
  std::lock_guard lock(mutex_);
  return last_number_;
}
int ErrorReporter::report_count() const {
  std::lock_guard lock(mutex_);
  return report_count_;
}
bool ErrorReporter::last_report_fatal() const {
  std::lock_guard lock(mutex_);
  return last_fatal_;
}

void ErrorReporter::end_run_failed() {
  std::lock_guard lock(mutex_);
  write_quit_flag(true);
  last_fatal_ = true;
}

void ErrorReporter::report(int number, bool quit, std::span<const FormatArg> args) {
  deliver(number, quit, false, args);
}

void ErrorReporter::report_script(int number, bool quit, std::span<const FormatArg> args) {
  deliver(number, quit, true, args);
}

void ErrorReporter::write_quit_flag(bool quit) {
  if (quit_flag_) quit_flag_->store(quit ? 1 : 0);
  if (plain_quit_flag_) *plain_quit_flag_ = quit ? 1 : 0;
}

void ErrorReporter::deliver(int number, bool quit, bool located, std::span<const FormatArg> args) {
  const std::string text = text_for(number);
  // The location hook reads the running task: it runs here, on the reporting thread.
  std::optional<ScriptLocation> where;
  if (located && locate) where = locate();
  std::string templ;
  if (where) {
    // The header is engine text; the source name is CP932 and must not be read as a
    // format, so the header is formatted on its own before the message is appended.
    templ = format_message(location_header(), std::string_view(where->source_name),
                           static_cast<std::int64_t>(where->line));
  }
  templ += safe_format(text, args);
  if (templ.size() > 1023) templ.resize(1023);  // the dialog's text buffer holds 1024 bytes
  std::optional<std::string> source;
  int line = 1;
  if (where) {
    source = where->source_name;
    line = where->line;
  }
  {
    // The quit flag and the fatal mark change together, so that of two racing reports
    // the flag and the mark both come from the later one.
    std::lock_guard lock(mutex_);
    write_quit_flag(quit);
    last_fatal_ = quit;
    error_source_ = source;
    error_line_ = line;
    last_text_ = templ;
    last_number_ = number;
    ++report_count_;
  }
  debug_log("error " + std::to_string(number) + ": " + sjis::to_utf8_lossy(templ));
  // Only the first reported error of a run is displayed: one reporter wins the mark.
  if (!dialog_shown_.exchange(true)) show_dialog(templ, source, line);
}

int ErrorReporter::show_box(const platform::MessageBox& box) {
  // Dialogs belong to the main thread; a report from another thread waits for its answer.
  if (main_thread) return main_thread->call([&] { return backend->message_box(box); });
  return backend->message_box(box);
}

void ErrorReporter::show_dialog(const std::string& text, const std::optional<std::string>& source, int line) {
  if (before_dialog) before_dialog();
  if (!backend) return;
  platform::ErrorDialog dialog;
  dialog.caption_utf8 = sjis::to_utf8_lossy(caption);
  dialog.text_utf8 = sjis::to_utf8_lossy(text);
  // Edit (the editor jump) is a debugging aid: absent outside debug mode, greyed when no
  // source file is known to jump to.
  using Edit = platform::ErrorDialog::Edit;
  const bool debugging = debug_mode && debug_mode();
  dialog.edit = !debugging ? Edit::Absent : source ? Edit::Enabled : Edit::Disabled;
  dialog.owner = owner_window ? owner_window() : platform::kNoWindow;
  if (source) {
    dialog.on_edit = [this, &source, line] {
      if (on_edit) on_edit(*source, line);
      else jump_to_editor(game_folder, *source, line, backend->is_headless(), editor_recorded);
    };
  }
  // Dialogs belong to the main thread; a report from another thread waits for Exit.
  if (main_thread) main_thread->call([&] { backend->error_dialog(dialog); });
  else backend->error_dialog(dialog);
}

void ErrorReporter::show_message_box(const char* caption_cp932, const std::string& text_cp932) {
  std::string text = text_cp932.size() > 1023 ? text_cp932.substr(0, 1023) : text_cp932;
  debug_log("message box: " + sjis::to_utf8_lossy(text));
  if (!backend) return;
  platform::MessageBox box;
  if (caption_cp932) box.caption_utf8 = sjis::to_utf8_lossy(caption_cp932);
  box.text_utf8 = sjis::to_utf8_lossy(text);
  box.buttons = {"OK"};
  show_box(box);
}

bool ErrorReporter::ask_yes_no(const std::string& caption_cp932, const std::string& text_cp932) {
  if (!backend) return true;
  platform::MessageBox box;
  box.caption_utf8 = sjis::to_utf8_lossy(caption_cp932);
  box.text_utf8 = sjis::to_utf8_lossy(text_cp932);
  box.buttons = {"はい(&Y)", "いいえ(&N)"};
  box.icon = platform::MessageBoxIcon::Information;
  box.owner = owner_window ? owner_window() : platform::kNoWindow;
  return show_box(box) == 0;
}

void set_debug_log_file(const std::string& path) {
  std::lock_guard lock(gLogMutex);
  if (gLogFile) std::fclose(gLogFile);
  gLogFile = path.empty() ? nullptr : platform::open_append(path);
}

namespace {
std::atomic<bool> gLogToStderr{true};
}  // namespace

void set_debug_log_to_stderr(bool on) { gLogToStderr = on; }

void debug_log(std::string_view line) {
  static const bool quiet = platform::env_flag("TR_QUIET");
  static std::once_flag fromEnvironment;
  std::call_once(fromEnvironment, [] {
    if (const auto path = platform::getenv("TR_DEBUG_LOG"); path && !path->empty()) set_debug_log_file(*path);
  });
  std::lock_guard lock(gLogMutex);
  if (!quiet && gLogToStderr) std::fprintf(stderr, "[engine] %.*s\n", static_cast<int>(line.size()), line.data());
  if (gLogFile) {
    std::fprintf(gLogFile, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(gLogFile);
  }
}

}  // namespace tr::devsupport
