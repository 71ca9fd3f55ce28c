#include "sound/sound_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "platform/main_thread.h"
#include "platform/platform.h"

namespace tr::sound {

namespace {

using i64 = std::int64_t;

constexpr std::int32_t kSilence = -10000;

// Visits every node below `parent` in sibling order, descending only into groups; stops
// at the first negative result of `f`. Only nodes with a state are handed to `f`.
template <class F>
int walk(NamedNode* parent, F&& f) {
  for (NamedNode* c = parent->first_child; c; c = c->next) {
    auto* node = static_cast<SoundNode*>(c);
    if (node->has_state) {
      const int r = f(node);
      if (r < 0) return r;
    }
    if (c->is_group) {
      const int r = walk(c, f);
      if (r < 0) return r;
    }
  }
  return 0;
}

// Tick counts mark "set" by being non-zero; a clock that reads 0 still marks.
std::uint32_t mark(std::uint32_t now) { return now ? now : 1; }

bool playing(const SoundState& s) { return s.state >= kPlayingFading && s.state <= kFadingOut; }

// Attenuation of a level 1..256 against full scale, toward zero, limited to -10000..0.
std::int32_t level_attenuation(i64 level) {
  if (level <= 0) return kSilence;
  const double db = std::trunc(4000.0 * std::log10(static_cast<double>(level) / 256.0));
  return static_cast<std::int32_t>(std::clamp(db, -10000.0, 0.0));
}

// The fade slope: volume units x 1024 per millisecond, undivided for a fade time of 0.
std::int32_t slope(i64 distance, std::int32_t fade_time) {
  const i64 scaled = distance * 1024;
  return static_cast<std::int32_t>(fade_time ? scaled / fade_time : scaled);
}

void set_buffer_volume(SoundNode* node, i64 value) {
  if (SoundBuffer* b = node->sound.stream.buffer.get()) b->set_volume(volume_attenuation(value));
}

void apply_pan(SoundState& s) {
  if (SoundBuffer* b = s.stream.buffer.get()) b->set_pan(pan_attenuation(s.pan));
}

void apply_rate(SoundState& s) {
  if (SoundBuffer* b = s.stream.buffer.get()) b->set_frequency(rate_frequency(s.stream.format.samples_per_sec, s.rate_factor));
}

// Frees a node and everything beneath it.
void free_subtree(NamedNode* node) {
  for (NamedNode* c = node->first_child; c;) {
    NamedNode* next = c->next;
    free_subtree(c);
    delete c;
    c = next;
  }
  node->first_child = node->last_child = nullptr;
  node->child_count = 0;
}

// Texts of the fatal sound errors. The number is shown as a positive value.
struct FailureText {
  std::initializer_list<int> codes;
  const char* text;  // UTF-8 here; shown in CP932
};

const char* const kNumbered = "エラー番号：%d\n\n";

const FailureText kFailureTexts[] = {
    {{-1, -310, -330, -410, -430, -1010}, "サウンドバッファがありませんでした。"},
    {{-110, -120, -440}, "サウンド再生エラーです。"},
    {{-320, -340, -420}, "サウンド再生位置取得エラーです。"},
    {{-1020}, "ファイルが開けませんでした。"},
    {{-1030}, "oggファイルとして正しく認識できませんでした。"},
    {{-1040}, "シークできないoggファイルでした。"},
    {{-1050}, "oggファイルの詳細を取得できませんでした。"},
    {{-1060, -1080}, "DirectSoundバッファエラーです。"},
    {{-1070, -1090}, "DirectSoundバッファが確保できませんでした。"},
    {{-1120}, "DirectSoundバッファ作成エラーです。"},
    {{-2010, -3010}, "oggファイルを正しく開けませんでした。"},
    {{-2020, -3020}, "oggファイルをシークできませんでした。"},
    {{-3030}, "サウンドバッファに書き込みできませんでした。"},
    {{-3040}, "サウンドバッファをロックできませんでした。"},
    {{-3050}, "サウンドバッファをアンロックできませんでした。"},
    {{-90001, -90002}, "oggデコードエラーです。"},
};

const char* const kChainedOgg = "複数曲連結OGGには対応していません。";
const char* const kInternalError =
    "サウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
    "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
    "システム制作者までご報告いただけますと非常に助かります。";

}  // namespace

// ---- Formulas ----

std::int32_t volume_attenuation(std::int64_t volume) { return level_attenuation(volume); }

std::int32_t pan_attenuation(std::int64_t pan) {
  if (pan < 0 || pan > 512) return 0;
  const i64 c = pan <= 256 ? pan : 512 - pan;
  const std::int32_t a = level_attenuation(c);
  return pan <= 256 ? a : -a;
}

std::uint32_t rate_frequency(std::uint32_t sample_rate, std::int64_t factor) {
  if (factor < 0 || factor > 512) factor = 256;
  const i64 rate = sample_rate;
  return static_cast<std::uint32_t>(rate + (factor - 256) * (rate / 2) / 256);
}

std::string failure_text(int code) {
  if (code == -1045) return sjis::cp932(kChainedOgg);
  const char* text = kInternalError;
  for (const FailureText& t : kFailureTexts) {
    if (std::find(t.codes.begin(), t.codes.end(), code) != t.codes.end()) text = t.text;
  }
  std::string out = sjis::cp932(kNumbered);
  const std::string number = std::to_string(-static_cast<i64>(code));
  out.replace(out.find("%d"), 2, number);
  out += sjis::cp932(text);
  if (out.size() > 1023) out.resize(1023);  // the message's text buffer holds 1024 bytes
  return out;
}

// ---- Set-up and shutdown ----

SoundEngine::SoundEngine(SoundHost h) : host(std::move(h)) { root.has_state = false; }

SoundEngine::~SoundEngine() {
  if (threaded && !stopped_) {
    // Nobody stopped the thread: it ends only through the quit flag.
    if (host.quit) host.quit->store(1);
    stop();
  }
  // Buffers go before the device that made them.
  free_subtree(&root);
  device.reset();
}

void SoundEngine::create_tree() {
  if (!root.first_child) create_node(&root, "S0", true, kCommandNodeId);
}

int SoundEngine::start(bool with_thread) {
  queue.node.assign(kQueueEntries, nullptr);
  queue.kind.assign(kQueueEntries, 0);
  queue.value.assign(kQueueEntries, 0);
  queue.name.assign(kQueueEntries, std::string());
  for (std::string& n : queue.name) n.reserve(kQueueNameBytes);
  queue.done.assign(kQueueEntries, 0);
  queue.read = queue.write = 0;

  threaded = with_thread;
  if (with_thread) {
    // The status says running before the thread exists, so that shutdown waits for it
    // even when it has not run yet.
    {
      std::lock_guard lock(*host.lock);
      if (host.thread_status) *host.thread_status = 0;
    }
    if (!thread_.start([this] { thread_main(); })) {
      std::lock_guard lock(*host.lock);
      if (host.thread_status) *host.thread_status = -1;
      threaded = false;
      return -1;
    }
  }

  if (mode != 0) {
    // Half a second of silence looping at volume 2 for as long as the engine runs, so the
    // audio device never idles between sounds.
    SoundNode* keep_alive = create_node(&root, "ROOT", false, kKeepAliveNodeId);
    if (!keep_alive) return -1;
    {
      std::lock_guard lock(*host.lock);
      keep_alive->sound.source_kind = kSourceWav;
      std::strcpy(keep_alive->sound.file_name, " ");
    }
    enqueue(keep_alive, SND_VOLUME, 2);
    enqueue(keep_alive, SND_LOAD, 0, " ");
    enqueue(keep_alive, SND_PLAY, 0);
  }
  return 0;
}

void SoundEngine::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (threaded) {
    for (;;) {
      {
        std::lock_guard lock(*host.lock);
        if (!host.thread_status || *host.thread_status != 0) break;
      }
      // A failure box of the sound thread waits for the main thread.
      if (host.main_thread && host.main_thread->on_main_thread()) host.main_thread->run_pending();
      platform::sleep_ms(1);
    }
    thread_.join();
  } else if (!finished_) {
    final_cleanup();
  }
}

