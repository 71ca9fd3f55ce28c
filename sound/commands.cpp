// The sound commands. They run on the frame-step thread and reach the sound thread only
// through the request queue and the engine lock: each evaluates its arguments, resolves
// its sound path against the current sound directory, queues requests and, where the
// next step depends on it, waits until the sound thread has handled them.

#include <mutex>
#include <string>
#include <string_view>

#include "core/named_tree.h"
#include "devsupport/errors.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "sound/sound.h"
#include "sound/sound_engine.h"
#include "storage/storage.h"

namespace tr::sound {

namespace {

using i64 = std::int64_t;

bool given(const Engine& e, int id) { return script::arg_given(e, id); }
std::int32_t int_arg(const Engine& e, int id) { return static_cast<std::int32_t>(script::arg_int(e, id)); }

// A sound path against the current sound directory: 1 a group, 0 a sound, -1 refused
// (reported).
int resolve(Engine& e, SoundEngine& s, std::string_view name, std::string& path) {
  switch (normalize_path(s.current_dir, name, path)) {
    case PathKind::Leaf: return 0;
    case PathKind::Group: return 1;
    case PathKind::Invalid: break;
  }
  errors_of(e).report_script_fmt(100242, true, std::string_view(path));
  return -1;
}

// Looks a resolved path up: a group path finds only groups, a sound path only sounds. A
// missing group on the way is reported and counts as not found.
SoundNode* lookup(Engine& e, SoundEngine& s, std::string_view path, bool group, bool* parent_missing) {
  std::string missing;
  *parent_missing = false;
  if (!find_parent_of(&s.root, path, &missing)) {
    errors_of(e).report_script_fmt(100230, true, std::string_view(missing));
    *parent_missing = true;
    return nullptr;
  }
  return static_cast<SoundNode*>(find_path(&s.root, path, group ? FindKind::Group : FindKind::Leaf));
}

bool idle(SoundEngine& s, const SoundNode* node) {
  std::lock_guard lock(*s.host.lock);
  return node->sound.state == kIdle;
}

// Unloads a node and waits until it is idle. False when the run is quitting first.
bool unload(SoundEngine& s, SoundNode* node) {
  while (!idle(s, node)) {
    // A request that a full queue dropped is queued again.
    if (!s.wait_done(s.enqueue(node, SND_UNLOAD, 0))) return false;
    if (!s.wait_idle(node)) return false;
  }
  return true;
}

// Deletes a node, and for a group everything beneath it first (depth first, siblings in
// order). False when the run is quitting: the rest stays, released by the clean-up.
bool delete_tree(SoundEngine& s, SoundNode* node) {
  if (node->is_group) {
    for (NamedNode* c = node->first_child; c;) {
      NamedNode* next = c->next;
      if (!delete_tree(s, static_cast<SoundNode*>(c))) return false;
      c = next;
    }
  }
  if (!s.wait_done(s.enqueue(node, SND_UNLOAD, 0)) || !unload(s, node)) return false;
  s.delete_node(node);
  return true;
}

// Loads a sound file into a node (after unloading what it held). 0 loaded, 1 the command
// ends here (the file was not found, or the run is quitting), -1 failed (reported).
int load_file(Engine& e, SoundEngine& s, SoundNode* node) {
  if (!unload(s, node)) return 1;
  std::string name(script::arg_text(e, 2));
  const std::string given_name = name;
  std::string resolved;
  storage::ResourceRef ref;
  const int found = storage_of(e).resolve_resource_name(ref, resolved, name, 1);
  if (found < 0) return -1;
  if (found == 1) return 1;  // not found: the node stays unloaded
  std::uint8_t kind = 0;
  if (ref.type == storage::kTypeWav) kind = kSourceWav;
  else if (ref.type == storage::kTypeOgg) kind = kSourceOgg;
  if (!kind) {
    errors_of(e).report_script_fmt(100030, true, std::string_view("SOUND"), std::string_view(given_name));
    return -1;
  }
  {
    std::lock_guard lock(*s.host.lock);
    node->sound.source_kind = kind;
  }
  s.wait_done(s.enqueue(node, SND_LOAD, 0, resolved));
  return 0;
}

// Stores into the receiving variable (argument 23).
int store_number(Engine& e, i64 v) { return script::store_int(e, 23, v) < 0 ? -1 : 0; }

}  // namespace

// ---- SOUND ----

int sound_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdSound) < 0) return -1;
  SoundEngine& s = *sound_of(e);
  if (s.mode == 0) return 0;

  std::string path;
  const int group = resolve(e, s, script::arg_text(e, 0), path);
  if (group < 0) return -1;
  bool parent_missing = false;
  SoundNode* node = lookup(e, s, path, group == 1, &parent_missing);
  const bool has_file = given(e, 2);
  if (!node) {
    if (group == 1 && has_file) {
      errors_of(e).report_script_fmt(101292, true, std::string_view("SOUND"));
      return -1;
    }
    if (group == 0 && !has_file) return 0;
    if (parent_missing) return -1;
    NamedNode* parent = find_parent_of(&s.root, path);
    node = s.create_node(parent, last_component(path), group == 1, kCommandNodeId);
    if (!node) {
      errors_of(e).report_script_fmt(100010, true);
      return -1;
    }
  }

  if (has_file) {
    const int r = load_file(e, s, node);
    if (r != 0) return r < 0 ? -1 : 0;
  }

  if (given(e, 1)) {
    std::int32_t volume;
    {
      std::lock_guard lock(*s.host.lock);
      node->sound.switch_on = script::arg_int(e, 1) == 1 ? 1 : 0;
      volume = node->sound.volume;
    }
    // The volume applied again brings the new switch into effect.
    s.enqueue(node, SND_VOLUME, volume);
  }

  if (given(e, 6)) s.enqueue(node, SND_START_POS, int_arg(e, 6));
  if (given(e, 7)) s.enqueue(node, SND_LOOP_START, int_arg(e, 7));
  if (given(e, 8)) s.enqueue(node, SND_LOOP_END, int_arg(e, 8));
  if (given(e, 9)) {
    {
      std::lock_guard lock(*s.host.lock);
      node->sound.play_count = int_arg(e, 9);
    }
    s.enqueue(node, SND_LOOP_COUNT, int_arg(e, 9));
  }
  if (given(e, 11)) s.enqueue(node, SND_PAN, int_arg(e, 11));
  if (given(e, 12)) s.enqueue(node, SND_FREQUENCY, int_arg(e, 12));
  if (given(e, 13)) s.enqueue(node, SND_SYNC, int_arg(e, 13));

  // With play given the volume is the target of the fade that play starts.
  if (given(e, 10)) s.enqueue(node, given(e, 3) ? SND_FADE_TO : SND_VOLUME, int_arg(e, 10));

  const std::int32_t fade = given(e, 5) ? int_arg(e, 5) : 0;
  if (given(e, 3)) {
    if (script::arg_int(e, 3) == 1) s.wait_done(s.enqueue(node, SND_PLAY, fade));
    else s.enqueue(node, SND_STOP, fade);
  }
  if (given(e, 4)) s.wait_done(s.enqueue(node, SND_PAUSE, script::arg_int(e, 4) == 1 ? 1 : 0));
  return 0;
}

