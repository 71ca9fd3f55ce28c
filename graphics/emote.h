#pragma once
// Animation-player layers: a layer can show an animation that an outside animation driver
// plays (a plug-in, see graphics/emote_abi.h and docs/animation.md). This file holds the
// engine side: the 128-slot player table, players created by ".psb" image loads, the
// per-frame time feed and poll, drawing a player into its layer's GPU sprite, release of
// players, and the commands EMOTE and EMOTEINFO.
//
// Without a driver no player exists: ".psb" loads keep their placeholder, EMOTE only checks
// its arguments and looks up its layer, EMOTEINFO stores 0.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "graphics/image_load.h"
#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::graphics {

class Graphics;
struct Layer;
struct LayerNode;

constexpr int kPlayerSlots = 128;

/// The animation driver of a run and its players: the driver's routines by ordinal, the
/// driver handle (created on first need while the GPU device is ready), and the 128-slot
/// player table with each slot's pending elapsed time (milliseconds).
struct AnimationPlayers {
  std::function<void*(unsigned ordinal)> entry;  // the plug-in's routine lookup
  void* driver = nullptr;
  std::array<Layer*, kPlayerSlots> slots{};
  std::array<float, kPlayerSlots> pending{};
  std::uint32_t last_feed = 0;  // multimedia time of the last time feed
  bool fed = false;
};

/// Binds a loaded driver plug-in: `entry` looks routines up by ordinal. Sets the graphics
/// state's driver-loaded flag and its player-release hook.
void bind_animation_driver(Graphics& g, std::function<void*(unsigned ordinal)> entry);

/// The animation side of one layer for ".psb" loads, or null when no driver is bound.
std::unique_ptr<AnimationTarget> animation_target(Graphics& g, Layer& layer);

/// Before the GPU scene draws an animation sprite: lets its player render into the layer's
/// single texture tile (made or remade with the GPU frame's size). `x`, `y` are the
/// layer's position in pixels.
void draw_player_sprite(Graphics& g, Layer& layer);

/// Around a device reset: records each player's driver variables and which kept timelines
/// still play, then releases every player and the driver.
void capture_player_state(Graphics& g);
/// After an animation layer was loaded again: sends its settings and flag, then applies
/// captured variables and replays its kept timelines (once).
void restore_player_state(Graphics& g, Layer& layer);

/// The variables listing of a player: name, "￡", value x 1000 in decimal, "￡", ...
std::string player_variables(Graphics& g, void* player);
/// Applies a variables text (name and value tokens, each closed by "￡") to a player with
/// the given time in frames. A token not closed at the end is dropped.
void apply_variables_text(Graphics& g, void* player, std::string_view text, float frames);

/// Moves the animation player of `from` (if any) to `to`: the table slot, the player
/// handle, the kept timelines, settings and flag go with it; `from` is left without a player
/// (GPU-sprite kind 1) and `to` becomes an animation sprite (kind 2). A player that `to`
/// already had is released first. Nothing happens when `from` has no player or both nodes
/// share one record.
void move_animation_player(Graphics& g, LayerNode& from, LayerNode& to);

/// Releases the layer's player (if any): table slots cleared, driver told, the layer back
/// to a plain texture sprite, the released player's kept timelines forgotten.
void release_player(Graphics& g, Layer& layer);

/// Once per frame while a driver is loaded: feeds each player the time that passed.
/// `elapsed_ms` is the time since the previous frame.
void feed_player_time(Graphics& g, std::uint32_t elapsed_ms);

/// Once per frame while a driver is loaded: 1 when some player reports activity (the frame
/// step then asks for a full GPU redraw), else 0.
int poll_players(Graphics& g);

/// Shutdown: releases every player and the driver.
void release_all_players(Graphics& g);

/// Where the layer's player sits in the table, or -1.
int player_slot(const Graphics& g, const Layer& layer);

/// The command handlers EMOTE and EMOTEINFO.
std::span<const script::CommandBinding> emote_command_bindings();

}  // namespace tr::graphics
