// The updater against a fake installation and package in a temporary folder, with the
// registry file in the test's private config folder and message boxes answered headless.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "tests/support/project_fixture.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using tr::updater::Outcome;

namespace {

// Creates the parent folders first, so nested paths such as "pac/bn.tpf" can be written in one
// call; an existing file is truncated and replaced.
void put(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Every file under `root` with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  // Only regular files are kept, so empty folders don't affect a comparison. Keys are paths
  // relative to root, and std::map orders them, so two snapshots of the same tree compare equal
  // whatever order the iterator visits files in.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[fs::relative(e.path(), root).string()] = ss.str();
  }
  return files;
}

// SetUp builds an installation holding old files and several save-like files, and a package
// holding new versions under "data/". It then records the installation folder in the registry
// under the key and value taken from the built-in config.
class UpdaterTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The folder name contains a space, so every path handed to the updater and to the shell below
    // contains one.
    install = tmp.path() / "installed game";
    package = tmp.path() / "package";
    put(install / "inst.ini", "old ini");
    put(install / "pac/bn.tpf", "old bn");
    put(install / "pac/update1.tpf", "old update");
    // Only a.sd and B.SD are expected to go: the ".sd" match ignores case and covers only the top
    // level of save/. notes.txt and old/c.sd must survive.
    put(install / "save/a.sd", "save a");
    put(install / "save/B.SD", "save b");
    put(install / "save/notes.txt", "not a save");
    put(install / "save/old/c.sd", "save in a sub-folder");
    put(package / "data/inst.ini", "new ini");
    put(package / "data/pac/bn.tpf", "new bn");
    put(package / "data/pac/update1.tpf", "new update");
    // The stored folder ends in "/", as the package path passed by run() does.
    ASSERT_TRUE(tr::platform::registry_write(config.registry_key, config.registry_value, install.string() + "/"));
  }

  // An empty string queues nothing, so the backend's queue is left as it was. The package path
  // gets a trailing "/".
  Outcome run(const std::string& answers = "") {
    if (!answers.empty()) {
      EXPECT_TRUE(backend.queue_answers(answers));
    }
    return tr::updater::run_updater(config, backend, package.string() + "/");
  }

  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const auto& r : backend.message_log()) out.push_back(r.box.caption_utf8);
    return out;
  }

  // Declared before install and package, so the temporary folder exists before SetUp uses it and
  // is removed only after the fixture is gone.
  tr::test::TempDir tmp{"tr_updater"};
  fs::path install, package;
  tr::updater::UpdaterConfig config = tr::updater::built_in_config();
  tr::platform::HeadlessBackend backend;
};

const std::string kTitle = "ペロラヴィン 星霜のアトリエ";
const std::string kCaption = kTitle + " アップデート";

TEST_F(UpdaterTest, BuiltInConfigurationNamesThePackage) {
  EXPECT_EQ(config.title, kTitle);
  EXPECT_EQ(config.registry_key, "HKEY_CURRENT_USER\\Software\\VORLACK\\pelloravin");
  EXPECT_EQ(config.version, "1.01");
  ASSERT_EQ(config.files.size(), 3u);
  EXPECT_EQ(config.files[2].source, "data/pac/update1.tpf");
  EXPECT_EQ(config.files[2].target, "pac/update1.tpf");
}

