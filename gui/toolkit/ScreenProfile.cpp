#include "toolkit/ScreenProfile.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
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

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint64_t generation = 0;

// _ICC_PROFILE, or _ICC_PROFILE_ followed by a screen number.
bool IsProfileName(const std::string& name) {
    const std::string stem = "_ICC_PROFILE";
    if (name.compare(0, stem.size(), stem) != 0)
        return false;
    if (name.size() == stem.size())
        return true;
    return name.size() > stem.size() + 1 && name[stem.size()] == '_' &&
           std::all_of(name.begin() + std::ptrdiff_t(stem.size()) + 1, name.end(),
                       [](unsigned char ch) { return std::isdigit(ch); });
}

// Sees the root window's profile properties change (PropertyNotify), for as long as the
// application lives, and tells whoever follows them.
class ProfileWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    ProfileWatch(xcb_connection_t* c, xcb_window_t root) : QObject(qGuiApp), c_(c), root_(root) {
        // Qt selects events on the root window for itself, and a client has one event mask per
        // window: property changes are added to the mask Qt chose, never put in its place.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr),
            &std::free);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
            const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(c);
        }
        qGuiApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == root_ && IsProfile(change->atom)) {
            ++generation;
            std::erase_if(followers_, [](const Follower& f) { return !f.context; });
            for (const Follower& f : std::vector<Follower>(followers_))
                if (f.context)
                    f.changed();
        }
        return false; // Qt handles the event as usual
    }

    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Root() const { return root_; }
    void Follow(QObject* context, std::function<void()> changed) {
        followers_.push_back({context, std::move(changed)});
    }

  private:
    // The root's properties change often (the active window, the desktop): each atom's name is
    // asked once.
    bool IsProfile(xcb_atom_t atom) {
        auto [known, added] = profileAtoms_.try_emplace(atom, false);
        if (added) {
            Reply<xcb_get_atom_name_reply_t> name(
                xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr), &std::free);
            if (name)
                known->second = IsProfileName(
                    std::string(xcb_get_atom_name_name(name.get()),
                                std::size_t(xcb_get_atom_name_name_length(name.get()))));
        }
        return known->second;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::unordered_map<xcb_atom_t, bool> profileAtoms_;
    struct Follower {
        QPointer<QObject> context;
        std::function<void()> changed;
    };
    std::vector<Follower> followers_;
};

// The watch, started on X11 by the first one who reads or follows the screen's profile.
ProfileWatch* Watch() {
    static QPointer<ProfileWatch> watch;
    if (!watch) {
        xcb_connection_t* c = X11Connection();
        const xcb_window_t root = c ? DefaultRoot(c) : XCB_NONE;
        if (root != XCB_NONE)
            watch = new ProfileWatch(c, root);
    }
    return watch;
}

} // namespace

std::uint64_t ScreenProfileGeneration() {
    return generation;
}

void OnScreenProfileChange(QObject* context, std::function<void()> changed) {
    if (ProfileWatch* watch = Watch())
        watch->Follow(context, std::move(changed));
}

std::vector<std::uint8_t> ScreenColourProfile(int screen) {
    // Watched before it is read, so that no later change goes unseen.
    ProfileWatch* watch = Watch();
    if (!watch)
        return {};
    xcb_connection_t* c = watch->Connection();
    const xcb_window_t root = watch->Root();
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
