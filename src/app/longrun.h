#pragma once
// The one way a long operation runs: off the window thread, with a progress window that shows the
// fraction done, one run of a kind at a time (a second press brings the running one's progress
// window forward), and closing the progress window stops the run with nothing drawn and nothing
// written. The windows stay painted and responsive meanwhile.
//
// An operation is split in three: the handler gathers the settings from the controls before the
// run, `work` computes from those plain values only on another thread (it reads no control, touches
// no window and changes no state of the program), and `done` shows or writes the result on the
// window thread after a run that completed.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/progress.h"

namespace tarvolin::app {

// What the work reports as it goes: `step(done, total)` says `done` of `total` units are done.
// It throws `Stopped` once the user has closed the progress window, which ends the run quietly.
// Called from the work's thread.
class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  virtual ~Progress() = default;
  virtual void step(long long done, long long total) = 0;
  // As the core's operations take it (platform/progress.h).
  ProgressFn callback() {
    return [this](long long done, long long total) { step(done, total); };
  }
};

struct Stopped {};

class LongRun;

// A kind of operation of which one runs at a time (the map, the estimations, ...).
class LongRunSlot {
 public:
  bool busy() const { return run_ != nullptr; }
  // Brings the running operation's progress window to the front.
  void raise() const;

 private:
  friend class LongRun;
  LongRun* run_ = nullptr;
};

struct LongRunOptions {
  // The progress window's title (the text of the button that started the run) and its line
  // saying what is computed and how large it is.
  QString title{};
  QString what{};
  // While the run goes, the main window's panels take no input (for operations on the loaded
  // study, which their controls would change under the work).
  bool freezePanels = false;
  // Further controls that take no input while the run goes.
  std::vector<QPointer<QWidget>> disable{};
};

// Starts `work` on another thread, then calls `done` on the window thread, unless the slot is busy
// (its progress window is then raised and nothing else happens). The progress window opens when
// the work has taken half a second, so short runs show none. A failure of the work is shown as
// every failure is (app/guard.h); a stopped run calls nothing, and so does a run whose progress
// window was closed (by its Cancel button or the window manager), even when the work had ended
// already. A thread that cannot be started throws Error and leaves nothing running and every
// control as it was.
void runLongErased(LongRunSlot& slot, LongRunOptions options, std::function<void(Progress&)> work,
                   std::function<void()> done);

template <class Result>
void runLong(LongRunSlot& slot, LongRunOptions options, std::function<Result(Progress&)> work,
             std::function<void(Result&)> done) {
  auto result = std::make_shared<std::optional<Result>>();
  runLongErased(
      slot, std::move(options), [result, work = std::move(work)](Progress& p) { result->emplace(work(p)); },
      [result, done = std::move(done)] { done(**result); });
}

// A count as the progress window's line shows it: "2,000".
QString groupedCount(long long count);

// How long a run goes quietly before its progress window opens, and a pause at every report of
// the work (0: none). Tests shorten the one and lengthen the other to see a run midway.
// `workEnded`, when set, is called on the work's thread after the work has ended, before the
// window thread hears of it; `failThreadStart` makes the start of the next threads fail as
// when the system has no thread to give.
struct LongRunTiming {
  int quietMs = 500;
  int stepPauseMs = 0;
  std::function<void()> workEnded{};
  bool failThreadStart = false;
};
void setLongRunTiming(LongRunTiming timing);

// Whether any operation is running.
bool longRunsGoing();
// Whether stopLongRuns left a work running on its own thread. Some works read the loaded study
// in place, so the program then ends without destroying its state under them (std::_Exit after
// flushing its output): no file is written by a work, only when a run completes.
bool longRunsLeftRunning();
// Stops every running operation, calling nothing (the program is ending). Returns at once: a work
// that has not ended within a short wait is left to end on its own thread, which owns the work's
// function with its captures and the run's shared state (see longRunsLeftRunning).
void stopLongRuns();
// Lets window events run until no operation is running, at most `timeoutMs`; returns whether
// all ended. For tests and the end of the program.
bool waitForLongRuns(int timeoutMs = 120000);

}  // namespace tarvolin::app
