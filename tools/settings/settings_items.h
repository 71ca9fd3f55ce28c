#pragma once
// The choices of the settings program: each item is one word of "trcfg.dat" or
// "trsfs.dat" with the values that have an effect. Words the program does not know, and
// known words holding a value it does not list, are written back as they were read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tr::settings {

enum class File : std::uint8_t { Config, SaveFolder };  // trcfg.dat, trsfs.dat

struct Choice {
  std::uint32_t value;
  const char* label;  // UTF-8
};

struct Item {
  const char* name;   // for --set name=value
  File file;
  int word;
  const char* label;  // UTF-8
  std::vector<Choice> choices;
};

/// Every item, in the order the window lists them.
const std::vector<Item>& items();
/// The item called `name`, or null.
const Item* find_item(const std::string& name);

/// The words of both files of one game folder.
struct SettingsWords {
  std::array<std::uint32_t, 32> config{};
  std::array<std::uint32_t, 32> save{};

  std::uint32_t& word(const Item& item) { return item.file == File::Config ? config[item.word] : save[item.word]; }
  std::uint32_t word(const Item& item) const { return item.file == File::Config ? config[item.word] : save[item.word]; }
  /// The index of the item's current value among its choices; -1 when the value is not
  /// one of them (the engine then keeps its default).
  int choice(const Item& item) const;
};

/// Reads both files of `folder` (with a trailing '/'). A missing "trcfg.dat" starts from
/// the words that keep the engine's defaults; a missing "trsfs.dat" from zeros.
SettingsWords load(const std::string& folder);
/// Writes both files atomically; false with `error` when one cannot be written.
bool save(const std::string& folder, const SettingsWords& words, std::string& error);

/// Applies "name=value"; `value` is a number that must be one of the item's choices.
/// False with `error` otherwise (nothing changed then).
bool apply_assignment(SettingsWords& words, const std::string& assignment, std::string& error);

/// The save folder a scheme gives for the game in `folder`.
std::string save_folder_text(const std::string& folder, std::uint32_t scheme);

}  // namespace tr::settings