// ---- SOUNDDEL ----

int sounddel_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdSoundDel) < 0) return -1;
  SoundEngine& s = *sound_of(e);
  if (s.mode == 0) return 0;
  std::string path;
  const int group = resolve(e, s, script::arg_text(e, 0), path);
  if (group < 0) return -1;
  bool parent_missing = false;
  SoundNode* node = lookup(e, s, path, group == 1, &parent_missing);
  if (node) delete_tree(s, node);
  return 0;
}

// ---- SOUNDINFO ----

int soundinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdSoundInfo) < 0) return -1;
  SoundEngine& s = *sound_of(e);
  std::string path;
  const int group = resolve(e, s, script::arg_text(e, 0), path);
  if (group < 0) return -1;
  bool parent_missing = false;
  SoundNode* node = lookup(e, s, path, group == 1, &parent_missing);
  if (!node) {
    // Nothing to read: the variable is cleared in its own type.
    switch (script::arg_var_type(e, 23)) {
      case 2: return script::store_float(e, 23, 0.0) < 0 ? -1 : 0;
      case 3: return script::store_text(e, 23, "") < 0 ? -1 : 0;
      default: return store_number(e, 0);
    }
  }

  // The first of the selectors 1..7 given is the only one read.
  for (int id = 1; id <= 7; ++id) {
    if (!given(e, id)) continue;
    i64 v = 0;
    {
      std::lock_guard lock(*s.host.lock);
      const SoundState& st = node->sound;
      switch (id) {
        case 1: v = st.source_kind != 0 ? 1 : 0; break;
        case 2: v = st.switch_on; break;
        case 3: v = (st.state >= kPlayingFading && st.state <= kFadingOut) ? 1 : 0; break;
        case 4: v = st.paused; break;
        case 5: v = st.volume; break;
        case 6: v = st.pan; break;
        default: v = st.rate_factor; break;
      }
    }
    return store_number(e, v);
  }

  // Otherwise every selector given is read in this order into the same variable: the
  // last one wins.
  static constexpr int kOrder[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  for (const int id : kOrder) {
    if (!given(e, id)) continue;
    if (id == 8) {
      std::string name;
      {
        std::lock_guard lock(*s.host.lock);
        name = node->sound.file_name;
      }
      if (script::store_text(e, 23, name) < 0) return -1;
      continue;
    }
    i64 v = 0;
    {
      std::lock_guard lock(*s.host.lock);
      SoundState& st = node->sound;
      const WaveFormat& f = st.stream.format;
      switch (id) {
        case 9: v = st.source_kind; break;
        case 10: v = st.start_position; break;
        case 11: v = st.loop_start; break;
        case 12: v = st.loop_end; break;
        case 13: v = st.play_count; break;
        case 14: v = st.passes_done; break;
        case 15: {
          // A node without a format has played nothing yet.
          const auto bps = static_cast<i64>(st.stream.bytes_per_second);
          v = bps ? st.play_position * 1000 / bps : 0;
          break;
        }
        case 16: v = st.length; break;
        case 17: v = f.channels; break;
        case 18: v = f.bits_per_sample; break;
        case 19: v = f.samples_per_sec; break;
        case 20:
        case 21: {
          int left = 0, right = 0;
          if (level_probe(st, left, right) < 0) v = -1;
          else v = id == 20 ? left : right;
          break;
        }
        default: v = st.data_origin; break;
      }
    }
    if (store_number(e, v) < 0) return -1;
  }
  return 0;
}

std::span<const script::CommandBinding> command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdSound, &sound_command},
      {script::kCmdSoundDel, &sounddel_command},
      {script::kCmdSoundInfo, &soundinfo_command},
  };
  return kBindings;
}

}  // namespace tr::sound
