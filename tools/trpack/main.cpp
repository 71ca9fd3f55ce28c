// trpack: the pack tool of game authors. Packs a folder into a ".tpf" pack, lists,
// extracts and verifies packs, and makes a single-file game from the engine program.
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sjis.h"
#include "core/version.h"
#include "devsupport/errors.h"
#include "storage/pack_format.h"
#include "storage/pack_writer.h"
#include "storage/storage.h"

namespace fs = std::filesystem;
namespace pack = tr::storage::pack;

namespace {

// Printed after the message on every usage error; "help", "-h" and "--help" print it to stdout
// with status 0.
constexpr const char* kUsage =
    "usage: trpack <command> [options] ARGS\n"
    "\n"
    "commands:\n"
    "  create [--no-recovery] [--store] [--level N] [--exclude PATTERN]...\n"
    "         [--include-sources] OUT.tpf DIR\n"
    "      Packs every file below DIR. Entry names are the paths relative to DIR,\n"
    "      lower-cased, with backslashes, in Shift-JIS. Entries that shrink are\n"
    "      deflated, the rest stored raw. Every entry gets a recovery record unless\n"
    "      --no-recovery is given; --store never deflates; --level sets the deflate\n"
    "      level (1..9, default 9). --exclude leaves out files whose path below DIR\n"
    "      or whose name matches PATTERN (shell wildcards * ? [..]). Script sources\n"
    "      (*.trs) and project.trp stay out unless --include-sources is given: the\n"
    "      compiled scripts in trbin are what a game needs.\n"
    "  list PACK\n"
    "      Lists the entries: type, method, size, stored size, recovery, name.\n"
    "  extract PACK DIR\n"
    "      Writes every entry below DIR (damaged entries are repaired when possible).\n"
    "  verify PACK\n"
    "      Checks every entry; reports each damaged one and whether it can be\n"
    "      repaired. Exit status 1 when any entry cannot be read.\n"
    "  --version\n"
    "      Prints the product version (the same for the engine, trcom and trpack).\n"
    "  append [--screensaver PREVIEW.bmp] ENGINE PACK OUT\n"
    "      Writes OUT: a copy of the engine program carrying PACK (a single-file game).\n"
    "      With --screensaver the program runs as a screen saver with that preview.\n"
    "\n"
    "PACK may also be a single-file game made by 'append'.\n"
    "Exit status: 0 success, 1 damaged data or failure, 2 usage error.\n";

// Usage errors print the message followed by the usage text and give exit status 2.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "trpack: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Data and I/O failures give exit status 1 without the usage text.
int fail(const std::string& message) {
  std::fprintf(stderr, "trpack: %s\n", message.c_str());
  return 1;
}

// Reads in 64 KiB chunks into a cleared vector. A read error gives false, while an empty file
// gives true and an empty vector.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  std::uint8_t buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Entry names are held in CP932; this turns one into UTF-8 for messages without failing on bytes
// that do not convert.
std::string utf8(std::string_view cp932) { return tr::sjis::to_utf8_lossy(cp932); }

// A progress bar on stderr, only when it is a terminal.
class ProgressBar {
 public:
  // Drawing is on only when descriptor 2 is a terminal, so redirected stderr gets no
  // carriage-return lines.
  ProgressBar() : enabled_(isatty(2) != 0) {}
  void update(std::size_t done, std::size_t total) {
    if (!enabled_ || total == 0) return;
    const int width = 40;
    // With 10 of 40 done, filled is 10: the precision prints ten '#' from the string, and the
    // field width pads the other 30 cells with spaces.
    const int filled = static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "########################################", width - filled,
                 "", done, total);
    // Ends the line once the count is complete, so later output starts on a fresh line.
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  bool enabled_;
};

// ---- Opening a pack (plain, or appended to a program) ----

struct PackFile {
  pack::InFile file;
  // Where the pack starts inside the file: 0 for a plain pack, or past the program and appended
  // header for a single-file game. Entry offsets are added to it.
  std::uint64_t base = 0;
  pack::Header header;
  std::vector<pack::Entry> entries;
};

// Tries the file start as a pack header first. Failing that, it follows a valid trailer at the end
// to the appended header and reads the pack header at base. On success the header and every entry
// are parsed, and the file is left open for reading entries.
bool open_pack(const std::string& path, PackFile& p, std::string& error) {
  if (!p.file.open(path)) {
    error = "cannot open " + path;
    return false;
  }
  std::uint8_t head[pack::kHeaderSize];
  bool plain = p.file.size() >= pack::kHeaderSize && p.file.read(head, sizeof head) &&
               pack::parse_header({head, sizeof head}).has_value();
  if (!plain && p.file.size() >= pack::kTrailerSize) {
    // A program carrying a pack: trailer, then the appended-data header.
    std::uint8_t last[pack::kTrailerSize];
    pack::Trailer t;
    std::uint8_t ah[pack::kAppendedHeaderSize];
    // The trailer must parse as Valid and its offset must point at bytes starting with the
    // appended magic; otherwise plain stays false.
    if (p.file.seek(p.file.size() - pack::kTrailerSize) && p.file.read(last, sizeof last) &&
        pack::parse_trailer(last, t) == pack::TrailerStatus::Valid && p.file.seek(t.appended_offset) &&
        p.file.read(ah, sizeof ah) && std::memcmp(ah, pack::kAppendedMagic, 4) == 0) {
      // The word after the magic is the distance from the appended header to the pack. append
      // writes it as the header size plus the preview size, so a 1000-byte preview moves the pack
      // 1000 bytes further on.
      p.base = t.appended_offset + pack::get32(ah + 4);
      plain = p.file.seek(p.base) && p.file.read(head, sizeof head) &&
              pack::parse_header({head, sizeof head}).has_value();
    }
  }
  if (!plain) {
    error = path + " is not a pack file";
    return false;
  }
  // Parses again the header bytes read last, which came from offset 0 or from base.
  p.header = *pack::parse_header({head, sizeof head});
  if (!pack::version_supported(p.header.version)) {
    error = path + ": unsupported pack version " + std::to_string(p.header.version);
    return false;
  }
  // The table is read from where the header read stopped, so it must follow the header directly.
  // Its size is checked against the bytes left before anything is allocated.
  if (p.header.table_size > p.file.remaining()) {
    error = path + ": entry table runs past the end of the file";
    return false;
  }
  std::vector<std::uint8_t> table(p.header.table_size);
  if (!p.file.read(table.data(), table.size())) {
    error = path + ": cannot read the entry table";
    return false;
  }
  std::size_t pos = 0;
  // Entries are parsed one after another from pos. A table holding fewer than entry_count entries
  // fails instead of giving a partial list.
  for (std::uint32_t i = 0; i < p.header.entry_count; ++i) {
    pack::Entry e;
    if (!pack::parse_entry(table, pos, e)) {
      error = path + ": entry " + std::to_string(i) + " runs past the entry table";
      return false;
    }
    p.entries.push_back(std::move(e));
  }
  return true;
}

// Copies the fields read_entry is given to locate, decompress and check an entry; the name is
// passed to it separately.
pack::EntryData data_of(const pack::Entry& e) {
  pack::EntryData d;
  d.compression = e.compression;
  d.size = e.size;
  d.stored_size = e.stored_size;
  d.offset = e.offset;
  d.data_hash = e.data_hash;
  return d;
}

const char* status_text(pack::ReadStatus s) {
  switch (s) {
    case pack::ReadStatus::Ok: return "ok";
    case pack::ReadStatus::Repaired: return "damaged, can be repaired";
    case pack::ReadStatus::Damaged: return "damaged, cannot be repaired";
    case pack::ReadStatus::BadCompression: return "unknown compression code";
    case pack::ReadStatus::NoMemory: return "out of memory";
    case pack::ReadStatus::InflateSpace: return "declared size too small for the data";
    case pack::ReadStatus::InflateFailed: return "cannot be inflated";
  }
  // Reached only for a value outside the cases listed above.
  return "?";
}

// ---- Commands ----

// Files a game does not need: its sources. Left out of packs unless asked for.
constexpr const char* kSourcePatterns[] = {"*.trs", "project.trp"};

// Whether the file at `rel` (path below the packed folder, '/' separators) matches one of
// `patterns`, by its whole path or by its name alone.
bool excluded(const std::string& rel, const std::vector<std::string>& patterns) {
  // name is the part after the last '/', or the whole path for a file directly in the folder.
  const std::size_t slash = rel.rfind('/');
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  for (const std::string& p : patterns) {
    // fnmatch runs without flags, so '*' also matches '/'. "*.trs" therefore matches "maps/a.trs"
    // by its whole path, and "project.trp" matches "sub/project.trp" by its name.
    if (fnmatch(p.c_str(), rel.c_str(), 0) == 0 || fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

int cmd_create(std::vector<std::string> args) {
  pack::WriterOptions options;
  std::vector<std::string> rest;
  std::vector<std::string> excludes;
  bool include_sources = false;
  // Options and the two paths may come in any order, and a lone "-" counts as a path. A --level
  // with nothing after it falls through to the unknown-option case.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-recovery") options.recovery = false;
    else if (args[i] == "--include-sources") include_sources = true;
    else if (args[i] == "--exclude") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error("--exclude needs a pattern");
      excludes.push_back(args[++i]);
    }
    else if (args[i] == "--store") options.deflate = false;
    else if (args[i] == "--level" && i + 1 < args.size()) {
      options.level = std::atoi(args[++i].c_str());
      if (options.level < 1 || options.level > 9) return usage_error("--level takes 1..9");
    } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-") {
      return usage_error("unknown option " + args[i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 2) return usage_error("create needs OUT.tpf and DIR");
  // The source patterns are added only after all options are read, so --include-sources anywhere
  // on the line keeps them out of the list.
  if (!include_sources) excludes.insert(excludes.end(), std::begin(kSourcePatterns), std::end(kSourcePatterns));
  const std::string out_path = rest[0];
  const fs::path dir = rest[1];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail(rest[1] + " is not a folder");

  // Gather the files, ordered by entry name so that packs are reproducible.
  std::map<std::string, std::string> files;  // entry name (CP932) -> native path
  // Each file's canonical path is compared with this one, which keeps the pack being written out
  // of its own entries when OUT lies below DIR.
  const fs::path out_abs = fs::weakly_canonical(out_path, ec);
  std::size_t left_out = 0;
  // The scan stops at the first error, which is reported after the loop.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    if (fs::weakly_canonical(it->path(), ec2) == out_abs) continue;  // never pack the output itself
    // generic_string gives '/' separators, which excluded and the conversion below expect.
    const std::string rel = fs::relative(it->path(), dir, ec2).generic_string();
    if (excluded(rel, excludes)) {
      ++left_out;
      continue;
    }
    auto cp = tr::sjis::from_utf8(rel);
    if (!cp) return fail("file name cannot be written in Shift-JIS: " + rel);
    std::string name = *cp;
    // "Maps/Room1.DAT" becomes "maps\room1.dat": first converted to CP932, then given backslashes,
    // then lower-cased.
    tr::sjis::replace_char(name, '/', '\\');
    tr::sjis::lower_name(name);
    if (name.size() > pack::kMaxNameLength) return fail("name longer than 255 bytes: " + rel);
    // After lower-casing, two files that differ only in case map to the same key. The second is
    // refused rather than one being dropped.
    auto [pos, inserted] = files.emplace(name, it->path().string());
    if (!inserted) return fail("two files differ only in case: " + pos->second + " and " + it->path().string());
  }
  if (ec) return fail("cannot read folder " + rest[1] + ": " + ec.message());
  std::vector<pack::WriterInput> inputs;
  std::vector<std::string> paths;
  // The map iterates in byte order of the CP932 names, so the same folder always gives the same
  // entry order. paths[i] stays matched with inputs[i] for the read callback.
  for (const auto& [name, path] : files) {
    inputs.push_back({name, tr::storage::type_from_name(name)});
    paths.push_back(path);
  }
  // The pack goes into a temporary file that replaces OUT only on success, so a failed run leaves
  // an earlier OUT as it was.
  const std::string tmp = out_path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return fail("cannot write " + tmp);
  pack::FileSink sink(f);
  ProgressBar bar;
  std::string error;
  std::vector<pack::WrittenEntry> layout;
  // write_pack asks for each file's bytes through the callback by index, reports progress to the
  // bar, and fills layout with what it wrote.
  const bool ok = pack::write_pack(
      sink, inputs, [&](std::size_t i, std::vector<std::uint8_t>& out) { return read_file(paths[i], out); }, options,
      &layout, error, [&](std::size_t done, std::size_t total) { bar.update(done, total); });
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    fs::remove(tmp, ec);
    // A write_pack failure reports its own error; a failure only when closing reports that OUT
    // could not be written.
    return fail(ok ? "cannot write " + out_path : error);
  }
  fs::rename(tmp, out_path, ec);
  if (ec) return fail("cannot write " + out_path + ": " + ec.message());
  std::size_t deflated = 0;
  // Counts deflated entries; every other entry is reported as stored.
  for (const auto& w : layout) deflated += w.compression == pack::kDeflate;
  std::printf("%s: %zu entries (%zu deflated, %zu stored)%s", out_path.c_str(), layout.size(), deflated,
              layout.size() - deflated, options.recovery ? ", with recovery records" : "");
  if (left_out) std::printf("; %zu files left out", left_out);
  std::printf("\n");
  return 0;
}

int cmd_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("list needs PACK");
  PackFile p;
  std::string error;
  if (!open_pack(args[0], p, error)) return fail(error);
  std::printf("version %u, %u entries\n", p.header.version, p.header.entry_count);
  std::printf("%4s %-7s %10s %10s %-8s %s\n", "type", "method", "size", "stored", "recovery", "name");
  for (const auto& e : p.entries) {
    bool present = false;
    // A recovery record, when present, follows the entry's stored bytes, so it is looked for at
    // base plus offset plus stored size. A failed seek shows "no".
    if (p.file.seek(p.base + e.offset + e.stored_size)) present = pack::read_recovery_info(p.file).present;
    // Compression codes other than raw and deflate show as "?".
    const char* method = e.compression == pack::kRaw ? "stored" : e.compression == pack::kDeflate ? "deflate" : "?";
    std::printf("%4u %-7s %10u %10u %-8s %s\n", e.type, method, e.size, e.stored_size, present ? "yes" : "no",
                utf8(e.name).c_str());
  }
  return 0;
}

// A safe path below DIR for an entry name, or nothing (absolute names, "..").
std::optional<fs::path> entry_path(const fs::path& dir, const std::string& name) {
  // Backslashes become '/', then the name is split into components. Empty and "." components are
  // dropped, so "a\.\b" gives DIR/a/b and a leading separator adds nothing. A component that is
  // ".." or holds ':' rejects the whole name.
  std::string n = name;
  tr::sjis::replace_char(n, '\\', '/');
  auto u = tr::sjis::to_utf8(n);
  // Falls back to the lossy conversion when the name is not valid CP932.
  std::string rel = u ? *u : utf8(n);
  fs::path out = dir;
  std::size_t i = 0;
  // The <= bound lets the part after the final '/' be handled as the last component, even when it
  // is empty.
  while (i <= rel.size()) {
    std::size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    const std::string comp = rel.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == ".." || comp.find(':') != std::string::npos) return std::nullopt;
    out /= comp;
  }
  // A name made only of separators and "." would name DIR itself.
  if (out == dir) return std::nullopt;
  return out;
}