SoundNode* SoundEngine::create_node(NamedNode* parent, std::string_view name, bool group, std::int64_t identifier) {
  auto* node = new (std::nothrow) SoundNode;
  if (!node) return nullptr;
  node->set_name(name, group);
  node->identifier = identifier;
  std::lock_guard lock(*host.lock);
  insert_child(parent, node, 0);
  return node;
}

void SoundEngine::delete_node(SoundNode* node) {
  {
    std::lock_guard lock(*host.lock);
    unlink_child(node);
    release_all(node->sound);
  }
  delete node;
}

// ---- The queue ----

int SoundEngine::enqueue(SoundNode* node, std::uint8_t kind, std::int32_t value, std::string_view name) {
  if (!queue.allocated()) return -1;
  int entry;
  bool overflow = false;
  {
    std::lock_guard lock(*host.lock);
    entry = queue.write;
    const auto e = static_cast<std::size_t>(entry);
    queue.node[e] = node;
    queue.kind[e] = kind;
    queue.value[e] = value;
    queue.name[e].assign(name.substr(0, kQueueNameBytes - 1));
    queue.done[e] = 0;
    queue.write = (queue.write + 1) % kQueueEntries;
    if (queue.write == queue.read) {
      // The ring is full: the oldest pending request gives way (marked done, so whoever
      // waits for it goes on), and the ring keeps the newest ones instead of looking empty.
      overflow = true;
      queue.done[static_cast<std::size_t>(queue.read)] = 1;
      queue.read = (queue.read + 1) % kQueueEntries;
    }
  }
  if (overflow && host.errors) host.errors->report(110200, false);
  return entry;
}

