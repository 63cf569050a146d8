#pragma once
// Where the program's windows open: the main window at the top left of the screen's available
// area, sized with the window manager's frame inside it; every other new window (figures,
// result windows, the edit dialog) inside the available area, beside the main window where
// there is room (the first free place from the top, right of it, then left of it), cascading
// otherwise, and never over the main window's controls at its first showing where a narrower
// width can avoid them. Message boxes and file dialogs centre over their window as Qt places
// them; a window the program has moved itself before showing keeps its place.
#include <QMargins>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace tarvolin::ui {

// Places `main` and then every new top-level window of the program at its first showing after
// the main window's.
void installWindowPlacement(QWidget* main);

// The window manager's frame around `w`, or, before the window manager has framed it, the one
// it puts around the main window (a usual title bar and border where none is known yet).
QMargins frameMargins(const QWidget* w);

// The frame rectangle (frame included) for a new window of outer size `outer`: `available` is
// the screen's available area, `main` the main window's frame, `taken` the frames of the
// program's other windows on screen, `cascade` how many windows have cascaded so far. The
// size may come back smaller (down to `minimum`) to keep the window inside the area and off
// the main window.
QRect placeWindow(QSize outer, QSize minimum, const QRect& available, const QRect& main,
                  const std::vector<QRect>& taken, int cascade);

}  // namespace tarvolin::ui
