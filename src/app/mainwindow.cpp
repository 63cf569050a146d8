/*
 * Builds the main window and connects its controls to the operations. createMainWindow comes
 * first: it makes the widget that each build function adds a framed panel to, and the panels stack
 * in the order of those calls. The builders store the widgets that are used later in state(), and
 * user actions reach their handlers through guarded. fitMainWindowToScreen measures the finished
 * panels and fixes the window's size; the window class repeats this when its frame margins change.
 */
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMoveEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/chart.h"
#include "app/copycommand.h"
#include "app/drift.h"
#include "app/estimate.h"
#include "app/explore.h"
#include "app/guard.h"
#include "app/lifecycle.h"
#include "app/modeldialog.h"
#include "app/riskmaps.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/studymenu.h"
#include "app/variogram.h"
#include "app/varmap.h"
#include "estimate/settings.h"
#include "estimate/simulation.h"
#include "model/modelsliders.h"
#include "platform/numfmt.h"
#include "platform/ui/choicebox.h"
#include "platform/ui/placement.h"
#include "platform/ui/sliderwidget.h"
#include "platform/ui/textwindow.h"
#include "structure/transform.h"

namespace tarvolin::app {
namespace {

// Closing the main window through the window manager ends the run with everything in it.
class MasterWindow : public QMainWindow {
 protected:
  // The window manager frames the window after it is first shown: its size then takes the
  // frame into account, so that the frame fits the screen's available area.
  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    refitForFrame();
  }
  // A window manager may frame the window without moving it: look again shortly after showing.
  void showEvent(QShowEvent* e) override {
    QMainWindow::showEvent(e);
    // Two looks, after 0.3 and 1.5 seconds, catch a frame that arrives late. The timers have this
    // window as their context, so none fires after it is destroyed, and a look that finds the
    // margins unchanged does nothing.
    for (int ms : {300, 1500}) QTimer::singleShot(ms, this, [this] { refitForFrame(); });
  }
  // Works only when the frame margins differ from those of the last fit, so the move and show
  // events can call it as often as they like.
  void refitForFrame() {
    if (isVisible() && ui::frameMargins(this) != fittedFrame_) {
      // Recorded before the resize and the move below: their own move events come back into this
      // function and must find nothing new, or it would call itself again and again.
      fittedFrame_ = ui::frameMargins(this);
      fitMainWindowToScreen();
      // Placed before the frame was known: the frame now goes to the area's top left.
      if (!framedOnce_ && !fittedFrame_.isNull() && screen()) {
        framedOnce_ = true;
        move(screen()->availableGeometry().topLeft());
      }
    }
  }
  // Asks first, then closes the other windows, then ends the event loop.
  void closeEvent(QCloseEvent* e) override {
    // Stays true if guarded returns without the assignment having happened, so the window closes
    // when the question could not be answered.
    bool close = true;
    guarded([&close] { close = mayCloseWithStudy(); });
    if (!close) {
      // An ignored close event makes Qt keep the window open; no other window has been closed at
      // this point.
      e->ignore();
      return;
    }
    closeAllWindows();
    QMainWindow::closeEvent(e);
    QCoreApplication::quit();
  }

 private:
  // Starts with all margins zero, so a window whose reported frame is zero counts as fitted
  // already and waits for a real one.
  QMargins fittedFrame_;
  // Set when the first real frame has been placed. Later frame changes still refit the size but do
  // not send the window back to the corner.
  bool framedOnce_ = false;
};

// The cast holds because createMainWindow gives the panels widget a QVBoxLayout; no panel can be
// added before that call.
QVBoxLayout* panelsLayout() { return static_cast<QVBoxLayout*>(state().panels->layout()); }

// A frame with an 8-pixel ridge border, added below the panels built so far.
QFrame* addPanel(const char* name) {
  auto* frame = new QFrame(state().panels);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameStyle(QFrame::Box | QFrame::Raised);
  // A Box frame draws its line twice, with the middle line between them: 2 * 4 + 0 = 8 pixels on
  // each side.
  frame->setLineWidth(4);
  frame->setMidLineWidth(0);
  panelsLayout()->addWidget(frame);
  return frame;
}

// A push button whose text is also its object name. The padding counts on both sides: padX 20
// makes the minimum width the text's width plus 40, and padY 5 makes the minimum height the font's
// height plus 16. The handler is a plain function without arguments; controls that pass an index
// or a number connect their own lambdas instead.
QPushButton* button(const QString& text, QWidget* parent, void (*handler)(), int padX, int padY) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(text);
  const QFontMetrics fm(b->font());
  b->setMinimumWidth(fm.horizontalAdvance(text) + 2 * padX);
  b->setMinimumHeight(fm.height() + 2 * padY + 6);
  QObject::connect(b, &QPushButton::clicked, b, [handler] { guarded(handler); });
  return b;
}

