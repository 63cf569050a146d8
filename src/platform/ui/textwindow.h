#pragma once
// Result windows: a top-level window with no title of its own holding one scrolled text area
// in Arial 10 with a 6-pixel border and 4 pixels of padding, sized in characters and lines
// (smaller where the screen is: the text then scrolls).
// The text is not locked against typing and never read back by the program.
#include <QString>

class QPlainTextEdit;
class QWidget;

namespace tarvolin::ui {

struct TextWindow {
  QWidget* window = nullptr;
  QPlainTextEdit* text = nullptr;
};

// Creates the window (owned by `owner`, closed with it) and shows it.
TextWindow openTextWindow(QWidget* owner, int columns, int lines, const QString& content = QString());

}  // namespace tarvolin::ui
