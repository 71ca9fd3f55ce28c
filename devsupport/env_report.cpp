// The environment report and the adapter mode listing (see env_report.h).

#include "devsupport/env_report.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstring>

#include "devsupport/errors.h"
#include "devsupport/format.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tr::devsupport {

namespace {

// The debug log is UTF-8, and so are the formats (no '%' hides in a UTF-8 sequence) and
// the names the system gives.
std::string line(std::string_view fmt_utf8, std::initializer_list<FormatArg> args) {
  // The initializer list lives until the end of the full expression that calls line(), so the span
  // over its elements is valid for the whole safe_format call.
  return safe_format(fmt_utf8, std::span<const FormatArg>(args.begin(), args.size()));
}

FormatArg num(std::int64_t v) { return FormatArg(v); }
FormatArg text(const std::string& s) { return FormatArg(std::string_view(s)); }

}  // namespace

std::string cpu_brand() {
  std::string brand;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 0x80000000 reports the highest extended leaf; the brand string needs leaves up to
  // 0x80000004, so an older processor leaves brand empty and falls through to /proc/cpuinfo.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    // Three leaves of 16 bytes fill 48 bytes; the 49th byte stays zero, so the string is
    // terminated even when all 48 bytes are used.
    char buffer[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
      const unsigned regs[4] = {a, b, c, d};
      // The four registers are copied in the order a, b, c, d, the order in which the brand text
      // is laid out.
      std::memcpy(buffer + leaf * 16, regs, 16);
    }
    brand = buffer;
  }
#endif
  if (brand.empty()) {
    // Other processors: the kernel's name for the first one.
    if (const auto bytes = platform::read_file("/proc/cpuinfo")) {
      const std::string info(bytes->begin(), bytes->end());
      // Keys are tried in order, and the first key found ends the search, even when its line has
      // no colon.
      for (const char* key : {"model name", "Model", "cpu model"}) {
        const std::size_t at = info.find(std::string("\n") + key);
        if (at == std::string::npos) continue;
        const std::size_t colon = info.find(':', at);
        const std::size_t end = info.find('\n', at + 1);
        // The value runs from just after the colon to the end of that line; for "model name\t: X"
        // the text kept is " X", whose leading space the trimming below removes.
        if (colon != std::string::npos && colon < end) brand = info.substr(colon + 1, end - colon - 1);
        break;
      }
    }
  }
  while (!brand.empty() && brand.front() == ' ') brand.erase(brand.begin());
  while (!brand.empty() && brand.back() == ' ') brand.pop_back();
  return brand;
}

void gather_environment(const platform::Backend& backend, EnvironmentFacts& facts) {
  facts.cpu_name = cpu_brand();
  const platform::MemoryStatus memory = platform::memory_status();
  facts.memory_total = memory.total;
  facts.memory_available = memory.available;
  const platform::Rect desk = backend.display_bounds(0);
  facts.screen_width = desk.width();
  facts.screen_height = desk.height();
  facts.screen_bits = backend.display_bits_per_pixel(0);
  facts.screen_refresh = backend.display_refresh_rate(0);
  facts.admin = platform::running_as_administrator();
  facts.displays.clear();
  for (int i = 0; i < backend.display_count(); ++i) {
    std::string name = backend.display_name(i);
    // Displays are named DISPLAY1, DISPLAY2 and so on; an empty system name falls back to the
    // backend's name, every entry is marked attached, and only the first is marked primary.
    facts.displays.push_back({"DISPLAY" + std::to_string(i + 1), name.empty() ? std::string(backend.name()) : name,
                              true, i == 0});
  }
  facts.outputs = backend.audio_devices(false);
  facts.inputs = backend.audio_devices(true);
  facts.modes = backend.display_modes(0);
}

std::string best_format_name(const platform::Backend::AudioDeviceInfo& d) {
  if (d.rate >= 44100) return d.bits >= 16 ? "44.1kHz(16-bit)" : "44.1kHz(8-bit)";
  if (d.rate >= 22050) return d.bits >= 16 ? "22.05kHz(16-bit)" : "22.05kHz,(8-bit)";
  if (d.rate >= 11025) return d.bits >= 16 ? "11.025kHz(16-bit)" : "11.025kHz(8-bit)";
  return "Disable";
}

