// Text page benchmarks. A page of 20 lines x 20 Japanese characters (kana and kanji) is
// drawn into an 800 x 600 layer the way the message window draws it: line breaking, then
// every character rasterised (or taken from the glyph cache) and drawn at once. The
// reference, measured in the same run, is FreeType alone rendering the same 400 characters
// (FT_Load_Char + FT_Render_Glyph, nothing drawn anywhere): at the text's own size in grey
// levels, and at the four-times size in one bit, which is the rasterisation smooth text
// asks for. After the runs a summary prints each page case as a ratio of the references.
//
//   text_bench                                   all cases and the summary
//   text_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "platform/text.h"

namespace g = tr::graphics;

namespace {

constexpr int kSize = 20;

// 400 characters of ordinary story text.
const char* const kPageUtf8 =
    "春の夕暮れ、駅前の古い喫茶店で彼女は静かに本を読んでいた。窓の外では細かい雨が降り始め、"
    "通りを行く人々は足早に傘を広げている。私は少し迷ってから、向かいの席に座ってもいいかと"
    "尋ねた。彼女は顔を上げ、驚いたように目を丸くしたが、やがて小さく笑ってうなずいた。"
    "「雨、止みそうにありませんね」と私が言うと、彼女は窓の方を見て「そうですね。でも、"
    "こういう日は嫌いじゃないんです」と答えた。湯気の立つ珈琲の香りが、二人の間の沈黙を"
    "やわらかく包んでいく。店の奥では年老いた主人が、ゆっくりとカップを磨いていた。壁に掛かった"
    "時計の針は、もうすぐ六時を指そうとしている。私は鞄から手帳を取り出し、今日あったことを"
    "書き留めようとしたが、なぜか言葉が浮かんでこない。彼女の読んでいる本の題名が気になって、"
    "そっと表紙に目をやると、それは私が学生の頃に何度も読み返した小説だった。思わず声を"
    "かけそうになり、慌てて口をつぐむ。";

struct Page {
  std::vector<std::string> chars;  // CP932, one character each
};

const Page& page() {
  static const Page p = [] {
    Page out;
    const std::string text = tr::sjis::cp932(kPageUtf8);
    for (std::size_t i = 0; i < text.size() && out.chars.size() < 400;) {
      const std::size_t n = tr::sjis::char_length(text, i);
      out.chars.push_back(text.substr(i, n));
      i += n;
    }
    return out;
  }();
  return p;
}

std::vector<char32_t> page_code_points() {
  std::vector<char32_t> out;
  for (const std::string& c : page().chars) out.push_back(tr::platform::text::decode_cp932(c).at(0));
  return out;
}

struct TextFixture {
  g::TextState state;
  g::Layer layer;
  TextFixture() {
    g::build_font_list(state);
    g::select_face_by_name(state, tr::sjis::cp932("ＭＳ ゴシック"));
    layer.width = 800;
    layer.height = 600;
    layer.pixels.allocate(800, 600);
  }
};

// One page as the message window draws it: 20 characters a line, line breaking before
// each, smooth text with a two-colour gradient drawn over the layer.
std::int64_t draw_page(TextFixture& f) {
  const Page& p = page();
  std::int32_t x = 0, y = 0;
  std::int64_t advance = 0;
  for (std::size_t i = 0; i < p.chars.size(); ++i) {
    if (i % 20 == 0 && i > 0) {
      x = 0;
      y += 28;
    }
    const std::string& c = p.chars[i];
    const std::string next = i + 1 < p.chars.size() ? p.chars[i + 1] : std::string();
    const g::LineBreak b = g::break_line(800, 600, x, y, kSize, 28, c, next, 28);
    if (b.action == g::BreakAction::End) break;
    x = b.x;
    y = b.y;
    const std::int32_t w = g::draw_glyph(f.state, c, 0xFFFFFF, 0xC0D0FF, 1, 0, 1, kSize, 28, 0, 1, 0, x, y, f.layer);
    x += w;
    advance += w;
  }
  return advance;
}

void BM_PageWarmCache(benchmark::State& st) {
  TextFixture f;
  draw_page(f);  // fills the cache
  for (auto _ : st) benchmark::DoNotOptimize(draw_page(f));
  st.SetItemsProcessed(st.iterations() * 400);
}
BENCHMARK(BM_PageWarmCache)->Unit(benchmark::kMicrosecond);

void BM_PageColdCache(benchmark::State& st) {
  TextFixture f;
  draw_page(f);  // the face is open; only the cells are dropped
  for (auto _ : st) {
    f.state.clear_cache();
    benchmark::DoNotOptimize(draw_page(f));
  }
  st.SetItemsProcessed(st.iterations() * 400);
}
BENCHMARK(BM_PageColdCache)->Unit(benchmark::kMicrosecond);

// FreeType alone, with the face the page uses.
struct BareFreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  BareFreeType() {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FT_Init_FreeType(&library);
    FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  ~BareFreeType() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

void bare(benchmark::State& st, int pixels, FT_Int32 load, FT_Render_Mode mode) {
  BareFreeType ft;
  FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixels));
  const std::vector<char32_t> cps = page_code_points();
  for (auto _ : st) {
    for (char32_t cp : cps) {
      FT_Load_Char(ft.face, cp, load);
      FT_Render_Glyph(ft.face->glyph, mode);
      benchmark::DoNotOptimize(ft.face->glyph->bitmap.buffer);
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(cps.size()));
}

void BM_FreeTypeGrey20(benchmark::State& st) { bare(st, kSize, FT_LOAD_DEFAULT, FT_RENDER_MODE_NORMAL); }
BENCHMARK(BM_FreeTypeGrey20)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeMono80(benchmark::State& st) {
  bare(st, kSize * 4, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO);
}
BENCHMARK(BM_FreeTypeMono80)->Unit(benchmark::kMicrosecond);

// Keeps the per-page processor time of every case for the summary (the machine is shared:
// wall time moves with its load).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> page_us;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        page_us[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.page_us;
  auto at = [&](const char* name) {
    auto it = t.find(name);
    return it == t.end() ? 0.0 : it->second;
  };
  const double grey = at("BM_FreeTypeGrey20"), mono = at("BM_FreeTypeMono80");
  std::printf("\nPage of 400 characters, time as a multiple of bare FreeType (lower is better):\n");
  for (const char* name : {"BM_PageWarmCache", "BM_PageColdCache"}) {
    const double v = at(name);
    if (v <= 0) continue;
    std::printf("  %-18s %9.1f us   x%.2f of FreeType 20 px grey   x%.2f of FreeType 80 px mono\n", name, v,
                grey > 0 ? v / grey : 0.0, mono > 0 ? v / mono : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