TEST_F(UpdaterTest, UpdatesAfterTwoYesesAndDeletesOnlyTopLevelSaves) {
  backend.set_message_output(nullptr);
  // Answers are indices into a box's buttons, so "0,0" picks はい for both questions. The third
  // logged box is the completion notice, which has only OK.
  EXPECT_EQ(run("0,0"), Outcome::Updated);
  const auto log = backend.message_log();
  ASSERT_EQ(log.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(log[i].box.caption_utf8, kCaption);
    EXPECT_EQ(log[i].box.icon, tr::platform::MessageBoxIcon::Information);
    EXPECT_EQ(log[i].box.buttons, (std::vector<std::string>{"はい", "いいえ"}));
  }
  EXPECT_EQ(log[0].box.text_utf8.substr(0, kTitle.size()), kTitle);
  EXPECT_NE(log[0].box.text_utf8.find("これから ver1.01 へのアップデートをおこないます。"), std::string::npos);
  EXPECT_EQ(log[1].box.text_utf8.rfind("ver1.01 へアップデート処理を開始します。よろしいですか？", 0), 0u);
  EXPECT_EQ(log[2].box.caption_utf8, "完了");
  EXPECT_EQ(log[2].box.text_utf8,
            "ver1.01 にアップデート成功しました。\r\n\r\nゲームを起動して、タイトルバーに「(ver1.01)」と表示されているかご確認ください。");
  EXPECT_EQ(log[2].box.buttons, (std::vector<std::string>{"OK"}));

  // Both top-level saves are gone, and each old file now holds its package content.
  const auto after = snapshot(install);
  const std::map<std::string, std::string> expected = {
      {"inst.ini", "new ini"},          {"pac/bn.tpf", "new bn"}, {"pac/update1.tpf", "new update"},
      {"save/notes.txt", "not a save"}, {"save/old/c.sd", "save in a sub-folder"}};
  EXPECT_EQ(after, expected);  // no staging or backup files left behind either
}

TEST_F(UpdaterTest, SecondCopyLeavesAtOnceWithoutAWord) {
  // This process takes the updater's own single-instance lock first, so run() sees another copy
  // running and must neither show a box nor touch the installation.
  tr::platform::InstanceLock first;
  ASSERT_TRUE(first.acquire(config.instance_name));
  const auto before = snapshot(install);
  EXPECT_EQ(run("0,0"), Outcome::AlreadyRunning);
  EXPECT_TRUE(backend.message_log().empty());
  EXPECT_EQ(snapshot(install), before);
}

TEST_F(UpdaterTest, MissingInstallationNamesTheStepThatFailed) {
  backend.set_message_output(nullptr);
  struct Case {
    const char* what;
    std::function<void(UpdaterTest&)> break_it;
    const char* caption;
  };
  // The first two cases break the registry lookup, the last two break the installation check. A
  // missing inst.ini and a missing pac folder share error No.3.
  const Case cases[] = {
      {"no registry key", [](UpdaterTest& t) { t.config.registry_key += "\\other"; }, "エラー No.1"},
      {"no folder value", [](UpdaterTest& t) { t.config.registry_value = "Folder"; }, "エラー No.2"},
      {"no inst.ini", [](UpdaterTest& t) { fs::remove(t.install / "inst.ini"); }, "エラー No.3"},
      {"no pac folder", [](UpdaterTest& t) { fs::remove_all(t.install / "pac"); }, "エラー No.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs SetUp again to restore files an earlier case deleted. config is reset because the cases
    // change it, and a fresh backend keeps only this case's boxes in its log.
    SetUp();
    config = tr::updater::built_in_config();
    tr::platform::HeadlessBackend fresh;
    fresh.set_message_output(nullptr);
    c.break_it(*this);
    EXPECT_EQ(tr::updater::run_updater(config, fresh, package.string() + "/"), Outcome::NotInstalled);
    const auto log = fresh.message_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].box.caption_utf8, c.caption);
    EXPECT_EQ(log[0].box.text_utf8, kTitle + " が正常にインストールされていません\nインストール後、実行してください");
  }
}

TEST_F(UpdaterTest, RunningGameRefusesButAStaleLockProceeds) {
  backend.set_message_output(nullptr);
  // The lock name is derived from the installation path, so only a game running from this folder
  // blocks the update.
  const std::string name = tr::updater::game_lock_name(install.string());
  {
    tr::platform::InstanceLock game;  // as the engine holds it, with its raise socket
    ASSERT_TRUE(game.acquire(name));
    const auto before = snapshot(install);
    EXPECT_EQ(run("0,0"), Outcome::GameRunning);
    ASSERT_EQ(backend.message_log().size(), 1u);
    EXPECT_EQ(backend.message_log()[0].box.caption_utf8, "エラー");
    EXPECT_EQ(backend.message_log()[0].box.text_utf8, kTitle + " が起動中です。\n一旦終了させてください。");
    EXPECT_EQ(snapshot(install), before);
  }
  {
    // A lock still held by something that shows no window: nobody answers on its socket.
    tr::platform::InstanceLock stale;
    ASSERT_TRUE(stale.acquire(name));
    // Deleting the socket files leaves the lock held but unanswered. The updater must treat that
    // as stale and update anyway.
    for (const auto& e : fs::directory_iterator(tr::platform::runtime_dir())) {
      if (e.path().extension() == ".sock") fs::remove(e.path());
    }
    EXPECT_EQ(run("0,0"), Outcome::Updated);
  }
}

