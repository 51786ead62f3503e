#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace window {

// Holds `window` at `size` for as long as it lives (it is the window's child): a maximize or
// full-screen state is undone, and any other new size is put back. Creates the native window.
class SizeKeeper : public QObject {
public:
    SizeKeeper(QWidget& window, QSize size);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void undo_enlarged_state();

    QWidget& window_;
    QSize size_;
    bool restoring_ = false;  // an undone state still holds the size the compositor gave
};

}  // namespace window