bool SoundEngine::quitting() const { return host.quit && host.quit->load() != 0; }

template <class Ready>
bool SoundEngine::wait_until(Ready&& ready) {
  for (;;) {
    {
      std::lock_guard lock(*host.lock);
      if (ready()) return true;
      // Once the thread is gone, or about to go, nothing will be handled any more.
      if (quitting() || finished_) return false;
      if (threaded && host.thread_status && *host.thread_status != 0) return false;
    }
    if (!threaded) {
      driven_cycle(true);
      continue;
    }
    if (host.main_thread && host.main_thread->on_main_thread()) host.main_thread->run_pending();
    platform::sleep_ms(1);
  }
}

bool SoundEngine::wait_done(int entry) {
  if (entry < 0) return false;
  return wait_until([&] { return queue.done[static_cast<std::size_t>(entry)] != 0; });
}

bool SoundEngine::wait_idle(const SoundNode* node) {
  return wait_until([&] { return node->sound.state == kIdle; });
}

// ---- The thread ----

int SoundEngine::sleep_and_cycle() {
  bool pending;
  {
    std::lock_guard lock(*host.lock);
    pending = queue.pending();
  }
  platform::sleep_ms(pending ? 3 : 20);
  const int r = run_sound_cycle();
  if (r < 0) fail(r);
  return r;
}

void SoundEngine::driven_cycle(bool sleep_first) {
  if (finished_) return;
  int r;
  if (sleep_first) {
    r = sleep_and_cycle();
  } else {
    r = run_sound_cycle();
    if (r < 0) fail(r);
  }
  // The loop is left on the quit flag or a failure.
  if (r != 0) final_cleanup();
}

void SoundEngine::frame(const FocusState& f) {
  {
    std::lock_guard lock(*host.lock);
    focus = f;
  }
  if (!threaded && queue.allocated()) driven_cycle(false);
}

void SoundEngine::thread_main() {
  while (sleep_and_cycle() == 0) {
  }
  final_cleanup();
}

void SoundEngine::fail(int code) {
  // The quit flag goes first: the main loop then ends and runs the box, which it may
  // have to show for this thread.
  if (host.request_quit) host.request_quit();
  else if (host.quit) host.quit->store(1);
  // The run ends as failed: its exit status says so, as for a fatal numbered report.
  if (host.errors) host.errors->end_run_failed();
  if (host.errors) host.errors->show_message_box("DEBUG Message", failure_text(code));
}

void SoundEngine::final_cleanup() {
  if (threaded) {
    std::lock_guard lock(*host.lock);
    platform::sleep_ms(20);
  }
  std::lock_guard lock(*host.lock);
  walk(&root, [](SoundNode* n) {
    release_all(n->sound);
    return 0;
  });
  finished_ = true;
  if (threaded && host.thread_status) *host.thread_status = 1;
}

// ---- One cycle ----