// Callers give the horizontal alignment only; vertical centring is added to whatever they pass.
QLabel* label(const QString& text, QWidget* parent, Qt::Alignment align = Qt::AlignLeft) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(align | Qt::AlignVCenter);
  return l;
}

// The minimum width is that of so many zeros in the entry's font, 12 unless the caller says
// otherwise. It is a lower limit: a layout may still stretch the entry.
QLineEdit* entry(const char* name, const QString& text, QWidget* parent, int chars = 12) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars);
  return e;
}

// For the six distance and direction sliders, which share one reaction: the experimental
// semivariogram is calculated again on the slider's released signal. The Smoothness slider of the
// fitting panel is made separately because it redraws the fit instead.
ui::SliderWidget* slider(const char* name, const QString& text, const Slider& value, QWidget* parent) {
  auto* w = new ui::SliderWidget(text, value, Qt::Horizontal, parent);
  w->setObjectName(QString::fromLatin1(name));
  QObject::connect(w, &ui::SliderWidget::released, w, [] { guarded(calcvariogexp); });
  return w;
}

}  // namespace

// One line of text that shows its beginning where the window is too narrow for it (the
// tooltip holds it whole), so that a long note never widens the main window.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(QWidget* parent) : QLabel(parent) {
    // Ignored makes the layout disregard the width the text asks for, which is what keeps a long
    // note from widening the window; the height stays at the label's own hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::NoTextInteraction);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    // The text is shortened while painting and not when it is set, so text() stays whole and a
    // wider line shows more of it at its next painting.
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

// Makes the window with an empty column for the panels and stores both in the state. Every build
// function relies on this, and so does showStatus, which does nothing until the status line
// exists.
void createMainWindow() {
  AppState& s = state();
  s.master = new MasterWindow;
  s.master->setWindowTitle(QString::fromLatin1(kMainTitle));
  // The panels keep their size; on a screen too small for them they scroll inside the window.
  auto* scroll = new QScrollArea(s.master);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area must not stretch or squeeze the panels to its own size: they keep theirs, and
  // scroll bars make up the difference.
  scroll->setWidgetResizable(false);
  s.panels = new QWidget;
  auto* layout = new QVBoxLayout(s.panels);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  // Holds the panels widget at the size its layout asks for, so it grows by itself as panels are
  // added later.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The layout is already in place here, as QScrollArea requires: a widget given its layout only
  // afterwards would not become visible. The scroll area now owns the panels widget.
  scroll->setWidget(s.panels);
  s.master->setCentralWidget(scroll);
  s.statusline = new StatusLine(s.master);
  s.statusline->setObjectName(QStringLiteral("statusline"));
  s.master->statusBar()->addWidget(s.statusline, 1);
  s.master->statusBar()->setSizeGripEnabled(false);
  ui::installWindowPlacement(s.master);
  // Both choices get their values before their boxes exist; buildVarCreatePanel and
  // buildVarFitPanel bind the boxes to them later.
  s.vartype.set(QString::fromLatin1(kTypeTraditional));
  s.varmodel.set(QStringLiteral("Spherical"));
}

