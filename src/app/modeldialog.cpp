/*
 * Saves the fitted model to the model file and edits that file in a dialog. savesemivar writes the
 * file from the main window's controls. updatesemivar reads it into a form with a group of fields
 * for each structure, and the form's Save button passes their texts to save_semivarupdt, which
 * checks them, changes the file and then hands the model to takeModel. The first structure's Model
 * box is bound to the same state().varmodel as the main window's, so a choice in the dialog also
 * redraws the fit.
 */
#include "app/modeldialog.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>
#include <tuple>
#include <vector>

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

}  // namespace

void savesemivar() {
  AppState& s = state();
  // Looks only at the Model box, which shows one structure at a time; the check of the controls
  // below covers the whole model.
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
  // Comes after both refusals, so a refused save leaves an existing file as it was. If the writing
  // throws, the message below is not shown.
  writeFileReplacing(kModelFileName, modelFileText(experimentalParams(readVariogramControls()), *m));
  ui::infoBox(s.master, kSaveTitle, kSaved);
}

namespace {

// One structure's fields in the dialog.
struct StructureFields {
  // The widgets belong to the dialog, not to this struct, so copies of it are cheap but valid only
  // while the dialog lives. The smoothness label is kept so that it can be hidden together with
  // its entry.
  QComboBox* model = nullptr;
  QLineEdit *contribution = nullptr, *range = nullptr, *smoothness = nullptr;
  QWidget* smoothnessLabel = nullptr;
};

// Where the lookup finds no kind for the box's text, the comparison is false and the row stays
// hidden.
bool isMatern(const QComboBox* box) {
  return modelKindFromExactName(box->currentText().toStdString()) == ModelKind::Matern;
}

// The Smoothness row is shown while the structure's Model box shows Matern.
void showSmoothnessRow(const StructureFields& f) {
  const bool matern = isMatern(f.model);
  f.smoothness->setVisible(matern);
  f.smoothnessLabel->setVisible(matern);
}

}  // namespace

