#pragma once
// Ogg Vorbis over a node's file data: vorbisfile reads the bytes through callbacks on the
// node's read cursor, so nothing is kept open between refills; each use opens a decoder
// from memory and closes it again.

#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "sound/sound_state.h"

namespace tr::sound {

/// One vorbisfile decoder over `stream.file_data`; closed when it goes out of scope.
class OggDecoder {
 public:
  explicit OggDecoder(StreamState& stream) : stream_(stream) {}
  ~OggDecoder() { close(); }
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  /// Resets the read cursor to the start of the file data and opens the decoder:
  /// vorbisfile's result, 0 on success.
  int open();
  void close();
  OggVorbis_File* get() { return &file_; }

 private:
  StreamState& stream_;
  OggVorbis_File file_{};
  bool open_ = false;
};

/// What opening an Ogg Vorbis file learns about it.
struct OggInfo {
  int channels = 0;
  std::int64_t rate = 0;
  std::int64_t length_ms = 0;
};

/// Opens the file data, checks that it is a single seekable logical stream and reads its
/// format and length; the decoder is closed again. 0, or -1030 (not Ogg Vorbis), -1040
/// (not seekable), -1045 (chained), -1050 (no stream information).
int read_ogg_info(StreamState& stream, OggInfo& info);

}  // namespace tr::sound
