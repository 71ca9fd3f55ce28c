// The registry file: read whole on every call (it is small and read rarely), written by
// replacing the whole file.

#include "platform/registry.h"

#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace tr::platform {
namespace {

// Blanks are stripped at both ends. A trailing '\r' is stripped too, so files with CRLF line ends
// parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Backslashes for slashes, no separator at either end, ASCII letters lowered.
std::string key_form(std::string_view key) {
  // Trimming happens before the mapping. Example: " HKEY_CURRENT_USER/Software/X/ " becomes
  // "hkey_current_user\software\x". Doubled inner backslashes stay as they are.
  std::string out;
  for (char c : trim(key)) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  while (!out.empty() && out.front() == '\\') out.erase(out.begin());
  return out;
}

// Only ASCII letters are folded, so bytes of multi-byte UTF-8 characters must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A missing or unreadable file gives no lines. Readers then find nothing, and a write starts a new
// file. A final line without '\n' is kept, and a '\r' before '\n' stays in its line.
std::vector<std::string> read_lines() {
  std::vector<std::string> lines;
  const auto data = read_file(registry_file());
  if (!data) return lines;
  std::string line;
  for (std::uint8_t b : *data) {
    if (b == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A section header's key form, or nothing when the line is not a header.
std::optional<std::string> header_key(std::string_view line) {
  line = trim(line);
  // "[]" passes this test and yields an empty key form.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return key_form(line.substr(1, line.size() - 2));
}

struct ValueLine {
  std::string_view name, value;
};

std::optional<ValueLine> value_line(std::string_view line) {
  line = trim(line);
  // Only lines whose first non-blank character is ';' or '#' count as comments. Lines without '='
  // are skipped.
  if (line.empty() || line.front() == ';' || line.front() == '#') return std::nullopt;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view value = trim(line.substr(eq + 1));
  // The split is at the first '=', so values may contain '='. Quotes are removed only when they
  // sit at both ends, so ` " a " ` reads back as " a ". The returned views point into line and
  // live only as long as it does.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return ValueLine{trim(line.substr(0, eq)), value};
}

}  // namespace

std::string registry_file() { return config_home() + "/tavren/registry.ini"; }

bool registry_key_exists(std::string_view key) {
  const std::string wanted = key_form(key);
  for (const std::string& line : read_lines()) {
    if (auto k = header_key(line); k && *k == wanted) return true;
  }
  return false;
}

// A header ends the previous section. When the same key has several sections, all of them are
// searched, and the first matching value in file order is returned.
std::optional<std::string> registry_read(std::string_view key, std::string_view name) {
  const std::string wanted = key_form(key);
  bool inside = false;
  for (const std::string& line : read_lines()) {
    if (auto k = header_key(line)) {
      inside = *k == wanted;
      continue;
    }
    if (!inside) continue;
    if (auto v = value_line(line); v && same_name(v->name, trim(name))) return std::string(v->value);
  }
  return std::nullopt;
}

bool registry_write(std::string_view key, std::string_view name, std::string_view value) {
  const std::string wanted = key_form(key);
  std::vector<std::string> lines = read_lines();
  std::string entry = std::string(trim(name)) + "=";
  // Values are quoted so that the reader's trim and quote stripping give them back unchanged.
  // Example: "x" written with its quotes becomes ""x"", and reading that strips one pair and
  // returns "x".
  if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '"')) {
    entry += "\"" + std::string(value) + "\"";
  } else {
    entry += value;
  }
  // Replace the value inside its key, or add it at the end of the key, or add the key.
  std::optional<std::size_t> section_end;
  bool inside = false, done = false;
  // Only the first matching value is replaced, because done stops the loop.
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto k = header_key(lines[i])) {
      if (inside) section_end = i;
      inside = *k == wanted;
      if (inside) section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    section_end = i + 1;
    if (auto v = value_line(lines[i]); v && same_name(v->name, trim(name))) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (section_end) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*section_end), entry);
    } else {
      // The new header keeps the caller's trimmed spelling, in its case and slashes; later lookups
      // still match it through key_form.
      lines.push_back("[" + std::string(trim(key)) + "]");
      lines.push_back(entry);
    }
  }
  std::string text;
  // Every line gets '\n', so the file always ends with a newline.
  for (const std::string& l : lines) text += l + "\n";
  const std::string path = registry_file();
  // The directory is created before the file is written. A failure here shows only as
  // write_file_atomic returning false.
  make_directories(path.substr(0, path.rfind('/')));
  return write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tr::platform
