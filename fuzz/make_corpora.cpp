// Writes the seed corpora of the fuzz targets: a handful of valid, varied inputs per
// target, made with our own writers (the test image builders, the pack writer, the
// script compiler). Usage: make_corpora OUT_DIR [DEMO_PROJECT_DIR]
//
//   OUT_DIR/bmp, gif, tcg     fuzz_image_bmp, _gif, _tcg
//   OUT_DIR/pack              fuzz_pack (packs, and program files carrying one)
//   OUT_DIR/trcom             fuzz_trcom (sources, some with a project file after 0xFF 0x00)
//   OUT_DIR/script_loader     fuzz_script_loader (selector byte, then a compiled file)
//   OUT_DIR/ogg, wav          fuzz_sound_ogg, _wav (sound files)

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "storage/pack_format.h"
#include "storage/pack_writer.h"
#include "tests/support/image_builders.h"
#include "tests/support/sound_builders.h"
#include "tools/trcom/compiler.h"
#include "tools/trcom/project.h"

namespace fs = std::filesystem;
using tr::graphics::test::Bytes;

namespace {

fs::path g_out;
int g_written = 0;

void write(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const fs::path dir = g_out / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_corpora: cannot write %s\n", (dir / name).c_str());
    std::exit(1);
  }
  ++g_written;
}
void write(const std::string& target, const std::string& name, const std::string& text) {
  write(target, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::uint32_t argb(int x, int y) {
  return 0xFF000000u | static_cast<std::uint32_t>((x * 37) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 59) & 0xFF) << 8 |
         static_cast<std::uint32_t>((x ^ y) & 0xFF);
}

// ---- BMP: every depth the decoder reads, palettes of several lengths, bit-field masks,
// a larger information header, widths that need row padding, and a depth it only sizes.
void bmp_seeds() {
  using tr::graphics::test::BmpSpec;
  auto palette = [](std::size_t n) {
    std::vector<std::uint32_t> p;
    for (std::size_t i = 0; i < n; ++i) p.push_back(static_cast<std::uint32_t>(i * 0x010203u * 7u) & 0xFFFFFFu);
    return p;
  };
  struct Seed {
    const char* name;
    BmpSpec spec;
  };
  std::vector<Seed> seeds;
  auto add = [&](const char* name, int w, int h, int bits, std::size_t colours, std::uint32_t used = 0) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.palette = palette(colours);
    s.colours_used = used;
    const int mask = bits <= 8 ? (1 << bits) - 1 : 0;
    s.pixel = [bits, mask](int x, int y) -> std::uint32_t {
      if (bits <= 8) return static_cast<std::uint32_t>((x + 3 * y) & mask);
      if (bits == 16) return static_cast<std::uint32_t>((x * 1021 + y * 31) & 0xFFFF);
      const std::uint32_t alpha = bits == 32 ? static_cast<std::uint32_t>(x * 16) << 24 : 0;
      return (argb(x, y) & 0x00FFFFFFu) | alpha;
    };
    seeds.push_back({name, s});
  };
  add("1bit_odd_width", 13, 5, 1, 2);
  add("4bit_full_palette", 7, 6, 4, 16);
  add("4bit_short_palette", 9, 3, 4, 5, 5);
  add("8bit", 16, 8, 8, 256);
  add("8bit_used_10", 11, 4, 8, 10, 10);
  add("16bit_555", 5, 5, 16, 0);
  add("24bit_padded", 3, 7, 24, 0);
  add("32bit_alpha", 8, 8, 32, 0);
  add("2bit_sized_only", 6, 2, 2, 0);
  {
    BmpSpec s;
    s.width = 6;
    s.height = 4;
    s.bits = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>((x << 11) | (y << 5) | (x + y)); };
    seeds.push_back({"16bit_565_masks", s});
  }
  {
    BmpSpec s;
    s.width = 4;
    s.height = 4;
    s.bits = 8;
    s.header_size = 124;
    s.palette = palette(4);
    s.colours_used = 4;
    s.pixel = [](int x, int y) -> std::uint32_t { return static_cast<std::uint32_t>((x + y) & 3); };
    seeds.push_back({"8bit_v5_header", s});
  }
  {
    BmpSpec s;
    s.width = 10;
    s.height = 2;
    s.bits = 1;
    s.compression = 1;  // 1-bit files are read whatever their compression field says
    s.palette = palette(2);
    s.pixel = [](int x, int) -> std::uint32_t { return static_cast<std::uint32_t>(x & 1); };
    seeds.push_back({"1bit_compression_field", s});
  }
  for (const Seed& s : seeds) write("bmp", std::string(s.name) + ".bmp", tr::graphics::test::make_bmp(s.spec));
}