// Starts from the panels' own size and not from the window's present one, so it can be called
// again after the panels or the frame change, and the window may grow as well as shrink. Without a
// window it does nothing; without a screen it uses the full size, uncapped.
void fitMainWindowToScreen() {
  AppState& s = state();
  if (!s.master || !s.panels) return;
  s.panels->adjustSize();
  QSize want = s.panels->size();
  // The menu and the status bar lie outside the scroll area, so their heights are added to that of
  // the panels.
  want.rheight() += s.master->statusBar()->sizeHint().height();
  if (const QWidget* menu = s.master->menuWidget()) want.rheight() += menu->sizeHint().height();
  const QScreen* screen = s.master->screen() ? s.master->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // Room for the window manager's frame around the window (the usual frame until it is known).
    const QMargins frame = ui::frameMargins(s.master);
    const QSize decoration(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = screen->availableGeometry().size() - decoration;
    const int bar = s.master->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Both tests use the size before any bar is added. With room for 1000 x 700, a 16-pixel bar
    // and a wanted size of 620 x 900, the window becomes 636 x 700. With panels 990 wide, 990 + 16
    // is cut to 1000, which leaves 984 for them, so a horizontal bar appears too.
    const bool tall = want.height() > room.height(), wide = want.width() > room.width();
    // A scroll bar takes room beside the panels: the other side grows by it where it can.
    if (tall) want.rwidth() += bar;
    if (wide) want.rheight() += bar;
    want = want.boundedTo(room);
  }
  // Sets the minimum and the maximum size together: the user cannot resize the window, and a later
  // call replaces both limits.
  s.master->setFixedSize(want);
  // The frame stays inside the available area.
  if (screen && s.master->isVisible()) {
    // move() places the frame and not the contents, so the frame's rectangle is what gets clamped.
    // QRect's right() is the last pixel inside, hence the + 1: in an area from 0 to 1919, a frame
    // 1000 wide may start at 920 at most. A frame larger than the area goes to its left or top
    // edge, because the max keeps the upper limit from falling below the lower one, which
    // std::clamp requires.
    const QRect area = screen->availableGeometry();
    const QRect f = s.master->geometry().marginsAdded(ui::frameMargins(s.master));
    if (!area.contains(f))
      s.master->move(std::clamp(f.left(), area.left(), std::max(area.left(), area.right() + 1 - f.width())),
                     std::clamp(f.top(), area.top(), std::max(area.top(), area.bottom() + 1 - f.height())));
  }
}

std::string windowWords(std::string text) {
  // Each search resumes where the last replacement was put in. That ends, because the new words do
  // not contain the option's text.
  static const std::string option = "--duplicates mean or first";
  for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at))
    text.replace(at, option.size(), "Mean or First in the \"Duplicates\" box");
  return text;
}

// Each note goes through windowWords first. The line joins the notes with two spaces, while the
// tooltip gives each its own line; an empty list empties both.
void showStatus(const std::vector<std::string>& notes) {
  AppState& s = state();
  if (!s.statusline) return;
  QStringList lines;
  for (const std::string& n : notes) lines << QString::fromStdString(windowWords(n));
  s.statusline->setText(lines.join(QStringLiteral("  ")));
  s.statusline->setToolTip(lines.join(QLatin1Char('\n')));
}

// Makes the report window once, hidden, and keeps its two pointers in the state. They stay usable
// after the user closes the window because closing does not delete it.
void createReportWindow() {
  AppState& s = state();
  ui::TextWindow w = ui::openTextWindow(s.master, 40, 25);
  w.window->setAttribute(Qt::WA_DeleteOnClose, false);  // closing only hides it; reports show it again
  w.window->setObjectName(QStringLiteral("wprintvarexp"));
  w.window->setWindowTitle(QStringLiteral("Semivariogram Report"));
  w.window->hide();  // the first report shows it, beside the main window shown by then
  w.text->setObjectName(QStringLiteral("txtvarexp"));
  s.wprintvarexp = w.window;
  s.txtvarexp = w.text;
  // A function is handed over and not a finished text, so the command need not be fixed now, at
  // start-up.
  offerCopyCommand(w, [] { return variogramReportCommand(); });
}

// Stores nothing in the state: its buttons are only clicked, not read back or disabled later.
void buildExpAnalysisPanel() {
  QFrame* p = addPanel("expanalysis");
  auto* v = new QVBoxLayout(p);
  v->addWidget(label(QStringLiteral("Exploratory Analysis of Samples"), p, Qt::AlignHCenter));
  auto* row = new QHBoxLayout;
  row->addWidget(button(QStringLiteral("Plot Data 2D"), p, sampledatashow2d, 20, 5));
  row->addWidget(button(QStringLiteral("Plot Data 3D"), p, sampledatashow3d, 20, 5));
  row->addWidget(button(QStringLiteral("Statistics"), p, samplestatistics, 20, 5));
  row->addWidget(button(QStringLiteral("Histogram"), p, sampleshistogram, 20, 5));
  v->addLayout(row);
}

