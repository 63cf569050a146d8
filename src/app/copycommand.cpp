/*
 * Records what a result was made from, turns the record into a tarvolin-batch command line, and
 * adds the button or toolbar action that puts the line on the clipboard. resultCommand() has to be
 * called when the result starts, since it copies the controls and the model file's text as they
 * are at that moment; the line itself is built on the press. rememberInitialSettings() supplies
 * the values that commandText() compares against. On the press the model file is read again, so
 * that the note can say whether it still matches the recorded text.
 */
#include "app/copycommand.h"

#include <fmt/format.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <map>

#include "app/guard.h"
#include "app/samplelayer.h"
#include "app/state.h"
#include "app/studymenu.h"
#include "batch/commands.h"
#include "estimate/riskmaps.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/figure/figure.h"
#include "platform/files.h"
#include "platform/ui/textwindow.h"
#include "study/command.h"

namespace tarvolin::app {
namespace {

// The options that say which layer and fields of a vector file are read: chosen with the file,
// so never left to an initial value.
const std::vector<std::string>& layerOptionNames() {
  static const std::vector<std::string> names = {"layer", "field", "field2", "crs", "to-crs"};
  return names;
}

// The operations that work on the estimation entries' sample file; the others keep the samples
// that studyFromControls() gives.
bool isEstimation(const std::string& operation) {
  return operation == "idw" || operation == "krige" || operation == "validate" ||
         operation == "crossvalidate" || operation == "simulate";
}

std::optional<StudySettings>& initialSettings() {
  static std::optional<StudySettings> settings;
  return settings;
}

// What the batch tool's operation takes, asked of the batch tool once.
const OperationOptions& operationOptions(const std::string& operation) {
  // References into a std::map stay valid when other entries are added, so the reference returned
  // here can be held across later calls.
  static std::map<std::string, OperationOptions> known;
  const auto it = known.find(operation);
  if (it != known.end()) return it->second;
  OperationOptions o;
  o.accepted = batch::commandOptions(operation);
  // Thrown before anything is stored, so an unknown operation never gets an entry in the map.
  if (o.accepted.empty()) throw Error(fmt::format("The batch tool has no operation {}", operation));
  o.flags = batch::commandFlags(operation);
  if (operation == "map") o.required = {"range"};
  if (operation == "simulate") o.required = {"realisations"};
  return known.emplace(operation, std::move(o)).first->second;
}

// A missing key reads the same as an empty entry.
std::string windowValue(const StudySettings& s, const std::string& name) {
  const auto it = s.window.find(name);
  return it == s.window.end() ? std::string() : it->second;
}

// Option `name` set to the numbers of a "Maps..." text, each as the window reads it; none when
// the text holds none.
void setNumbersOption(StudySettings& s, const std::string& name, const std::string& text,
                      const std::string& entry) {
  // fmt writes the shortest text that reads back as the same double, so an entry typed as 0.50
  // goes into the command as 0.5.
  std::vector<std::string> numbers;
  for (double v : numberList(text, entry)) numbers.push_back(fmt::format("{}", v));
  // Erased first, so that an empty text leaves no option behind and a second call replaces the
  // earlier numbers.
  s.options.erase(name);
  if (!numbers.empty()) s.options[name] = std::move(numbers);
}

// What the status line says after a copy (`brief`: in a figure's toolbar).
std::string copiedText(const ResultCommand& c, bool brief) {
  if (!c.readsModel) return brief ? "Command copied" : "Copied the command to the clipboard.";
  const std::optional<std::string> now =
      fileExists(kModelFileName) ? std::optional<std::string>(readFileText(kModelFileName)) : std::nullopt;
  // Both sides are optionals, so a model file that has appeared or been deleted since the result
  // counts as changed, just like one with another text.
  if (now != c.modelText)
    return brief ? fmt::format("Command copied; {} has changed since this result", kModelFileName)
                 : fmt::format(
                       "Copied the command to the clipboard. The model file {} has changed since this result "
                       "was "
                       "made: the command reads it as it is now, so its result may differ.",
                       kModelFileName);
  if (brief) return fmt::format("Command copied; it reads {} as this result did", kModelFileName);
  return fmt::format(
      "Copied the command to the clipboard. It reads the model file {} of the folder it runs in, as "
      "this result did (not the model sliders).",
      kModelFileName);
}

std::string copy(const ResultCommand& c, bool brief) {
  const std::string line = commandText(c);
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(line));
  return copiedText(c, brief);
}

}  // namespace

void rememberInitialSettings() {
  StudySettings s = studyFromControls();
  for (const std::string& name : layerOptionNames()) s.options.erase(name);
  // resultCommand() makes the same replacement for simulate, so an entry the user has not touched
  // compares equal to its initial value.
  s.setOption("neighbours", windowValue(s, "simulation-neighbours"));  // the simulation's entry
  initialSettings() = std::move(s);
}

