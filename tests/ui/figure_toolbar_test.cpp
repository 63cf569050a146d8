// The figure window's toolbar and mouse as the program drives them: its own actions, the
// readout, the pointer's shape, releases, and saving a PNG at a chosen size.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <iostream>
#include <sstream>

#include "platform/errors.h"
#include "platform/figure/figure.h"

using namespace tarvolin::figure;

namespace {

// A figure with fixed limits 0..10 by 0..5, shown.
Figure framed(int n) {
  Figure f = select(n);
  f.clear();
  f.plot(std::vector<double>{1, 2, 3}, std::vector<double>{2, 4, 3});
  f.setXLim(0, 10);
  f.setYLim(0, 5);
  f.show();
  return f;
}

QWidget* canvasOf(Figure& f) { return f.window()->findChild<QWidget*>("canvas"); }
QLabel* label(Figure& f, const char* name) { return f.window()->findChild<QLabel*>(name); }

// The toolbar's texts from left to right, as the user sees them (hidden ones left out).
QStringList toolbarTexts(Figure& f) {
  auto* bar = f.window()->findChild<QToolBar*>();
  QStringList texts;
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && !a->text().isEmpty() && bar->widgetForAction(a) &&
        bar->widgetForAction(a)->isVisible())
      texts << a->text();
  return texts;
}

// Whether the toolbar had to put items into its overflow menu.
bool overflowing(Figure& f) {
  auto* ext = f.window()->findChild<QToolButton*>("qt_toolbar_ext_button");
  return ext && ext->isVisible();
}

struct Seen {
  EventKind kind;
  Button button;
  std::optional<Point> data;
};

// Records every press, motion and release the handlers receive.
std::vector<Seen>& recordAll(Figure& f) {
  static std::vector<Seen> seen;
  seen.clear();
  for (EventKind k : {EventKind::Press, EventKind::Motion, EventKind::Release})
    f.connect(k, "record", [](const Event& e) { seen.push_back({e.kind, e.button, e.data}); });
  return seen;
}

}  // namespace

class FigureToolbarTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() {
    closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setSaveDialogs({});
  }

  void theProgramsActionsRunOncePerKeyAndOutliveAClear() {
    Figure f = framed(7);
    int exports = 0, latest = 0;
    QVERIFY(f.addAction("export", "Export grid...", [&] {
      ++exports;
      latest = 1;
    }));
    QVERIFY(!f.addAction("export", "Export grid...", [&] {
      ++exports;
      latest = 2;
    }));
    QVERIFY(f.addAction("fails", "Fails", [] { throw tarvolin::Error("the export failed"); }));
    QApplication::processEvents();  // the toolbar lays out its new actions
    QCOMPARE(toolbarTexts(f), (QStringList{"Home", "Pan", "Zoom", "Save", "Export grid...", "Fails"}));
    QCOMPARE(f.describe().actions, (std::vector<std::string>{"Export grid...", "Fails"}));
    QVERIFY(!overflowing(f));

    f.clear();
    auto* exportAction = f.window()->findChild<QAction*>("action:export");
    QVERIFY(exportAction);
    exportAction->trigger();
    QCOMPARE(exports, 1);
    QCOMPARE(latest, 2);
    {
      std::ostringstream err;
      std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
      f.window()->findChild<QAction*>("action:fails")->trigger();
      std::cerr.rdbuf(old);
      QVERIFY2(err.str().find("the export failed") != std::string::npos, "written to standard error");
    }
    exportAction->trigger();
    QCOMPARE(exports, 2);

    // A handler may re-register its own key, even with another text.
    f.addAction("again", "Again", [&] { f.addAction("again", "Once more", [&] { ++exports; }); });
    f.window()->findChild<QAction*>("action:again")->trigger();
    QCOMPARE(f.describe().actions.back(), std::string("Once more"));
    f.window()->findChild<QAction*>("action:again")->trigger();
    QCOMPARE(exports, 3);

    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, f.addAction("none", "None", {}));
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, f.addAction("blank", "", [] {}));
    f.window()->close();
    QVERIFY(framed(7).describe().actions.empty());  // a new window starts with its own only
  }

  void theReadoutAndTheCoordinatesShowTogether() {
    Figure f = framed(1);
    f.addAction("export", "Export grid...", [] {});
    QLabel* readout = label(f, "readout");
    QLabel* coords = label(f, "coordinates");
    QVERIFY(readout && coords);
    const int canvasHeight = canvasOf(f)->height();
    QCOMPARE(f.canvasSize().width, 640);
    QCOMPARE(f.canvasSize().height, 491);  // the drawing area saved by default, as always

    f.setReadout("range line held: click to drop");
    f.sendMotion({2.5, 1.25});
    QCOMPARE(f.describe().readout, std::string("range line held: click to drop"));
    QCOMPARE(f.describe().coordinates, std::string("x=2.5  y=1.25"));
    QVERIFY(readout->isVisible() && coords->isVisible());
    QCOMPARE(canvasOf(f)->height(), canvasHeight);  // a readout never moves the plot
    // Both whole on their own lines, inside the window, not covering each other.
    const QRect r(readout->mapTo(f.window(), QPoint()), readout->size());
    const QRect c(coords->mapTo(f.window(), QPoint()), coords->size());
    QVERIFY(!r.intersects(c));
    QVERIFY(f.window()->rect().contains(r) && f.window()->rect().contains(c));
    QVERIFY(readout->width() >= readout->fontMetrics().horizontalAdvance(readout->text()));
    QVERIFY(coords->width() >= coords->fontMetrics().horizontalAdvance(coords->text()));
    QVERIFY(!overflowing(f));

    f.clear();  // the program's text stays until the program replaces it
    f.setReadout("Weighted SSE: 12.3");
    QCOMPARE(readout->text(), QString("Weighted SSE: 12.3"));
    f.sendMotionOutside();
    QVERIFY(f.describe().coordinates.empty());
    QVERIFY(readout->isVisible());

    // In a narrow window a long text is shortened; the buttons stay on the toolbar.
    f.setReadout(std::string(200, 'w'));
    f.window()->resize(560, 400);
    QApplication::processEvents();
    QVERIFY(!overflowing(f));
    QVERIFY(toolbarTexts(f).contains("Export grid..."));
    QCOMPARE(readout->toolTip().size(), 200);

    f.setReadout("");
    QVERIFY(!readout->isVisible());
    QVERIFY(f.describe().readout.empty());
  }

  void releasesReachTheHandlersLikePresses() {
    Figure f = framed(1);
    std::vector<Seen>& seen = recordAll(f);
    QCOMPARE(f.describe().releaseHandlers, std::vector<std::string>{"record"});

    f.sendDrag({2, 1}, {6, 3}, Button::Right);
    QCOMPARE(seen.size(), std::size_t{4});
    const EventKind kinds[] = {EventKind::Press, EventKind::Motion, EventKind::Motion, EventKind::Release};
    for (std::size_t i = 0; i < 4; ++i) {
      QCOMPARE(seen[i].kind, kinds[i]);
      QCOMPARE(seen[i].button, Button::Right);  // motions carry the held button
    }
    QCOMPARE(seen[1].data->x, 4.0);
    QCOMPARE(seen[3].data->x, 6.0);
    QCOMPARE(seen[3].data->y, 3.0);

    // Held down over several motions, released outside the plot area: no data.
    seen.clear();
    f.sendButtonDown({1, 1});
    f.sendMotion({2, 2}, Button::Left);
    f.sendMotionOutside(Button::Left);
    f.sendReleaseOutside();
    QCOMPARE(seen.size(), std::size_t{4});
    QCOMPARE(seen[1].button, Button::Left);
    QVERIFY(!seen[2].data && !seen[3].data);
    QCOMPARE(seen[3].kind, EventKind::Release);
    QCOMPARE(seen[3].button, Button::Left);

    // A click is a press and a release.
    seen.clear();
    f.sendPress({5, 2}, Button::Middle);
    QCOMPARE(seen.size(), std::size_t{2});
    QCOMPARE(seen[1].kind, EventKind::Release);
    QCOMPARE(seen[1].button, Button::Middle);

    // The real mouse: press, drag and release on the canvas.
    seen.clear();
    QWidget* canvas = canvasOf(f);
    const QPoint a = canvas->rect().center(), b = a + QPoint(40, -20);
    QTest::mousePress(canvas, Qt::LeftButton, {}, a);
    QTest::mouseMove(canvas, b);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
    QCOMPARE(seen.size(), std::size_t{3});
    QCOMPARE(seen[2].kind, EventKind::Release);
    QVERIFY(seen[2].data && seen[2].data->x > seen[0].data->x && seen[2].data->y > seen[0].data->y);

    // Pan and zoom take the releases too.
    f.setTool(Tool::Zoom);
    seen.clear();
    f.sendDrag({2, 1}, {3, 2});
    f.sendPress({5, 2});
    QVERIFY(seen.empty());
  }

  void thePointerShapeIsTheProgramsOverThePlotAreaOnly() {
    Figure f = framed(1);
    QWidget* canvas = canvasOf(f);
    f.connect(EventKind::Press, "grab", [&](const Event& e) {
      if (e.inside()) f.setPointer(Pointer::ClosedHand);
    });
    f.connect(EventKind::Release, "drop", [&](const Event&) { f.setPointer(Pointer::SizeHorizontal); });
    f.connect(EventKind::Motion, "hover", [&](const Event& e) {
      if (e.inside() && e.button == Button::None && e.data->x > 8) f.setPointer(Pointer::SizeVertical);
    });

    f.sendButtonDown({5, 2});
    QCOMPARE(canvas->cursor().shape(), Qt::ClosedHandCursor);
    QCOMPARE(f.describe().pointer, Pointer::ClosedHand);
    f.sendMotionOutside(Button::Left);  // dragged past the edge: still held
    QCOMPARE(canvas->cursor().shape(), Qt::ClosedHandCursor);
    f.sendRelease({5, 2});
    QCOMPARE(canvas->cursor().shape(), Qt::SizeHorCursor);
    f.sendMotionOutside();  // leaving the plot area forgets the shape
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.describe().pointer, Pointer::Arrow);
    f.sendMotion({9, 2});
    QCOMPARE(canvas->cursor().shape(), Qt::SizeVerCursor);
    f.sendLeave();
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);

    // The tools show their own; choosing one (or none) forgets the program's.
    f.sendMotion({9, 2});
    f.setTool(Tool::Pan);
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);
    f.setPointer(Pointer::SizeAll);
    f.sendMotion({9.5, 2});
    QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);
    f.setTool(Tool::Zoom);
    QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
    f.setTool(Tool::None);
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.describe().pointer, Pointer::Arrow);
  }

  void aPngIsSavedAtTheSizeTheUserChooses() {
    Figure f = framed(2);
    QTemporaryDir dir;
    std::string path, error;
    std::optional<ImageSize> answer;
    ImageSize suggested{};
    int asked = 0;
    setSaveDialogs({.askPath = [&](QWidget*, const std::string&) { return path; },
                    .showError = [&](QWidget*, const std::string& m) { error = m; },
                    .askSize =
                        [&](QWidget*, ImageSize s) {
                          ++asked;
                          suggested = s;
                          return answer;
                        }});
    QAction* save = f.window()->findChild<QAction*>("saveAction");
    struct Case {
      const char* what;
      const char* file;
      std::optional<ImageSize> answer;
      int asked;      // times the size was asked
      QSize written;  // empty: no file
      bool error;
    };
    const Case cases[] = {
        {"twice the window", "big.png", ImageSize{1280, 982}, 1, {1280, 982}, false},
        {"other proportions", "wide.png", ImageSize{1000, 300}, 1, {1000, 300}, false},
        {"cancelled", "cancelled.png", std::nullopt, 1, {}, false},
        {"no width", "zero.png", ImageSize{0, 300}, 1, {}, true},
        {"too large", "huge.png", ImageSize{20000, 20000}, 1, {}, true},
        {"SVG, no size asked", "vector.svg", ImageSize{5, 5}, 0, {}, false},
    };
    for (const Case& c : cases) {
      path = dir.filePath(c.file).toStdString();
      answer = c.answer;
      asked = 0;
      error.clear();
      save->trigger();
      QVERIFY2(asked == c.asked, c.what);
      QVERIFY2(error.empty() != c.error, c.what);
      if (!c.written.isEmpty()) QVERIFY2(QImage(dir.filePath(c.file)).size() == c.written, c.what);
      if (c.written.isEmpty() && QString(c.file).endsWith(".png"))
        QVERIFY2(!QFile::exists(dir.filePath(c.file)), c.what);
    }
    QCOMPARE(suggested.width, 640);
    QCOMPARE(suggested.height, 491);
    QVERIFY(QFile::exists(dir.filePath("vector.svg")));

    // A bigger image is the window's figure enlarged: its frame's top and right edges are
    // twice as far from the image's top and right edges.
    f.save(dir.filePath("one.png").toStdString());
    auto frame = [](const QImage& img) {
      int top = 0, right = 0;
      while (top < img.height() && img.pixelColor(img.width() / 2, top).lightness() > 100) ++top;
      while (right < img.width() &&
             img.pixelColor(img.width() - 1 - right, img.height() / 2).lightness() > 100)
        ++right;
      return QPoint(right, top);
    };
    const QPoint one = frame(QImage(dir.filePath("one.png"))), two = frame(QImage(dir.filePath("big.png")));
    QVERIFY2(
        one.x() > 3 && one.y() > 3 && std::abs(two.x() - 2 * one.x()) <= 2 &&
            std::abs(two.y() - 2 * one.y()) <= 2,
        qPrintable(QString("frame at %1,%2 and %3,%4").arg(one.x()).arg(one.y()).arg(two.x()).arg(two.y())));
    QVERIFY_THROWS_EXCEPTION(tarvolin::Error, f.save(dir.filePath("x.png").toStdString(), {-1, 10}));

    // Whatever fails while asking stays in the window (written to standard error).
    setSaveDialogs({.askPath = [](QWidget*, const std::string&) -> std::string {
      throw std::runtime_error("no dialog");
    }});
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    save->trigger();
    std::cerr.rdbuf(old);
    QVERIFY(err.str().find("no dialog") != std::string::npos);
  }

  void theSizeDialogSuggestsTheWindowsSizeAndKeepsItsProportions() {
    Figure f = framed(2);
    QTemporaryDir dir;
    setSaveDialogs(
        {.askPath = [&](QWidget*, const std::string&) { return dir.filePath("dialog.png").toStdString(); }});
    bool checked = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* width = dialog->findChild<QSpinBox*>("widthBox");
      auto* height = dialog->findChild<QSpinBox*>("heightBox");
      if (width && height && width->value() == 640 && height->value() == 491) {
        width->setValue(1280);  // the height follows
        checked = height->value() == 982;
      }
      checked ? dialog->accept() : dialog->reject();
    });
    f.window()->findChild<QAction*>("saveAction")->trigger();
    QVERIFY(checked);
    QCOMPARE(QImage(dir.filePath("dialog.png")).size(), QSize(1280, 982));
  }
};

QTEST_MAIN(FigureToolbarTest)
#include "figure_toolbar_test.moc"
