#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

// The colour profile an X11 session publishes for screen number `screen` (its index in
// QGuiApplication::screens()): the ICC bytes of the property _ICC_PROFILE of the screen's
// RandR output, else of the root window's property _ICC_PROFILE for screen 0, _ICC_PROFILE_n
// for screen n; or nothing: no such property, or not on X11.
std::vector<std::uint8_t> ScreenColourProfile(int screen);

// How many times a screen's published profile was set, changed or deleted since the program
// started (a colour manager may do so at any time, after a calibration or at login). Stays 0
// where the platform publishes none.
std::uint64_t ScreenProfileGeneration();

// Calls `changed` on the window's thread after each change of a screen's profile, until
// `context` is destroyed. Nothing is called on platforms other than X11.
void OnScreenProfileChange(QObject* context, std::function<void()> changed);