int SoundEngine::run_sound_cycle() {
  std::lock_guard lock(*host.lock);
  ++cycles;
  int r = engine_pausing();
  if (r < 0) return r;
  r = drain();
  if (r < 0) return r;

  const std::uint32_t now = platform::tick_ms();
  walk(&root, [&](SoundNode* n) { return fade_step(n, now); });

  // Position tracking, then refill. The quit flag stops every sounding node instead
  // (quieted; the final clean-up releases it).
  const bool quit = quitting();
  auto tracked = [&](int (*step)(SoundState&)) {
    return walk(&root, [&](SoundNode* n) {
      SoundState& s = n->sound;
      if (quit) {
        if (s.state > kIdle) {
          apply_quit_volume(n);
          s.state = kIdle;
        }
        return 0;
      }
      // A paused node has no buffer; it is left alone until it resumes.
      if (engine_paused || !playing(s) || s.paused || s.pause_time) return 0;
      return step(s);
    });
  };
  r = tracked(&track_position);
  if (r < 0) return r;
  r = tracked(&refill);
  if (r < 0) return r;
  return quitting() ? 1 : 0;
}

int SoundEngine::engine_pausing() {
  auto pause_all = [&] { return walk(&root, [&](SoundNode* n) { return pause_node(n); }); };
  auto resume_all = [&] { return walk(&root, [&](SoundNode* n) { return resume_node(n); }); };
  if (focus.run_in_background) {
    if (focus.suspended && !engine_paused) {
      engine_paused = 1;
      return pause_all();
    }
    if (!focus.suspended && engine_paused) {
      engine_paused = 0;
      return resume_all();
    }
    return 0;
  }
  if (focus.suspended) {
    engine_paused = 1;
    return pause_all();
  }
  if (!focus.window_active) {
    if (!engine_paused) {
      engine_paused = 1;
      return pause_all();
    }
    return 0;
  }
  if (engine_paused) {
    engine_paused = 0;
    return resume_all();
  }
  return 0;
}

int SoundEngine::drain() {
  while (queue.read != queue.write) {
    const int entry = queue.read;
    const auto e = static_cast<std::size_t>(entry);
    const int r = queue.node[e] ? handle(entry) : kDone;
    if (r < 0) return r;
    if (r == kRetry) break;
    queue.done[e] = 1;
    queue.read = (queue.read + 1) % kQueueEntries;
  }
  return 0;
}

int SoundEngine::fade_step(SoundNode* node, std::uint32_t now) {
  SoundState& s = node->sound;
  if (s.state != kPlayingFading && s.state != kFadingOut) return 0;
  if (s.paused || engine_paused) {
    // The fade stands still while paused: its start moves with the clock. A node that
    // never got paused (it started while paused) has no pause time to measure from.
    if (s.pause_time) {
      s.fade_start_time += now - s.pause_time;
      s.pause_time = mark(now);
    }
    return 0;
  }
  const auto t = static_cast<std::int32_t>(now - s.fade_start_time);
  if (s.state == kPlayingFading && t < 0) {
    // The fade starts in the future: all but silent until then.
    apply_quit_volume(node);
  } else {
    i64 v = static_cast<i64>(t) * s.fade_slope / 1024 + s.fade_start_volume;
    if ((s.fade_slope < 0 && v <= s.fade_target) || (s.fade_slope >= 0 && v >= s.fade_target)) {
      v = s.fade_target;
      s.fade_finished_time = mark(now);
    }
    apply_volume(node, v);
    s.volume = static_cast<std::int32_t>(v);
  }
  if (s.fade_finished_time) {
    s.fade_finished_time = 0;
    if (s.state == kPlayingFading) {
      s.state = kPlaying;
    } else {
      // The fade-out is over: the node is idle and at full volume again.
      s.volume = s.fade_target = s.previous_target = 256;
      s.fade_start_volume = 0;
      s.state = kIdle;
      release_all(s);
    }
  }
  return 0;
}

// ---- Volumes ----

std::int64_t SoundEngine::effective_volume(const SoundNode* node) const {
  i64 v = node->sound.switch_on == 1 ? node->sound.volume : 0;
  for (const NamedNode* p = node->parent; p && p != &root; p = p->parent) {
    const auto* sp = static_cast<const SoundNode*>(p);
    if (!sp->has_state) continue;
    v = (v * (sp->sound.switch_on == 1 ? sp->sound.volume : 0)) >> 8;
  }
  return v;
}

std::int64_t SoundEngine::parent_chain(const SoundNode* node) const {
  const NamedNode* p = node->parent;
  if (!p || p == &root) return 256;
  return effective_volume(static_cast<const SoundNode*>(p));
}

void SoundEngine::apply_volume(SoundNode* node, std::int64_t v) {
  if (node->is_group) {
    walk(node, [&](SoundNode* n) {
      set_buffer_volume(n, effective_volume(n));
      return 0;
    });
    return;
  }
  const NamedNode* p = node->parent;
  set_buffer_volume(node, (!p || p == &root) ? v : v * parent_chain(node) / 256);
}