// Needs the study's samples, since the cutoff and the sliders start from its median and its
// distmax. It must run before buildVarFitPanel, which reads the cutoff entry made here.
void buildVarCreatePanel() {
  AppState& s = state();
  QFrame* p = addPanel("varcreate");
  auto* v = new QVBoxLayout(p);
  v->addWidget(button(QStringLiteral("Semivariogram Map"), p, semivarmapshow, 20, 2), 0, Qt::AlignHCenter);
  v->addWidget(label(QStringLiteral("Experimental Semivariogram Parameters"), p, Qt::AlignHCenter));

  auto* form = new QGridLayout;
  form->addWidget(label(QStringLiteral("Type:"), p), 0, 0);
  s.comboboxVartype = ui::choiceBox(
      {QString::fromLatin1(kTypeTraditional), QString::fromLatin1(kTypeIndicatorContinuous),
       QString::fromLatin1(kTypeIndicatorCategorical), QString::fromLatin1(kTypeTraditionalCrossed)},
      p);
  s.comboboxVartype->setObjectName(QStringLiteral("comboboxVartype"));
  s.comboboxVartype->setMinimumContentsLength(20);
  s.vartype.bind(s.comboboxVartype);
  // activated is sent for the user's choice only, not when code changes the box, so setting the
  // type from the program starts no recalculation. The other boxes in these panels rely on the
  // same signal.
  QObject::connect(s.comboboxVartype, &QComboBox::activated, s.comboboxVartype,
                   [] { guarded(updatewvarfit); });
  form->addWidget(s.comboboxVartype, 0, 1);
  form->addWidget(label(QStringLiteral("Cutoff Value:"), p), 1, 0);
  // Starts at the median of z1. It is disabled because the window starts with the traditional
  // type, yet its text is still read when the fitting panel is built.
  s.entrycutoff = entry("entrycutoff", QString::fromStdString(shortest(medianZ1(s.study))), p, 20);
  s.entrycutoff->setEnabled(false);
  // The value takes effect on Enter, so a number typed halfway starts no calculation.
  QObject::connect(s.entrycutoff, &QLineEdit::returnPressed, s.entrycutoff, [] { guarded(updatewvarfit); });
  form->addWidget(s.entrycutoff, 1, 1);
  form->addWidget(label(QStringLiteral("Pairs per lag:"), p), 2, 0);
  s.comboboxPairs = ui::choiceBox(pairsPerLagChoices(), p);
  s.comboboxPairs->setObjectName(QStringLiteral("comboboxPairs"));
  s.comboboxPairs->setToolTip(
      QStringLiteral("All: every pair of samples counts, and the semivariogram does not depend on the "
                     "order of the file's rows. 1000, first in file order: each lag counts its first "
                     "1000 pairs in the order of the file, for results comparable with studies made "
                     "under that rule."));
  // Which pairs count does not change the attribute's values, so the semivariogram is calculated
  // again without the rebuilding of the model sliders that type, transform and trend need.
  QObject::connect(s.comboboxPairs, &QComboBox::activated, s.comboboxPairs, [] { guarded(calcvariogexp); });
  form->addWidget(s.comboboxPairs, 2, 1, Qt::AlignLeft);
  form->addWidget(label(QStringLiteral("Transform:"), p), 3, 0);
  s.comboboxTransform = ui::choiceBox(
      {QStringLiteral("None"), QStringLiteral("Logarithmic"), QStringLiteral("Normal Score")}, p);
  s.comboboxTransform->setObjectName(QStringLiteral("comboboxTransform"));
  s.comboboxTransform->setToolTip(
      QStringLiteral("The attribute the semivariogram, its map and the fit are of: z1 as it is, its "
                     "natural logarithm, or its normal scores. A saved model records it, and kriging "
                     "with that model gives its estimates back in z1's units."));
  // The attribute's scale changes with it: the model sliders are rebuilt as for a new type.
  QObject::connect(s.comboboxTransform, &QComboBox::activated, s.comboboxTransform,
                   [] { guarded(updatewvarfit); });
  form->addWidget(s.comboboxTransform, 3, 1, Qt::AlignLeft);
  // The trend: the semivariogram of the residuals of a drift in the coordinates and of the drift
  // raster's values, and the kriging with that drift.
  form->addWidget(label(QStringLiteral("Trend:"), p), 2, 2, Qt::AlignRight);
  s.comboboxTrend =
      ui::choiceBox({QStringLiteral("None"), QStringLiteral("Linear"), QStringLiteral("Quadratic")}, p);
  s.comboboxTrend->setObjectName(QStringLiteral("comboboxTrend"));
  s.comboboxTrend->setToolTip(QStringLiteral(
      "A drift of the attribute across the samples: the semivariogram is then of the residuals of a "
      "least-squares fit of a Linear (1, x, y) or Quadratic surface (and of the drift raster, when one "
      "is chosen); a saved model records it, and kriging with that model estimates the drift too."));
  // Residuals vary on a different scale from the attribute itself, so a new trend takes the same
  // path as a new transform.
  QObject::connect(s.comboboxTrend, &QComboBox::activated, s.comboboxTrend, [] { guarded(updatewvarfit); });
  form->addWidget(s.comboboxTrend, 2, 3, Qt::AlignLeft);
  auto* driftRow = new QHBoxLayout;
  driftRow->addWidget(button(QStringLiteral("Drift raster..."), p, chosedrift, 14, 2));
  s.nodriftbutton = button(QStringLiteral("No drift"), p, cleardrift, 8, 2);
  // There is nothing to clear at start-up; the pointers to this button and to the label below are
  // kept so that both can follow a later choice.
  s.nodriftbutton->setEnabled(false);
  driftRow->addWidget(s.nodriftbutton);
  form->addLayout(driftRow, 3, 2, 1, 2);
  s.driftlabel = label(QStringLiteral("No drift raster"), p);
  s.driftlabel->setObjectName(QStringLiteral("driftlabel"));
  form->addWidget(s.driftlabel, 4, 2, 1, 2);
  // The empty fifth column takes the spare width, which keeps the controls together at the left.
  form->setColumnStretch(4, 1);
  v->addLayout(form);

  v->addWidget(label(QStringLiteral("Semivariogram Distance and Direction Parameters"), p, Qt::AlignHCenter));
  const VariogramControls c = initialVariogramControls(s.study.distmax, medianZ1(s.study));
  auto* grid = new QGridLayout;
  // Each slider is stored in the state by the same expression that places it: lags and distances
  // fill the first row, directions the second.
  grid->addWidget(s.w_nlags = slider("w_nlags", QStringLiteral("Number of Lags"), c.nlags, p), 0, 0);
  grid->addWidget(s.w_incr = slider("w_incr", QStringLiteral("Increment"), c.incr, p), 0, 1);
  grid->addWidget(s.w_tol = slider("w_tol", QStringLiteral("Tolerance"), c.tol, p), 0, 2);
  grid->addWidget(s.w_dirang = slider("w_dirang", QStringLiteral("Angle"), c.dirang, p), 1, 0);
  grid->addWidget(s.w_tolang = slider("w_tolang", QStringLiteral("Tolerance"), c.tolang, p), 1, 1);
  grid->addWidget(s.w_bwang = slider("w_bwang", QStringLiteral("Bandwidth"), c.bwang, p), 1, 2);
  v->addLayout(grid);
}

