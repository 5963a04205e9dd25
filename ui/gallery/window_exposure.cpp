#include "ui/gallery/window_exposure.h"

#include <QEvent>
#include <QWindow>
#include <utility>

namespace zorvik {

namespace {

// Lives as the window's child until the answer is known; a window destroyed first takes it along,
// which answers no.
class ExposureWatch : public QObject {
public:
    ExposureWatch(QWindow& window, std::function<void(bool)> done)
        : QObject(&window), window_(window), done_(std::move(done)) {
        window_.installEventFilter(this);
        connect(&window_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) finish(false);
        });
    }
    ~ExposureWatch() override {
        if (done_) std::exchange(done_, nullptr)(false);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt records the exposure before it delivers the event.
        if (event->type() == QEvent::Expose && window_.isExposed()) finish(true);
        return false;
    }

private:
    void finish(bool shown) {
        if (!done_) return;
        auto done = std::exchange(done_, nullptr);
        window_.removeEventFilter(this);
        disconnect(&window_, nullptr, this, nullptr);
        deleteLater();
        done(shown);
    }

    QWindow& window_;
    std::function<void(bool)> done_;
};

}  // namespace

void whenExposed(QWindow* window, std::function<void(bool)> done) {
    if (!window || !window->isVisible()) return done(false);
    if (window->isExposed()) return done(true);
    new ExposureWatch(*window, std::move(done));
}

}  // namespace zorvik