// ---- GIF: global and local palettes, interlacing, transparency, several frames with
// delays and disposals, the loop extension, a comment, a frame placed inside the screen.
void gif_seeds() {
  using tr::graphics::test::GifImageSpec;
  using tr::graphics::test::GifSpec;
  auto indices = [](int w, int h, int colours) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(static_cast<std::uint8_t>((x + 2 * y) % colours));
    return v;
  };
  const std::vector<std::uint32_t> four = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<std::uint32_t> many;
  for (int i = 0; i < 64; ++i) many.push_back(static_cast<std::uint32_t>(i * 0x040404));

  auto image = [&](int left, int top, int w, int h, int colours) {
    GifImageSpec im;
    im.left = left;
    im.top = top;
    im.width = w;
    im.height = h;
    im.indices = indices(w, h, colours);
    return im;
  };
  {
    GifSpec g;
    g.width = 8;
    g.height = 8;
    g.global_palette = four;
    g.images = {image(0, 0, 8, 8, 4)};
    write("gif", "single.gif", tr::graphics::test::make_gif(g));
  }
  {
    GifSpec g;
    g.width = 9;
    g.height = 11;
    g.global_palette = many;
    GifImageSpec im = image(0, 0, 9, 11, 64);
    im.interlaced = true;
    g.images = {im};
    g.comment = true;
    write("gif", "interlaced_64_colours.gif", tr::graphics::test::make_gif(g));
  }
  {
    GifSpec g;
    g.width = 6;
    g.height = 6;
    g.global_palette = four;
    GifImageSpec im = image(1, 1, 4, 4, 4);
    im.control = true;
    im.transparent = true;
    im.transparent_index = 2;
    g.images = {im};
    write("gif", "transparent_inner_frame.gif", tr::graphics::test::make_gif(g));
  }
  {
    GifSpec g;
    g.width = 10;
    g.height = 6;
    g.global_palette = four;
    g.loop = true;
    g.loop_count = 3;
    for (int f = 0; f < 3; ++f) {
      GifImageSpec im = image(f * 2, f, 5, 4, 4);
      im.control = true;
      im.delay = static_cast<std::uint16_t>(5 + f * 5);
      im.disposal = static_cast<std::uint8_t>(f + 1);
      im.transparent = f == 1;
      im.transparent_index = 0;
      g.images.push_back(im);
    }
    write("gif", "three_frames_loop.gif", tr::graphics::test::make_gif(g));
  }
  {
    GifSpec g;  // no global palette: the frame brings its own
    g.width = 5;
    g.height = 3;
    GifImageSpec im = image(0, 0, 5, 3, 2);
    im.local_palette = {0xFFFFFF, 0x102030};
    g.images = {im};
    write("gif", "local_palette.gif", tr::graphics::test::make_gif(g));
  }
  {
    GifSpec g;  // a larger code size than the palette needs, and no trailer
    g.width = 16;
    g.height = 4;
    g.global_palette = four;
    GifImageSpec im = image(0, 0, 16, 4, 4);
    im.min_code_size = 8;
    g.images = {im};
    g.trailer = false;
    write("gif", "wide_codes_no_trailer.gif", tr::graphics::test::make_gif(g));
  }
}

