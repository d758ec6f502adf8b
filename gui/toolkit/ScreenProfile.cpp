#include "toolkit/ScreenProfile.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <xcb/randr.h>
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
        // A colour manager may also put a profile on each monitor's output (RandR), which names
        // the monitor without any numbering. Qt selects RandR's notices of screen, CRTC, output
        // and output property changes on the root for itself; a client has one RandR mask per
        // window, which no request reads back, so the one selected here holds Qt's as well.
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (randr && randr->present) {
            randrEvents_ = randr->first_event;
            xcb_randr_select_input(
                c, root,
                XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
            Reply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr),
                &std::free);
            outputProfile_ = atom ? atom->atom : XCB_NONE;
            xcb_flush(c);
        }
        qGuiApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int code = event->response_type & 0x7F;
        if (code == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->window == root_ && IsProfile(change->atom))
                Changed();
        } else if (randrEvents_ && code == randrEvents_ + XCB_RANDR_NOTIFY) {
            const auto* notice = reinterpret_cast<const xcb_randr_notify_event_t*>(event);
            if (notice->subCode == XCB_RANDR_NOTIFY_OUTPUT_PROPERTY &&
                notice->u.op.atom == outputProfile_ && outputProfile_ != XCB_NONE)
                Changed();
        }
        return false; // Qt handles the event as usual
    }

    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Root() const { return root_; }
    bool HasRandr() const { return randrEvents_ != 0; }
    xcb_atom_t OutputProfileAtom() const { return outputProfile_; }
    void Follow(QObject* context, std::function<void()> changed) {
        // Views come and go between changes: the gone ones' entries are dropped here too.
        std::erase_if(followers_, [](const Follower& f) { return !f.context; });
        followers_.push_back({context, std::move(changed)});
    }

  private:
    void Changed() {
        ++generation;
        for (const Follower& f : std::vector<Follower>(followers_))
            if (f.context)
                f.changed();
    }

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
    int randrEvents_ = 0; // RandR's first event code; 0 without RandR
    xcb_atom_t outputProfile_ = XCB_NONE;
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

// The RandR output of the screen named `name`, or none.
xcb_randr_output_t OutputNamed(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr),
        &std::free);
    if (!resources || name.empty())
        return XCB_NONE;
    const xcb_randr_output_t* outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> asked;
    for (int i = 0; i < count; ++i)
        asked.push_back(xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp));
    xcb_randr_output_t found = XCB_NONE;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, asked[std::size_t(i)], nullptr), &std::free);
        if (info && found == XCB_NONE &&
            std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                        std::size_t(xcb_randr_get_output_info_name_length(info.get()))) == name)
            found = outputs[i];
    }
    return found;
}

// The bytes of an output's profile property, or nothing. Taken whatever its format says: a
// property that holds no profile is a broken one.
std::vector<std::uint8_t> OutputProfile(xcb_connection_t* c, xcb_randr_output_t output,
                                        xcb_atom_t atom) {
    if (atom == XCB_NONE)
        return {};
    Reply<xcb_randr_get_output_property_reply_t> prop(
        xcb_randr_get_output_property_reply(
            c,
            xcb_randr_get_output_property(c, output, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                          MaxProfileBytes / 4, 0, 0),
            nullptr),
        &std::free);
    if (!prop)
        return {};
    const std::uint8_t* bytes = xcb_randr_get_output_property_data(prop.get());
    const int length = xcb_randr_get_output_property_data_length(prop.get());
    if (length <= 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

// The root window's profile for screen number `screen` (_ICC_PROFILE for the first,
// _ICC_PROFILE_n for screen n), or nothing.
std::vector<std::uint8_t> RootProfile(xcb_connection_t* c, xcb_window_t root, int screen) {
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
    const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(prop.get()));
    const int length = xcb_get_property_value_length(prop.get());
    if (length <= 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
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
    // On Qt's xcb platform a screen is named after its RandR output.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (watch->HasRandr() && screen >= 0 && screen < screens.size()) {
        const xcb_randr_output_t output =
            OutputNamed(c, root, screens[screen]->name().toStdString());
        if (output != XCB_NONE) {
            std::vector<std::uint8_t> bytes = OutputProfile(c, output, watch->OutputProfileAtom());
            if (!bytes.empty())
                return bytes;
        }
    }
    // Else the root's, numbered as the screens are listed.
    return RootProfile(c, root, screen);
}
