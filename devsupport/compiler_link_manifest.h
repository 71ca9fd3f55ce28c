#pragma once
// trbin/trsrc.txt, written by trcom: the inputs of the build with their modification times
// (nanoseconds since the epoch, a tab, the name relative to the game folder, one a line).

#include <string>
#include <vector>

namespace tr::devsupport {

/// The inputs listed in `game_folder`/trbin/trsrc.txt that were changed after the build
/// (or have gone). Empty when the list is missing: a build from elsewhere says nothing.
std::vector<std::string> stale_sources(const std::string& game_folder);

}  // namespace tr::devsupport
