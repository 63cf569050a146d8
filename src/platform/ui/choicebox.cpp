#include "platform/ui/choicebox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace tarvolin::ui {
namespace {

// Swallows Return and Enter in the box's text field, which would otherwise activate the box.
class SwallowReturn : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

QComboBox* choiceBox(const QStringList& items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  box->setCompleter(nullptr);
  box->lineEdit()->installEventFilter(new SwallowReturn(box));
  return box;
}

}  // namespace tarvolin::ui