void SoundEngine::apply_effective_volume(SoundNode* node) {
  if (node->is_group) {
    apply_volume(node, 0);
    return;
  }
  set_buffer_volume(node, effective_volume(node));
}

void SoundEngine::apply_quit_volume(SoundNode* node) {
  if (node->is_group) {
    apply_volume(node, 0);
    return;
  }
  set_buffer_volume(node, 2 * parent_chain(node) / 256);
}

void SoundEngine::silence_and_release(SoundNode* node) {
  set_buffer_volume(node, 0);
  release_all(node->sound);
}

// ---- Pausing ----

int SoundEngine::pause_node(SoundNode* node) {
  SoundState& s = node->sound;
  if (!playing(s) || s.pause_time != 0) return 0;
  if (quitting()) {
    apply_quit_volume(node);
    s.state = kIdle;
    return 0;
  }
  StreamState& st = s.stream;
  if (!st.buffer) return -410;
  std::uint32_t play_cursor = 0, write_cursor = 0;
  if (!st.buffer->get_current_position(&play_cursor, &write_cursor)) return -420;
  const std::uint32_t delta = play_cursor >= st.last_play_cursor ? play_cursor - st.last_play_cursor
                                                                 : play_cursor + st.buffer_size - st.last_play_cursor;
  s.play_position += delta;
  st.last_play_cursor = play_cursor;
  release_buffers(s);
  s.pause_time = mark(platform::tick_ms());
  return 0;
}

int SoundEngine::resume_node(SoundNode* node) {
  // Every switch up the chain must be on, and no script pause may hold it.
  for (const NamedNode* p = node; p && p != &root; p = p->parent) {
    const auto* sp = static_cast<const SoundNode*>(p);
    if (!sp->has_state) continue;
    if (sp->sound.switch_on != 1 || sp->sound.paused) return 0;
  }
  SoundState& s = node->sound;
  if (!playing(s) || s.pause_time == 0) return 0;
  StreamState& st = s.stream;
  s.start_position = st.bytes_per_second
                         ? static_cast<std::int32_t>(s.play_position * 1000 / static_cast<i64>(st.bytes_per_second))
                         : 0;
  s.play_position = 0;
  st.last_play_cursor = 0;
  st.carry_over_count = 0;
  st.leading_silence = 0;
  int r = open_sound(context, s, true);
  if (r < 0) return r;
  if (s.start_position >= s.loop_end) s.start_position = 0;
  i64 reached = 0;
  r = seek_sound(s, s.start_position, true, reached);
  if (r < 0) return r;
  s.play_position = reached;
  st.last_half_filled = 1;
  st.half_offset = 0;
  if (!st.buffer) return -430;
  r = fill_half(s);
  if (r < 0) return r;
  apply_volume(node, s.fade_target);
  apply_pan(s);
  apply_rate(s);
  if (!st.buffer->play(true)) return -440;
  s.pause_time = 0;
  return 0;
}

// ---- Requests ----

