#include "app/modeldialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/chart.h"
#include "app/guard.h"
#include "app/state.h"
#include "model/modelfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/ui/choicebox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/sliderwidget.h"

namespace tarvolin::app {
namespace {

const QString kError = QStringLiteral("error");
const QString kSaved = QStringLiteral("Semivariogram was saved in the text file semivar_out.dat");
const QString kNotFound =
    QStringLiteral("Semivariogram file semivar_out.dat not found. Define and Save semivariogram");

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void savesemivar() {
  AppState& s = state();
  ModelSliders m{s.varmodel.get().toStdString(), s.w_ne->read(), s.w_c0->read(), s.w_rg->read()};
  writeFileReplacing(kModelFileName, modelFileText(experimentalParams(readVariogramControls()), m));
  ui::infoBox(s.master, kError, kSaved);
}

void updatesemivar() {
  AppState& s = state();
  if (!fileExists(kModelFileName)) {
    ui::errorBox(s.master, kError, kNotFound);
    return;
  }
  const ModelSection section = parseModelSection(readFileText(kModelFileName), kModelFileName);

  auto* win = new QWidget(s.master, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setObjectName(QStringLiteral("semivarEditDialog"));
  win->setWindowTitle(QStringLiteral(" "));
  auto* v = new QVBoxLayout(win);
  v->addWidget(new QLabel(QStringLiteral("\t\t     View\\Edit Semivariogram Parameters     \t\t\n"), win));
  v->addWidget(new QLabel(q(section.structuresLine), win));

  auto* form = new QGridLayout;
  auto fieldLabel = [&](const char* text, int row) {
    auto* l = new QLabel(QString::fromLatin1(text), win);
    form->addWidget(l, row, 0);
  };
  fieldLabel("Model:       \n", 0);
  auto* model = ui::choiceBox(modelNames(), win);
  model->setObjectName(QStringLiteral("model"));
  s.varmodel.set(q(section.model));
  s.varmodel.bind(model);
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
  switch (saveModelEdit(".", model.toStdString(), nugef.toStdString(), contrib.toStdString(),
                        distrg.toStdString())) {
    case ModelEditResult::NoModelFile:
      ui::errorBox(owner, kError, kNotFound);
      return;
    case ModelEditResult::TempNotCreated:
      ui::errorBox(
          owner, kError,
          QStringLiteral("Semivariogram file semivar_out.datb not created. Define and Save semivariogram"));
      return;
    case ModelEditResult::Saved:
      ui::infoBox(owner, kError, kSaved);
      return;
  }
}

void exit_win(QWidget* win) {
  if (win) win->close();
}

}  // namespace tarvolin::app
