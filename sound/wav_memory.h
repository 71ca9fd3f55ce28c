#pragma once
// WAV files held in memory: the RIFF chunk walk that finds the format and the samples,
// and the conversion of compressed formats to 16-bit PCM.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/sound_buffer.h"

namespace tr::sound {

/// What opening a WAV file gives: a PCM format and where its samples are.
struct WavData {
  WaveFormat format;
  /// PCM in the file: the samples are `pcm_size` bytes from `pcm_offset` in the file.
  std::size_t pcm_offset = 0;
  std::uint32_t pcm_size = 0;
  /// Another format: the whole data chunk converted to 16-bit PCM (`pcm_size` bytes).
  bool converted = false;
  std::vector<std::uint8_t> converted_pcm;
};

/// Opens `size` bytes as a WAV file. 0, or the error code of the fault:
///   -10030 no data to open
///   -10040 the file does not start with a "RIFF" chunk
///   -10050 the RIFF form is not "WAVE"
///   -10060 no "fmt " chunk in the RIFF chunk
///   -10070 the "fmt " chunk runs past the end of the file
///   -10080 no "data" chunk after the "fmt " chunk
///   -10090 PCM: no "fmt " chunk of 14 bytes or more, or no "data" chunk, in the direct walk
///   -10200 .. -10350 conversion failures of compressed formats (see convert_to_pcm)
int read_wav(const std::uint8_t* data, std::size_t size, WavData& out);

/// Converts a compressed WAV file (MS/IMA ADPCM, mu-law, A-law, float, GSM 6.10, ...)
/// to 16-bit PCM with the file's channels and rate, decoded by libsndfile. 0, or:
///   -10200 libsndfile cannot read the file as a WAV file it can decode
///   -10210 the converted sound would exceed the largest sound we hold (1 GiB)
///   -10220 the converted sound's memory cannot be allocated
///   -10310 decoding stopped on an error in the data
int convert_to_pcm(const std::uint8_t* data, std::size_t size, WavData& out);

}  // namespace tr::sound
