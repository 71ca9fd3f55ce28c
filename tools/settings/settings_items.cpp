/*
 * Holds the fixed table of setting items and the operations on SettingsWords: lookup by name, the
 * current choice, loading and saving both files, applying a "name=value" text and naming the save
 * folder. Every item's file and word pick one slot of the two 32-word arrays, so an edit through
 * an item changes only that slot and every other word is written back as read. Word indices must
 * stay below 32, since word() indexes the arrays without a check.
 */
#include "tools/settings/settings_items.h"

#include "platform/files.h"
#include "savedata/settings.h"

namespace tr::settings {

const std::vector<Item>& items() {
  // Built on the first call and shared afterwards; find_item, apply_assignment, print_list and the
  // window all walk this one vector, so its order is the window's row order.
  static const std::vector<Item> kItems = {
      {"window", File::Config, 6, "画面モード", {{0, "フルスクリーン"}, {1, "ウィンドウ"}}},
      {"scale", File::Config, 7, "画面の拡大方法",
       {{0, "縦横比を保って全体を表示"}, {1, "縦横比を保って画面を覆う"}, {2, "画面いっぱいに引き伸ばす"}, {3, "等倍"}}},
      {"drawing", File::Config, 8, "ゲーム画面の描画方法",
       {{0, "GPU(高画質)"}, {1, "GPU(標準)"}, {2, "CPU(バイリニア)"}, {3, "CPU(簡易)"}}},
      {"threads", File::Config, 4, "描画スレッド", {{0, "1つだけ"}, {1, "最大4つ"}}},
      {"simd1", File::Config, 2, "拡張命令(MMX)", {{0, "使わない"}, {1, "使う"}}},
      {"simd2", File::Config, 3, "拡張命令(SSE)", {{0, "使わない"}, {1, "使う"}}},
      {"movie", File::Config, 0, "ムービー再生", {{0, "MCI"}, {1, "DirectShow"}}},
      {"double_click", File::Config, 9, "タイトルバーのダブルクリック",
       {{0, "ウィンドウを最大化"}, {1, "ゲームに知らせる"}}},
      {"script_flag", File::Config, 10, "ゲーム用フラグ", {{0, "オフ"}, {1, "オン"}}},
      {"software_vertex", File::Config, 12, "頂点処理", {{0, "ハードウェアを先に試す"}, {1, "ソフトウェアのみ"}}},
      {"texture16", File::Config, 13, "テクスチャの色数", {{0, "32ビット"}, {1, "16ビット"}}},
      {"dither", File::Config, 14, "16ビット化のディザ", {{0, "なし"}, {1, "あり"}}},
      {"composition_off", File::Config, 22, "デスクトップ合成", {{0, "そのまま"}, {1, "起動時にオフ"}}},
      {"save_folder", File::SaveFolder, 21, "セーブデータの保存先",
       {{0, "ゲームフォルダ"}, {1, "アプリケーションデータ"}, {2, "ドキュメント"}, {3, "ドキュメント/My Games"}}},
  };
  return kItems;
}

const Item* find_item(const std::string& name) {
  for (const Item& item : items()) {
    // Exact byte comparison with the first item of that name; "Window" finds nothing.
    if (name == item.name) return &item;
  }
  return nullptr;
}

int SettingsWords::choice(const Item& item) const {
  const std::uint32_t v = word(item);
  for (std::size_t i = 0; i < item.choices.size(); ++i) {
    // Compares the stored word with each listed value, so a word written by other means with an
    // unlisted value yields -1.
    if (item.choices[i].value == v) return static_cast<int>(i);
  }
  return -1;
}

SettingsWords load(const std::string& folder) {
  SettingsWords w;
  // Only an unreadable "trcfg.dat" is replaced by the defaults; the save words keep their zero
  // start when "trsfs.dat" cannot be read.
  if (!savedata::read_words(folder + "trcfg.dat", w.config)) w.config = savedata::default_settings_words();
  savedata::read_words(folder + "trsfs.dat", w.save);
  return w;
}

bool save(const std::string& folder, const SettingsWords& words, std::string& error) {
  // Short-circuits: when "trcfg.dat" fails, "trsfs.dat" is not written and `error` holds the first
  // failure.
  return savedata::write_words(folder + "trcfg.dat", words.config, &error) &&
         savedata::write_words(folder + "trsfs.dat", words.save, &error);
}

bool apply_assignment(SettingsWords& words, const std::string& assignment, std::string& error) {
  const std::size_t eq = assignment.find('=');
  // Splits at the first '=', so "scale=1=2" looks for the value "1=2"; text without '=' is an
  // unknown setting.
  const Item* item = eq == std::string::npos ? nullptr : find_item(assignment.substr(0, eq));
  if (!item) {
    error = "unknown setting in \"" + assignment + "\"";
    return false;
  }
  const std::string value = assignment.substr(eq + 1);
  for (const Choice& c : item->choices) {
    // The value must match the decimal text exactly, so "01" or " 1" is rejected.
    if (value == std::to_string(c.value)) {
      words.word(*item) = c.value;
      return true;
    }
  }
  // For "window=5" the message reads: window takes 0 1, not "5".
  error = std::string(item->name) + " takes";
  for (const Choice& c : item->choices) error += " " + std::to_string(c.value);
  error += ", not \"" + value + "\"";
  return false;
}

std::string save_folder_text(const std::string& folder, std::uint32_t scheme) {
  // Schemes above 3 fall back to scheme 0, the first save-folder choice.
  return savedata::save_folder_for(scheme <= 3 ? static_cast<int>(scheme) : 0, folder);
}

}  // namespace tr::settings
