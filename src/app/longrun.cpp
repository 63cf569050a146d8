#include "app/longrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "app/guard.h"
#include "app/state.h"
#include "platform/errors.h"
#include "platform/ui/progresswindow.h"

namespace tarvolin::app {
namespace {

// How often the progress window follows the run.
constexpr int kRefreshMs = 50;
constexpr long long kBarSteps = 1000;
// How long the end of the program waits for a stopped work before leaving it to its thread.
constexpr int kQuitWaitMs = 200;

LongRunTiming gTiming;
// Whether a run was left to end on its own thread when the program ended.
bool gLeftRunning = false;

std::vector<LongRun*>& running() {
  static std::vector<LongRun*> runs;
  return runs;
}

// What the work's thread and the window thread share. The thread holds it as long as it runs,
// so that the window side may let go of a thread that has not ended (at the end of the program).
class RunState : public Progress {
 public:
  RunState(std::function<void(Progress&)> work, const LongRunTiming& timing)
      : work_(std::move(work)), pauseMs_(timing.stepPauseMs), workEnded_(timing.workEnded) {}

  void step(long long done, long long total) override {
    // One word for both, so that the window never sees a done of one report with another's total.
    const double f = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    fraction.store(std::clamp(f, 0.0, 1.0), std::memory_order_relaxed);
    if (pauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
    if (cancel.load(std::memory_order_relaxed)) throw Stopped{};
  }

  void run() {
    try {
      work_(*this);
    } catch (const Stopped&) {
      stopped = true;
    } catch (...) {
      failure = std::current_exception();
    }
    if (workEnded_) workEnded_();
    finished.store(true, std::memory_order_release);
  }

  std::atomic<double> fraction{0.0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  bool stopped = false;        // written by the work's thread before `finished`
  std::exception_ptr failure;  // likewise

 private:
  std::function<void(Progress&)> work_;
  int pauseMs_;
  std::function<void()> workEnded_;
};

}  // namespace

class LongRun : public QObject {
 public:
  LongRun(LongRunOptions options, std::function<void(Progress&)> work, std::function<void()> done)
      : options_(std::move(options)),
        state_(std::make_shared<RunState>(std::move(work), gTiming)),
        done_(std::move(done)) {}

  ~LongRun() override { abandon(); }

  // Starts the thread, then takes the slot and the controls. Throws Error when no thread can be
  // started; nothing is taken then.
  void start(LongRunSlot& slot) {
    try {
      if (gTiming.failThreadStart) throw std::system_error(EAGAIN, std::generic_category());
      thread_ = std::thread([state = state_] { state->run(); });
    } catch (const std::system_error& e) {
      throw Error(std::string("The computation could not be started: the system gives no thread for it (") +
                  e.what() + "). Close other programs and try again");
    }
    slot_ = &slot;
    slot_->run_ = this;
    running().push_back(this);
    if (options_.freezePanels && state().panels) disabled_.push_back(state().panels);
    for (const QPointer<QWidget>& w : options_.disable)
      if (w) disabled_.push_back(w);
    for (const QPointer<QWidget>& w : disabled_) w->setEnabled(false);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(kRefreshMs);
  }

  void raise() const {
    if (!window_ || window_->closed()) return;
    window_->window()->raise();
    window_->window()->activateWindow();
  }

  // Ends the run without calling anything: the program is ending. Waits a little for the work
  // to stop, then leaves the thread to end on its own with the state it owns.
  void abandon() {
    state_->cancel = true;
    if (thread_.joinable()) {
      QElapsedTimer waited;
      waited.start();
      while (!state_->finished.load(std::memory_order_acquire) && waited.elapsed() < kQuitWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (state_->finished.load(std::memory_order_acquire))
        thread_.join();
      else {
        thread_.detach();
        gLeftRunning = true;
      }
    }
    release();
  }

 private:
  void tick() {
    // A closed progress window stops the run, whether or not its work has ended meanwhile.
    if (window_ && window_->closed()) state_->cancel = true;
    if (state_->finished.load(std::memory_order_acquire)) {
      finish();
      return;
    }
    if (!window_ && clock_.elapsed() >= gTiming.quietMs)
      window_.emplace(state().master, kBarSteps, options_.title, options_.what);
    if (window_)
      window_->setValue(std::llround(state_->fraction.load(std::memory_order_relaxed) * kBarSteps));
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
    const bool cancelled = state_->cancel || state_->stopped || (window_ && window_->closed());
    release();
    const std::exception_ptr failure = cancelled ? nullptr : state_->failure;
    const std::function<void()> done = std::move(done_);
    deleteLater();
    if (failure)
      guarded([&] { std::rethrow_exception(failure); });
    else if (!cancelled)
      guarded(done);
  }

  LongRunSlot* slot_ = nullptr;
  LongRunOptions options_;
  std::shared_ptr<RunState> state_;
  std::function<void()> done_;
  std::vector<QPointer<QWidget>> disabled_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::optional<ui::ProgressWindow> window_;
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
  auto run = std::make_unique<LongRun>(std::move(options), std::move(work), std::move(done));
  run->start(slot);
  run.release();  // deletes itself when it ends
}

QString groupedCount(long long count) {
  QString digits = QString::number(count < 0 ? -count : count);
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return count < 0 ? QStringLiteral("-") + digits : digits;
}

void setLongRunTiming(LongRunTiming timing) { gTiming = std::move(timing); }

bool longRunsGoing() { return !running().empty(); }

bool longRunsLeftRunning() { return gLeftRunning; }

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