int cmd_extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("extract needs PACK and DIR");
  PackFile p;
  std::string error;
  if (!open_pack(args[0], p, error)) return fail(error);
  const fs::path dir = args[1];
  int status = 0;
  ProgressBar bar;
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    const auto& e = p.entries[i];
    std::unique_ptr<std::uint8_t[]> data;
    // A repaired entry is still written, with a note. Any other failure skips that entry, sets
    // exit status 1 and goes on with the rest.
    const auto s = pack::read_entry(p.file, p.base, data_of(e), e.name, data);
    if (s != pack::ReadStatus::Ok && s != pack::ReadStatus::Repaired) {
      std::fprintf(stderr, "trpack: %s: %s\n", utf8(e.name).c_str(), status_text(s));
      status = 1;
      continue;
    }
    if (s == pack::ReadStatus::Repaired) std::fprintf(stderr, "trpack: %s: repaired\n", utf8(e.name).c_str());
    auto path = entry_path(dir, e.name);
    if (!path) {
      std::fprintf(stderr, "trpack: %s: unsafe entry name, skipped\n", utf8(e.name).c_str());
      status = 1;
      continue;
    }
    std::error_code ec;
    // A failure to create the folders is not checked here; it shows up as the fopen below failing.
    fs::create_directories(path->parent_path(), ec);
    std::FILE* f = std::fopen(path->c_str(), "wb");
    // A zero-size entry writes nothing, so only an empty file is created.
    if (!f || (e.size && std::fwrite(data.get(), 1, e.size, f) != e.size) || std::fclose(f) != 0) {
      std::fprintf(stderr, "trpack: cannot write %s\n", path->c_str());
      status = 1;
    }
    // Skipped entries do not advance the bar, so it may not reach the full count.
    bar.update(i + 1, p.entries.size());
  }
  return status;
}

