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
#include <span>
#include <string>
#include <string_view>

#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::graphics {

class Graphics;
struct Layer;
struct LayerNode;

constexpr int kPlayerSlots = 128;

/// Moves the animation player of `from` (if any) to `to`: the table slot, the player
/// handle, the kept timelines, settings and flag go with it; `from` is left without a player
/// (GPU-sprite kind 1) and `to` becomes an animation sprite (kind 2). A player that `to`
/// already had is released first. Nothing happens when `from` has no player or both nodes
/// share one record.
void move_animation_player(Graphics& g, LayerNode& from, LayerNode& to);

/// Releases the layer's player (if any): table slots cleared, driver told, the layer back
/// to a plain texture sprite.
void release_player(Graphics& g, Layer& layer);

/// Once per frame while a driver is loaded: feeds each player the time that passed.
/// `elapsed_ms` is the frame pacing's elapsed time (now minus frame start).
void feed_player_time(Graphics& g, std::uint32_t elapsed_ms);

/// Once per frame while a driver is loaded: 1 when some player reports activity (the frame
/// step then asks for a full GPU redraw), else 0.
int poll_players(Graphics& g);

/// Shutdown: releases every player and the driver.
void release_all_players(Graphics& g);

/// The command handlers EMOTE and EMOTEINFO.
std::span<const script::CommandBinding> emote_command_bindings();

}  // namespace tr::graphics