// Runs after buildVarCreatePanel: its last steps read the cutoff entry and the type to transform
// the samples, and take the first model sliders from the resulting variance.
void buildVarFitPanel() {
  AppState& s = state();
  QFrame* p = addPanel("varfit");
  s.varfit = p;
  auto* v = new QVBoxLayout(p);
  v->setContentsMargins(8, 6, 8, 6);
  v->addWidget(label(QStringLiteral("Fitting Semivariogram Parameters"), p));
  auto* modelRow = new QHBoxLayout;
  modelRow->addWidget(label(QStringLiteral("Model:"), p));
  s.comboboxModel = ui::choiceBox(modelNames(), p);
  s.comboboxModel->setObjectName(QStringLiteral("comboboxModel"));
  s.comboboxModel->setMinimumContentsLength(14);
  s.varmodel.bind(s.comboboxModel);
  QObject::connect(s.comboboxModel, &QComboBox::activated, s.comboboxModel,
                   [] { guarded(fitandshow_varfit); });
  modelRow->addWidget(s.comboboxModel);
  modelRow->addWidget(button(QStringLiteral("Auto Fit"), p, autofit, 8, 2));
  s.fixNugget = new QCheckBox(QStringLiteral("Fix nugget"), p);
  s.fixNugget->setObjectName(QStringLiteral("fixNugget"));
  s.fixNugget->setToolTip(QStringLiteral("Auto Fit holds the nugget at the Nugget Effect slider's value"));
  modelRow->addWidget(s.fixNugget);
  modelRow->addStretch();
  v->addLayout(modelRow);
  auto* structureRow = new QHBoxLayout;
  structureRow->addWidget(label(QStringLiteral("Structures:"), p));
  s.spinStructures = new QSpinBox(p);
  s.spinStructures->setObjectName(QStringLiteral("spinStructures"));
  // Set before the connection below. A new spin box holds 0, and this range raises it to 1; were
  // the signal connected already, setStructureCount would run before the Structure box exists.
  s.spinStructures->setRange(1, kMaxStructures);
  s.spinStructures->setToolTip(QStringLiteral("Structures of the model besides the nugget effect"));
  // valueChanged is also sent when code sets the number, unlike activated on the boxes, so
  // setStructureCount runs then too.
  QObject::connect(s.spinStructures, &QSpinBox::valueChanged, s.spinStructures,
                   [](int k) { guarded([k] { setStructureCount(k); }); });
  structureRow->addWidget(s.spinStructures);
  structureRow->addWidget(label(QStringLiteral("Structure:"), p));
  s.comboboxStructure = ui::choiceBox({QStringLiteral("1")}, p);
  s.comboboxStructure->setObjectName(QStringLiteral("comboboxStructure"));
  s.comboboxStructure->setToolTip(
      QStringLiteral("The structure the Model box and the Contribution and Range sliders show"));
  // The box numbers structures from 1 but passes an index from 0: choosing "2" calls
  // chooseStructure(1).
  QObject::connect(s.comboboxStructure, &QComboBox::activated, s.comboboxStructure,
                   [](int i) { guarded([i] { chooseStructure(i); }); });
  structureRow->addWidget(s.comboboxStructure);
  structureRow->addStretch();
  v->addLayout(structureRow);
  // Reserves the place above the Smoothness slider. The row must be in the state before
  // installModelSliders is called at the end.
  s.varfitSliders = new QHBoxLayout;
  v->addLayout(s.varfitSliders);
  s.w_sm = new ui::SliderWidget(QStringLiteral("Smoothness"), smoothnessSlider(), Qt::Horizontal, p);
  s.w_sm->setObjectName(QStringLiteral("w_sm"));
  // Hidden at first because the starting model is Spherical, and smoothness belongs to the Matern
  // model.
  s.w_sm->setVisible(false);
  QObject::connect(s.w_sm, &ui::SliderWidget::released, s.w_sm, [] { guarded(fitandshow_varfit); });
  v->addWidget(s.w_sm);
  // The variance exists only after one transform; the first model sliders are scaled by it.
  indictransf(s.study, s.vartype.get().toStdString(), s.entrycutoff->text().toStdString());
  installModelSliders(startupModelSliders(s.study.variance, s.study.distmax));
}

