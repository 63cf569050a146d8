#include "app/longrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "app/guard.h"
#include "app/state.h"
#include "platform/ui/progresswindow.h"

namespace tarvolin::app {
namespace {

// How often the progress window follows the run.
constexpr int kRefreshMs = 50;
constexpr long long kBarSteps = 1000;

LongRunTiming gTiming;

std::vector<LongRun*>& running() {
  static std::vector<LongRun*> runs;
  return runs;
}

}  // namespace

class LongRun : public QObject, public Progress {
 public:
  LongRun(LongRunSlot& slot, LongRunOptions options, std::function<void(Progress&)> work,
          std::function<void()> done)
      : slot_(&slot), options_(std::move(options)), work_(std::move(work)), done_(std::move(done)) {
    slot_->run_ = this;
    running().push_back(this);
    if (options_.freezePanels && state().panels) disabled_.push_back(state().panels);
    for (const QPointer<QWidget>& w : options_.disable)
      if (w) disabled_.push_back(w);
    for (const QPointer<QWidget>& w : disabled_) w->setEnabled(false);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(kRefreshMs);
    thread_ = std::thread([this] { run(); });
  }

  ~LongRun() override {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void step(long long done, long long total) override {
    // One word for both, so that the window never sees a done of one report with another's total.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    fraction_.store(std::clamp(fraction, 0.0, 1.0), std::memory_order_relaxed);
    if (gTiming.stepPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gTiming.stepPauseMs));
    if (cancel_.load(std::memory_order_relaxed)) throw Stopped{};
  }

  void raise() const {
    if (!window_ || !window_->window()) return;
    window_->window()->raise();
    window_->window()->activateWindow();
  }

  // Ends the run without calling anything: the program is ending.
  void abandon() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
    release();
  }

 private:
  void run() {
    try {
      work_(*this);
    } catch (const Stopped&) {
      stopped_ = true;
    } catch (...) {
      failure_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);
  }

  void tick() {
    if (finished_.load(std::memory_order_acquire)) {
      finish();
      return;
    }
    if (!window_ && clock_.elapsed() >= gTiming.quietMs) window_.emplace(state().master, kBarSteps);
    if (window_) {
      if (window_->closed()) cancel_ = true;
      window_->setValue(std::llround(fraction_.load(std::memory_order_relaxed) * kBarSteps));
    }
  }

  // Gives the slot, the controls and the list of runs back; closes the progress window.
  void release() {
    timer_.stop();
    window_.reset();
    for (const QPointer<QWidget>& w : disabled_)
      if (w) w->setEnabled(true);
    disabled_.clear();
    if (slot_) slot_->run_ = nullptr;
    slot_ = nullptr;
    auto& runs = running();
    runs.erase(std::remove(runs.begin(), runs.end(), this), runs.end());
  }

  void finish() {
    thread_.join();
    const bool cancelled = cancel_ || stopped_;
    release();
    const std::exception_ptr failure = failure_;
    const std::function<void()> done = std::move(done_);
    deleteLater();
    if (failure)
      guarded([&] { std::rethrow_exception(failure); });
    else if (!cancelled)
      guarded(done);
  }

  LongRunSlot* slot_;
  LongRunOptions options_;
  std::function<void(Progress&)> work_;
  std::function<void()> done_;
  std::vector<QPointer<QWidget>> disabled_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::optional<ui::ProgressWindow> window_;
  std::atomic<double> fraction_{0.0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  bool stopped_ = false;        // written by the work's thread before finished_
  std::exception_ptr failure_;  // likewise
  std::thread thread_;
};

void LongRunSlot::raise() const {
  if (run_) run_->raise();
}

void runLongErased(LongRunSlot& slot, LongRunOptions options, std::function<void(Progress&)> work,
                   std::function<void()> done) {
  if (slot.busy()) {
    slot.raise();
    return;
  }
  new LongRun(slot, std::move(options), std::move(work), std::move(done));
}

void setLongRunTiming(LongRunTiming timing) { gTiming = timing; }

bool longRunsGoing() { return !running().empty(); }

void stopLongRuns() {
  while (!running().empty()) {
    LongRun* run = running().back();
    run->abandon();
    delete run;
  }
}

bool waitForLongRuns(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (longRunsGoing() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // The runs that ended delete themselves at the next event turn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return !longRunsGoing();
}

}  // namespace tarvolin::app
