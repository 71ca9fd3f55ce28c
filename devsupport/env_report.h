#pragma once
// The environment report: a description of the machine written to the debug log when GPU
// drawing is chosen, to help diagnose players' machines. The facts that belong to other
// subsystems (processor features, render workers, the DirectX level) are passed in; the
// rest comes from the system through platform/.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tr::devsupport {

struct EnvironmentFacts {
  int os_version = 255;
  std::string cpu_name;
  bool mmx = false, sse = false, sse2 = false;
  int processors = 1;
  int workers = 1;
  int directx = 9;
  std::uint64_t memory_total = 0, memory_available = 0;  // bytes
  int screen_width = 0, screen_height = 0, screen_bits = 0, screen_refresh = 0;
  bool admin = false;
  struct Display {
    std::string name, description;
    bool attached = true, primary = false;
  };
  std::vector<Display> displays;
  std::vector<platform::Backend::AudioDeviceInfo> outputs, inputs;
  std::vector<platform::Backend::DisplayMode> modes;  // of the primary display
};

/// The processor's brand string (CPUID, else /proc/cpuinfo); empty when it has none.
std::string cpu_brand();

/// Fills the system's part of the facts: processor name, memory, the primary display,
/// display devices and modes and audio devices through the backend, administrator rights.
void gather_environment(const platform::Backend& backend, EnvironmentFacts& facts);

/// "44.1kHz(16-bit)" and the others: the best format of an audio device.
std::string best_format_name(const platform::Backend::AudioDeviceInfo& device);

/// The report's lines, in order.
std::vector<std::string> environment_report_lines(const EnvironmentFacts& facts);

/// Writes the report to the debug log.
void write_environment_report(const EnvironmentFacts& facts);

/// The adapter mode listing of the drawing device: per pixel format, its modes, then the
/// closing line.
std::vector<std::string> adapter_mode_lines(const std::vector<platform::Backend::DisplayMode>& modes);

}  // namespace tr::devsupport
