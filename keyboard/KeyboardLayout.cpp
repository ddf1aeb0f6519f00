/*
 * Keeps the computer keys' labels in step with the X server's keyboard map. The constructor
 * borrows Qt's X connection, sets up XKB on it, reads the map once and then listens to native
 * events. Notifications for the core keyboard only restart a timer; its timeout reads the map
 * again and emits changed() if the labels differ. A null connection_ means there is no usable
 * server: the default labels stay and no filter is installed.
 */
#include "keyboard/KeyboardLayout.h"

#include "midi/Report.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

// The header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A layout switch comes as several notifications in a row: the map is read once they are over.
constexpr auto settleTime = 50ms;

// xkbcommon counts references; each deleter gives back the one its pointer got at creation.
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

} // namespace

void KeyboardLayout::ContextDeleter::operator()(xkb_context* context) const {
    xkb_context_unref(context);
}

KeyboardLayout::KeyboardLayout(QObject* parent)
    : QObject(parent)
    , reread_(new QTimer(this)) {
    constexpr const char* unreadable =
        "the X server's keyboard map cannot be read; the keys are labelled with the US letters";
    // Starting a running timer begins its wait anew: notifications at 0, 20 and 40 ms lead to one
    // read at about 90 ms.
    reread_->setSingleShot(true);
    reread_->setInterval(settleTime);
    connect(reread_, &QTimer::timeout, this, [this] {
        read("the X server's keyboard map cannot be read; the keys keep the labels they have");
    });
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Qt has the extension set up and its notifications selected on its connection, for its own map.
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_)
        return;
    // The map comes complete from the server, so no include folders are needed.
    context_.reset(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    if (!context_ || !xkb_x11_setup_xkb_extension(
                         connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstXkbEvent_, nullptr)) {
        report("%s", unreadable);
        // Tells the destructor that there is no filter to remove.
        connection_ = nullptr;
        return;
    }
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    // A changed() emitted in here reaches nobody, as no one can have connected yet; the owner has
    // to ask labels() for the first labels.
    read(unreadable);
    // Installed even when the first read failed, so a later notification can still bring the
    // labels.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardLayout::~KeyboardLayout() {
    if (connection_)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardLayout::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client. The rest is the event code, given to
    // the extension at run time and shared by its events, which xkbType tells apart.
    if ((event->response_type & 0x7f) != firstXkbEvent_)
        return false;
    // Every XKB event begins as this one does.
    const auto* xkb = static_cast<const xcb_xkb_new_keyboard_notify_event_t*>(message);
    if (xkb->deviceID != device_)
        return false;
    switch (xkb->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        reread_->start();
        break;
    case XCB_XKB_STATE_NOTIFY:
        // Only another layout group changes what the keys print; modifiers do not.
        if (static_cast<const xcb_xkb_state_notify_event_t*>(message)->changed &
            XCB_XKB_STATE_PART_GROUP_STATE)
            reread_->start();
        break;
    default:
        break;
    }
    // False for handled events too, so that Qt still gets them for its own map.
    return false;
}

void KeyboardLayout::read(const char* ifUnreadable) {
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context_.get(), connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    const std::unique_ptr<xkb_state, StateDeleter> state(
        keymap ? xkb_x11_state_new_from_device(keymap.get(), connection_, device_) : nullptr);
    // Without a keymap there is no state either, so this one test covers both failures; labels_
    // stays untouched.
    if (!state) {
        report("%s", ifUnreadable);
        return;
    }
    KeyLabels labels = KeyLabels::of(state.get());
    if (labels == labels_)
        return;
    labels_ = std::move(labels);
    emit changed();
}
