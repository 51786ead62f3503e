#include "size_keeper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace window {

namespace {

constexpr Qt::WindowStates enlarged_states = Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

// A Wayland compositor ends the connection of a maximized window that keeps its own size, so
// there the window has no maximum size and takes the size it is given until the undone state is
// configured away; elsewhere fixed size hints keep most window managers from trying.
SizeKeeper::SizeKeeper(QWidget& window, QSize size)
    : QObject(&window), window_(window), size_(size) {
    if (QGuiApplication::platformName().startsWith(u"wayland")) {
        window.setMinimumSize(size);
        window.resize(size);
    } else {
        window.setFixedSize(size);
    }
    window.installEventFilter(this);
    window.winId();  // creates the native window, whose state changes are reported
    connect(window.windowHandle(), &QWindow::windowStateChanged, this, [this] {
        // A state from the platform reaches the widget only after this signal.
        QTimer::singleShot(0, this, &SizeKeeper::undo_enlarged_state);
    });
}

bool SizeKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && !(window_.windowState() & enlarged_states)) {
        if (window_.size() == size_) {
            restoring_ = false;
        } else if (!restoring_) {
            window_.resize(size_);
        }
    }
    return QObject::eventFilter(watched, event);
}

void SizeKeeper::undo_enlarged_state() {
    if (window_.windowState() & enlarged_states) {
        restoring_ = window_.size() != size_;
        window_.setWindowState(window_.windowState() & ~enlarged_states);
    }
}

}  // namespace window
