#include "app/lifecycle.h"

#include <fmt/format.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "app/chart.h"
#include "app/copycommand.h"
#include "app/guard.h"
#include "app/longrun.h"
#include "app/mainwindow.h"
#include "app/samplelayer.h"
#include "app/state.h"
#include "app/studymenu.h"
#include "app/variogram.h"
#include "data/samples.h"
#include "platform/figure/figure.h"
#include "platform/files.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progresswindow.h"
#include "study/studyfile.h"

namespace tarvolin::app {
namespace {

const QString kError = QStringLiteral("error");

// A failure before the event loop ends the program: its description goes to standard error
// and, since a desktop user may have no console, into an error box, shown alone once the
// half-built windows are closed.
int failStartup(const std::string& what) {
  std::cerr << what << std::endl;
  closeAllWindows();
  ui::errorBox(nullptr, kError, QString::fromStdString(what));
  return 1;
}

// With a study to open at start-up: its path made absolute (the start may enter another folder),
// its way of reading the samples offered first in the "Sample layer" dialog, and without a
// sample file given, the study's own (asked for when it is not found). Returns the exit status
// of a start that ends here.
std::optional<int> prepareStudyStart(StartOptions& options) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(*options.study, failed);
  const std::string given = *options.study;
  if (!failed) options.study = absolute.string();
  StudySettings study;
  try {
    study = readStudyFile(*options.study);
  } catch (const std::exception& e) {
    if (options.samples) return std::nullopt;  // the open says why, once the window is up
    return failStartup(fmt::format("The study {} cannot be opened: {}", given, e.what()));
  }
  SampleOptions& o = state().sampleOptions;
  for (auto [name, value] : {std::pair{"layer", &o.layer},
                             {"field", &o.field},
                             {"field2", &o.field2},
                             {"crs", &o.crs},
                             {"to-crs", &o.toCrs}})
    if (const auto x = study.option(name)) *value = *x;
  if (options.samples) return std::nullopt;
  if (fileExists(study.samples)) {
    options.samples = study.samples;
    return std::nullopt;
  }
  const QString chosen = ui::openSampleFileDialog(
      state().master, QString::fromStdString(fmt::format(
                          "The study's sample file {} is not found: where is it?", study.samples)));
  if (chosen.isEmpty()) {
    closeAllWindows();
    return 1;
  }
  options.samples = chosen.toStdString();
  return std::nullopt;
}

// Opens the study on the window's samples once the start-up's semivariogram run has ended.
void openStudyWhenIdle(const std::string& study) {
  QMainWindow* master = state().master;
  if (!master) return;
  if (variogramRunning()) {
    QTimer::singleShot(200, master, [study] { guarded([study] { openStudyWhenIdle(study); }); });
    return;
  }
  openStudyOnLoadedSamples(study);
}

}  // namespace

void whileShowingProgress(const std::function<void()>& work, const QString& what) {
  std::exception_ptr failure;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  });
  QElapsedTimer clock;
  clock.start();
  std::optional<ui::ProgressWindow> progress;
  while (!finished) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!progress && clock.elapsed() > 1000)
      progress.emplace(state().master, 0, QStringLiteral("Loading samples"), what, false);
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

std::optional<std::string> readsamplesres(const StartOptions& options) {
  AppState& s = state();
  std::string path =
      options.samples
          ? *options.samples
          : ui::openSampleFileDialog(s.master, QStringLiteral("Select the input file")).toStdString();
  if (!fileExists(path)) {
    if (options.samples) std::cerr << "tarvolin: " << path << ": no such sample file" << std::endl;
    ui::errorBox(s.master, kError, QStringLiteral("Could not read csv file of samples"));
    return std::nullopt;
  }
  std::optional<SampleOptions> sampleOptions;
  try {
    sampleOptions = askSampleOptions(path, s.sampleOptions);
  } catch (const std::exception& e) {
    ui::errorBox(s.master, kError, QString::fromStdString(e.what()));
    return std::nullopt;
  }
  if (!sampleOptions) return std::nullopt;  // the layer dialog cancelled: as no file chosen
  if (options.inSampleFolder) {
    // A program started from the menu runs in the home folder: its files go beside the samples.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (!failed) std::filesystem::current_path(absolute.parent_path(), failed);
    if (failed) {
      failStartup(
          fmt::format("Could not change to the folder of the sample file {}: {}", path, failed.message()));
      return std::nullopt;
    }
    path = absolute.string();
    // Such as the installed examples: say so now rather than fail on the first file written.
    const std::string folder = absolute.parent_path().string();
    if (!QFileInfo(QString::fromStdString(folder)).isWritable()) {
      failStartup(
          fmt::format("The folder of the sample file, {}, cannot be written, and the program "
                      "writes its files there. Copy the sample file into a folder of your "
                      "own and open it from there.",
                      folder));
      return std::nullopt;
    }
  }
  std::vector<std::string> notes;
  try {
    // A large file takes a while to read and pair: off the window thread, with a progress window
    // once it has taken a second.
    whileShowingProgress([&] { notes = loadStudy(s.study, path, *sampleOptions); },
                         QStringLiteral("Reading and pairing the samples of %1")
                             .arg(QFileInfo(QString::fromStdString(path)).fileName()));
  } catch (const ColumnCountError& e) {
    ui::errorBox(s.master, kError, QString::fromStdString(e.what()));
    return std::nullopt;
  } catch (const std::exception& e) {
    failStartup(e.what());
    return std::nullopt;
  }
  s.sampleOptions = *sampleOptions;
  s.studySampleOptions = *sampleOptions;
  showStatus(notes);
  return path;
}

std::optional<int> startup(const StartOptions& given) {
  StartOptions options = given;
  createMainWindow();
  if (options.study)
    if (std::optional<int> ended = prepareStudyStart(options)) return ended;
  if (!readsamplesres(options)) {
    closeAllWindows();
    return 1;
  }
  try {
    createReportWindow();
    buildExpAnalysisPanel();
    buildVarCreatePanel();
    buildVarFitPanel();
    buildSaveExitPanel();
    buildVarPredictPanel();
    buildFileMenu();
    fitMainWindowToScreen();
    state().master->show();
    fitMainWindowToScreen();
    startVariogram();
    rememberInitialSettings();
    if (options.study) openStudyWhenIdle(*options.study);
  } catch (const std::exception& e) {
    return failStartup(e.what());
  }
  return std::nullopt;
}

void closeAllWindows() {
  stopLongRuns();
  figure::closeAll();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != state().master && w->isVisible()) w->close();
  if (QMainWindow* m = state().master) {
    state().master = nullptr;
    m->deleteLater();
  }
}

void quitapp() {
  AppState& s = state();
  if (!mayCloseWithStudy()) return;
  if (!ui::yesNoBox(s.master, QStringLiteral("Exit Application"),
                    QStringLiteral("Do you want to quit the application?")))
    return;
  closeAllWindows();
  QCoreApplication::quit();
}

}  // namespace tarvolin::app
