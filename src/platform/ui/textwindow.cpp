#include "platform/ui/textwindow.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace tarvolin::ui {

TextWindow openTextWindow(QWidget* owner, int columns, int lines, const QString& content) {
  TextWindow w;
  w.window = new QWidget(owner, Qt::Window);
  w.window->setAttribute(Qt::WA_DeleteOnClose);
  w.window->setWindowTitle(QStringLiteral(" "));
  auto* layout = new QVBoxLayout(w.window);
  layout->setContentsMargins(4, 4, 4, 4);
  w.text = new QPlainTextEdit(w.window);
  QFont font(QStringLiteral("Arial"), 10);
  w.text->setFont(font);
  w.text->setLineWrapMode(QPlainTextEdit::NoWrap);
  w.text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 6px groove palette(mid); }"));
  const QFontMetrics fm(font);
  // The asked size is the window's first size; it may shrink to fit a small screen (the text
  // then scrolls), down to a few lines.
  const QSize asked(fm.horizontalAdvance(QLatin1Char('0')) * columns + 32, fm.lineSpacing() * lines + 24);
  w.text->setMinimumSize(std::min(asked.width(), fm.horizontalAdvance(QLatin1Char('0')) * 20 + 32),
                         std::min(asked.height(), fm.lineSpacing() * 6 + 24));
  w.text->setPlainText(content);
  layout->addWidget(w.text);
  w.window->resize(asked + QSize(8, 8));
  w.window->show();
  return w;
}

}  // namespace tarvolin::ui
