/* The animation driver plug-in interface.
 *
 * An animation driver is a shared library "libtremote.so" (loaded only when the vendor
 * library "libemotedriver.so" also loads) exporting one C function:
 *
 *     void* tr_plugin_entry(unsigned ordinal);
 *
 * which returns the routine for an ordinal (null: the driver does not offer it; the engine
 * then skips that call, and a missing creation routine means no player can be made). The
 * routines have the types below. Every call comes from the one thread that runs the frame
 * step and the script commands. Reals are single precision; a yes/no answer is a byte of
 * which only 1 counts as yes. Timeline names arrive as UTF-8; driver variable names as the
 * script wrote them (Shift-JIS). Text the driver returns must stay valid until its next
 * call for the same player. Time is counted in frames of 1/60 s.
 *
 * The engine draws a player's picture like this, once per GPU scene for each visible
 * animation layer: it clears the layer's texture to 0x00808080 (alpha 0), sends the
 * position offset, zoom and rotation (ordinals 220, 222, 224), feeds pending time (254),
 * hands the driver the texture with the view (121) and asks the player to render into it
 * (256). The texture then goes on screen like any GPU sprite.
 *
 * This header is plain C, so a driver can be written in any language with a C interface.
 */
#ifndef TR_EMOTE_ABI_H
#define TR_EMOTE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Value of the first creation word: the interface version the engine speaks. */
#define TR_EMOTE_ABI_VERSION 1u

/* The render target handed over by ordinal 121. */
typedef struct tr_emote_target {
  uint32_t* texels;      /* width * height texels, row-major, B in the low byte (BGRA) */
  int32_t width;         /* texture size in texels */
  int32_t height;
  int32_t view_width;    /* the presentation size W x H the view is set up for */
  int32_t view_height;
  /* Where the driver's origin lies in the texture: its centre displaced by
   * (X - P / 200 - W / 2, Y - Q / 200 - H / 2), with X, Y the layer's position and P, Q
   * its offset values, in pixels; vertical axis downward. A driver that draws around its
   * own origin draws around (origin_x, origin_y). */
  float origin_x;
  float origin_y;
} tr_emote_target;

/* The per-row colour filter the engine hands over with the file (ordinal 3): the driver
 * calls it for every row of pixels it produces (B, G, R, A bytes; the filter changes
 * B, G and R for the layer's saturation setting). */
typedef void (*tr_emote_row_filter)(uint8_t* bgra, size_t pixels, void* context);

/* Ordinal 2: creates the driver. words = { TR_EMOTE_ABI_VERSION, 0, 0 }. Null: failure. */
typedef void* (*tr_emote_create_driver)(const uint32_t words[3]);
/* Ordinal 3: registers a file's bytes before its player is made. */
typedef void (*tr_emote_register_file)(void* driver, const uint8_t* data, uint32_t size, tr_emote_row_filter filter,
                                       void* filter_context);
/* Ordinal 119: creates a player from the file's bytes; writes it to *player (null: none). */
typedef void (*tr_emote_create_player)(void* driver, const uint8_t* data, uint32_t size, void** player);
/* Ordinal 102: releases the driver. */
typedef void (*tr_emote_release_driver)(void* driver);
/* Ordinal 121: the render target of the next ordinal 256. */
typedef void (*tr_emote_set_target)(void* driver, const tr_emote_target* target);

/* Player operations. */
typedef void (*tr_emote_player_op)(void* player);                       /* 202 release, 205 start, 236, 253, 256 render */
typedef uint8_t (*tr_emote_player_query)(void* player);                 /* 252 ready, 255 active */
typedef void (*tr_emote_player_byte)(void* player, uint8_t value);      /* 208 flag */
typedef void (*tr_emote_player_int)(void* player, int32_t value);       /* 212 */
typedef void (*tr_emote_player_real)(void* player, float value);        /* 214, 216, 218 settings; 254 advance frames */
typedef void (*tr_emote_player_offset)(void* player, float x, float y, float z, float w); /* 220 */
typedef void (*tr_emote_player_real3)(void* player, float value, float b, float c);      /* 222 zoom, 224 angle (radians) */
typedef void (*tr_emote_player_colour)(void* player, uint32_t rgba, uint32_t b, uint32_t c); /* 226: 0xRRGGBBFF */
typedef uint32_t (*tr_emote_variable_count)(void* player);              /* 228 */
typedef const char* (*tr_emote_variable_name)(void* player, uint32_t index); /* 229 */
typedef void (*tr_emote_set_variable)(void* player, const char* name, float value, float frames, uint32_t zero); /* 233 */
typedef float (*tr_emote_get_variable)(void* player, const char* name); /* 234 */
typedef void (*tr_emote_player_real5)(void* player, float a, float b, float c, float d, float e); /* 235 */
typedef uint8_t (*tr_emote_timeline_query)(void* player, const char* timeline); /* 244 exists, 246 playing ("" = any) */
typedef void (*tr_emote_timeline_play)(void* player, const char* timeline, int32_t mode); /* 245: 1 main, 3 blended */
typedef void (*tr_emote_timeline_stop)(void* player, const char* timeline);            /* 247 main stop */
typedef void (*tr_emote_timeline_blend)(void* player, const char* timeline, float ratio, float frames, float zero,
                                        uint8_t zero_byte);                              /* 248 */
typedef void (*tr_emote_timeline_fade)(void* player, const char* timeline, float frames, uint32_t zero); /* 251 */

#ifdef __cplusplus
}
#endif

#endif /* TR_EMOTE_ABI_H */
