#include "platform/ui/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace tarvolin::ui {
namespace {
DialogScript* gScript = nullptr;
}  // namespace

QStringList DialogScript::errorTexts() const {
  QStringList out;
  for (const ShownBox& b : shown)
    if (b.kind == ShownBox::Error) out << b.text;
  return out;
}

void setDialogScript(DialogScript* script) { gScript = script; }
DialogScript* dialogScript() { return gScript; }

QString openSampleFileDialog(QWidget* parent, const QString& title) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::FileDialog, title, QString()});
    if (gScript->files.empty()) return QString();
    QString path = gScript->files.front();
    gScript->files.pop_front();
    return path;
  }
  return QFileDialog::getOpenFileName(parent, title, QDir::currentPath(),
                                      ".csv files (*.csv);;all files (*.*)");
}

void errorBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::Error, title, text});
    return;
  }
  QMessageBox::critical(parent, title, text);
}

void infoBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::Info, title, text});
    return;
  }
  QMessageBox::information(parent, title, text);
}

bool yesNoBox(QWidget* parent, const QString& title, const QString& text) {
  if (gScript) {
    gScript->shown.push_back({ShownBox::YesNo, title, text});
    if (gScript->answers.empty()) return false;
    const bool yes = gScript->answers.front();
    gScript->answers.pop_front();
    return yes;
  }
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace tarvolin::ui
