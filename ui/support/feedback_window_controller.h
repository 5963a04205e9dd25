#pragma once

// The owner of the feedback window: one titled, closable, fixed-size Qt Quick window hosting the
// feedback form, 520 wide and 500 high, or as high as the form needs when that is more. Unlike the settings window it does not survive closing: the window goes with its
// view and the draft in it, and the next show builds a fresh, empty form. A show while the window
// is open only brings it forward, draft and all.

#include <QObject>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace zorvik {

class FeedbackView;
class SupportServices;

class FeedbackWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 520;
    // The least height: the window is as tall as its form needs when that is more.
    static constexpr int height = 500;

    // The application's instance, made on first use and kept until exit. Main thread.
    static FeedbackWindowController& shared();

    // `services`: what the form sends through; none: the application's support services.
    explicit FeedbackWindowController(std::shared_ptr<SupportServices> services = nullptr);
    ~FeedbackWindowController() override;

    // Builds the window when there is none, then shows, raises and activates it.
    void show();

    // None until the first show and again once the window closed.
    QQuickWindow* window() const { return window_.get(); }
    FeedbackView* view() const { return view_.get(); }
    // The form's root item, for tests that find its controls by object name.
    QQuickItem* form() const { return form_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Raises the fixed height to the form's need when that is more.
    void fitToForm();

    std::shared_ptr<SupportServices> services_;
    std::unique_ptr<FeedbackView> view_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* form_ = nullptr;  // owned by the window's content item
};

}  // namespace zorvik
