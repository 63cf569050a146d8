/*
 * Saves and opens studies, files that hold the window's settings together with the model file's
 * text. On saving, the controls are gathered into one StudySettings value; on opening, such a
 * value is checked, put on the controls and followed by a semivariogram run, after which the model
 * sliders take the study's model. The study last opened or saved stays in memory, and comparing it
 * with a fresh reading of the controls decides the mark in the title and the question before
 * closing. A study of a different sample file is offered to a second window of the program.
 */
#include "app/studymenu.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <tuple>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/mainwindow.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "data/duplicates.h"
#include "data/study.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/numfmt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"
#include "structure/semivariogram.h"

namespace tarvolin::app {
namespace {

// The prediction panel's entries that have a batch option, by its name.
std::vector<std::pair<const char*, QLineEdit*>> predictionEntries() {
  // One table serves both directions: studyFromControls writes an option for each name and
  // applyStudyToControls reads it back, so an entry added here is saved and restored alike.
  AppState& s = state();
  return {{"xmin", s.entrybbxmin.data()},
          {"xmax", s.entrybbxmax.data()},
          {"ymin", s.entrybbymin.data()},
          {"ymax", s.entrybbymax.data()},
          {"resx", s.entryresx.data()},
          {"resy", s.entryresy.data()},
          {"npts", s.entrynpts.data()},
          {"radius", s.entryradius.data()},
          {"azimuth", s.entryazmtangle.data()},
          {"factor", s.entryazmtfactor.data()},
          {"realisations", s.entryrealisations.data()},
          {"seed", s.entryseed.data()}};
}

namespace fs = std::filesystem;

QString q(const std::string& t) { return QString::fromStdString(t); }
std::string t(const QString& s) { return s.toStdString(); }

// The study of the window: its file and its settings as last saved or opened.
struct OpenStudy {
  std::string path;
  StudySettings saved;
};
std::optional<OpenStudy>& openStudy() {
  static std::optional<OpenStudy> study;
  return study;
}

// Empty until setProgramStarter fills it; while it holds a function, startDetached calls that
// instead of starting a process.
ProgramStarter& programStarter() {
  static ProgramStarter starter;
  return starter;
}

// Starts the program as a process of its own, which goes on when this window closes, in the
// current folder. False means that it did not start; the reason from QProcess is then in `error`.
bool startDetached(const QString& program, const QStringList& args, QString& error) {
  if (programStarter()) return programStarter()(program, args, error);
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setWorkingDirectory(QDir::currentPath());
  if (process.startDetached()) return true;
  error = process.errorString();
  return false;
}

// Offers a study of other samples than the window's to a new window of the program, started on
// those samples with the study; the window stays as it is.
void offerNewWindow(const std::string& study, const std::string& samples) {
  AppState& s = state();
  const QString title = QStringLiteral("Open Study");
  const QString studyPath = QFileInfo(q(study)).absoluteFilePath();
  const QString samplesPath = QFileInfo(q(samples)).absoluteFilePath();
  const QString held = QFileInfo(q(s.study.filename)).absoluteFilePath();
  // The texts go in through a single arg() call, which replaces the markers in one pass; with
  // chained calls, a path containing something like %2 would itself be taken for a marker.
  if (!ui::yesNoBox(
          s.master, title,
          QStringLiteral("The study %1 is of the sample file\n%2\nand this window holds\n%3\n\n"
                         "Open the study in a new Tarvolin window on %4? This window stays as it "
                         "is. The new window works in the same folder, %5, and writes its files "
                         "there, the model file %6 from the study.")
              .arg(QFileInfo(studyPath).fileName(), samplesPath, held, QFileInfo(samplesPath).fileName(),
                   QDir::toNativeSeparators(QDir::currentPath()), QString::fromLatin1(kModelFileName))))
    return;
  const QString program = QCoreApplication::applicationFilePath();
  QString error;
  // Absolute paths: never read as an option, whatever the names.
  if (!startDetached(program, {samplesPath, QStringLiteral("--study"), studyPath}, error))
    ui::errorBox(s.master, title,
                 QStringLiteral("Could not start a new Tarvolin window (%1): %2")
                     .arg(program, error.isEmpty() ? QStringLiteral("unknown failure") : error));
}

// Declared ahead because openStudyFile and openStudyOnLoadedSamples call it above its definition.
void openStudyOn(const std::string& path, const std::optional<std::string>& loadedSamples);

constexpr int kRecentStudies = 6;
// Becomes null when the menu is destroyed with its window, which fillRecentMenu checks before it
// touches the menu.
QPointer<QMenu> recentMenu;

// These words stand in the order of the boxes' items, since studyFromControls picks them by the
// box's index. applyStudyToControls turns a word back into an index with lists of its own, so the
// order must stay the same in both places.
const char* const kTransformWords[] = {"none", "log", "nscore"};
const char* const kTrendWords[] = {"none", "linear", "quadratic"};

// The index of `word` among `words`, or a refusal naming the option.
int wordIndex(const std::string& name, const std::string& word, const std::vector<std::string>& words) {
  for (std::size_t k = 0; k < words.size(); ++k)
    if (words[k] == word) return static_cast<int>(k);
  // An unknown word is refused instead of falling back to a default, so a misspelt option cannot
  // quietly change the settings.
  throw Error(fmt::format("the field \"options.{}\" is '{}', not one of: {}", name, excerpt(word),
                          fmt::format("{}", fmt::join(words, ", "))));
}

double number(const std::string& field, const std::string& text) {
  double v = 0.0;
  // A text that parses to infinity or to NaN is refused as well; NaN would pass unnoticed through
  // the range comparisons made later, as they are false for it.
  if (!parseReal(text, v) || !std::isfinite(v))
    throw Error(fmt::format("the field \"{}\" is '{}', not a number", field, excerpt(text)));
  return v;
}

// Gives a path a form that can be compared as text: absolute, with links and dots resolved as far
// as the path exists. Two spellings of one file, such as a.csv and ./a.csv, thus become equal. The
// error_code overloads report failures without throwing.
std::string sameFile(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return p.string();
}

QStringList recentStudies() {
  return QSettings(QStringLiteral("Tarvolin"), QStringLiteral("tarvolin"))
      .value(QStringLiteral("recentStudies"))
      .toStringList();
}

void rememberStudy(const std::string& path) {
  QStringList list = recentStudies();
  const QString abs = QFileInfo(q(path)).absoluteFilePath();
  // Taking the path out before putting it in front keeps one entry per file: with a, b, c in the
  // list, remembering c gives c, a, b. Paths are absolute, so the list also holds when the program
  // runs in another folder.
  list.removeAll(abs);
  list.prepend(abs);
  while (list.size() > kRecentStudies) list.removeLast();
  QSettings(QStringLiteral("Tarvolin"), QStringLiteral("tarvolin"))
      .setValue(QStringLiteral("recentStudies"), list);
}

void fillRecentMenu() {
  if (!recentMenu) return;
  recentMenu->clear();
  const QStringList list = recentStudies();
  // Each action keeps its own copy of the path, because `list` is gone by the time the user picks
  // one.
  for (const QString& path : list)
    recentMenu->addAction(path, recentMenu, [path] { guarded([path] { openStudyFile(t(path)); }); });
  recentMenu->setEnabled(!list.isEmpty());
}

// The model sliders' texts, for the window section: the nugget, then each structure's.
void storeModelControls(StudySettings& st) {
  AppState& s = state();
  if (!s.w_ne || !s.w_rg || !s.fixNugget) return;  // built by the first semivariogram run
  storeChosenStructure();
  const std::vector<StructureControls> structures = structureControls();
  st.window["nugget"] = s.w_ne->slider().text();
  st.window["structures"] = std::to_string(structures.size());
  // The file counts structures from 1 and the program from 0, so the index goes up by one here and
  // applyStudyToControls takes the one off again. The keys below are numbered alike: the second
  // structure's family is "model.2".
  st.window["structure"] = std::to_string(chosenStructure() + 1);
  for (std::size_t k = 0; k < structures.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    st.window["model." + n] = t(structures[k].model);
    st.window["contribution." + n] = structures[k].contribution.text();
    st.window["range." + n] = structures[k].range.text();
    st.window["smoothness." + n] = structures[k].smoothness.text();
  }
  // The options can hold only a short form of the model: the families joined, such as
  // "Spherical+Gaussian", and the range of the structure now shown. The window section above has
  // every structure's values, and those are what applyStudyToControls rebuilds the model from.
  QStringList names;
  for (const StructureControls& c : structures) names << c.model;
  st.setOption("model-name", t(names.join(QLatin1Char('+'))));
  st.setOption("range", s.w_rg->slider().text());
  // Written only when the nugget is held fixed. applyStudyToControls takes the option's presence
  // as the tick of the box and reads the value from the window section.
  if (s.fixNugget->isChecked()) st.setOption("nugget", s.w_ne->slider().text());
}

}  // namespace

// Empty choices are left out. Nothing is lost by that, since openStudyOn reads a missing layer,
// field or system as an empty text.
void setLayerOptions(StudySettings& study, const SampleOptions& o) {
  for (auto [name, value] : {std::pair{"layer", &o.layer},
                             {"field", &o.field},
                             {"field2", &o.field2},
                             {"crs", &o.crs},
                             {"to-crs", &o.toCrs}})
    if (!value->empty()) study.setOption(name, *value);
}

// Reads the whole window into a study and needs its controls to be built. Entry texts are taken as
// typed, without a check, so an unfinished number is kept too. The call also brings the chosen
// structure's entry up to date, and it reads the model file each time, so a change in that file
// counts as a change of the study.
StudySettings studyFromControls() {
  AppState& s = state();
  StudySettings st;
  st.samples = s.study.filename;
  // Stored only when it differs from the study's samples; applyStudyToControls falls back to those
  // when the key is missing.
  if (t(s.entrysamplename->text()) != st.samples)
    st.window["prediction-samples"] = t(s.entrysamplename->text());
  // The layer's options are those the semivariogram's samples were read with, while the duplicates
  // rule on the next line is the one now held for the sample-file entry.
  setLayerOptions(st, s.studySampleOptions);
  st.setOption("duplicates", duplicatesName(s.sampleOptions.duplicates));

  st.setOption("type", t(s.vartype.get()));
  st.setOption("cutoff", t(s.entrycutoff->text()));
  st.setOption("pairs-per-lag", s.comboboxPairs->currentIndex() == 0 ? "all" : "1000");
  // The clamp turns -1, a box with nothing selected, into the first word, so the array is never
  // read outside its bounds.
  st.setOption("transform", kTransformWords[std::clamp(s.comboboxTransform->currentIndex(), 0, 2)]);
  st.setOption("trend", kTrendWords[std::clamp(s.comboboxTrend->currentIndex(), 0, 2)]);
  if (!s.driftPath.isEmpty()) st.setOption("drift", t(s.driftPath));
  for (auto [name, w] : {std::pair{"lags", s.w_nlags.data()},
                         {"increment", s.w_incr.data()},
                         {"tolerance", s.w_tol.data()},
                         {"angle", s.w_dirang.data()},
                         {"angle-tolerance", s.w_tolang.data()},
                         {"bandwidth", s.w_bwang.data()}})
    st.setOption(name, w->slider().text());
  storeModelControls(st);

  for (auto [name, e] : predictionEntries()) st.setOption(name, t(e->text()));
  if (!s.entrymean->text().isEmpty()) st.setOption("mean", t(s.entrymean->text()));
  if (!s.maskPath.isEmpty()) st.setOption("mask", t(s.maskPath));
  st.window["simulation-neighbours"] = t(s.entrysimneighbours->text());
  if (!s.mapThresholds.isEmpty()) st.window["map-thresholds"] = t(s.mapThresholds);
  if (!s.mapQuantiles.isEmpty()) st.window["map-quantiles"] = t(s.mapQuantiles);
  if (fileExists(kModelFileName)) st.modelText = readFileText(kModelFileName);
  return st;
}

// Puts a study's settings on the controls but hands the model back, since its sliders can be
// rebuilt by the semivariogram run that follows; restoreModelControls takes it from there. Notes
// are added to `notes`, so what the caller already collected stays.
StudyModel applyStudyToControls(const StudySettings& st, std::vector<std::string>& notes) {
  AppState& s = state();
  // Everything is read and checked first; the controls change only after.
  const auto text = [&st](const std::string& name) { return st.option(name); };
  const auto windowText = [&st](const std::string& name) -> std::optional<std::string> {
    const auto it = st.window.find(name);
    if (it == st.window.end()) return std::nullopt;
    return it->second;
  };
  // The accepted words are the box's own items, so a study's type must match one exactly; the
  // first item stands in for a missing option.
  const QStringList types = {s.comboboxVartype->itemText(0), s.comboboxVartype->itemText(1),
                             s.comboboxVartype->itemText(2), s.comboboxVartype->itemText(3)};
  std::vector<std::string> typeWords;
  for (const QString& x : types) typeWords.push_back(t(x));
  const int type = wordIndex("type", text("type").value_or(typeWords[0]), typeWords);
  const int pairs = wordIndex("pairs-per-lag", text("pairs-per-lag").value_or("all"), {"all", "1000"});
  const int transform = wordIndex("transform", text("transform").value_or("none"), {"none", "log", "nscore"});
  const int trend = wordIndex("trend", text("trend").value_or("none"), {"none", "linear", "quadratic"});
  // Without the option the present rule stays in force, whereas a missing transform or trend goes
  // back to "none".
  const Duplicates duplicates =
      text("duplicates") ? duplicatesFromName(*text("duplicates")) : s.sampleOptions.duplicates;
  struct SliderValue {
    ui::SliderWidget* widget;
    std::string name;
    std::optional<double> value;
  };
  std::vector<SliderValue> sliders;
  for (auto [name, w] : {std::pair{"lags", s.w_nlags.data()},
                         {"increment", s.w_incr.data()},
                         {"tolerance", s.w_tol.data()},
                         {"angle", s.w_dirang.data()},
                         {"angle-tolerance", s.w_tolang.data()},
                         {"bandwidth", s.w_bwang.data()}}) {
    // Stays empty when the study lacks the option, and the slider is then left where it stands.
    std::optional<double> v;
    if (const auto x = text(name)) v = number(std::string("options.") + name, *x);
    sliders.push_back({w, name, v});
  }
  // The model: the nugget and every structure, as the sliders showed them.
  StudyModel result;
  // The name matters only when no model comes out of the window section; restoreModelControls then
  // sets the model box from it.
  result.modelName = text("model-name").value_or(t(s.varmodel.get()));
  result.fixNugget = text("nugget").has_value();
  std::optional<VariogramModel>& model = result.model;
  if (const auto n = windowText("structures")) {
    const double count = number("window.structures", *n);
    // The count is read as a real number, so that "2.5" is refused because it differs from its
    // floor, 2, and is not cut to a whole number.
    if (count < 1 || count > kMaxStructures || count != std::floor(count))
      throw Error(
          fmt::format("the field \"window.structures\" is '{}', not 1 to {}", excerpt(*n), kMaxStructures));
    VariogramModel m;
    m.nugget = number("window.nugget", windowText("nugget").value_or("0"));
    for (int k = 1; k <= static_cast<int>(count); ++k) {
      const std::string i = std::to_string(k);
      const std::string name = windowText("model." + i).value_or("");
      const auto kind = modelKindFromExactName(name);
      if (!kind) {
        // Leaves the list of structures empty, so `model` stays unset and the box takes its text
        // from the model name. Among several structures the same name is refused.
        if (count == 1 && name == "All") break;  // the box named no family
        throw Error(fmt::format("the field \"window.model.{}\" is '{}', not a model", i, excerpt(name)));
      }
      Structure str;
      str.kind = *kind;
      // A missing value is read as 0, or as 0.5 for the smoothness below, while one that is
      // present but no number is refused.
      str.contribution = number("window.contribution." + i, windowText("contribution." + i).value_or("0"));
      str.range = number("window.range." + i, windowText("range." + i).value_or("0"));
      str.smoothness = number("window.smoothness." + i, windowText("smoothness." + i).value_or("0.5"));
      m.structures.push_back(str);
    }
    if (!m.structures.empty()) model = m;
    if (const auto chosen = windowText("structure")) {
      const double c = number("window.structure", *chosen);
      // With 3 structures, a stored 3 becomes index 2; a stored 4 is passed over without an error.
      if (c >= 1 && c <= static_cast<double>(m.structures.size()))
        result.chosenStructure = static_cast<int>(c) - 1;
    }
  }

  // The controls take the values.
  s.sampleOptions.duplicates = duplicates;
  // Uses the rule's value as the item's index, so the box must list its items in the order of
  // Duplicates.
  s.comboboxDuplicates->setCurrentIndex(static_cast<int>(duplicates));
  s.vartype.set(types[type]);
  s.entrycutoff->setText(q(text("cutoff").value_or(t(s.entrycutoff->text()))));
  // The cutoff can be edited only for the second and third types, but its text is set for the
  // others too.
  s.entrycutoff->setEnabled(type != 0 && type != 3);
  s.comboboxPairs->setCurrentIndex(pairs);
  s.comboboxTransform->setCurrentIndex(transform);
  s.comboboxTrend->setCurrentIndex(trend);
  // A study writes this option only when a drift raster is chosen, so a missing one must clear the
  // raster left from before; the mask and the simple kriging mean are treated alike.
  const std::string drift = text("drift").value_or("");
  s.driftPath = q(drift);
  showChosenFile(s.driftPath, s.driftlabel, s.nodriftbutton, QStringLiteral("No drift raster"));
  for (const SliderValue& v : sliders) {
    if (!v.value) continue;
    v.widget->setValue(*v.value);
    const Slider& sl = v.widget->slider();
    // Compared after setValue, so that the note can quote the slider's own text as the value in
    // use. For a span of 0 to 90 and a study value of 120, the note gives both and then what the
    // slider shows.
    if (*v.value < sl.lowest() || *v.value > sl.highest())
      notes.push_back(fmt::format("{} {} is outside the slider's span {:.{}f} to {:.{}f}: {} is used", v.name,
                                  *text(v.name), sl.lowest(), sl.decimals(), sl.highest(), sl.decimals(),
                                  sl.text()));
  }
  for (auto [name, e] : predictionEntries())
    if (const auto x = text(name)) e->setText(q(*x));
  s.entrymean->setText(q(text("mean").value_or("")));
  s.maskPath = q(text("mask").value_or(""));
  showChosenFile(s.maskPath, s.masklabel, s.nomaskbutton, QStringLiteral("No mask"));
  if (const auto x = windowText("simulation-neighbours")) s.entrysimneighbours->setText(q(*x));
  s.mapThresholds = q(windowText("map-thresholds").value_or(""));
  s.mapQuantiles = q(windowText("map-quantiles").value_or(""));
  s.entrysamplename->setText(q(windowText("prediction-samples").value_or(st.samples)));
  return result;
}

void restoreModelControls(const StudyModel& m) {
  AppState& s = state();
  s.fixNugget->setChecked(m.fixNugget);
  if (m.model) {
    takeModel(*m.model);
    // takeModel ends by showing structure 1, so another chosen structure can be picked only after
    // it.
    if (m.chosenStructure != 0) chooseStructure(m.chosenStructure);
  } else {
    s.varmodel.set(q(m.modelName));
  }
}

void refreshStudyTitle() {
  AppState& s = state();
  if (!s.master) return;
  const auto& open = openStudy();
  if (!open) {
    s.master->setWindowTitle(QString::fromLatin1(kMainTitle));
    return;
  }
  // Starts as true so that controls which cannot be read leave the mark in the title, rather than
  // showing the study as saved.
  bool changed = true;
  try {
    changed = studyFromControls() != open->saved;
  } catch (const std::exception&) {
  }
  s.master->setWindowTitle(QStringLiteral("%1%2 - %3")
                               .arg(QFileInfo(q(open->path)).fileName(),
                                    changed ? QStringLiteral("*") : QString(),
                                    QString::fromLatin1(kMainTitle).trimmed()));
}

void savestudy() {
  AppState& s = state();
  // The study keeps the model file's text: model sliders that differ from it are offered to
  // Semivar Save first.
  if (const std::optional<ModelSliders> m = controlsModelSliders()) {
    // Both sides are compared as text. A missing model file counts as empty, so the offer is made
    // in that case too.
    const std::string fromControls = modelFileText(experimentalParams(readVariogramControls()), *m);
    const std::string inFile = fileExists(kModelFileName) ? readFileText(kModelFileName) : std::string();
    if (fromControls != inFile &&
        ui::yesNoBox(
            s.master, QStringLiteral("Save Study"),
            q(fmt::format("The model sliders differ from the model file {}. Semivar Save them first, "
                          "so that the study keeps them as its model?",
                          kModelFileName))))
      savesemivar();
  }
  const QString suggested = openStudy() ? q(openStudy()->path) : QStringLiteral("study.json");
  const QString path = ui::saveFileDialog(s.master, QStringLiteral("Save Study"), suggested,
                                          QStringLiteral("Tarvolin study (*.json)"));
  if (path.isEmpty()) return;
  // Read after the offer above, so a model file that savesemivar has just written goes into the
  // study.
  const StudySettings st = studyFromControls();
  try {
    writeStudyFile(t(path), st);
  } catch (const Error& e) {
    ui::errorBox(s.master, QStringLiteral("Save Study"), q(e.what()));
    return;
  }
  // Reached only when the file was written. The very value that was written becomes the saved one,
  // so the title loses its mark, while a failed save keeps the former study and its mark.
  openStudy() = OpenStudy{t(path), st};
  rememberStudy(t(path));
  fillRecentMenu();
  refreshStudyTitle();
}

void openstudy() {
  AppState& s = state();
  // Asked before the file dialog, because opening a study replaces the settings that have not been
  // saved.
  if (!mayCloseWithStudy()) return;
  const QString path = ui::openStudyFileDialog(s.master);
  if (path.isEmpty()) return;
  openStudyFile(t(path));
}

void openStudyFile(const std::string& path) { openStudyOn(path, std::nullopt); }

// Passes the window's own sample file in place of the one the study names, so there is neither a
// search for a missing file nor the offer of a new window.
void openStudyOnLoadedSamples(const std::string& path) { openStudyOn(path, state().study.filename); }

void setProgramStarter(ProgramStarter starter) { programStarter() = std::move(starter); }

namespace {

// Opens the study on its own sample file, or on `loadedSamples` (the window's) when given.
void openStudyOn(const std::string& path, const std::optional<std::string>& loadedSamples) {
  AppState& s = state();
  const QString title = QStringLiteral("Open Study");
  // Opening can replace the samples and ends with a semivariogram run of its own, so it has to
  // wait for one that is going on.
  if (variogramRunning()) {
    ui::errorBox(s.master, title,
                 QStringLiteral("A semivariogram run is going on: open the study when it has finished or "
                                "after stopping it."));
    return;
  }
  StudySettings st;
  // The samples as the study reads them: another field of their layer, or another rule for
  // duplicates, is read here as the Duplicates box does; another layer or system is refused.
  SampleOptions wanted;
  // Filled only when the samples must be read again. It stays apart from the window's study until
  // the controls have taken the settings, so a failure before that leaves the loaded samples in
  // place.
  std::optional<Study> reread;
  std::vector<std::string> notes;
  try {
    st = readStudyFile(path);
    if (loadedSamples) {
      st.samples = *loadedSamples;
    } else {
      if (!fileExists(st.samples)) {
        const QString chosen = ui::openSampleFileDialog(
            s.master, q(fmt::format("The study's sample file {} is not found: where is it?", st.samples)));
        if (chosen.isEmpty()) return;
        st.samples = t(chosen);
      }
      // The window keeps to one sample file. For another, the study is handed over and nothing
      // here changes, whether the user accepts or not.
      if (sameFile(st.samples) != sameFile(s.study.filename)) {
        offerNewWindow(path, st.samples);
        return;
      }
    }
    wanted = s.studySampleOptions;
    const auto given = [&st](const char* name) { return st.option(name).value_or(""); };
    // These three must equal what the window holds, and a missing option counts as empty. A study
    // without a layer is therefore refused when the samples were read from the layer "wells".
    for (auto [name, what, held] : {std::tuple{"layer", "layer", &wanted.layer},
                                    {"crs", "coordinate system", &wanted.crs},
                                    {"to-crs", "reprojection to", &wanted.toCrs}})
      if (given(name) != *held)
        throw Error(
            fmt::format("the study reads its samples with the {} '{}', and the window holds them with '{}': "
                        "start Tarvolin with that sample file and choose '{}' in the \"Sample layer\" "
                        "dialog to open it",
                        what, excerpt(given(name)), excerpt(*held), excerpt(given(name))));
    wanted.field = given("field");
    wanted.field2 = given("field2");
    if (const auto d = st.option("duplicates")) wanted.duplicates = duplicatesFromName(*d);
    const SampleOptions& held = s.studySampleOptions;
    // The file is read again only if a field or the duplicates rule differs; otherwise the samples
    // in memory already are the ones the study wants.
    if (wanted.field != held.field || wanted.field2 != held.field2 || wanted.duplicates != held.duplicates) {
      reread.emplace();
      whileShowingProgress(
          [&] { notes = loadStudy(*reread, s.study.filename, wanted); },
          QStringLiteral("Reading the samples of %1").arg(QFileInfo(q(s.study.filename)).fileName()));
    }
  } catch (const Error& e) {
    ui::errorBox(s.master, title, q(e.what()));
    return;
  }
  // The controls are checked before any changes; the model file is written once they took it.
  StudyModel model;
  try {
    // The way back: the controls as they stand, read before the study touches them.
    const StudySettings before = studyFromControls();
    try {
      model = applyStudyToControls(st, notes);
      if (st.modelText) writeModelFileKeepingBackup(".", *st.modelText);
    } catch (const Error&) {
      // Puts the earlier settings and model back when a check or the writing of the model file
      // failed. Notes about those old settings would only confuse, so they are dropped, and the
      // error goes on to the outer handler, which shows it.
      std::vector<std::string> ignored;
      restoreModelControls(applyStudyToControls(before, ignored));
      throw;
    }
  } catch (const Error& e) {
    ui::errorBox(s.master, title, q(e.what()));
    return;
  }
  if (reread) {
    s.study = std::move(*reread);
    // The prediction entry may name a different file, whose options must stay. It is compared here
    // because applyStudyToControls has by now filled it from the study.
    if (sameFile(t(s.entrysamplename->text())) == sameFile(s.study.filename)) s.sampleOptions = wanted;
    s.studySampleOptions = wanted;
  }
  rememberStudy(path);
  fillRecentMenu();
  showStatus(notes);
  // One semivariogram run; the model sliders, built for it, then take the study's values.
  openStudy() = OpenStudy{path, st};
  // The model waits for the run, which builds the sliders it goes on. Path and model are captured
  // by value, so the step does not depend on this function's variables.
  updatewvarfitThen([path, model] {
    restoreModelControls(model);
    // The saved settings are read back from the controls, not kept as the file gave them. A slider
    // that could not take the file's value exactly would otherwise mark the study as changed
    // though the user did nothing.
    openStudy() = OpenStudy{path, studyFromControls()};
    refreshStudyTitle();
  });
}

}  // namespace

bool mayCloseWithStudy() {
  const auto& open = openStudy();
  if (!open) return true;
  StudySettings now;
  try {
    now = studyFromControls();
  } catch (const std::exception&) {
    // With nothing to compare, closing goes on without a question.
    return true;
  }
  if (now == open->saved) return true;
  return ui::yesNoBox(
      state().master, QStringLiteral("Unsaved Study"),
      q(fmt::format("The study {} has changes that are not saved. Close it without saving them?",
                    QFileInfo(q(open->path)).fileName().toStdString())));
}

void buildFileMenu() {
  AppState& s = state();
  // The open study is held in a static that outlives a window, so a newly built window has to
  // start without one.
  openStudy().reset();
  QMenu* file = s.master->menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  QAction* open = file->addAction(QStringLiteral("Open Study..."), file, [] { guarded(openstudy); });
  open->setShortcut(QKeySequence::Open);
  open->setObjectName(QStringLiteral("openStudy"));
  // Set before fillRecentMenu is called, as that does nothing while the pointer is null.
  recentMenu = file->addMenu(QStringLiteral("Open Recent"));
  recentMenu->setObjectName(QStringLiteral("recentStudies"));
  fillRecentMenu();
  QAction* save = file->addAction(QStringLiteral("Save Study..."), file, [] { guarded(savestudy); });
  save->setShortcut(QKeySequence::Save);
  save->setObjectName(QStringLiteral("saveStudy"));
  // The title follows the controls: a study's name, marked while they differ from it.
  auto* timer = new QTimer(s.master);
  QObject::connect(timer, &QTimer::timeout, s.master, [] { guarded(refreshStudyTitle); });
  // The controls are compared with the study once a second, so no control has to report its
  // changes, and the mark can lag an edit by about that long.
  timer->start(1000);
}

}  // namespace tarvolin::app
