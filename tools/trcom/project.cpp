// Project file and message override file.

#include "tools/trcom/project.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "savedata/settings.h"
#include "tools/trcom/source_text.h"

namespace tr::trcom {

namespace {

// Strips spaces, tabs and carriage returns from both ends. Lines are split only at '\n', so the
// '\r' case is what lets CRLF files parse like LF files.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits at spaces, tabs and commas, and runs of them count as one separator. So "png, bmp" and
// "png bmp" both give two words, and an empty word is never produced.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Succeeds only when the whole view is a decimal integer that fits in int64. "12px", an empty view
// or a leading '+' all fail.
bool parse_int(std::string_view s, std::int64_t& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// ASCII-only lowercasing: only A–Z change, and every other byte, including non-ASCII ones, passes
// through as it is.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Line iterator with 1-based numbers, byte-order mark dropped.
template <class F>
void for_lines(std::string_view text, F f) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    f(++number, text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + 1;
  }
}

}  // namespace

// Reports a bad line and moves on to the next, so one pass shows every problem. Keys that never
// appear keep the ProjectConfig defaults, and a key that appears twice takes its last value.
bool parse_project(std::string_view text, const std::string& file, ProjectConfig& out, Diagnostics& diag) {
  const int before = diag.error_count();
  for_lines(text, [&](int line, std::string_view raw) {
    std::string_view s = trim(raw);
    // A '#' counts as a comment only at the start of the trimmed line; after a value it is part of
    // the value.
    if (s.empty() || s[0] == '#') return;
    // Splits at the first '=', so a value may itself contain '='.
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
      diag.error(file, line, 1, "expected 'key = value'");
      return;
    }
    // Keys are case-insensitive; the value keeps its case.
    const std::string key = lower(trim(s.substr(0, eq)));
    const std::string_view value = trim(s.substr(eq + 1));
    // Gives the 1-based column of the value in the untrimmed line. For "  width = 640" the value
    // starts at byte 10, so col is 11.
    const int col = static_cast<int>(value.data() - raw.data()) + 1;
    // Accepts on/yes/true as 1, off/no/false as 0 (any case), or an integer, then checks lo..hi.
    // On any error dst keeps its earlier value. The cast happens only after the range check, so
    // debug = 255 fits the uint8_t.
    auto number = [&](std::int64_t lo, std::int64_t hi, auto& dst) {
      std::int64_t v = 0;
      std::string lv = lower(value);
      if (lv == "on" || lv == "yes" || lv == "true") v = 1;
      else if (lv == "off" || lv == "no" || lv == "false") v = 0;
      else if (!parse_int(value, v)) {
        diag.error(file, line, col, "'" + key + "' needs a number");
        return;
      }
      if (v < lo || v > hi) {
        diag.error(file, line, col,
                   "'" + key + "' must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
        return;
      }
      dst = static_cast<std::remove_reference_t<decltype(dst)>>(v);
    };
    // Clears dst, then stores the code of each listed extension in order and leaves the remaining
    // slots 0. A leading dot is allowed. For example "images = webp, .png" gives
    // {6,1,0,0,0,0,0,0}. On an unknown or surplus word it stops, keeping the entries already
    // stored.
    auto order = [&](auto& dst, std::initializer_list<std::pair<std::string_view, int>> codes) {
      dst.fill(0);
      std::size_t k = 0;
      for (auto w : words(value)) {
        std::string lw = lower(w);
        if (!lw.empty() && lw[0] == '.') lw.erase(0, 1);
        auto it = std::find_if(codes.begin(), codes.end(), [&](const auto& c) { return c.first == lw; });
        if (it == codes.end()) {
          diag.error(file, line, col, "unknown extension '" + std::string(w) + "' in '" + key + "'");
          return;
        }
        // Checked after the lookup, so the error names a known extension beyond the slot count:
        // eight for images, four for sounds.
        if (k >= dst.size()) {
          diag.error(file, line, col, "'" + key + "' lists too many extensions");
          return;
        }
        dst[k++] = static_cast<std::uint8_t>(it->second);
      }
    };
    if (key == "caption") {
      std::string v(value);
      // Quotes are removed only when the value both starts and ends with '"'; a lone quote stays.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // If the conversion fails, out.caption keeps its previous value. An over-long caption is
      // kept and only warned about.
      if (!to_cp932(v, out.caption)) {
        diag.error(file, line, col, "the caption holds a character that Shift-JIS (CP932) cannot hold");
      } else if (out.caption.size() > 128) {
        diag.warning(file, line, col, "the caption is longer than 128 bytes in Shift-JIS; the engine will refuse to start");
      }
    } else if (key == "width") {
      // This wide 0..2^20 range only rejects absurd numbers; the engine's real limits are checked
      // once the whole file is read, and only as a warning.
      number(0, 1 << 20, out.width);
    } else if (key == "height") {
      number(0, 1 << 20, out.height);
    } else if (key == "images") {
      order(out.image_order, {{"png", 1}, {"bmp", 2}, {"jpg", 3}, {"gif", 4}, {"psb", 5}, {"webp", 6}});
    } else if (key == "sounds") {
      order(out.sound_order, {{"ogg", 1}, {"wav", 2}});
    } else if (key == "frame_thread") {
      number(0, 1, out.frame_thread);
    } else if (key == "debug") {
      number(0, 255, out.debug);
    } else if (key == "sound") {
      number(0, 2, out.sound);
    } else if (key == "resizable") {
      number(0, 255, out.resizable);
    } else if (key == "window") {
      number(0, 1, out.window);
    } else if (key == "scale") {
      number(0, 3, out.scale);
    } else if (key == "frame_style") {
      number(0, 255, out.frame_style);
    } else if (key == "show_at_first_frame") {
      number(0, 255, out.show_first_frame);
    } else if (key == "sources") {
      // Replaces rather than extends, so the last sources line alone counts.
      out.sources.clear();
      for (auto w : words(value)) out.sources.emplace_back(w);
    } else if (key == "messages") {
      out.messages = std::string(value);
    } else {
      // Reported at column 1, since the whole key is the problem.
      diag.error(file, line, 1, "unknown setting '" + key + "'");
    }
  });
  const bool desktop = out.width == 0 && out.height == 0;
  if (!desktop && (out.width < 128 || out.width > 8192 || out.height < 16 || out.height > 8192)) {
    diag.warning(file, 0, 0,
                 "the screen size must be 0 x 0 (desktop) or 128..8192 x 16..8192; the engine will refuse to start");
  }
  // Warnings do not count, and neither do errors already in diag before the call.
  return diag.error_count() == before;
}

// Entries are appended in file order. A repeated number, whether from this file or already in out,
// has its text replaced in place and keeps its first position.
bool parse_messages(std::string_view text, const std::string& file, std::vector<std::pair<int, std::string>>& out,
                    Diagnostics& diag) {
  const int before = diag.error_count();
  for_lines(text, [&](int line, std::string_view raw) {
    std::string_view s = trim(raw);
    if (s.empty() || s[0] == '#') return;
    const std::size_t eq = s.find('=');
    // Any of the following makes the line an error: no '=', a number part that is not a whole
    // integer, or a number outside 0..0x7FFFFFFF.
    std::int64_t number = 0;
    if (eq == std::string_view::npos || !parse_int(trim(s.substr(0, eq)), number) || number < 0 ||
        number > 0x7FFFFFFF) {
      diag.error(file, line, 1, "expected 'NUMBER = text'");
      return;
    }
    std::string unescaped;
    const std::string_view v = trim(s.substr(eq + 1));
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        const char n = v[++i];
        unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else {
        unescaped += v[i];
      }
    }
    std::string cp;
    if (!to_cp932(unescaped, cp)) {
      diag.error(file, line, 1, "the text holds a character that Shift-JIS (CP932) cannot hold");
      return;
    }
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.first == number; });
    if (it != out.end()) it->second = std::move(cp);
    else out.emplace_back(static_cast<int>(number), std::move(cp));
  });
  return diag.error_count() == before;
}