TEST_F(UpdaterTest, IncompletePackageStopsBeforeAnyQuestion) {
  backend.set_message_output(nullptr);
  // With one package file missing, the check fails before any question is asked, so exactly one
  // box is logged.
  fs::remove(package / "data/pac/update1.tpf");
  const auto before = snapshot(install);
  EXPECT_EQ(run("0,0"), Outcome::PackageIncomplete);
  ASSERT_EQ(backend.message_log().size(), 1u);
  EXPECT_EQ(backend.message_log()[0].box.caption_utf8, "エラー");
  EXPECT_EQ(backend.message_log()[0].box.text_utf8.rfind("アップデートファイル自体のデータが揃っていない", 0), 0u);
  EXPECT_EQ(snapshot(install), before);
}

TEST_F(UpdaterTest, NoToEitherQuestionChangesNothing) {
  // "1" says no to the first question; "0,1" says yes, then no.
  for (const char* answers : {"1", "0,1"}) {
    SCOPED_TRACE(answers);
    tr::platform::HeadlessBackend fresh;
    fresh.set_message_output(nullptr);
    ASSERT_TRUE(fresh.queue_answers(answers));
    const auto before = snapshot(install);
    EXPECT_EQ(tr::updater::run_updater(config, fresh, package.string() + "/"), Outcome::Cancelled);
    const auto log = fresh.message_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().box.caption_utf8, "中断");
    EXPECT_EQ(log.back().box.text_utf8, "アップデート処理をキャンセルしました。");
    // Worked example: "1" gives 1/2+2 = 2 boxes (one question, then the notice); "0,1" gives 3/2+2
    // = 3.
    EXPECT_EQ(log.size(), std::string(answers).size() / 2 + 2);  // the questions asked, then the notice
    EXPECT_EQ(snapshot(install), before);
  }
}

TEST_F(UpdaterTest, ReadOnlyTargetFailsAndLeavesInstallationAndSavesAsTheyWere) {
  backend.set_message_output(nullptr);
  // Mode 0444 makes inst.ini read-only, so copying over it fails. The full snapshot must still
  // match, so every old file and every save must be as it was.
  ASSERT_EQ(::chmod((install / "inst.ini").c_str(), 0444), 0);
  const auto before = snapshot(install);
  EXPECT_EQ(run("0,0"), Outcome::Failed);
  ASSERT_EQ(backend.message_log().size(), 3u);
  EXPECT_EQ(backend.message_log()[2].box.caption_utf8, "失敗");
  EXPECT_EQ(backend.message_log()[2].box.text_utf8,
            "一部ファイルがコピー出来ませんでした。\n\n読み取り専用属性になっている可能性があります。");
  EXPECT_EQ(snapshot(install), before);  // pack files too, and no temporary files left
}

TEST_F(UpdaterTest, ProgramAnswersFromTheCommandLineAndExitsWithZero) {
  // TR_BIN_DIR names the folder holding the built updater program; the test cannot run without it.
  const char* bin = std::getenv("TR_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  // The child starts in the package folder and inherits this test's private environment set by the
  // listener, so it reads the registry entry written in SetUp. "0,1" cancels at the second
  // question. 2>&1 captures the MESSAGEBOX lines printed for each box.
  const std::string command = "cd '" + package.string() + "' && '" + std::string(bin) +
                              "/updater' --headless --answers 0,1 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  // pclose returns the child's wait status, hence WIFEXITED/WEXITSTATUS. A cancelled run must
  // still exit with 0.
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("MESSAGEBOX caption=\"" + kCaption + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("caption=\"中断\""), std::string::npos) << out;
  // The cancel left the installation untouched.
  EXPECT_EQ(snapshot(install).at("inst.ini"), "old ini");
}

}  // namespace
