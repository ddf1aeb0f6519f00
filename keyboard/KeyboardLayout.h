#pragma once

#include "keyboard/KeyLabels.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>

class QTimer;
struct xcb_connection_t;
struct xkb_context;

// The computer keys' labels in the layout the user has. Under X11 they come from the server's keyboard
// map of the core keyboard, read with xkbcommon, and are read again when the server announces a new
// map or a switch to another layout; where no map can be read (Wayland, no display) they are the US
// letters.
class KeyboardLayout : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit KeyboardLayout(QObject* parent);
    ~KeyboardLayout() override;

    const KeyLabels& labels() const { return labels_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void changed();

private:
    // Reads the labels afresh; a map that cannot be read is one line on stderr, `ifUnreadable`.
    void read(const char* ifUnreadable);

    struct ContextDeleter {
        void operator()(xkb_context* context) const;
    };

    xcb_connection_t* connection_ = nullptr; // Qt's own: its event loop brings the server's events
    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::int32_t device_ = -1;
    std::uint8_t firstXkbEvent_ = 0;
    KeyLabels labels_ = KeyLabels::us();
    QTimer* reread_;
};
