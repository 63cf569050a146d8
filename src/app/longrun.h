#pragma once
// The one way a long operation runs: with a progress window, one run of a kind at a time (a
// second press brings the running one's progress window forward), and closing the progress
// window stops the run with nothing drawn and nothing written.
//
// An operation is split in three: the handler gathers the settings from the controls before
// the run, `work` computes from those plain values only (it reads no control and touches no
// window), and `done` shows or writes the result after a run that completed.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tarvolin::app {

// What the work reports as it goes: `step(k)` says k of the run's `steps` units are done. It
// throws `Stopped` once the user has closed the progress window, which ends the run quietly.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void step(long long done) = 0;
};

struct Stopped {};

// A kind of operation of which one runs at a time (the map, the cross-validation, ...).
class LongRunSlot {
 public:
  bool busy() const { return busy_; }
  // Brings the running operation's progress window to the front.
  void raise() const;

 private:
  friend class LongRun;
  bool busy_ = false;
  QPointer<QWidget> progress_;
};

struct LongRunOptions {
  long long steps = 1;
  // While the run goes, the main window's panels take no input (for operations on the loaded
  // study, which their controls would change under the work).
  bool freezePanels = false;
};

// Runs `work`, then `done`, unless the slot is busy (its progress window is then raised and
// nothing else happens). The progress window opens at the work's first report. A failure of
// either passes on to the caller's guard; a stopped run calls neither `done` nor anything else.
void runLongErased(LongRunSlot& slot, const LongRunOptions& options,
                   const std::function<void(Progress&)>& work, const std::function<void()>& done);

template <class Result>
void runLong(LongRunSlot& slot, const LongRunOptions& options, std::function<Result(Progress&)> work,
             std::function<void(Result&)> done) {
  auto result = std::make_shared<std::optional<Result>>();
  runLongErased(
      slot, options, [result, work = std::move(work)](Progress& p) { result->emplace(work(p)); },
      [result, done = std::move(done)] { done(**result); });
}

}  // namespace tarvolin::app
