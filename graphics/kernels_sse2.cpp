// SSE2 routine set (filled in below).
#include "graphics/kernels.h"

namespace tr::graphics::kernels {
const Routines* sse2_routines() { return nullptr; }
const Routines* avx2_routines() { return nullptr; }
}  // namespace tr::graphics::kernels
