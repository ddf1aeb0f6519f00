#include "app/window/PostBack.h"

// A queued connection is removed, under Qt's own lock, when its receiver is destroyed: the carrier
// outlives the receiver safely. It belongs to no thread's event loop, so any thread may delete it.
class PostBack::Carrier : public QObject {
    Q_OBJECT

signals:
    void posted(const std::function<void()>& call);
};

PostBack::PostBack(QObject* receiver)
    : carrier_(std::make_shared<Carrier>()) {
    QObject::connect(
        carrier_.get(), &Carrier::posted, receiver, [](const std::function<void()>& call) { call(); },
        Qt::QueuedConnection);
    carrier_->moveToThread(nullptr);
}

void PostBack::post(std::function<void()> call) const {
    emit carrier_->posted(call);
}

#include "PostBack.moc"