int cmd_verify(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("verify needs PACK");
  PackFile p;
  std::string error;
  if (!open_pack(args[0], p, error)) return fail(error);
  std::size_t repairable = 0, broken = 0;
  for (const auto& e : p.entries) {
    std::unique_ptr<std::uint8_t[]> data;
    const auto s = pack::read_entry(p.file, p.base, data_of(e), e.name, data, true);
    // Intact entries print nothing; every other status is printed and counted as either repairable
    // or unreadable.
    if (s == pack::ReadStatus::Ok) continue;
    std::printf("%s: %s\n", utf8(e.name).c_str(), status_text(s));
    if (s == pack::ReadStatus::Repaired) ++repairable;
    else ++broken;
  }
  std::printf("%zu entries: %zu intact, %zu damaged and repairable, %zu cannot be read\n", p.entries.size(),
              p.entries.size() - repairable - broken, repairable, broken);
  // Repairable damage alone still gives status 0.
  return broken ? 1 : 0;
}

int cmd_append(const std::vector<std::string>& args_in) {
  std::vector<std::string> args;
  std::string preview_path;
  for (std::size_t i = 0; i < args_in.size(); ++i) {
    // --screensaver takes the next argument as the preview. With nothing after it, it falls to the
    // unknown-option case.
    if (args_in[i] == "--screensaver" && i + 1 < args_in.size()) preview_path = args_in[++i];
    else if (!args_in[i].empty() && args_in[i][0] == '-') return usage_error("unknown option " + args_in[i]);
    else args.push_back(args_in[i]);
  }
  if (args.size() != 3) return usage_error("append needs ENGINE, PACK and OUT");
  std::vector<std::uint8_t> engine, packed, preview;
  if (!read_file(args[0], engine)) return fail("cannot read " + args[0]);
  if (!read_file(args[1], packed)) return fail("cannot read " + args[1]);
  if (!preview_path.empty() && !read_file(preview_path, preview)) return fail("cannot read " + preview_path);
  // An empty preview is refused: its size would be written as 0, exactly as for a game without a
  // screen saver.
  if (!preview_path.empty() && preview.empty()) return fail(preview_path + " is empty");
  pack::Header h;
  std::vector<pack::Entry> entries;
  // The pack's table is only checked here; its bytes are copied unchanged below.
  if (!pack::read_table(packed, h, entries)) return fail(args[1] + " is not a pack file");
  if (!pack::version_supported(h.version)) return fail(args[1] + ": unsupported pack version");
  // An engine that already carries data: keep only the program itself.
  if (engine.size() >= pack::kTrailerSize) {
    pack::Trailer t;
    const auto st = pack::parse_trailer({engine.data() + engine.size() - pack::kTrailerSize, pack::kTrailerSize}, t);
    if (st != pack::TrailerStatus::Absent) {
      std::size_t end = engine.size() - pack::kTrailerSize;
      // The old trailer is always cut. When it is Valid, its offset is not 4 and it lies before
      // the trailer, everything from that offset is cut too. Appending to a single-file game then
      // replaces its data instead of stacking a second copy.
      if (st == pack::TrailerStatus::Valid && t.appended_offset != 4 && t.appended_offset < end) end = t.appended_offset;
      engine.resize(end);
    }
  }
  // The trailer and appended header hold 32-bit offsets, so the whole result must stay below 4
  // GiB.
  if (engine.size() + pack::kAppendedHeaderSize + preview.size() + packed.size() + pack::kTrailerSize >
      0xFFFFFFFFull)
    return fail("the single-file game would be 4 GiB or larger");
  pack::Trailer t;
  // The appended data starts right after the engine as it is now, after any trimming above.
  t.appended_offset = static_cast<std::uint32_t>(engine.size());
  t.tr_bin_size = 4;
  const std::uint8_t bin[4] = {'T', 'R', '0', '1'};
  std::memcpy(t.tr_bin, bin, 4);
  // The appended header holds the magic, the distance to the pack, the preview size and a zero
  // word. The preview follows it, then the pack, then the trailer.
  std::vector<std::uint8_t> head(pack::kAppendedMagic, pack::kAppendedMagic + 4);
  pack::put32(head, static_cast<std::uint32_t>(pack::kAppendedHeaderSize + preview.size()));
  pack::put32(head, static_cast<std::uint32_t>(preview.size()));
  pack::put32(head, 0);
  const auto trailer = pack::make_trailer(t);
  const std::string tmp = args[2] + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return fail("cannot write " + tmp);
  // The writes are chained, so the first failure skips the rest; closing is checked as well, since
  // buffered data can fail to reach the file then.
  bool ok = std::fwrite(engine.data(), 1, engine.size(), f) == engine.size() &&
            std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
            (preview.empty() || std::fwrite(preview.data(), 1, preview.size(), f) == preview.size()) &&
            std::fwrite(packed.data(), 1, packed.size(), f) == packed.size() &&
            std::fwrite(trailer.data(), 1, trailer.size(), f) == trailer.size();
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (!ok) {
    fs::remove(tmp, ec);
    return fail("cannot write " + args[2]);
  }
  // Gives the result rwxr-xr-x. A failure here does not stop the run, because the rename below
  // sets ec again.
  fs::permissions(tmp,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);
  fs::rename(tmp, args[2], ec);
  if (ec) return fail("cannot write " + args[2] + ": " + ec.message());
  std::printf("%s: engine with %zu entries appended%s\n", args[2].c_str(), entries.size(),
              preview.empty() ? "" : " (screen saver)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command given");
  const std::string cmd = argv[1];
  // argv[1] names the command, and every later argument is passed to it.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cmd == "--version") {
    std::printf("trpack %s\n", tr::kProductVersion);
    return 0;
  }
  // Damage found while reading is reported by the commands themselves, in trpack's
  // words; the storage code's engine log lines would only repeat it.
  tr::devsupport::set_debug_log_to_stderr(false);
  if (cmd == "create") return cmd_create(args);
  if (cmd == "list") return cmd_list(args);
  if (cmd == "extract") return cmd_extract(args);
  if (cmd == "verify") return cmd_verify(args);
  if (cmd == "append") return cmd_append(args);
  // Any other first argument, including an option other than help or --version, is a usage error.
  return usage_error("unknown command '" + cmd + "'");
}
