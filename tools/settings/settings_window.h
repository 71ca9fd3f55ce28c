#pragma once
// The settings window: a list of labelled choices changed by click or arrow keys, the save
// folder the chosen scheme gives, and an OK / cancel row. Drawn with the text service.

#include <string>

#include "tools/settings/settings_items.h"

namespace tr::settings {

enum class WindowResult { Accepted, Cancelled, Failed };

/// Shows the window until OK or cancel; on OK `words` holds the choices.
WindowResult run_window(SettingsWords& words, const std::string& folder);

}  // namespace tr::settings