int SoundEngine::handle(int entry) {
  const auto e = static_cast<std::size_t>(entry);
  SoundNode* node = queue.node[e];
  SoundState& s = node->sound;
  const std::int32_t value = queue.value[e];
  switch (queue.kind[e]) {
    case SND_LOAD: {
      if (s.state != kIdle) {
        // Silence and release now; the new file loads on the next cycle.
        silence_and_release(node);
        s.state = kIdle;
        return kRetry;
      }
      const std::string& name = queue.name[e];
      const std::size_t n = std::min(name.size(), sizeof s.file_name - 1);
      std::memcpy(s.file_name, name.data(), n);
      s.file_name[n] = 0;
      s.passes_left = 0;
      s.stream.last_half_filled = 1;
      s.pan = 256;
      s.rate_factor = 256;
      s.start_position = s.loop_start = s.loop_end = 0;
      s.play_position = 0;
      s.latched_loop_start = s.latched_loop_end = 0;
      const int r = load_sound(context, *node);
      if (r < 0) return r;
      s.state = kLoaded;
      return kDone;
    }
    case SND_PLAY: return play(node, value);
    case SND_PAUSE: {
      s.paused = static_cast<std::uint8_t>(value);
      auto act = [&](SoundNode* n) { return value == 1 ? pause_node(n) : resume_node(n); };
      int r = act(node);
      if (r >= 0 && node->is_group) r = walk(node, act);
      return r < 0 ? r : kDone;
    }
    case SND_STOP: stop_node(node, value); return kDone;
    case SND_VOLUME:
      s.volume = s.fade_target = s.previous_target = value;
      apply_effective_volume(node);
      return kDone;
    case SND_FADE_TO:
      s.previous_target = s.fade_target;
      s.fade_target = value;
      return kDone;
    case SND_SYNC: return kDone;
    case SND_UNLOAD:
      if (s.state != kIdle) {
        s.file_name[0] = 0;
        silence_and_release(node);
        s.start_position = s.loop_start = 0;
        s.state = kIdle;
      }
      return kDone;
    default: break;
  }
  // The rest change a node that holds a file.
  if (s.state == kIdle) return kDone;
  switch (queue.kind[e]) {
    case SND_LOOP_COUNT: s.passes_left = value; break;
    case SND_LOOP_END: s.loop_end = value > s.length ? static_cast<std::int32_t>(s.length) : value; break;
    case SND_START_POS: s.start_position = value < s.length ? value : 0; break;
    case SND_LOOP_START: s.loop_start = value < s.length ? value : 0; break;
    case SND_PAN:
      s.pan = value;
      apply_pan(s);
      break;
    case SND_FREQUENCY:
      s.rate_factor = value;
      apply_rate(s);
      break;
    default: break;
  }
  return kDone;
}

int SoundEngine::play(SoundNode* node, std::int32_t fade_time) {
  SoundState& s = node->sound;
  StreamState& st = s.stream;
  const std::uint32_t now = platform::tick_ms();
  bool from_idle = false;
  switch (s.state) {
    case kIdle: {
      if (!s.file_name[0]) return kDone;
      s.start_position = 0;
      s.play_position = 0;
      st.last_play_cursor = 0;
      st.carry_over_count = 0;
      st.leading_silence = 0;
      const int r = load_sound(context, *node);
      if (r < 0) return r;
      from_idle = true;
      break;
    }
    case kLoaded: break;
    case kPlayingFading:
      // A new fade from where the volume stands, toward the target set since.
      s.fade_start_time = now;
      s.fade_finished_time = 0;
      s.fade_start_volume = s.volume;
      s.fade_slope = slope(static_cast<i64>(s.fade_target) - s.previous_target, fade_time);
      return kDone;
    case kPlaying:
      s.fade_start_time = now;
      s.fade_finished_time = 0;
      s.fade_start_volume = s.volume;
      s.fade_slope = slope(static_cast<i64>(s.fade_target) - s.volume, fade_time);
      s.state = kPlayingFading;
      return kDone;
    case kFadingOut:
      // Back to the volume the fade-out began at; the file loads again and plays from
      // the start on the next cycle.
      std::swap(s.fade_start_volume, s.fade_target);
      silence_and_release(node);
      s.state = kIdle;
      return kRetry;
    default: return kDone;
  }

  // Start playing a loaded node.
  if (s.start_position >= s.loop_end) s.start_position = 0;
  i64 reached = 0;
  int r = seek_sound(s, s.start_position, true, reached);
  if (r < 0) return r;
  s.play_position = reached;
  st.last_half_filled = 1;
  st.half_offset = 0;
  if (!st.buffer) return -1;
  r = fill_half(s);
  if (r < 0) return r;
  apply_volume(node, 0);
  apply_pan(s);
  // A buffer made again after a fade-out plays at the node's rate factor as well.
  apply_rate(s);
  if (!st.buffer->play(true)) return from_idle ? -110 : -120;
  s.fade_start_volume = 0;
  s.fade_slope = slope(s.fade_target, fade_time);
  // The fade-in is timed from now, whether the file loaded here or earlier.
  s.fade_start_time = now;
  s.fade_finished_time = 0;
  s.state = kPlayingFading;
  return kDone;
}

void SoundEngine::stop_node(SoundNode* node, std::int32_t fade_time) {
  SoundState& s = node->sound;
  if (s.state == kIdle || s.state == kLoaded) return;
  s.fade_time = fade_time;
  s.fade_start_time = platform::tick_ms();
  s.fade_finished_time = 0;
  s.fade_start_volume = s.volume;
  s.fade_target = 0;
  s.fade_slope = slope(-static_cast<i64>(s.state == kPlayingFading ? s.previous_target : s.volume), fade_time);
  s.state = kFadingOut;
}

}  // namespace tr::sound
