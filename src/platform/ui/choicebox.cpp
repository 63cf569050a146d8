#include "platform/ui/choicebox.h"

#include <QWheelEvent>

namespace tarvolin::ui {
namespace {

class ChoiceBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

}  // namespace

QComboBox* choiceBox(const QStringList& items, QWidget* parent) {
  auto* box = new ChoiceBox(parent);
  box->setEditable(false);
  box->setFocusPolicy(Qt::StrongFocus);  // the wheel does not take the focus either
  box->addItems(items);
  return box;
}

}  // namespace tarvolin::ui