// Returns 0 without writing when trcfg.dat exists. A missing or unreadable project file parses as
// empty, so window and scale stay -1 and nothing is written. Parse errors are discarded here.
int write_player_settings(const std::filesystem::path& root, std::string& log) {
  std::error_code ec;
  if (std::filesystem::exists(root / "trcfg.dat", ec)) return 0;
  std::ifstream in(root / kProjectFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ProjectConfig project;
  Diagnostics ignored;  // the compile itself reports the project file's problems
  parse_project(text.str(), std::string(kProjectFile), project, ignored);
  if (project.window < 0 && project.scale < 0) return 0;

  // Starts from the default settings and overwrites only word 6 (window) and word 7 (scale).
  std::array<std::uint32_t, 32> words = savedata::default_settings_words();
  if (project.window >= 0) words[6] = static_cast<std::uint32_t>(project.window);
  if (project.scale >= 0) words[7] = static_cast<std::uint32_t>(project.scale);
  std::string bytes;
  // Serialises the 32 words little-endian, 128 bytes in all.
  for (std::uint32_t w : words) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(w >> (8 * b)));
  }
  // Written beside the target and renamed, so a reader never sees half a file.
  const std::filesystem::path target = root / "trcfg.dat";
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this one check covers open and write.
    if (!out.flush()) {
      log += "trcom: cannot write " + target.generic_string() + "\n";
      std::filesystem::remove(temp, ec);
      return 2;
    }
  }
  // If the rename fails, the temporary file is removed and the target is left as it was.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    log += "trcom: cannot write " + target.generic_string() + ": " + ec.message() + "\n";
    std::filesystem::remove(temp, ec);
    return 2;
  }
  return 0;
}

}  // namespace tr::trcom
