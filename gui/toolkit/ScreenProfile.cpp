#include "toolkit/ScreenProfile.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace {

// A profile of more than this is no display profile (real ones are a few kilobytes).
constexpr std::uint32_t MaxProfileBytes = 16u << 20;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_window_t DefaultRoot(xcb_connection_t* c) {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : XCB_NONE;
}

} // namespace

std::vector<std::uint8_t> ScreenColourProfile(int screen) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return {};
    const xcb_window_t root = DefaultRoot(c);
    if (root == XCB_NONE)
        return {};
    const std::string name =
        screen > 0 ? "_ICC_PROFILE_" + std::to_string(screen) : std::string("_ICC_PROFILE");
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.data()),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_NONE)
        return {};
    Reply<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY,
                                                0, MaxProfileBytes / 4),
                               nullptr),
        &std::free);
    if (!prop)
        return {};
    // Taken whatever its format says: a property that holds no profile is a broken one.
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(prop.get()));
    const int length = xcb_get_property_value_length(prop.get());
    if (length <= 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
}
