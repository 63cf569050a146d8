#pragma once
// A choose-only combo box: the user picks one of the program's items (no typed text), and
// only a choice from the list is `activated`. The mouse wheel does not change it (it passes on
// to the window, which may scroll), as with the sliders: a changed choice must run its operation.
#include <QComboBox>
#include <QStringList>

namespace tarvolin::ui {

QComboBox* choiceBox(const QStringList& items, QWidget* parent);

}  // namespace tarvolin::ui
