#include "app/modeldialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>

#include "app/chart.h"
#include "app/guard.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "model/modeledit.h"
#include "model/modelfile.h"
#include "model/modelsliders.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/ui/choicebox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"

namespace tarvolin::app {
namespace {

const QString kError = QStringLiteral("error");
const QString kSaveTitle = QStringLiteral("Semivar Save");
const QString kSaved = QStringLiteral("Semivariogram was saved in the text file semivar_out.dat");
const QString kNotFound =
    QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram");

QString q(const std::string& s) { return QString::fromStdString(s); }

// "semivar_out.dat not found" in its box and, like every failure, on standard error.
void reportNotFound(QWidget* owner) {
  std::cerr << kNotFound.toStdString() << std::endl;
  ui::errorBox(owner, kError, kNotFound);
}

// The main window's model box and sliders take a saved edit exactly, and the chart redraws: what
// is shown is the file again, and a later Semivar Save writes the same model.
void showEditedModel(const EditedModel& m) {
  AppState& s = state();
  chooseStructure(0);
  s.varmodel.set(QString::fromUtf8(modelDisplayName(m.kind).data()));
  if (s.w_ne && s.w_c0 && s.w_rg) {
    ModelSliderSet sliders{s.w_ne->slider(), s.w_c0->slider(), s.w_rg->slider()};
    holdModel(sliders, m.nugget, m.contribution, m.range);
    installModelSliders(sliders);
  }
  fitandshow_varfit();
}

}  // namespace

void savesemivar() {
  AppState& s = state();
  if (!modelKindFromName(s.varmodel.get().toStdString())) {
    ui::errorBox(s.master, kSaveTitle,
                 QStringLiteral("\"All\" is a choice for Auto Fit, not a model to save. Choose a family "
                                "in Model, or press Auto Fit, then save."));
    return;
  }
  const std::optional<ModelSliders> m = controlsModelSliders();
  if (!m) {
    ui::errorBox(s.master, kSaveTitle,
                 QStringLiteral("\"All\" is a choice for Auto Fit of one structure, not a model to save. "
                                "Choose a family in Model for every structure, then save."));
    return;
  }
  writeFileReplacing(kModelFileName, modelFileText(experimentalParams(readVariogramControls()), *m));
  ui::infoBox(s.master, kSaveTitle, kSaved);
}

void updatesemivar() {
  AppState& s = state();
  if (!fileExists(kModelFileName)) {
    reportNotFound(s.master);
    return;
  }
  const ModelSection section = parseModelSection(readFileText(kModelFileName), kModelFileName);
  // The dialog edits the first structure: the panel shows it.
  chooseStructure(0);

  // A dialog window: it stays over the main window, which it edits.
  auto* win = new QWidget(s.master, Qt::Dialog);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("semivarEditDialog"));
  win->setWindowTitle(QStringLiteral(" "));
  auto* v = new QVBoxLayout(win);
  v->addWidget(new QLabel(QStringLiteral("\t\t     View\\Edit Semivariogram Parameters     \t\t\n"), win));
  v->addWidget(new QLabel(q(section.structuresLine), win));
  // The transform the model was fitted on; a save keeps its line.
  if (const std::optional<std::string> t = transformLineOf(readFileText(kModelFileName)))
    v->addWidget(new QLabel(q(*t), win));

  auto* form = new QGridLayout;
  auto fieldLabel = [&](const char* text, int row) {
    auto* l = new QLabel(QString::fromLatin1(text), win);
    form->addWidget(l, row, 0);
  };
  fieldLabel("Model:       \n", 0);
  auto* model = ui::choiceBox(modelNames(), win);
  model->setObjectName(QStringLiteral("model"));
  // The box shows the file's model; a name the program does not know shows as the box's empty
  // text, which a save refuses, and leaves the main window's box as it is.
  const bool known = model->findText(q(section.model)) >= 0;
  if (known) s.varmodel.set(q(section.model));
  s.varmodel.bind(model);
  if (!known) {
    const QSignalBlocker block(model);
    model->setCurrentIndex(-1);
    model->setPlaceholderText(q(section.model));
  }
  QObject::connect(model, &QComboBox::activated, model, [] { guarded(fitandshow_varfit); });
  form->addWidget(model, 0, 1);
  auto entryRow = [&](const char* label, const char* name, const std::string& text, int row) {
    fieldLabel(label, row);
    auto* e = new QLineEdit(q(text), win);
    e->setObjectName(QString::fromLatin1(name));
    form->addWidget(e, row, 1);
    return e;
  };
  QLineEdit* nugget = entryRow("Nugget Effect:                   \n", "nugget", section.nugget, 1);
  QLineEdit* contribution =
      entryRow("Contribution:                   \n", "contribution", section.contribution, 2);
  QLineEdit* range = entryRow("Distance Range:                     \n", "range", section.range, 3);
  v->addLayout(form);

  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton(QStringLiteral("  Save  "), win);
  auto* exit = new QPushButton(QStringLiteral("  Exit  "), win);
  save->setObjectName(QStringLiteral("save"));
  exit->setObjectName(QStringLiteral("exit"));
  buttons->addWidget(save);
  buttons->addStretch();
  buttons->addWidget(exit);
  v->addLayout(buttons);
  QObject::connect(save, &QPushButton::clicked, win, [model, nugget, contribution, range] {
    guarded(
        [&] { save_semivarupdt(model->currentText(), nugget->text(), contribution->text(), range->text()); });
  });
  QObject::connect(exit, &QPushButton::clicked, win, [win] { exit_win(win); });
  win->show();
}

void save_semivarupdt(const QString& model, const QString& nugef, const QString& contrib,
                      const QString& distrg) {
  QWidget* owner = state().master;
  // Nothing is written unless every field makes a model the operations can use.
  const EditedModel checked =
      checkModelEdit(model.toStdString(), nugef.toStdString(), contrib.toStdString(), distrg.toStdString());
  if (fileExists(kModelFileName)) {
    // The edited file must read back as a model (a Matern needs its Smoothness line, which this
    // dialog does not edit): a refusal here writes nothing.
    const std::string edited =
        editedModelFileText(readFileText(kModelFileName), kModelFileName, model.toStdString(),
                            nugef.toStdString(), contrib.toStdString(), distrg.toStdString());
    try {
      (void)parseFittedModel(edited, kModelFileName);
    } catch (const std::exception& e) {
      throw SettingsError(std::string("Model: the edited file would not be a model the program can use (") +
                          e.what() +
                          "). For a Matern model, choose Matern in the main window, set its Smoothness "
                          "and press Semivar Save.");
    }
  }
  switch (saveModelEdit(".", model.toStdString(), nugef.toStdString(), contrib.toStdString(),
                        distrg.toStdString())) {
    case ModelEditResult::NoModelFile:
      reportNotFound(owner);
      return;
    case ModelEditResult::TempNotCreated:
      ui::errorBox(
          owner, kError,
          QStringLiteral("Semivariogram file semivar_out.datb not created. Define and Save semivariogram"));
      return;
    case ModelEditResult::Saved:
      showEditedModel(checked);
      ui::infoBox(owner, kSaveTitle, kSaved);
      return;
  }
}

void exit_win(QWidget* win) {
  if (win) win->close();
}

}  // namespace tarvolin::app