// ---- .tcg: stored and compressed, split in the middle, at the start and at the end.
// The fuzz target reads the last byte's low bit to pick the serial or threaded path, so
// each compressed file comes once with each.
void tcg_seeds() {
  auto pixels = [](int w, int h) {
    Bytes p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = argb(x, y);
        p.push_back(static_cast<std::uint8_t>(c));
        p.push_back(static_cast<std::uint8_t>(c >> 8));
        p.push_back(static_cast<std::uint8_t>(c >> 16));
        p.push_back(static_cast<std::uint8_t>(x * 20));
      }
    return p;
  };
  const Bytes p = pixels(12, 9);
  write("tcg", "stored.tcg", tr::graphics::test::make_tcg(12, 9, p, 0));
  const std::size_t splits[] = {p.size() / 2, 0, p.size()};
  const char* names[] = {"half", "start", "end"};
  for (int i = 0; i < 3; ++i) {
    Bytes t = tr::graphics::test::make_tcg(12, 9, p, 1, splits[i]);
    t.push_back(0);
    write("tcg", std::string("compressed_") + names[i] + "_serial.tcg", t);
    t.back() = 1;
    write("tcg", std::string("compressed_") + names[i] + "_threaded.tcg", t);
  }
  const Bytes tiny = pixels(1, 1);
  write("tcg", "one_pixel.tcg", tr::graphics::test::make_tcg(1, 1, tiny, 1, 2));
}

// ---- Packs: raw and deflated entries, with and without recovery records, an empty
// entry, typed and Shift-JIS names; then program files carrying a pack the way the pack
// tool's "append" writes them (with and without a screen-saver preview).
Bytes as_program(const Bytes& pack, const Bytes& preview) {
  namespace pk = tr::storage::pack;
  Bytes out = {0x7F, 'E', 'L', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // stands for the engine
  pk::Trailer t;
  t.appended_offset = static_cast<std::uint32_t>(out.size());
  t.tr_bin_size = 4;
  const std::uint8_t bin[4] = {'T', 'R', '0', '1'};
  for (int i = 0; i < 4; ++i) t.tr_bin[i] = bin[i];
  Bytes head(pk::kAppendedMagic, pk::kAppendedMagic + 4);
  pk::put32(head, static_cast<std::uint32_t>(pk::kAppendedHeaderSize + preview.size()));
  pk::put32(head, static_cast<std::uint32_t>(preview.size()));
  pk::put32(head, 0);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), preview.begin(), preview.end());
  out.insert(out.end(), pack.begin(), pack.end());
  const Bytes trailer = pk::make_trailer(t);
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

void pack_seeds() {
  namespace pk = tr::storage::pack;
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of a text that deflates well\n";
  std::vector<std::uint8_t> noise;
  std::uint32_t r = 12345;
  for (int i = 0; i < 3000; ++i) {
    r = r * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(r >> 16));
  }
  const std::vector<pk::MemoryEntry> entries = {
      {"trbin\\trcfg.tbn", bytes("configuration bytes"), 0},
      {"image\\bg.png", noise, 1},
      {"scenario\\text.txt", bytes(text), 0},
      {"empty.dat", {}, 0},
      {"\x89\xe6\x91\x9c\\\x83\x65\x83\x58\x83\x67.bmp", bytes("BM"), 2},  // 画像\テスト.bmp in CP932
  };
  struct Variant {
    const char* name;
    bool recovery, deflate;
  };
  const Variant variants[] = {{"deflate_recovery", true, true},
                              {"raw_recovery", true, false},
                              {"deflate_plain", false, true},
                              {"raw_plain", false, false}};
  Bytes first;
  for (const Variant& v : variants) {
    pk::WriterOptions o;
    o.recovery = v.recovery;
    o.deflate = v.deflate;
    const Bytes p = pk::build_pack(entries, o);
    if (first.empty()) first = p;
    write("pack", std::string(v.name) + ".tpf", p);
  }
  write("pack", "one_entry.tpf", pk::build_pack({{"a", bytes("x"), 0}}));
  write("pack", "no_entries.tpf", pk::build_pack({}));
  write("pack", "program_with_pack", as_program(first, {}));
  write("pack", "program_with_preview", as_program(first, tr::graphics::test::make_bmp({})));
}