std::vector<std::string> environment_report_lines(const EnvironmentFacts& f) {
  std::vector<std::string> out;
  out.push_back(line("OS_VER = %d", {num(f.os_version)}));
  out.push_back(line("CPU_NAME = %s", {text(f.cpu_name)}));
  out.push_back(line("CPU_MMX = %d", {num(f.mmx)}));
  out.push_back(line("CPU_SSE = %d", {num(f.sse)}));
  out.push_back(line("CPU_SSE2 = %d", {num(f.sse2)}));
  out.push_back(line("CPU_CORENUM = %d", {num(f.processors)}));
  out.push_back(line("CPU_COREUSE = %d", {num(f.workers)}));
  out.push_back(line("DirectX_VER = %d", {num(f.directx)}));
  // Shifting by 20 turns bytes into whole megabytes, rounding down: 8589934592 bytes gives 8192
  // MB.
  out.push_back(line("MEM_TOTAL = %u MB", {num(static_cast<std::int64_t>(f.memory_total >> 20))}));
  out.push_back(line("MEM_AVAIL = %u MB", {num(static_cast<std::int64_t>(f.memory_available >> 20))}));
  out.push_back(line("SCREEN = %d x %d x %d bit (%dHz)",
                     {num(f.screen_width), num(f.screen_height), num(f.screen_bits), num(f.screen_refresh)}));
  out.push_back(line("ADMIN = %d", {num(f.admin)}));
  out.push_back("VIDEO");
  for (const auto& d : f.displays) {
    // The flags column prints "D" for an attached display and "P" for the primary one, so display
    // 0 shows "DP".
    out.push_back(line("▼ Name: %s [%s] %s%s", {text(d.name), text(d.description), text(d.attached ? "D" : ""),
                                               text(d.primary ? "P" : "")}));
  }
  auto sound = [&](const char* header, const std::vector<platform::Backend::AudioDeviceInfo>& devices) {
    out.push_back(header);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const auto& d = devices[i];
      // The second field is the device's position in its list, counted separately for outputs and
      // inputs.
      out.push_back(line("▼ Name: %s, %d, %s, %s", {text(d.name), num(static_cast<std::int64_t>(i)),
                                                    text(best_format_name(d)), text(d.channels == 1 ? "Mono" : "Stereo")}));
    }
  };
  sound("SOUND[OUTPUT]", f.outputs);
  sound("SOUND[INPUT]", f.inputs);
  out.push_back("DISPLAYMODE");
  int index = 0;
  for (const auto& m : f.modes) {
    // At most 10000 modes are looked at, counted before the bit filter.
    if (index > 9999) break;
    // Modes of 8 bits or fewer are skipped but still use up an index, so the printed numbers can
    // have gaps.
    if (m.bits > 8) {
      out.push_back(line("[%3d]%4dx%4d %2d bit (%d Hz)",
                         {num(index), num(m.width), num(m.height), num(m.bits), num(m.refresh)}));
    }
    ++index;
  }
  return out;
}

void write_environment_report(const EnvironmentFacts& facts) {
  for (const std::string& l : environment_report_lines(facts)) debug_log(l);
}

std::vector<std::string> adapter_mode_lines(const std::vector<platform::Backend::DisplayMode>& modes) {
  // The drawing device works in 32-bit X8R8G8B8; a 16-bit mode is R5G6B5. The other
  // formats are asked for and have no modes.
  static const struct {
    const char* name;
    int bits;
  } kFormats[] = {{"X8R8G8B8", 32}, {"A8R8G8B8", 0},  {"A2B10G10R10", 0},
                  {"X1R5G5B5", 0},  {"A1R5G5B5", 0},  {"R5G6B5", 16}};
  std::vector<std::string> out;
  for (const auto& format : kFormats) {
    // Numbering restarts at 0 for each format, so 32-bit and 16-bit modes each count from 0.
    int index = 0;
    for (const auto& m : modes) {
      // A mode is printed under every format whose bit depth equals its own, and only under those.
      if (format.bits == 0 || m.bits != format.bits) continue;
      out.push_back(line("[%3d]%4dx%4d (%dHz) %s", {num(index++), num(m.width), num(m.height), num(m.refresh),
                                                    text(format.name)}));
    }
  }
  // The closing line is appended even when no mode matched, so an empty mode list still yields
  // this single line.
  out.push_back("ディスプレイモード取得完了");
  return out;
}

}  // namespace tr::devsupport
