// A small animation driver for tests. A file it accepts starts with "TESTANIM" followed by
// the rectangle's width and height in decimal ("TESTANIM 8 6"). Its player draws that
// rectangle in opaque red (while the main timeline "move" plays: it then moves one pixel to
// the right per frame of 1/60 s) or opaque blue (anything else), with its top-left corner at
// the origin the engine gives. The rows pass through the engine's colour filter.
//
// Every call is written to a log, one line each ("245 move 1"); ordinal 1, which the engine
// never calls, returns `const char* log(int clear)` so tests can read it.
// Timelines that exist: "move" and "blink". Variables: "a" and "b" (any name can be set).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "graphics/emote_abi.h"

namespace {

// Collects one line per logged call from every driver and player in the process, in call order,
// until t_log is asked to clear it.
std::string g_log;
// Holds the text that t_log last returned, so the pointer it hands out stays valid after g_log is
// cleared, up to the next t_log call.
std::string g_log_copy;

// Most entry points call this before acting, so the log records the order of calls. t_var_count,
// t_var_name and t_get_var log nothing, and t_playing logs only when it is given a name.
void log_line(const std::string& s) {
  g_log += s;
  g_log += '\n';
}
// %g keeps the log lines short: 2.5 prints as "2.5", 1.0f as "1", and 1/60 as "0.0166667".
std::string num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// State shared by every player the driver creates. t_register sets the row filter; t_set_target
// copies in the target. has_target stays false until t_set_target has run, and until then t_render
// draws nothing.
struct Driver {
  tr_emote_target target{};
  bool has_target = false;
  tr_emote_row_filter filter = nullptr;
  void* filter_context = nullptr;
};

// width and height start at 8 and keep that value when no number follows the magic, because sscanf
// leaves an unmatched output untouched.
struct Player {
  Driver* driver = nullptr;
  int width = 8, height = 8;
  bool started = false;
  std::string main;      // the main timeline playing ("" none)
  // The last known timeline that t_play received with a mode other than 1. t_fade clears it;
  // t_stop does not.
  std::string blended;
  // Never reset, so stopping "move" and playing it again continues the shift from where it
  // stopped.
  float frames = 0;      // advanced while "move" plays
  // An ordered map, so t_var_name gives "a" for 0 and "b" for 1. operator[] in t_set_var and
  // t_get_var adds any new name with the value 0, and t_var_count then counts that name.
  std::map<std::string, float> vars{{"a", 0.0f}, {"b", 0.0f}};
  // Keeps the string that t_var_name returns alive until the next t_var_name call on the same
  // player.
  std::string name_buffer;
};

// Only these two names count as timelines. t_exists answers by this test, and t_play ignores any
// other name after logging it.
bool known(const char* t) { return std::strcmp(t, "move") == 0 || std::strcmp(t, "blink") == 0; }

}  // namespace

