#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "core/sjis.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "updater/updater_config.h"

namespace tr::updater {
namespace {

// The registry value holds at most 261 bytes with its terminating zero.
constexpr std::size_t kMaxFolderBytes = 260;
// Save files deleted at most in one run.
constexpr int kMaxDeletedSaves = 8192;

// Fills each "%s" of `pattern` with the next of `values`.
std::string format(const char* pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != values.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void show(platform::Backend& backend, const std::string& caption, const std::string& text) {
  platform::MessageBox box;
  box.caption_utf8 = caption;
  box.text_utf8 = text;
  box.buttons = {"OK"};
  box.icon = platform::MessageBoxIcon::None;
  backend.message_box(box);
}

bool ask(platform::Backend& backend, const std::string& caption, const std::string& text) {
  platform::MessageBox box;
  box.caption_utf8 = caption;
  box.text_utf8 = text;
  box.buttons = {"はい", "いいえ"};
  box.escape_button = 1;
  box.icon = platform::MessageBoxIcon::Information;
  return backend.message_box(box) == 0;
}

bool ends_with_ignoring_case(const std::string& name, const std::string& tail) {
  if (tail.empty() || name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = name[name.size() - tail.size() + i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A file without any write permission stands for a file marked read-only: copying over it
// fails, as it would where that mark exists. (Mode bits, not access(), so that it holds
// for every user.)
bool marked_read_only(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Copies `from` into a new file `to` and makes it durable. On failure `to` is removed.
bool copy_to_new_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = false;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// The lock holder answers on the raise socket beside its lock when it has a window; a
// lock held with nobody answering is stale.
bool running_with_window(const std::string& lock_name) {
  platform::InstanceLock probe;
  if (probe.acquire(lock_name)) return false;  // nobody holds it
  if (!probe.held_elsewhere()) return false;   // no lock could be made: no sign of a game
  return platform::InstanceLock::ask_running_copy_to_raise(lock_name);
}

std::string name_form(std::string s) {
  sjis::lower_name(s);
  sjis::replace_char(s, '\\', ':');
  sjis::replace_char(s, '/', ':');
  return s;
}

// Installs every staged copy: each target is first kept under a backup name, then the
// staged file is renamed over it. When a rename fails, the targets already replaced get
// their backups back, so the installation stays as it was.
struct Staged {
  std::string temp, target, backup;
  bool had_target = false;
};

bool install_staged(std::vector<Staged>& staged) {
  std::size_t done = 0;
  bool ok = true;
  for (; done < staged.size(); ++done) {
    Staged& s = staged[done];
    s.had_target = platform::exists(s.target);
    if (s.had_target && ::link(s.target.c_str(), s.backup.c_str()) != 0) {
      ok = false;
      break;
    }
    if (::rename(s.temp.c_str(), s.target.c_str()) != 0) {
      if (s.had_target) ::unlink(s.backup.c_str());
      ok = false;
      break;
    }
  }
  if (!ok) {
    for (std::size_t i = done; i-- > 0;) {
      Staged& s = staged[i];
      if (s.had_target) ::rename(s.backup.c_str(), s.target.c_str());
      else ::unlink(s.target.c_str());
    }
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    ::unlink(staged[i].temp.c_str());
    if (ok && staged[i].had_target) ::unlink(staged[i].backup.c_str());
  }
  return ok;
}

std::vector<PackageFile> parse_files(const std::string& list) {
  std::vector<PackageFile> files;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const std::size_t arrow = item.find('>');
    if (arrow != std::string::npos) files.push_back({item.substr(0, arrow), item.substr(arrow + 1)});
    start = end + 1;
  }
  return files;
}

}  // namespace

UpdaterConfig built_in_config() {
  UpdaterConfig c;
  c.title = TR_UPDATER_TITLE;
  c.registry_key = TR_UPDATER_REGISTRY_KEY;
  c.registry_value = TR_UPDATER_REGISTRY_VALUE;
  c.program_name = TR_UPDATER_PROGRAM;
  c.version = TR_UPDATER_VERSION;
  c.save_extension = TR_UPDATER_SAVE_EXTENSION;
  c.instance_name = TR_UPDATER_INSTANCE;
  c.files = parse_files(TR_UPDATER_FILES);
  return c;
}

std::string game_lock_name(const std::string& install_folder) {
  std::string folder = platform::absolute_path(install_folder);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return name_form(folder);
}

Outcome run_updater(const UpdaterConfig& config, platform::Backend& backend, const std::string& package_folder) {
  // Only one copy at a time; a second one leaves without a word.
  platform::InstanceLock guard;
  if (!guard.acquire(config.instance_name) && guard.held_elsewhere()) return Outcome::AlreadyRunning;

  const std::string not_installed =
      format("%s が正常にインストールされていません\nインストール後、実行してください", {config.title});

  // The installation, from the registry.
  if (!platform::registry_key_exists(config.registry_key)) {
    show(backend, "エラー No.1", not_installed);
    return Outcome::NotInstalled;
  }
  const auto dir_value = platform::registry_read(config.registry_key, config.registry_value);
  if (!dir_value || dir_value->empty() || dir_value->size() > kMaxFolderBytes) {
    show(backend, "エラー No.2", not_installed);
    return Outcome::NotInstalled;
  }
  std::string dir = platform::absolute_path(*dir_value);
  if (dir.back() != '/') dir.push_back('/');
  if (!platform::exists(dir + "inst.ini") || !platform::exists(dir + "pac")) {
    show(backend, "エラー No.3", not_installed);
    return Outcome::NotInstalled;
  }
  const std::string save_folder = dir + "save/";

  // The game must not run: the engine holds the lock named after its folder for as long
  // as it runs (and the one named after its program and folder while it starts).
  const std::string folder_name = name_form(dir);
  const std::string path_name = name_form(dir + config.program_name + "|" + dir);
  if (running_with_window(folder_name) || running_with_window(path_name)) {
    show(backend, "エラー", format("%s が起動中です。\n一旦終了させてください。", {config.title}));
    return Outcome::GameRunning;
  }

  // The package must be whole.
  bool whole = platform::is_directory(package_folder + "data");
  for (const PackageFile& f : config.files) whole = whole && platform::exists(package_folder + f.source);
  if (!whole) {
    show(backend, "エラー",
         "アップデートファイル自体のデータが揃っていないか、または破損しています。\n"
         "お手数をおかけいたしますがもう一度ダウンロードし直してみてください。");
    return Outcome::PackageIncomplete;
  }

  // Two confirmations.
  const std::string caption = format("%s アップデート", {config.title});
  const std::string first = format(
      "%s のインストールデータを検出しました。\r\n\r\nこれから ver%s へのアップデートをおこないます。\r\n"
      "ゲームを起動している場合は、一旦ゲームを終了させておいてください。\r\n\r\n※ご注意※\n"
      "ver1.00 の時のセーブデータおよびクリア情報等は自動的に消去されます。\r\n"
      "大変ご迷惑をおかけいたしますが、ご了承くださいませ。",
      {config.title, config.version});
  const std::string second = format(
      "ver%s へアップデート処理を開始します。よろしいですか？\r\n\r\nアップデート処理には数十秒～数分程かかりますので\r\n"
      "完了メッセージが表示されるまで、そのままでお待ちください。",
      {config.version});
  if (!ask(backend, caption, first) || !ask(backend, caption, second)) {
    show(backend, "中断", "アップデート処理をキャンセルしました。");
    return Outcome::Cancelled;
  }

  // Every file is first copied beside its target; the targets are replaced only when all
  // copies are complete, so a failed update leaves the installation as it was.
  std::vector<Staged> staged;
  bool copied = true;
  const std::string stamp = std::to_string(::getpid());
  for (const PackageFile& f : config.files) {
    const std::string target = dir + f.target;
    const std::string name = target.substr(target.rfind('/') + 1);
    Staged s{folder_of(target) + "." + name + ".tr-update-" + stamp, target,
             folder_of(target) + "." + name + ".tr-backup-" + stamp};
    if (marked_read_only(target) || !copy_to_new_file(package_folder + f.source, s.temp)) {
      copied = false;
      break;
    }
    staged.push_back(std::move(s));
  }
  if (copied) {
    copied = install_staged(staged);
  } else {
    for (const Staged& s : staged) ::unlink(s.temp.c_str());
  }
  if (!copied) {
    // The saves belong to the installation that stays: keep them.
    show(backend, "失敗", "一部ファイルがコピー出来ませんでした。\n\n読み取り専用属性になっている可能性があります。");
    return Outcome::Failed;
  }

  // The old save files: regular files of the save folder itself, not of its sub-folders.
  if (const auto entries = platform::list_directory(save_folder)) {
    int deleted = 0;
    for (const platform::DirEntry& e : *entries) {
      if (deleted >= kMaxDeletedSaves) break;
      if (e.kind != platform::FileKind::File || !ends_with_ignoring_case(e.name, config.save_extension)) continue;
      ++deleted;
      platform::remove_file(save_folder + e.name);  // one that cannot go is skipped
    }
  }

  show(backend, "完了",
       format("ver%s にアップデート成功しました。\r\n\r\nゲームを起動して、タイトルバーに「(ver%s)」と表示されているかご確認ください。",
               {config.version, config.version}));
  return Outcome::Updated;
}

}  // namespace tr::updater
