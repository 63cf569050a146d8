#pragma once
// An editable combo box whose list stays as the program made it: what the user types is the
// box's text (the program reads it when an operation runs) but is never added to the list, no
// completion replaces it, and Return starts nothing. Only a choice from the list is `activated`.
#include <QComboBox>
#include <QStringList>

namespace tarvolin::ui {

QComboBox* choiceBox(const QStringList& items, QWidget* parent);

}  // namespace tarvolin::ui
