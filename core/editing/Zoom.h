#pragma once

// One zoom level: the text of the zoom box item (and of the scale dialog's radio item with the
// same index) and the picture pixels per view pixel it sets. "75%" and "150%" use 1.25 and
// 0.75, so they show the picture at four fifths and four thirds of its size.
struct TZoomLevel {
    const char* Text;
    float Factor;
};

// The six levels, in the order of the zoom box list and of the dialog's radio items.
inline constexpr TZoomLevel ZoomLevels[6] = {
    {"25%", 4.0f}, {"50%", 2.0f}, {"75%", 1.25f}, {"100%", 1.0f}, {"150%", 0.75f}, {"200%", 0.5f},
};
// The level of "100%", the fallback for any text that is not an item.
inline constexpr int ZoomLevel100 = 3;

// A view coordinate (x or y in pixels of the view) times the scale factor, formed in double
// precision and truncated toward zero, so that positions left of or above the view map
// towards 0 rather than downwards.
int ViewToPicture(int v, float scaleFactor);
