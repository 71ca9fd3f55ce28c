// The font list: installed families from the text service, the Windows faces that games
// ask for mapped onto installed ones, the default face of the style slots, and choosing a
// slot's face by number or name.

#include <algorithm>
#include <optional>

#include "core/sjis.h"
#include "graphics/text.h"
#include "platform/text.h"

namespace tr::graphics {

namespace {

// Windows faces scripts name (and the default-face rule looks for), with the installed
// family that draws them and the flags Windows reports for them. Only IPA fonts are a
// dependency of the engine, so every row points at one of them: the IPA fonts carry Latin
// letters too, so a Latin face still shows its text.
constexpr FaceAlias kFaceAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic", 0, 0},
    {"ＭＳ Ｐゴシック", "IPAPGothic", 0, 1},
    {"ＭＳ 明朝", "IPAMincho", 0, 0},
    {"ＭＳ Ｐ明朝", "IPAPMincho", 0, 1},
    {"標準ゴシック", "IPAGothic", 0, 0},
    {"標準明朝", "IPAMincho", 0, 0},
    {"MS Gothic", "IPAGothic", 0, 0},
    {"MS PGothic", "IPAPGothic", 0, 1},
    {"MS Mincho", "IPAMincho", 0, 0},
    {"MS PMincho", "IPAPMincho", 0, 1},
    {"MS UI Gothic", "IPAPGothic", 0, 1},
    {"メイリオ", "IPAPGothic", 0, 1},
    {"Meiryo", "IPAPGothic", 0, 1},
    {"Meiryo UI", "IPAPGothic", 0, 1},
    {"游ゴシック", "IPAPGothic", 0, 1},
    {"Yu Gothic", "IPAPGothic", 0, 1},
    {"游明朝", "IPAPMincho", 0, 1},
    {"Yu Mincho", "IPAPMincho", 0, 1},
    {"Arial", "IPAPGothic", 1, 1},
    {"Tahoma", "IPAPGothic", 1, 1},
    {"Verdana", "IPAPGothic", 1, 1},
    {"Segoe UI", "IPAPGothic", 1, 1},
    {"Times New Roman", "IPAPMincho", 1, 1},
    {"Courier New", "IPAGothic", 1, 0},
};

// fontconfig's spacing as a Windows pitch flag: default pitch (not said) and variable
// pitch are 1, fixed pitch 0. Dual-width families (the Japanese fixed faces: half-width
// Latin, full-width kana and kanji) are what Windows calls fixed pitch.
std::uint8_t pitch_flag(int spacing) {
  switch (spacing) {
    case -1:
    case 0:
      return 1;
    case 90:
    case 100:
    case 110:
      return 0;
    default:
      return 255;
  }
}

std::optional<std::string> to_cp932(std::string_view utf8) { return sjis::from_utf8(utf8); }

}  // namespace

std::span<const FaceAlias> face_aliases() { return kFaceAliases; }

std::int32_t find_face(const TextState& state, std::string_view name) {
  if (name.empty()) return -1;
  const auto n = static_cast<std::int32_t>(state.fonts.size());
  for (std::int32_t i = 0; i < n; ++i) {
    if (state.fonts[static_cast<std::size_t>(i)].name == name) return i;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const auto& others = state.fonts[static_cast<std::size_t>(i)].other_names;
    if (std::find(others.begin(), others.end(), name) != others.end()) return i;
  }
  return -1;
}

void build_font_list(TextState& state, const std::vector<InstalledFamily>& installed) {
  state.fonts.clear();
  // The installed families, in the order given. A family whose name CP932 cannot hold is
  // left out: no script could name it.
  for (const InstalledFamily& f : installed) {
    if (f.names.empty()) continue;
    std::optional<std::string> name = to_cp932(f.names.front());
    if (!name || name->empty()) continue;
    FontFace face;
    face.name = std::move(*name);
    face.japanese = f.japanese ? 0 : 1;
    face.proportional = pitch_flag(f.spacing);
    face.family = f.names.front();
    for (std::size_t k = 1; k < f.names.size(); ++k) {
      if (std::optional<std::string> other = to_cp932(f.names[k]); other && !other->empty()) {
        face.other_names.push_back(std::move(*other));
      }
    }
    state.fonts.push_back(std::move(face));
  }
  // Then the Windows faces whose family is installed, in table order, unless a family of
  // that very name is installed itself.
  const std::size_t installed_count = state.fonts.size();
  for (const FaceAlias& a : kFaceAliases) {
    const std::string name = sjis::cp932(a.windows_name);
    if (find_face(state, name) >= 0) continue;
    const std::string target = sjis::cp932(a.family);
    const auto begin = state.fonts.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(installed_count);
    const auto it = std::find_if(begin, end, [&](const FontFace& f) {
      return f.name == target || std::find(f.other_names.begin(), f.other_names.end(), target) != f.other_names.end();
    });
    if (it == end) continue;
    FontFace face;
    face.name = name;
    face.japanese = a.japanese;
    face.proportional = a.proportional;
    face.family = it->family;
    state.fonts.push_back(std::move(face));
  }
  // The default face of every slot: "ＭＳ ゴシック" when listed, else the last listed of
  // the other four, else the first face.
  std::int32_t chosen = find_face(state, sjis::cp932("ＭＳ ゴシック"));
  if (chosen < 0) {
    for (std::string_view n : {"標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝"}) {
      if (const std::int32_t i = find_face(state, sjis::cp932(n)); i >= 0) chosen = i;
    }
  }
  if (chosen < 0) chosen = 0;
  for (TextStyle& s : state.styles) s.face = chosen;
  // Cells and opened faces are keyed by face number, which the new list renumbers.
  state.clear_cache();
  state.close_fonts();
}

void build_font_list(TextState& state) {
  std::vector<InstalledFamily> installed;
  for (platform::text::FamilyInfo& f : platform::text::list_families()) {
    installed.push_back(InstalledFamily{std::move(f.names), f.japanese, f.spacing});
  }
  build_font_list(state, installed);
}

void select_style_slot(TextState& state, std::int32_t slot) {
  if (slot >= 0 && slot < kStyleSlots) state.current_slot = slot;
}

bool select_face(TextState& state, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.fonts.size()) return false;
  state.styles[static_cast<std::size_t>(state.current_slot)].face = index;
  return true;
}

bool select_face_by_name(TextState& state, std::string_view name_cp932) {
  return select_face(state, find_face(state, name_cp932));
}

}  // namespace tr::graphics
