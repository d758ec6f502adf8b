#pragma once

#include <cstdint>
#include <vector>

// The colour profile an X11 session publishes for screen number `screen` (the ICC bytes of
// the root window's property _ICC_PROFILE for screen 0, _ICC_PROFILE_n for screen n), or
// nothing: no such property, or not on X11.
std::vector<std::uint8_t> ScreenColourProfile(int screen);