ResultCommand resultCommand(const std::string& operation, const std::string& validation) {
  const AppState& st = state();
  ResultCommand c;
  c.operation = operation;
  c.settings = studyFromControls();
  StudySettings& s = c.settings;
  if (isEstimation(operation)) {
    // The estimations read the sample-file entry's file, as it applies to that file, and follow
    // the model file (its transform and trend).
    if (st.entrysamplename) s.samples = st.entrysamplename->text().toStdString();
    // The layer options copied from the controls may belong to another file than the estimation's.
    // They are removed before that file's own are set, so none of them can be left over.
    for (const std::string& name : layerOptionNames()) s.options.erase(name);
    setLayerOptions(s, optionsFor(s.samples, st.sampleOptions));
    s.options.erase("transform");
    s.options.erase("trend");
    // Inverse distance uses no model, so its copy carries no note about the model file. For the
    // others modelText stays unset when there is no such file, which copiedText() can tell from an
    // empty one.
    c.readsModel = operation != "idw";
    if (c.readsModel && fileExists(kModelFileName)) c.modelText = readFileText(kModelFileName);
  }
  if (operation == "simulate") {
    s.setOption("neighbours", windowValue(s, "simulation-neighbours"));
    setNumbersOption(s, "exceed", windowValue(s, "map-thresholds"), "Probability above thresholds");
  }
  if (operation == "krige")
    c = withRiskMaps(std::move(c), windowValue(c.settings, "map-thresholds"),
                     windowValue(c.settings, "map-quantiles"));
  // The order is part of the command: the samples first, then for validate the file they are
  // compared with.
  c.files = {c.settings.samples};
  if (operation == "validate") c.files.push_back(validation);
  return c;
}

ResultCommand withRiskMaps(ResultCommand c, const std::string& thresholds, const std::string& quantiles) {
  setNumbersOption(c.settings, "exceed", thresholds, "Probability above thresholds");
  setNumbersOption(c.settings, "quantile", quantiles, "Quantiles");
  return c;
}

std::string commandText(const ResultCommand& c) {
  // An option left out takes its initial value for the command's samples: those the program
  // started with are known; for other samples every option is written.
  const std::optional<StudySettings>& initial = initialSettings();
  // Paths are compared as text, so the same file reached by another path counts as other samples.
  // The result is also false while no initial settings are remembered.
  const bool sameSamples = initial && initial->samples == c.settings.samples;
  return batchCommandLine(c.operation, c.files, c.settings, sameSamples ? *initial : StudySettings{},
                          operationOptions(c.operation));
}

void offerCopyCommand(const ui::TextWindow& w, std::function<std::optional<ResultCommand>()> command) {
  // `command` is called on each press, not here, so a window whose result changes can hand out the
  // one it shows at that time.
  if (!w.window || !w.window->layout()) return;
  // Beside the window's other buttons when it has some, else in a row of its own.
  auto* row = w.window->findChild<QWidget*>(QStringLiteral("buttons"));
  auto* button = new QPushButton(QStringLiteral("Copy Command"));
  button->setObjectName(QStringLiteral("copyCommand"));
  button->setToolTip(QStringLiteral("Copies the tarvolin-batch command line that makes this result"));
  if (row && row->layout()) {
    // The row named "buttons" must hold a QHBoxLayout that ends in a stretch, as
    // addSaveCsvButton() builds it. With two buttons and the stretch the count is 3, and inserting
    // at 2 puts this one after the buttons and before the stretch.
    auto* rowLayout = static_cast<QHBoxLayout*>(row->layout());
    rowLayout->insertWidget(rowLayout->count() - 1, button);
  } else {
    row = new QWidget(w.window);
    row->setObjectName(QStringLiteral("buttons"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(button);
    rowLayout->addStretch(1);
    w.window->layout()->addWidget(row);
  }
  // The save buttons write to the same label, so it shows the latest message of either.
  auto* status = w.window->findChild<QLabel*>(QStringLiteral("status"));
  if (!status) {
    status = new QLabel(w.window);
    status->setObjectName(QStringLiteral("status"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    w.window->layout()->addWidget(status);
  }
  // A long note wraps rather than widening the window.
  status->setWordWrap(true);
  // The window is the connection's context, so the connection ends with it; the QPointer covers a
  // label deleted earlier than that.
  QObject::connect(button, &QPushButton::clicked, w.window,
                   [status = QPointer<QLabel>(status), command = std::move(command)] {
                     guarded([&] {
                       const std::optional<ResultCommand> c = command();
                       const std::string said =
                           c ? copy(*c, false)
                             : std::string("There is no result to copy the command of yet.");
                       if (status) status->setText(QString::fromStdString(said));
                     });
                   });
}

void offerCopyCommand(const ui::TextWindow& w, const ResultCommand& command) {
  offerCopyCommand(w, [command]() -> std::optional<ResultCommand> { return command; });
}

void offerCopyCommand(int fignumber, const ResultCommand& command) {
  figure::Figure f = figure::select(fignumber);
  // The figure is selected again by its number at the press instead of being held by the action.
  f.addAction("copycommand", "Copy Command", [fignumber, command] {
    guarded([&] { figure::select(fignumber).setReadout(copy(command, true)); });
  });
}

}  // namespace tarvolin::app