// ---- Script sources, and the files the compiler makes of them.
const std::map<std::string, std::string>& sources() {
  static const std::map<std::string, std::string> s = {
      {"hello", ":label SYSTEM_START\nHello, world.\n:END\n"},
      {"variables",
       ":int n = 3\n:float f = 1.5\n:text t = \"abc\"\n:int a[4]\n:label SYSTEM_START\n:a[1] = n * 2 + 1\n"
       ":f *= 2\n:t = t + str(n)\n:MSGBOX text=t\n:END\n"},
      {"flow",
       ":int i\n:label SYSTEM_START\n:loop\n:  i += 1\n:  if i > 3\n:    break\n:  elif i == 2\n:    continue\n"
       ":  else\n:    WAIT frames=1\n:  end\n:end\n:while i < 9\n:  loop 2\n:    i += 1\n:  end\n:end\n"
       ":call sub(i1=i)\n:goto (\"fin\" + \"ish\")\n:label finish\n:END\n:label sub\n"
       ":MSGBOX text=str(sys.param[1])\n:return sys.param[1] * 2\n"},
      {"layers",
       ":label SYSTEM_START\n:LAYER name=\"bg\", file=\"bg.png\", order=1, x=10, y=-4\n"
       ":int w\n:LAYER name=\"s/\", order=2, width=64, height=32\n:LAYERINFO name=\"bg\", width=1, result=w\n"
       ":LAYERDEL name=\"s/\"\n:END\n"},
      {"tasks",
       ":label SYSTEM_START\n:TASK path=\"t\", label=\"worker\", i1=5\n:WAIT frames=2\n:END\n:label worker\n"
       ":MSGBOX text=str(sys.taskparam[1]) + sys.taskname\n:return\n"},
      {"japanese", ":text name = \"太郎\"\n:label 始まり\n{name}は雨の中を歩いた。\n:goto SYSTEM_START\n"
                   ":label SYSTEM_START\n:MSGBOX text=\"はい\" + name\n:END\n"},
  };
  return s;
}

void trcom_seeds(const fs::path& demo) {
  const std::string project = "caption = Seed\nwidth = 640\nheight = 480\ndebug = on\nimages = png bmp\n";
  for (const auto& [name, text] : sources()) {
    write("trcom", name + ".trs", text);
    write("trcom", name + "_with_project.trs", text + std::string("\xFF\x00", 2) + project);
  }
  if (!demo.empty() && fs::is_directory(demo)) {
    for (const auto& entry : fs::recursive_directory_iterator(demo)) {
      if (entry.path().extension() != ".trs") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      write("trcom", "demo_" + entry.path().stem().string() + ".trs", text);
    }
  }
}

// The loader target's first byte picks the file kind (value % 8).
int selector_of(const std::string& file) {
  static const std::map<std::string, int> kinds = {{"tre.tbn", 0}, {"trc.tbn", 1}, {"trt.tbn", 2},
                                                   {"trt_list.tbn", 3}, {"trv.tbn", 4}, {"trl.tbn", 5},
                                                   {"trcfg.tbn", 6}};
  const auto it = kinds.find(file);
  return it == kinds.end() ? 7 : it->second;  // trt%05d.tbn: a script body
}

