// demo-sounds SOUNDDIR: writes the sounds of the bundled demo game.
//
//   bgm.ogg  8 seconds of music that loops without a seam: four soft chords (C, A minor,
//            F, G major, two seconds each) with a plucked arpeggio above them, 44100 Hz
//            stereo, Ogg Vorbis at quality 3. Every note fades in and out inside its own
//            two seconds, so the end joins the start.
//   se.wav   a short two-note chime (0.35 s), 22050 Hz 16-bit mono PCM.
//   click.wav  the click of a button (60 ms): a falling blip with a fast decay, same format.
//
// Both are generated here with our own synthesis and libvorbisenc; nothing is recorded.

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A rounded tone: the fundamental with two quieter harmonics.
double voice(double hz, double t) {
  return std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t) + 0.1 * std::sin(6 * kPi * hz * t);
}

// Stereo samples in [-1, 1], left and right interleaved.
std::vector<float> compose_bgm(int rate) {
  const int chord_frames = rate * 2;
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int bass[4] = {36, 33, 29, 31};
  std::vector<float> out(static_cast<std::size_t>(chord_frames) * 4 * 2, 0.0f);
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < chord_frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      // The pad swells in and dies away within its two seconds.
      const double pad_env = std::sin(kPi * t / 2.0);
      double left = 0, right = 0;
      for (int n = 0; n < 3; ++n) {
        const double v = voice(note_hz(chords[c][n]), t) * pad_env * 0.07;
        left += v * (1.0 - 0.25 * n);
        right += v * (0.5 + 0.25 * n);
      }
      const double b = std::sin(2 * kPi * note_hz(bass[c]) * t) * pad_env * 0.12;
      left += b;
      right += b;
      // Arpeggio: eight plucked notes of a quarter second, walking up and down the chord.
      const int step = std::min(7, static_cast<int>(t * 4));
      const int order[8] = {0, 1, 2, 1, 0, 1, 2, 1};
      const double since = t - step * 0.25;
      const int octave = step >= 4 ? 24 : 12;
      // The last note of a chord is faded out over its final 50 ms so nothing rings over
      // the chord change (or over the loop's seam).
      const double pluck = std::exp(-since * 9.0) * std::min(1.0, since * 400.0) * std::min(1.0, (2.0 - t) / 0.05) * 0.11;
      const double a = voice(note_hz(chords[c][order[step]] + octave), since) * pluck;
      left += a * (step % 2 ? 0.6 : 1.0);
      right += a * (step % 2 ? 1.0 : 0.6);
      const std::size_t at = (static_cast<std::size_t>(c) * chord_frames + i) * 2;
      out[at] = static_cast<float>(left);
      out[at + 1] = static_cast<float>(right);
    }
  }
  return out;
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void append_pages(std::vector<std::uint8_t>& out, ogg_stream_state& os, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
}

std::vector<std::uint8_t> encode_ogg(const std::vector<float>& samples, int channels, int rate, float quality) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  std::vector<std::uint8_t> out;
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) return out;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "Tavren demo loop");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x7A5E);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  append_pages(out, os, true);
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  std::size_t done = 0;
  bool ended = false;
  while (!ended) {
    const std::size_t n = std::min<std::size_t>(1024, frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * static_cast<std::size_t>(channels) + c];
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        append_pages(out, os, false);
        if (packet.e_o_s) ended = true;
      }
    }
  }
  append_pages(out, os, true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// A two-note chime (E6 then B6), each a bell-like decay.
// A 16-bit mono PCM WAV file of `seconds` seconds; `sample(t)` gives each value in -1..1.
template <class Sample>
std::vector<std::uint8_t> mono_wav(int rate, double seconds, Sample sample) {
  const int frames = static_cast<int>(std::lround(rate * seconds));
  std::vector<std::uint8_t> w;
  auto u16 = [&](std::uint32_t v) {
    w.push_back(static_cast<std::uint8_t>(v));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto id = [&](const char* s) { w.insert(w.end(), s, s + 4); };
  const auto data_bytes = static_cast<std::uint32_t>(frames * 2);
  id("RIFF");
  u32(36 + data_bytes);
  id("WAVE");
  id("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  id("data");
  u32(data_bytes);
  for (int i = 0; i < frames; ++i) {
    const double v = sample(static_cast<double>(i) / rate);
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
  }
  return w;
}

std::vector<std::uint8_t> compose_se_wav(int rate) {
  return mono_wav(rate, 0.35, [](double t) {
    double v = voice(note_hz(88), t) * std::exp(-t * 14.0) * std::min(1.0, t * 500.0);
    if (t >= 0.08) {
      const double u = t - 0.08;
      v += voice(note_hz(95), u) * std::exp(-u * 10.0) * std::min(1.0, u * 500.0);
    }
    // The last 20 ms fade to silence.
    v *= std::min(1.0, (0.35 - t) / 0.02);
    return v * 0.3;
  });
}

// The button click: a tone falling from 1800 Hz to 900 Hz over 60 ms, decaying fast, with
// a 2 ms attack and a 10 ms release so that it starts and ends on silence.
std::vector<std::uint8_t> compose_click_wav(int rate) {
  return mono_wav(rate, 0.06, [](double t) {
    const double phase = 2 * kPi * (1800.0 * t - 7500.0 * t * t);  // frequency 1800 - 15000 t
    const double env = std::exp(-t * 60.0) * std::min(1.0, t / 0.002) * std::min(1.0, (0.06 - t) / 0.01);
    return 0.35 * env * std::sin(phase);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo-sounds SOUNDDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  constexpr int kRate = 44100;
  const std::vector<std::uint8_t> bgm = encode_ogg(compose_bgm(kRate), 2, kRate, 0.3f);
  if (bgm.empty() || !write_file(dir / "bgm.ogg", bgm)) {
    std::fprintf(stderr, "demo-sounds: cannot write %s\n", (dir / "bgm.ogg").c_str());
    return 1;
  }
  if (!write_file(dir / "se.wav", compose_se_wav(22050))) {
    std::fprintf(stderr, "demo-sounds: cannot write %s\n", (dir / "se.wav").c_str());
    return 1;
  }
  if (!write_file(dir / "click.wav", compose_click_wav(22050))) {
    std::fprintf(stderr, "demo-sounds: cannot write %s\n", (dir / "click.wav").c_str());
    return 1;
  }
  return 0;
}
