/*
 * Holds the single application state and the small rules around it: texts mirrored between boxes,
 * the choices of some boxes, the end of a drag, and the reading of the semivariogram controls into
 * one plain value. The state is made on first use and replaced as a whole by resetState, so a
 * reference from state() must not be kept across that call.
 */
#include "app/state.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <cmath>
#include <memory>

#include "model/vgmodel.h"
#include "platform/ui/sliderwidget.h"

namespace tarvolin::app {
namespace {
std::unique_ptr<AppState> gState;
}  // namespace

void SharedText::set(const QString& v) {
  value_ = v;
  for (const QPointer<QComboBox>& box : boxes_) {
    // A destroyed box has become a null pointer and is passed over. Signals are blocked below
    // because the new index would emit currentTextChanged and call set again from inside this
    // loop.
    if (!box || box->currentText() == v) continue;
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findText(v));
  }
}

void SharedText::bind(QComboBox* box) {
  boxes_.push_back(box);
  {
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findText(value_));
  }
  // The box is also the context object, so the connection ends with it. The lambda holds `this`,
  // so the SharedText must stay in place while a bound box lives.
  QObject::connect(box, &QComboBox::currentTextChanged, box, [this](const QString& text) { set(text); });
}

QStringList duplicatesChoices() {
  return {QStringLiteral("Keep"), QStringLiteral("Mean"), QStringLiteral("First"), QStringLiteral("Refuse")};
}

QStringList modelNames() {
  QStringList names;
  for (ModelKind k : kModelKinds)
    names << QString::fromUtf8(modelDisplayName(k).data(),
                               static_cast<qsizetype>(modelDisplayName(k).size()));
  names << QStringLiteral("All");
  return names;
}

QStringList pairsPerLagChoices() {
  return {QStringLiteral("All"), QStringLiteral("1000, first in file order")};
}

long pairsPerLagOf(int choice) { return choice == 1 ? kMaxPairsPerLag : kEveryPair; }

bool DragGesture::releaseDrops(const figure::Point& p) const {
  // Without a taking press there is no drag to end. Otherwise the straight distance counts: 6 and
  // 8 pixels make 10.
  if (!takenAt) return false;
  const double dx = p.x - takenAt->x, dy = p.y - takenAt->y;
  return std::hypot(dx, dy) >= QApplication::startDragDistance();
}

AppState& state() {
  if (!gState) gState = std::make_unique<AppState>();
  return *gState;
}

void resetState() { gState = std::make_unique<AppState>(); }

VariogramControls readVariogramControls() {
  AppState& s = state();
  VariogramControls c;
  c.type = s.vartype.get().toStdString();
  c.cutoff = s.entrycutoff->text().toStdString();
  c.nlags = s.w_nlags->slider();
  c.incr = s.w_incr->slider();
  c.tol = s.w_tol->slider();
  c.dirang = s.w_dirang->slider();
  c.tolang = s.w_tolang->slider();
  c.bwang = s.w_bwang->slider();
  if (s.comboboxPairs) c.pairsPerLag = pairsPerLagOf(s.comboboxPairs->currentIndex());
  if (s.comboboxTransform)
    c.transform = transformFromDisplayName(s.comboboxTransform->currentText().toStdString())
                      .value_or(TransformKind::None);
  if (s.comboboxTrend)
    c.trend = trendFromDisplayName(s.comboboxTrend->currentText().toStdString()).value_or(TrendKind::None);
  if (!s.driftPath.isEmpty()) c.driftPaths = {s.driftPath.toStdString()};
  return c;
}

void storeVariogramControls(const VariogramControls& c) {
  AppState& s = state();
  if (s.w_tol->slider().value != c.tol.value) s.w_tol->setValue(c.tol.value);
}

}  // namespace tarvolin::app