void loader_seeds() {
  tr::trcom::Diagnostics diag;
  tr::trcom::ProjectConfig project;
  tr::trcom::parse_project("caption = Seed\nwidth = 640\nheight = 480\ndebug = on\n", "project.trp", project, diag);
  std::vector<tr::trcom::SourceInput> inputs;
  for (const auto& [name, text] : sources()) inputs.push_back({name + ".trs", text});
  // Each source file defines SYSTEM_START; compile them one at a time.
  for (const auto& input : inputs) {
    tr::trcom::CompileOutput out;
    tr::trcom::Diagnostics d;
    if (!tr::trcom::compile_project(project, {input}, {}, out, d)) {
      std::fprintf(stderr, "make_corpora: %s does not compile:\n%s\n", input.name.c_str(), d.format().c_str());
      std::exit(1);
    }
    const std::string stem = fs::path(input.name).stem().string();
    for (const auto& file : out.files) {
      const int kind = selector_of(file.name);
      // The shared start-up files are the same for every source: keep them once.
      if (kind != 7 && stem != "variables") continue;
      std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(kind)};
      seed.insert(seed.end(), file.bytes.begin(), file.bytes.end());
      write("script_loader", stem + "_" + file.name, seed);
    }
  }
}

// ---- Sound: Ogg Vorbis of both channel counts, rates and several qualities, a chained
// file; WAV in PCM of every width and in each compressed format libsndfile converts.
void sound_seeds() {
  namespace st = tr::sound::test;
  write("ogg", "mono_8k.ogg", st::make_ogg(1, 8000, st::sine(1, 8000, 6000, 440.0), 0.0f));
  write("ogg", "stereo_44k.ogg", st::make_ogg(2, 44100, st::sine(2, 44100, 30000, 330.0), 0.5f));
  write("ogg", "mono_22k_low.ogg", st::make_ogg(1, 22050, st::sine(1, 22050, 9000, 880.0), -0.1f));
  write("ogg", "chained.ogg", st::make_chained_ogg(1, 8000, st::sine(1, 8000, 3000, 300.0), st::sine(1, 8000, 3000, 600.0)));
  const auto mono = st::sine(1, 8000, 3000, 440.0);
  const auto stereo = st::sine(2, 11025, 3000, 440.0);
  st::Bytes eight(3000);
  for (std::size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<std::uint8_t>(128 + mono[i] / 256);
  write("wav", "pcm8_mono.wav", st::make_pcm_wav(1, 8000, 8, eight));
  write("wav", "pcm16_stereo.wav", st::make_pcm_wav(2, 11025, 16, st::to_bytes(stereo)));
  write("wav", "pcm16_fmt18.wav", st::make_pcm_wav(1, 8000, 16, st::to_bytes(mono), 1, 18));
  write("wav", "odd_length.wav", st::make_pcm_wav(1, 8000, 8, st::Bytes(eight.begin(), eight.begin() + 1001)));
  const struct {
    const char* name;
    int subformat, channels;
  } compressed[] = {{"ima_adpcm.wav", SF_FORMAT_IMA_ADPCM, 2}, {"ms_adpcm.wav", SF_FORMAT_MS_ADPCM, 1},
                    {"ulaw.wav", SF_FORMAT_ULAW, 1},         {"alaw.wav", SF_FORMAT_ALAW, 2},
                    {"float.wav", SF_FORMAT_FLOAT, 1},       {"gsm610.wav", SF_FORMAT_GSM610, 1}};
  for (const auto& c : compressed) {
    write("wav", c.name, st::make_sndfile_wav(c.subformat, c.channels, 8000, c.channels == 1 ? mono : st::sine(2, 8000, 3000, 440.0)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpora OUT_DIR [DEMO_PROJECT_DIR]\n");
    return 2;
  }
  g_out = argv[1];
  bmp_seeds();
  gif_seeds();
  tcg_seeds();
  pack_seeds();
  trcom_seeds(argc > 2 ? fs::path(argv[2]) : fs::path());
  loader_seeds();
  sound_seeds();
  std::printf("make_corpora: %d files under %s\n", g_written, g_out.c_str());
  return 0;
}
