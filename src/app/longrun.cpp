#include "app/longrun.h"

#include <QMainWindow>
#include <optional>

#include "app/state.h"
#include "platform/ui/progresswindow.h"

namespace tarvolin::app {
namespace {

// The progress window, opened at the first report so that settings refused before any work
// show none; each report lets pending window events run.
class WindowProgress : public Progress {
 public:
  WindowProgress(QPointer<QWidget>& shown, long long steps) : shown_(shown), steps_(steps) {}

  void step(long long done) override {
    if (!window_) {
      window_.emplace(state().master, static_cast<int>(steps_));
      shown_ = window_->window();
    }
    if (!window_->step(static_cast<int>(done))) throw Stopped{};
  }

 private:
  QPointer<QWidget>& shown_;
  long long steps_;
  std::optional<ui::ProgressWindow> window_;
};

}  // namespace

void LongRunSlot::raise() const {
  if (!progress_) return;
  progress_->raise();
  progress_->activateWindow();
}

// Marks the slot busy and freezes the panels for the run's duration, on every way out.
class LongRun {
 public:
  LongRun(LongRunSlot& slot, bool freezePanels)
      : slot_(slot), panels_(freezePanels ? state().panels : nullptr) {
    slot_.busy_ = true;
    if (panels_) panels_->setEnabled(false);
  }
  ~LongRun() {
    slot_.busy_ = false;
    slot_.progress_ = nullptr;
    if (panels_) panels_->setEnabled(true);
  }
  LongRun(const LongRun&) = delete;
  LongRun& operator=(const LongRun&) = delete;
  QPointer<QWidget>& progress() { return slot_.progress_; }

 private:
  LongRunSlot& slot_;
  QPointer<QWidget> panels_;
};

void runLongErased(LongRunSlot& slot, const LongRunOptions& options,
                   const std::function<void(Progress&)>& work, const std::function<void()>& done) {
  if (slot.busy()) {
    slot.raise();
    return;
  }
  {
    LongRun run(slot, options.freezePanels);
    WindowProgress progress(run.progress(), options.steps);
    try {
      work(progress);
    } catch (const Stopped&) {
      return;  // the user closed the progress window: nothing is shown or written
    }
  }
  done();
}

}  // namespace tarvolin::app
