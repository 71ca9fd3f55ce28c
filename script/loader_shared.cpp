// Pieces of the compiled-file format shared by the engine's loaders and the compiler:
// body file names, the script key and its scrambling, label lookup.

#include <algorithm>
#include <cstdio>

#include "core/build_secrets.h"
#include "core/hash.h"
#include "script/program.h"
#include "script/script_file.h"

namespace tr::script {

namespace {

// C-string equality: label names compare up to their first NUL.
bool same_name(std::string_view a, std::string_view b) {
  a = a.substr(0, std::min(a.size(), a.find('\0')));
  b = b.substr(0, std::min(b.size(), b.find('\0')));
  return a == b;
}

}  // namespace

std::string body_file_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "trbin\\trt%05d.tbn", number);
  return name;
}

void scramble(std::uint8_t* data, std::size_t size, const std::array<std::uint8_t, 4>& key) {
  for (std::size_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
}

std::array<std::uint8_t, 4> script_key() {
  const std::uint32_t crc = crc32(build::kIdentification, sizeof(build::kIdentification) - 1);
  return {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
          static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
}

int LabelTable::find(std::string_view name) const {
  const std::uint32_t hash = name_hash(name);
  std::int64_t start = buckets[hash >> 24];
  if (start < 0) start = 0;
  for (std::size_t i = static_cast<std::size_t>(start); i < labels.size(); ++i) {
    if (labels[i].hash == hash && same_name(labels[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tr::script