extern "C" {

// clear nonzero empties the live log after the copy, so the next read shows only the calls made
// since.
const char* t_log(int clear) {
  g_log_copy = g_log;
  if (clear) g_log.clear();
  return g_log_copy.c_str();
}

// The version word is logged before the check, so a mismatch still shows in the log, and the call
// then returns nullptr.
void* t_create_driver(const uint32_t words[3]) {
  log_line("2 " + std::to_string(words[0]));
  return words[0] == TR_EMOTE_ABI_VERSION ? new Driver : nullptr;
}
// Only the size of the registered data is logged. The filter and its context are kept for
// t_render, which calls the filter once per drawn row.
void t_register(void* d, const uint8_t*, uint32_t size, tr_emote_row_filter filter, void* context) {
  log_line("3 " + std::to_string(size));
  static_cast<Driver*>(d)->filter = filter;
  static_cast<Driver*>(d)->filter_context = context;
}
// Copies exactly size bytes, so the input needs no terminator. rfind(…, 0) == 0 is a prefix test:
// anything not starting with TESTANIM leaves *out null. The numbers are read after the 8 magic
// bytes, so "TESTANIM 8 6" gives width 8 and height 6.
void t_create_player(void* d, const uint8_t* data, uint32_t size, void** out) {
  log_line("119");
  *out = nullptr;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.rfind("TESTANIM", 0) != 0) return;
  auto* p = new Player;
  p->driver = static_cast<Driver*>(d);
  std::sscanf(text.c_str() + 8, "%d %d", &p->width, &p->height);
  *out = p;
}
void t_release_driver(void* d) {
  log_line("102");
  delete static_cast<Driver*>(d);
}
// The struct is copied, but its texels pointer still refers to the engine's buffer, which t_render
// writes into.
void t_set_target(void* d, const tr_emote_target* t) {
  log_line("121 " + std::to_string(t->width) + "x" + std::to_string(t->height) + " " + num(t->origin_x) + "," +
           num(t->origin_y));
  static_cast<Driver*>(d)->target = *t;
  static_cast<Driver*>(d)->has_target = true;
}
void t_release_player(void* p) {
  log_line("202");
  delete static_cast<Player*>(p);
}
void t_start(void* p) {
  log_line("205");
  static_cast<Player*>(p)->started = true;
}
// The left edge is floor(origin_x) plus floor(frames) while "move" is the main timeline. For
// example, origin 10.7 with frames 2.5 gives 10 + 2 = 12. Rows and columns outside the target are
// clipped one by one.
void t_render(void* pv) {
  log_line("256");
  Player& p = *static_cast<Player*>(pv);
  Driver& d = *p.driver;
  // Without a target there is no texel buffer: the call is logged and nothing is drawn.
  if (!d.has_target) return;
  const tr_emote_target& t = d.target;
  const bool moving = p.main == "move";
  const int left = static_cast<int>(std::floor(t.origin_x)) + (moving ? static_cast<int>(std::floor(p.frames)) : 0);
  const int top = static_cast<int>(std::floor(t.origin_y));
  // Opaque red while moving, opaque blue otherwise, as the header describes.
  const uint32_t colour = moving ? 0xFFFF0000u : 0xFF0000FFu;
  for (int y = top; y < top + p.height; ++y) {
    // A row outside the target is skipped completely, including its filter call.
    if (y < 0 || y >= t.height) continue;
    // The offset is computed in size_t, so y * width cannot overflow int on large targets.
    uint32_t* row = t.texels + static_cast<size_t>(y) * static_cast<size_t>(t.width);
    for (int x = left; x < left + p.width; ++x) {
      if (x >= 0 && x < t.width) row[x] = colour;
    }
    // The filter gets the whole target row, not just the rectangle's span. It receives the row as
    // bytes with its length in texels, after the rectangle's texels are written.
    if (d.filter) d.filter(reinterpret_cast<uint8_t*>(row), static_cast<size_t>(t.width), d.filter_context);
  }
}
// Reports ready only after t_start has run on this player.
uint8_t t_ready(void* p) {
  log_line("252");
  return static_cast<Player*>(p)->started ? 1 : 0;
}
// Active only while "move" is the main timeline; "blink" as the main timeline reports 0.
uint8_t t_active(void* p) {
  log_line("255");
  return static_cast<Player*>(p)->main == "move" ? 1 : 0;
}
// These five setters only log their value; none of them affects drawing.
void t_flag(void*, uint8_t v) { log_line("208 " + std::to_string(v)); }
void t_switch(void*, int32_t v) { log_line("212 " + std::to_string(v)); }
void t_setting1(void*, float v) { log_line("214 " + num(v)); }
void t_setting3(void*, float v) { log_line("216 " + num(v)); }
void t_setting2(void*, float v) { log_line("218 " + num(v)); }
// Frames add up only while "move" is the main timeline. Three calls with 1 give frames 3, and the
// next render shifts the rectangle 3 pixels.
void t_advance(void* p, float frames) {
  log_line("254 " + num(frames));
  if (static_cast<Player*>(p)->main == "move") static_cast<Player*>(p)->frames += frames;
}
// Only the first two values reach the log; the last two are dropped.
void t_offset(void*, float x, float y, float, float) { log_line("220 " + num(x) + " " + num(y)); }
void t_zoom(void*, float v, float, float) { log_line("222 " + num(v)); }
void t_angle(void*, float v, float, float) { log_line("224 " + num(v)); }
// The colour is logged as eight upper-case hex digits; the two other arguments are ignored.
void t_colour(void*, uint32_t c, uint32_t, uint32_t) {
  char b[32];
  std::snprintf(b, sizeof b, "226 %08X", c);
  log_line(b);
}
uint32_t t_var_count(void* p) { return static_cast<uint32_t>(static_cast<Player*>(p)->vars.size()); }
// Steps i entries into the ordered map, so index order is the sorted order of names.
const char* t_var_name(void* pv, uint32_t i) {
  Player& p = *static_cast<Player*>(pv);
  auto it = p.vars.begin();
  std::advance(it, i);
  p.name_buffer = it->first;
  return p.name_buffer.c_str();
}
// The value takes effect at once. frames is only logged, and the last argument is ignored.
void t_set_var(void* p, const char* name, float v, float frames, uint32_t) {
  log_line(std::string("233 ") + name + " " + num(v) + " " + num(frames));
  static_cast<Player*>(p)->vars[name] = v;
}
// Not logged. A name that was never set is added with 0 and then returned.
float t_get_var(void* p, const char* name) { return static_cast<Player*>(p)->vars[name]; }
void t_transform(void*, float a, float b, float c, float d, float e) {
  log_line("235 " + num(a) + " " + num(b) + " " + num(c) + " " + num(d) + " " + num(e));
}
void t_untransform(void*) { log_line("236"); }
void t_reset(void*) { log_line("253"); }
uint8_t t_exists(void*, const char* t) {
  log_line(std::string("244 ") + t);
  return known(t) ? 1 : 0;
}
// Mode 1 replaces the main timeline; any other mode sets the blended one. That is how t_render
// tells "move" from everything else.
void t_play(void* p, const char* t, int32_t mode) {
  log_line(std::string("245 ") + t + " " + std::to_string(mode));
  if (!known(t)) return;
  if (mode == 1) static_cast<Player*>(p)->main = t;
  else static_cast<Player*>(p)->blended = t;
}
// An empty name asks whether anything plays at all. A given name matches either the main or the
// blended timeline.
uint8_t t_playing(void* pv, const char* t) {
  Player& p = *static_cast<Player*>(pv);
  if (*t) log_line(std::string("246 ") + t);  // the poll's unnamed question is not logged
  if (!*t) return !p.main.empty() || !p.blended.empty();
  return p.main == t || p.blended == t;
}
// Only the main timeline is stopped, so a blended "move" or "blink" still reports as playing.
void t_stop(void* p, const char* t) {
  log_line(std::string("247 ") + t);
  if (static_cast<Player*>(p)->main == t) static_cast<Player*>(p)->main.clear();
}
// Only logs; it has no effect on either timeline.
void t_blend(void*, const char* t, float ratio, float frames, float, uint8_t) {
  log_line(std::string("248 ") + t + " " + num(ratio) + " " + num(frames));
}
// Clears the blended timeline when the name matches it; the main timeline is untouched.
void t_fade(void* p, const char* t, float frames, uint32_t) {
  log_line(std::string("251 ") + t + " " + num(frames));
  if (static_cast<Player*>(p)->blended == t) static_cast<Player*>(p)->blended.clear();
}