// The fields hold the file's own texts and not numbers made from them, so digits that the user
// leaves alone reach the save exactly as they were read.
void updatesemivar() {
  AppState& s = state();
  if (!fileExists(kModelFileName)) {
    reportNotFound(s.master);
    return;
  }
  // Parsed before any widget is made: if the file is refused with an exception, no half-built
  // dialog is left behind.
  const ModelSection section = parseModelSection(readFileText(kModelFileName), kModelFileName);
  // The panel shows the first structure, whose Model box is the main window's.
  chooseStructure(0);

  // A dialog window: it stays over the main window, which it edits.
  auto* win = new QWidget(s.master, Qt::Dialog);
  // Closing destroys the window with its fields and connections; each call builds a new one from
  // the file as it then is.
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("semivarEditDialog"));
  win->setWindowTitle(QStringLiteral(" "));
  auto* v = new QVBoxLayout(win);
  v->addWidget(new QLabel(QStringLiteral("\t\t     View\\Edit Semivariogram Parameters     \t\t\n"), win));
  v->addWidget(new QLabel(q(section.structuresLine), win));
  // The transform and the trend the model was fitted on; a save keeps their lines.
  const std::string fileText = readFileText(kModelFileName);
  if (const std::optional<std::string> t = transformLineOf(fileText)) v->addWidget(new QLabel(q(*t), win));
  if (const std::optional<std::string> t = trendLineOf(fileText)) v->addWidget(new QLabel(q(*t), win));

  auto* form = new QGridLayout;
  int row = 0;
  // Puts a label in the current row without moving on; whoever adds the field beside it advances
  // the row.
  auto fieldLabel = [&](const QString& text) {
    auto* l = new QLabel(text, win);
    form->addWidget(l, row, 0);
    return l;
  };
  // Returns the label along with the entry, because the Smoothness row must hide both.
  auto entryRow = [&](const QString& label, const QString& name, const std::string& text) {
    QWidget* l = fieldLabel(label);
    auto* e = new QLineEdit(q(text), win);
    e->setObjectName(name);
    form->addWidget(e, row++, 1);
    return std::pair{e, l};
  };
  // The first structure has its own members in the section and the others are in further: two
  // further ones make three groups of fields.
  const std::size_t count = 1 + section.further.size();
  // Structure 1's labels as they always were; the further structures' in one line each.
  const bool several = count > 1;
  const QString sliderSmoothness =
      s.w_sm ? QString::fromStdString(s.w_sm->slider().text()) : QStringLiteral("0.5");
  // A structure without a smoothness in the file gets the main window's value, so that changing it
  // to Matern reveals a filled field.
  auto smoothnessText = [&](const std::optional<std::string>& t) {
    return t ? *t : sliderSmoothness.toStdString();
  };
  std::vector<StructureFields> fields(count);
  // The first structure's object names have no number, as in "range"; the second's are "range2",
  // "model2" and so on.
  auto suffix = [](std::size_t i) { return i == 0 ? QString() : QString::number(i + 1); };

  for (std::size_t i = 0; i < count; ++i) {
    StructureFields& f = fields[i];
    if (several) {
      auto* heading = new QLabel(QStringLiteral("Structure %1").arg(i + 1), win);
      QFont bold = heading->font();
      bold.setBold(true);
      heading->setFont(bold);
      form->addWidget(heading, row++, 0, 1, 2);
    }
    fieldLabel(i == 0 ? QStringLiteral("Model:       \n") : QStringLiteral("Model:"));
    f.model = ui::choiceBox(modelNames(), win);
    f.model->setObjectName(QStringLiteral("model") + suffix(i));
    form->addWidget(f.model, row++, 1);
    if (i == 0) {
      // The box shows the file's model; a name the program does not know shows as the box's
      // empty text, which a save refuses, and leaves the main window's box as it is.
      const bool known = f.model->findText(q(section.model)) >= 0;
      if (known) s.varmodel.set(q(section.model));
      s.varmodel.bind(f.model);
      if (!known) {
        // The box is bound already, so clearing it unblocked could pass the empty choice on to the
        // main window. The file's name then shows as placeholder text, which currentText() does
        // not return.
        const QSignalBlocker block(f.model);
        f.model->setCurrentIndex(-1);
        f.model->setPlaceholderText(q(section.model));
      }
      // Only this box redraws the fit as it is changed; the boxes of further structures just show
      // or hide their Smoothness row.
      QObject::connect(f.model, &QComboBox::activated, f.model, [] { guarded(fitandshow_varfit); });
      entryRow(QStringLiteral("Nugget Effect:                   \n"), QStringLiteral("nugget"),
               section.nugget);
      f.contribution = entryRow(QStringLiteral("Contribution:                   \n"),
                                QStringLiteral("contribution"), section.contribution)
                           .first;
      f.range = entryRow(QStringLiteral("Distance Range:                     \n"), QStringLiteral("range"),
                         section.range)
                    .first;
      std::tie(f.smoothness, f.smoothnessLabel) = entryRow(
          QStringLiteral("Smoothness:\n"), QStringLiteral("smoothness"), smoothnessText(section.smoothness));
    } else {
      const StructureTexts& t = section.further[i - 1];
      f.model->setCurrentText(q(t.model));
      f.contribution = entryRow(QStringLiteral("Contribution:"), QStringLiteral("contribution") + suffix(i),
                                t.contribution)
                           .first;
      f.range =
          entryRow(QStringLiteral("Distance Range:"), QStringLiteral("range") + suffix(i), t.range).first;
      std::tie(f.smoothness, f.smoothnessLabel) =
          entryRow(QStringLiteral("Smoothness:"), QStringLiteral("smoothness") + suffix(i),
                   smoothnessText(t.smoothness));
    }
    // Called once by hand, since the signal below reports later changes only. The lambda copies f
    // because the vector it refers to is gone when this function returns.
    showSmoothnessRow(f);
    QObject::connect(f.model, &QComboBox::currentTextChanged, f.smoothness, [f] { showSmoothnessRow(f); });
  }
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
  // The nugget belongs to the whole model and not to one structure, so it is found by its object
  // name.
  auto* nugget = win->findChild<QLineEdit*>(QStringLiteral("nugget"));
  QObject::connect(save, &QPushButton::clicked, win, [fields, nugget] {
    guarded([&] {
      auto smoothness = [](const StructureFields& f) {
        // Leaves the hidden field's text out for other families, so a smoothness that does not
        // apply is not saved.
        return isMatern(f.model) ? std::optional(f.smoothness->text().toStdString()) : std::nullopt;
      };
      const StructureFields& first = fields.front();
      ModelTexts edit{first.model->currentText().toStdString(), nugget->text().toStdString(),
                      first.contribution->text().toStdString(), first.range->text().toStdString(),
                      smoothness(first)};
      for (std::size_t i = 1; i < fields.size(); ++i)
        edit.further.push_back({fields[i].model->currentText().toStdString(),
                                fields[i].contribution->text().toStdString(),
                                fields[i].range->text().toStdString(), smoothness(fields[i])});
      // The dialog stays open after a save, and also when an exception leaves here for guarded, so
      // the typed texts can be corrected.
      save_semivarupdt(edit);
    });
  });
  QObject::connect(exit, &QPushButton::clicked, win, [win] { exit_win(win); });
  win->show();
}

// Tests in two stages before it writes: first the fields by themselves, then the whole file as it
// would read after the edit.
void save_semivarupdt(const ModelTexts& edit) {
  QWidget* owner = state().master;
  // Nothing is written unless every field makes a model the operations can use.
  const VariogramModel checked = checkModelEdit(edit);
  // The file may have gone since the dialog was opened. The trial is then skipped, and
  // saveModelEdit reports the missing file.
  if (fileExists(kModelFileName)) {
    // The edited file must read back as the model the fields make: a refusal here writes nothing.
    const std::string edited = editedModelFileText(readFileText(kModelFileName), kModelFileName, edit);
    try {
      (void)parseFittedModel(edited, kModelFileName);
    } catch (const std::exception& e) {
      throw SettingsError(std::string("Model: the edited file would not be a model the program can use (") +
                          e.what() + ").");
    }
  }
  switch (saveModelEdit(".", edit)) {
    case ModelEditResult::NoModelFile:
      reportNotFound(owner);
      return;
    case ModelEditResult::TempNotCreated:
      ui::errorBox(
          owner, kError,
          QStringLiteral("Semivariogram file semivar_out.datb not created. Define and Save semivariogram"));
      return;
    case ModelEditResult::Saved:
      // The program takes the model only after the file is written, so a failed save leaves its
      // present model in use.
      takeModel(checked);
      ui::infoBox(owner, kSaveTitle, kSaved);
      return;
  }
}

// Accepts null. For the edit dialog, closing also deletes it, so the pointer must not be used
// afterwards.
void exit_win(QWidget* win) {
  if (win) win->close();
}

}  // namespace tarvolin::app
