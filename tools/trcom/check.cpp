// trcom --check (see check.h): the checks over the compiler's facts, the resource probe
// over the project's files and packs, and the folder driver.

#include "tools/trcom/check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "storage/storage.h"
#include "tools/trcom/folder.h"

namespace tr::trcom {
namespace {

const char* kind_word(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kImage: return "image";
    case ResourceKind::kSound: return "sound";
    case ResourceKind::kMovie: return "movie";
    case ResourceKind::kFile: return "file";
  }
  return "file";
}

// Edit distance, for "did you mean" hints on misspelt names.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string utf8(const std::string& cp932) { return sjis::to_utf8_lossy(cp932); }

void warn(Diagnostics& diag, const SourcePlace& at, const std::string& text, const std::string& hint) {
  diag.warning(at.file, at.line, at.column, text + "\n    hint: " + hint);
}

}  // namespace

void report_checks(const CheckFacts& facts, const ResourceProbe& provides, Diagnostics& diag,
                   const std::vector<std::string>& project_names) {
  // Resources: each missing name once per place, with the closest name the project has:
  // a file of the project folder (with or without its ending) or a name the scripts use
  // that does exist.
  std::vector<std::string> known = project_names;
  for (const auto& r : facts.resources) {
    if (provides(r.kind, r.name)) known.push_back(r.name);
  }
  for (const auto& r : facts.resources) {
    if (provides(r.kind, r.name)) continue;
    std::string hint = "check the spelling and that the file is in the game folder or one of its packs";
    const std::string* best = nullptr;
    std::size_t best_distance = 3;
    for (const auto& k : known) {
      const std::size_t d = distance(k, r.name);
      if (d > 0 && d < best_distance) best = &k, best_distance = d;
    }
    if (best) hint = "did you mean \"" + utf8(*best) + "\"?";
    warn(diag, r.at, "no file or pack of the project provides the " + std::string(kind_word(r.kind)) + " \"" +
                         utf8(r.name) + "\" that " + r.command + " loads",
         hint);
  }

  if (!facts.computed_targets) {
    for (const auto& l : facts.labels) {
      if (l.name == "SYSTEM_START" || facts.label_uses.count(l.name)) continue;
      warn(diag, l.at, "the label '" + utf8(l.name) + "' is never reached",
           "nothing jumps to it, calls it or starts a task there; remove it or add the goto/call");
    }
  }

  for (const auto& v : facts.variables) {
    if (facts.read_variables.count(v.number)) continue;
    warn(diag, v.at, "the variable '" + v.name + "' is never read",
         "its value is set but never used; remove it, or use it where it was meant to be");
  }

  for (const auto& at : facts.busy_loops) {
    warn(diag, at, "this loop runs for ever without a WAIT or a message",
         "the game stops drawing and answering input; add ':WAIT' (or a message line) to its body, "
         "or a 'break'");
  }

  for (const auto& c : facts.unbuilt_commands) {
    warn(diag, c.at, "the command " + c.name + " is not yet available in this engine",
         "a run that reaches it stops with error 900050; see the command reference");
  }
}

ResourceProbe project_resource_probe(const std::filesystem::path& root, const std::array<std::uint8_t, 8>& image_order,
                                     const std::array<std::uint8_t, 4>& sound_order) {
  // The engine's own lookup over the project folder and its packs. Damaged packs are the
  // business of trpack verify; the probe reports nothing itself.
  struct Probe {
    std::uint8_t quit = 0;
    devsupport::ErrorReporter errors{&quit};
    std::unique_ptr<storage::Storage> storage;
    bool usable = false;
  };
  auto probe = std::make_shared<Probe>();
  probe->storage = std::make_unique<storage::Storage>(probe->errors);
  std::string folder = root.string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  probe->storage->set_game_folder(folder);
  storage::ImageOrder images{};
  std::copy_n(image_order.begin(), images.size(), images.begin());
  storage::SoundOrder sounds{};
  std::copy_n(sound_order.begin(), sounds.size(), sounds.begin());
  probe->storage->set_extension_orders(images, sounds);
  probe->usable = probe->storage->build_pack_index() == 0;
  return [probe](ResourceKind kind, const std::string& name) {
    if (!probe->usable) return true;  // no verdict without an index: stay silent
    storage::ResourceRef ref;
    std::string looked_up;
    std::string n = name;
    const int k = kind == ResourceKind::kImage ? 0 : kind == ResourceKind::kSound ? 1 : 9;
    return probe->storage->resolve_resource_name(ref, looked_up, n, k) != 1;
  };
}

int check_folder(const std::filesystem::path& root, std::string& log) {
  CheckFacts facts;
  FolderBuild build;
  build.facts = &facts;
  if (const int status = build_folder(root, log, build); status != 0) return status;
  // Names the project's files answer to, for "did you mean" hints: the path below the
  // project folder, with and without its ending.
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory() && it->path().filename() == "trbin") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    auto rel = std::filesystem::relative(it->path(), root, ec);
    auto cp = sjis::from_utf8(rel.generic_string());
    if (!cp) continue;
    names.push_back(*cp);
    names.push_back(sjis::from_utf8(rel.replace_extension().generic_string()).value_or(*cp));
  }
  Diagnostics warnings;
  report_checks(facts, project_resource_probe(root, build.project.image_order, build.project.sound_order), warnings,
                names);
  log += warnings.format();
  const std::size_t n = warnings.items().size();
  log += "trcom: " + (n == 0 ? std::string("no warnings") : std::to_string(n) + (n == 1 ? " warning" : " warnings")) +
         "\n";
  return 0;
}

}  // namespace tr::trcom
