// Any bytes as one of the compiled files: the first byte picks the loader (tre, trc, trt,
// trt_list, trv, trl, trcfg or a script body, which is bound and resolved against a small
// label table). Loaders must refuse bad input with a report, never read past it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hash.h"
#include "devsupport/errors.h"
#include "script/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int which = data[0] % 8;
  std::vector<std::uint8_t> file(data + 1, data + size);
  std::uint8_t quit = 0;
  tr::devsupport::ErrorReporter errors(&quit);
  tr::script::Program program;
  tr::script::LoadContext ctx{program, errors, nullptr, nullptr};
  switch (which) {
    case 0: tr::script::load_messages(ctx, file); break;
    case 1: tr::script::load_commands(ctx, file); break;
    case 2: tr::script::load_version(ctx, file); break;
    case 3: tr::script::load_source_list(ctx, file); break;
    case 4: tr::script::load_declarations(ctx, file); break;
    case 5:
      if (tr::script::load_labels(ctx, file) == 0) {
        (void)program.labels.find("SYSTEM_START");
        (void)program.labels.find(std::string_view(reinterpret_cast<const char*>(data), size < 16 ? size : 16));
      }
      break;
    case 6: {
      tr::script::EngineConfig config;
      tr::script::parse_engine_config(file, config, errors, 800, 600);
      break;
    }
    default: {
      program.labels.labels.push_back({"SYSTEM_START", 0, 0, 0, 0, 0});
      program.labels.labels[0].hash = tr::name_hash("SYSTEM_START");
      if (auto body = tr::script::parse_body(std::move(file), tr::script::script_key())) {
        tr::script::bind_body(program, *body, nullptr);
      }
      break;
    }
  }
  return 0;
}