// Maps ordinals to entry points, and each logged line starts with the ordinal its function is
// registered under here: t_play logs "245 …". Unknown ordinals give nullptr.
void* tr_plugin_entry(unsigned ordinal) {
  switch (ordinal) {
    case 1: return reinterpret_cast<void*>(&t_log);
    case 2: return reinterpret_cast<void*>(&t_create_driver);
    case 3: return reinterpret_cast<void*>(&t_register);
    case 102: return reinterpret_cast<void*>(&t_release_driver);
    case 119: return reinterpret_cast<void*>(&t_create_player);
    case 121: return reinterpret_cast<void*>(&t_set_target);
    case 202: return reinterpret_cast<void*>(&t_release_player);
    case 205: return reinterpret_cast<void*>(&t_start);
    case 208: return reinterpret_cast<void*>(&t_flag);
    case 212: return reinterpret_cast<void*>(&t_switch);
    case 214: return reinterpret_cast<void*>(&t_setting1);
    case 216: return reinterpret_cast<void*>(&t_setting3);
    case 218: return reinterpret_cast<void*>(&t_setting2);
    case 220: return reinterpret_cast<void*>(&t_offset);
    case 222: return reinterpret_cast<void*>(&t_zoom);
    case 224: return reinterpret_cast<void*>(&t_angle);
    case 226: return reinterpret_cast<void*>(&t_colour);
    case 228: return reinterpret_cast<void*>(&t_var_count);
    case 229: return reinterpret_cast<void*>(&t_var_name);
    case 233: return reinterpret_cast<void*>(&t_set_var);
    case 234: return reinterpret_cast<void*>(&t_get_var);
    case 235: return reinterpret_cast<void*>(&t_transform);
    case 236: return reinterpret_cast<void*>(&t_untransform);
    case 244: return reinterpret_cast<void*>(&t_exists);
    case 245: return reinterpret_cast<void*>(&t_play);
    case 246: return reinterpret_cast<void*>(&t_playing);
    case 247: return reinterpret_cast<void*>(&t_stop);
    case 248: return reinterpret_cast<void*>(&t_blend);
    case 251: return reinterpret_cast<void*>(&t_fade);
    case 252: return reinterpret_cast<void*>(&t_ready);
    case 253: return reinterpret_cast<void*>(&t_reset);
    case 254: return reinterpret_cast<void*>(&t_advance);
    case 255: return reinterpret_cast<void*>(&t_active);
    case 256: return reinterpret_cast<void*>(&t_render);
    default: return nullptr;
  }
}

}  // extern "C"