// Like the exploratory panel, it leaves nothing in the state; its handlers take no arguments.
void buildSaveExitPanel() {
  QFrame* p = addPanel("saveexit");
  auto* row = new QHBoxLayout(p);
  row->addWidget(button(QStringLiteral("Semivar Save"), p, savesemivar, 20, 2));
  row->addWidget(button(QStringLiteral("Semivar Edit"), p, updatesemivar, 20, 2));
  row->addWidget(button(QStringLiteral("Exit"), p, quitapp, 20, 2));
}

// Fills the entries with starting texts worked out from the study's table and file name. They stay
// texts here: this function turns none of them into a number.
void buildVarPredictPanel() {
  AppState& s = state();
  QFrame* p = addPanel("varpredict");
  auto* v = new QVBoxLayout(p);
  v->setContentsMargins(8, 6, 8, 6);
  v->addWidget(label(QStringLiteral("Attribute Predictions"), p, Qt::AlignHCenter));
  const PredictionSettings ps = initialPredictionSettings(s.study.table, s.study.filename);
  auto q = [](const std::string& t) { return QString::fromStdString(t); };

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(button(QStringLiteral("Sample File...:"), p, choseinputfile, 20, 2));
  s.entrysamplename = entry("entrysamplename", q(ps.samplePath), p, 32);
  fileRow->addWidget(s.entrysamplename, 1);
  // What becomes of samples that share a place, for the samples of every operation.
  fileRow->addWidget(label(QStringLiteral("Duplicates:"), p));
  s.comboboxDuplicates = ui::choiceBox(duplicatesChoices(), p);
  s.comboboxDuplicates->setObjectName(QStringLiteral("comboboxDuplicates"));
  // The enum's value serves as the index, so duplicatesChoices must list its texts in the enum's
  // order. Setting the index from code does not send activated, so the samples are not handled
  // again while the panel is built.
  s.comboboxDuplicates->setCurrentIndex(static_cast<int>(s.sampleOptions.duplicates));
  s.comboboxDuplicates->setToolTip(QStringLiteral(
      "Samples that share a place: Keep them all (the kriging then needs a nugget effect), keep "
      "one with their Mean, keep the First in file order, or Refuse the file"));
  QObject::connect(s.comboboxDuplicates, &QComboBox::activated, s.comboboxDuplicates,
                   [](int index) { guarded([index] { choseduplicates(index); }); });
  fileRow->addWidget(s.comboboxDuplicates);
  v->addLayout(fileRow);

  // The boundary that clips the grids: chosen by "Mask...", cleared by "No mask".
  auto* maskRow = new QHBoxLayout;
  maskRow->addWidget(button(QStringLiteral("Mask..."), p, chosemask, 20, 2));
  s.masklabel = label(QStringLiteral("No mask"), p);
  s.masklabel->setObjectName(QStringLiteral("masklabel"));
  maskRow->addWidget(s.masklabel, 1);
  s.nomaskbutton = button(QStringLiteral("No mask"), p, clearmask, 12, 2);
  s.nomaskbutton->setEnabled(false);
  maskRow->addWidget(s.nomaskbutton);
  v->addLayout(maskRow);

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(4);
  // One line of the form: for the left and the right entry a caption, an object name and a
  // starting text.
  struct Row {
    const char* left;
    const char* leftName;
    std::string leftText;
    const char* right;
    const char* rightName;
    std::string rightText;
  };
  const Row rows[] = {
      {"B. Box:  Xmin:", "entrybbxmin", ps.grid.xmin, "Xmax:", "entrybbxmax", ps.grid.xmax},
      {"B. Box:  Ymin:", "entrybbymin", ps.grid.ymin, "Ymax:", "entrybbymax", ps.grid.ymax},
      {"Resolution:  X:", "entryresx", ps.grid.resx, "Y:", "entryresy", ps.grid.resy},
      {"Maximum Npts:", "entrynpts", ps.npts, "Radius:", "entryradius", ps.radius},
      {"Azimuth: Angle:", "entryazmtangle", ps.azimuth, "Factor:", "entryazmtfactor", ps.factor},
  };
  // Must stay in step with rows, since the loop pairs the two by index: a line moved in one table
  // alone would put an entry under another's caption. The elements point to the state's own
  // pointers, so that the loop can assign through them.
  QPointer<QLineEdit>* targets[][2] = {{&s.entrybbxmin, &s.entrybbxmax},
                                       {&s.entrybbymin, &s.entrybbymax},
                                       {&s.entryresx, &s.entryresy},
                                       {&s.entrynpts, &s.entryradius},
                                       {&s.entryazmtangle, &s.entryazmtfactor}};
  // Both tables have five lines. At r = 3 the left entry is Maximum Npts with room for 12 digits
  // and the right one Radius, widened to 20.
  for (int r = 0; r < 5; ++r) {
    grid->addWidget(label(QString::fromLatin1(rows[r].left), p), r, 0);
    *targets[r][0] = entry(rows[r].leftName, q(rows[r].leftText), p);
    grid->addWidget(*targets[r][0], r, 1);
    grid->addWidget(label(QString::fromLatin1(rows[r].right), p, Qt::AlignRight), r, 2);
    *targets[r][1] = entry(rows[r].rightName, q(rows[r].rightText), p, r == 3 ? 20 : 12);
    grid->addWidget(*targets[r][1], r, 3);
  }
  // By this rule a model range of 300 with Factor 0.5 becomes 300 / 0.5 = 600 along the azimuth
  // and stays 300 across it.
  const QString anisotropy = QStringLiteral(
      "Anisotropy for kriging: Angle is the azimuth in degrees clockwise from north, Factor the ratio "
      "of the axes. The model's range applies across the long axis; along the azimuth it is range / "
      "Factor.");
  s.entryazmtangle->setToolTip(anisotropy);
  s.entryazmtfactor->setToolTip(anisotropy);
  // Row 5 follows the table's rows 0 to 4. It is built apart because it has no right-hand partner
  // and starts empty, which is itself a choice of kriging.
  grid->addWidget(label(QStringLiteral("Simple kriging, mean:"), p), 5, 0);
  s.entrymean = entry("entrymean", QString(), p);
  s.entrymean->setToolTip(
      QStringLiteral("Empty: ordinary kriging. A number: simple kriging with that known mean, in the "
                     "units kriged (the log values for a model fitted on logarithms). A model fitted "
                     "on normal scores is always kriged by simple kriging with mean 0."));
  grid->addWidget(s.entrymean, 5, 1);
  v->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button(QStringLiteral("Inv. Dist. Weighted"), p, idw, 14, 5));
  buttons->addWidget(button(QStringLiteral("Ordinary Kriging"), p, ordkrig, 15, 5));
  buttons->addWidget(button(QStringLiteral("Maps..."), p, riskmapsdialog, 8, 5));
  buttons->addWidget(button(QStringLiteral("OK Validation"), p, valid, 15, 5));
  buttons->addWidget(button(QStringLiteral("OK Cross Validation"), p, crossvalid, 14, 5));
  v->addLayout(buttons);

  // Conditional simulation: realisations on the kriging's grid, from a model fitted on normal scores.
  auto* simRow = new QHBoxLayout;
  simRow->addWidget(button(QStringLiteral("Simulation"), p, simulation, 10, 5));
  simRow->addWidget(label(QStringLiteral("Realisations:"), p));
  s.entryrealisations = entry("entryrealisations", QStringLiteral("100"), p, 6);
  simRow->addWidget(s.entryrealisations);
  simRow->addWidget(label(QStringLiteral("Neighbours:"), p));
  // Taken from the shared constant, so the number shown at the start follows it when it changes.
  s.entrysimneighbours = entry("entrysimneighbours", QString::number(kDefaultSimulationNeighbours), p, 6);
  simRow->addWidget(s.entrysimneighbours);
  simRow->addWidget(label(QStringLiteral("Seed:"), p));
  s.entryseed = entry("entryseed", QStringLiteral("1"), p, 6);
  simRow->addWidget(s.entryseed);
  simRow->addStretch();
  const QString simTip = QStringLiteral(
      "Sequential Gaussian simulation on the grid above with the saved model, which must be fitted on "
      "Normal Score: each realisation honours the samples; the mean, the variance and the probabilities "
      "above the thresholds of Maps... are written as grid files. Neighbours: the nearest samples and "
      "simulated nodes each node is kriged from. The same seed gives the same realisations.");
  for (QLineEdit* e : {s.entryrealisations.data(), s.entrysimneighbours.data(), s.entryseed.data()}) {
    e->setToolTip(simTip);
    // If six zeros are 48 pixels wide, the entry may grow to 48 * 3 / 2 = 72. The minimum was set
    // by entry(), so this must come after it.
    e->setMaximumWidth(e->minimumWidth() * 3 / 2);  // short numbers: the row keeps the panel's width
  }
  v->addLayout(simRow);
}

}  // namespace tarvolin::app
