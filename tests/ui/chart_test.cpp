#include "app/chart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSpinBox>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/structures.h"
#include "app/variogram.h"
#include "model/fit.h"
#include "model/modelfile.h"
#include "model/modelsliders.h"
#include "model/nestedfit.h"
#include "platform/figure/figure.h"
#include "platform/numfmt.h"
#include "platform/ui/sliderwidget.h"
#include "structure/lagfile.h"
#include "structure/lagfit.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

app::AppState& st() { return app::state(); }

std::vector<figure::ElementInfo> lines(const figure::FigureInfo& f) {
  std::vector<figure::ElementInfo> out;
  for (const auto& e : f.elements)
    if (e.kind == figure::ElementKind::Line) out.push_back(e);
  return out;
}

}  // namespace

class ChartTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { testing::stopProgram(); }

  void chartHoldsPointsLinesCurveAndTitles() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    const figure::FigureInfo f = figure::select(1).describe();
    QVERIFY(f.open);
    QCOMPARE(f.style, std::string("ggplot"));
    QCOMPARE(f.title, std::string("Semivariogram Analysis"));
    QCOMPARE(f.xLabel, std::string("Distance"));
    QCOMPARE(f.yLabel, std::string("Semivariogram"));
    QCOMPARE(f.xMax, 1.1 * st().study.xmaxvexp);
    QCOMPARE(f.yMax, 1.1 * st().study.ymaxvexp);
    QCOMPARE(f.elements.front().kind, figure::ElementKind::Scatter);
    QCOMPARE(f.elements.front().marker, std::string("."));
    QCOMPARE(f.elements.front().color, figure::colorHex("black"));
    QCOMPARE(f.elements.front().x.size(), size_t{10});  // every default lag has more than 10 pairs
    const auto ls = lines(f);
    QCOMPARE(ls.size(), size_t{5});
    QCOMPARE(ls[0].color, figure::colorHex("maroon"));
    for (int k = 1; k <= 3; ++k) QCOMPARE(ls[static_cast<std::size_t>(k)].color, figure::colorHex("pink"));
    QCOMPARE(ls[4].label, std::string("Spherical"));
    QCOMPARE(ls[4].color, figure::colorHex("red"));
    QCOMPARE(ls[4].dash, std::string("--"));
    QVERIFY(f.legendShown);
    QCOMPARE(f.legendPosition, std::string("lower right"));

    // Every redraw registers the handlers, each once.
    app::fitandshow_varfit();
    app::fitandshow_varfit();
    QCOMPARE(figure::select(1).describe().pressHandlers, std::vector<std::string>{"btpress"});
    QCOMPARE(figure::select(1).describe().motionHandlers, std::vector<std::string>{"btmotion"});

    st().varmodel.set(QStringLiteral("All"));
    app::fitandshow_varfit();
    QCOMPARE(lines(figure::select(1).describe()).size(), size_t{7});
    st().varmodel.set(QStringLiteral("Cubic"));  // typed into the editable box
    app::fitandshow_varfit();
    const figure::FigureInfo unknown = figure::select(1).describe();
    QCOMPARE(lines(unknown).size(), size_t{4});
    QVERIFY(!unknown.legendShown);

    st().varmodel.set(QStringLiteral("Exponential"));
    app::fitandshow_varfit();
    figure::select(1).save(QCoreApplication::applicationDirPath().toStdString() + "/chart.png");
    QImage shot(QCoreApplication::applicationDirPath() + QStringLiteral("/chart.png"));
    QVERIFY(!shot.isNull());
    int green = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        green += c.green() > 100 && c.red() < 60 && c.blue() < 60;
      }
    QVERIFY(green > 50);  // the exponential curve is really drawn
  }

  // Two structures: the sill line of structure 2 stands at nugget + both contributions and its
  // drag sets structure 2's contribution only; the chart draws the total model; a save writes
  // the nested layout; Auto Fit fits both; back to one structure the file is today's.
  void twoStructuresDragSaveAndFit() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    st().w_ne->setValue(10);
    st().w_c0->setValue(30);
    st().w_rg->setValue(0.4);
    st().spinStructures->setValue(2);
    QCOMPARE(st().comboboxStructure->count(), 2);
    app::chooseStructure(1);
    QCOMPARE(st().comboboxStructure->currentIndex(), 1);
    st().varmodel.set(QStringLiteral("Exponential"));
    st().w_c0->setValue(40);
    st().w_rg->setValue(1.5);
    app::fitandshow_varfit();
    figure::Figure f = figure::select(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    QVERIFY(std::ranges::any_of(lines(f.describe()),
                                [](const auto& e) { return e.label == "Spherical+Exponential"; }));
    f.sendPress({0.75, 80});  // the sill line: 10 + 30 + 40
    QVERIFY(st().chart.btpressed);
    QCOMPARE(st().chart.picked, ChartHandle::Sill);
    f.sendMotion({0.75, 90});
    f.sendPress({0.75, 90});
    QVERIFY(qAbs(st().w_c0->real() - 50) < 0.6);
    const double second = st().w_c0->real();
    app::chooseStructure(0);
    QCOMPARE(st().w_c0->real(), 30.0);
    QCOMPARE(st().varmodel.get(), QStringLiteral("Spherical"));
    QCOMPARE(st().w_rg->real(), 0.4);

    app::savesemivar();
    const QList<QByteArray> saved = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(saved.size(), 21);
    QCOMPARE(saved[13], QByteArray("  Number of Structures: 2"));
    QCOMPARE(saved[14], QByteArray("  Mathematical Model: Spherical"));
    QCOMPARE(saved[18], QByteArray("  Mathematical Model: Exponential"));
    const std::optional<FittedModel> back =
        readFittedModelFile(dir.path(QStringLiteral("semivar_out.dat")).toStdString());
    QVERIFY(back && back->further.size() == 1);
    QCOMPARE(back->further[0].range, 1.5);
    QCOMPARE(back->further[0].contribution, second);
    QCOMPARE(back->sill - back->nugget, 30.0);
    QCOMPARE(back->range, 0.4);

    QVERIFY(app::guarded(app::autofit));
    const std::vector<app::StructureControls> fitted = app::structureControls();
    QCOMPARE(fitted.size(), std::size_t{2});
    QVERIFY(fitted[0].range.real() <= fitted[1].range.real());
    QVERIFY(fitted[0].contribution.real() != 30.0 || fitted[1].contribution.real() != second);

    st().spinStructures->setValue(1);
    QCOMPARE(st().comboboxStructure->count(), 1);
    app::savesemivar();
    const QList<QByteArray> one = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(one.size(), 18);
    QCOMPARE(one[13], QByteArray("  Number of Structures: 1"));
  }

  void draggingTheSillSetsTheContribution() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    st().w_ne->setValue(20);
    st().w_c0->setValue(50);
    QCOMPARE(st().w_ne->real(), 20.0);
    QCOMPARE(st().w_c0->real(), 50.0);
    app::fitandshow_varfit();
    figure::Figure f = figure::select(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    const double range = st().w_rg->real();

    f.sendPress({range / 3, 70});  // on the sill line
    QVERIFY(st().chart.btpressed);
    f.sendMotion({range / 2, 80});
    QVERIFY(qAbs(st().w_c0->real() - 60) < 0.6);
    const auto held = lines(f.describe());
    QVERIFY(qAbs(held[2].y[0] - 80) < 0.6);  // the sill line follows the pointer
    f.sendPress({range / 2, 80});            // the next press drops it
    QVERIFY(!st().chart.btpressed);
    const double dropped = st().w_c0->real();
    f.sendMotion({range / 2, 40});
    QCOMPARE(st().w_c0->real(), dropped);

    // Near the range line and the sill line at once: the range line is taken.
    f.sendPress({range, st().w_ne->real() + st().w_c0->real()});
    QCOMPARE(st().chart.picked, ChartHandle::Range);
    f.sendPress({range, 0});
  }

  // What the chart shows is what the sliders hold and Semivar Save writes: longer lags widen the
  // sliders' ends, a line dragged beyond its slider's end stops there, and the drop redraws from
  // the sliders.
  void theChartShowsWhatTheSlidersHoldAndSaveWrites() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    const double rangeEnd = st().w_rg->slider().highest(), nugget = st().w_ne->real();
    st().w_nlags->setValue(20);
    app::calcvariogexp();
    QVERIFY(st().w_rg->slider().highest() > rangeEnd);  // widened to the new extents
    QCOMPARE(st().w_rg->slider().highest(), st().study.xmaxvexp);
    QCOMPARE(st().w_ne->real(), nugget);  // values kept

    figure::Figure f = figure::select(1);
    const double range = st().w_rg->real(), end = st().w_rg->slider().highest();
    f.sendMotion({range, 5});
    QCOMPARE(f.describe().pointer, figure::Pointer::SizeHorizontal);
    f.sendButtonDown({range, 5});
    QCOMPARE(f.describe().readout, std::string("range line held: click to drop"));
    f.sendMotion({end * 1.05, 5}, figure::Button::Left);
    QCOMPARE(lines(f.describe())[1].x[0], end);  // the range line stops at the slider's end
    f.sendRelease({end * 1.05, 5});              // a release after a drag drops the line
    QVERIFY(!st().chart.btpressed);
    QVERIFY(qAbs(st().w_rg->real() - end) <= st().w_rg->slider().step);  // the end, as the slider reads
    const double shown = lines(f.describe())[1].x[0];
    QCOMPARE(shown, st().w_rg->real());
    app::savesemivar();
    const QList<QByteArray> saved = dir.read(QStringLiteral("semivar_out.dat")).split('\n');
    QCOMPARE(saved[17],
             QByteArray("  Distance Range: ") + QByteArray::fromStdString(shortest(st().w_rg->read())));
    QCOMPARE(std::stod(saved[17].mid(18).toStdString()), shown);
  }

  // Values around 1e150 make a semivariogram beyond what a chart can draw: it says so, and the
  // sliders' long labels do not widen the main window.
  void valuesTooLargeToDrawAreNamed() {
    WorkDir dir;
    ui::DialogScript script;
    QByteArray csv = "x,y,z\n";
    for (int i = 0; i < 40; ++i)
      csv += QByteArray::number(i * 7 % 100) + "," + QByteArray::number(i * 13 % 100) + "," +
             QByteArray::number((i % 2 ? 1 : -1) * (i + 1) * 2e148, 'g', 6) + "\n";
    QCOMPARE(testing::startProgram(dir.write(QStringLiteral("huge.csv"), csv), script), -1);
    const figure::FigureInfo f = figure::select(1).describe();
    QVERIFY2(f.readout.starts_with("Not drawn: values reach "), f.readout.c_str());
    QVERIFY(st().master->width() < 700);
  }

  void closedChartIsRecreatedWithItsHandlers() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    figure::close(1);
    QApplication::processEvents();
    QVERIFY(!figure::select(1).describe().pressHandlers.size());
    app::fitandshow_varfit();
    QCOMPARE(figure::select(1).describe().pressHandlers, std::vector<std::string>{"btpress"});
    QCOMPARE(figure::select(1).describe().motionHandlers, std::vector<std::string>{"btmotion"});
  }

  // The families the fit treats by its scan (Circular, Pentaspherical, Matern): Auto Fit sets the
  // sliders as the nested fit of one structure gives them, a Matern's smoothness too, and the
  // chart draws the family's curve through the points.
  void autoFitAndCurveOfTheScannedFamilies() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    const std::vector<FitLag> lags = fitLags(readLagFile(kLagFileName));
    FitSettings settings;
    settings.distmax = st().study.distmax;
    for (ModelKind kind : {ModelKind::Circular, ModelKind::Matern}) {
      const QString name = QString::fromUtf8(modelDisplayName(kind).data());
      st().varmodel.set(name);
      QVERIFY(app::guarded(app::autofit));
      const NestedFit want = fitNestedModel(lags, {kind}, NestedFitSettings{settings, std::nullopt});
      const Structure& s = want.model.structures.front();
      ModelSliderSet sliders =
          modelSlidersFromExtents(st().study.xmaxvexp, st().study.ymaxvexp, st().study.distmax);
      setFitted(sliders, ModelFit{kind, want.model.nugget, s.contribution, s.range, want.wsse});
      QCOMPARE(st().w_ne->real(), sliders.nugget.real());
      QCOMPARE(st().w_c0->real(), sliders.contribution.real());
      QCOMPARE(st().w_rg->real(), sliders.range.real());
      if (kind == ModelKind::Matern) QCOMPARE(st().w_sm->real(), std::round(s.smoothness * 10) / 10);
      const std::vector<figure::ElementInfo> ls = lines(figure::select(1).describe());
      const auto curve =
          std::find_if(ls.begin(), ls.end(), [&](const auto& e) { return e.label == name.toStdString(); });
      QVERIFY2(curve != ls.end(), qPrintable(name));
    }
  }

  // "Auto Fit" puts the fitted model into the sliders by their rule, in one press, for each model
  // and for "All" (which then names the model chosen); a refusal changes nothing.
  void autoFitSetsTheSlidersAndTheChart() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    const std::vector<FitLag> lags = fitLags(readLagFile(kLagFileName));
    FitSettings settings;
    settings.distmax = st().study.distmax;
    for (const QString& name : {QStringLiteral("Spherical"), QStringLiteral("Exponential"),
                                QStringLiteral("Gaussian"), QStringLiteral("All")}) {
      st().varmodel.set(name);
      QVERIFY(app::guarded(app::autofit));
      const ModelFit want = name == QStringLiteral("All")
                                ? fitBestModel(lags, settings)
                                : fitModel(lags, *modelKindFromName(name.toStdString()), settings);
      ModelSliderSet sliders =
          modelSlidersFromExtents(st().study.xmaxvexp, st().study.ymaxvexp, st().study.distmax);
      setFitted(sliders, want);
      QCOMPARE(st().w_ne->real(), sliders.nugget.real());
      QCOMPARE(st().w_c0->real(), sliders.contribution.real());
      QCOMPARE(st().w_rg->real(), sliders.range.real());
      QCOMPARE(st().comboboxModel->currentText(), QString::fromUtf8(modelDisplayName(want.kind).data()));
      // The curve goes through the points: at every lag within a fifth of the largest value.
      const std::vector<LagLine> table = readLagFile(kLagFileName);
      for (const LagLine& l : table)
        if (l.gamma) {
          const double m =
              modelValue(want.kind, l.meanDistance, st().w_ne->real(), st().w_c0->real(), st().w_rg->real());
          QVERIFY2(std::fabs(m - *l.gamma) < 0.2 * st().study.ymaxvexp, qPrintable(name));
        }
    }
    // The nugget held at its slider's value.
    st().w_ne->setValue(20);
    st().fixNugget->setChecked(true);
    st().varmodel.set(QStringLiteral("Spherical"));
    QVERIFY(app::guarded(app::autofit));
    QCOMPARE(st().w_ne->real(), 20.0);
    // Too few lags with a value: a message, nothing changed.
    const std::string two =
        "Lag No. Dist\xC3\xA2ncia Semivariograma\n1 100 0.2 20.0\n2 100 0.4 30.0\n3 2 0.0 None\n";
    QFile f(dir.path(QStringLiteral("pts_varexp.dat")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(two));
    f.close();
    const double range = st().w_rg->real();
    QVERIFY(!app::guarded(app::autofit));
    QVERIFY(script.errorTexts().back().contains(QStringLiteral("three")));
    QCOMPARE(st().w_rg->real(), range);
  }

  // The fitted values stay exactly as set when a later run moves the sliders' ends (Jura's
  // contribution 66.1 would read 66 on ends above 100), and the chart's axes grow to show every
  // line of the model after a fit or a release, but not while a line is held.
  void fittedValuesSurviveNewEndsAndTheAxesShowEveryLine() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("jura_pred.csv")), script), -1);
    // The lags of the first-1000 rule, under which the fit's contribution has a decimal.
    st().comboboxPairs->setCurrentIndex(1);
    QVERIFY(app::guarded(app::updatewvarfit));
    st().varmodel.set(QStringLiteral("Spherical"));
    QVERIFY(app::guarded(app::autofit));
    const double nugget = st().w_ne->real(), contribution = st().w_c0->real(), range = st().w_rg->real();
    QCOMPARE(contribution, 66.1);
    st().study.ymaxvexp = 150;
    st().study.xmaxvexp *= 3;
    app::widenModelSliders();
    QCOMPARE(st().w_c0->slider().highest(), 1.2 * 150);
    QCOMPARE(st().w_ne->real(), nugget);
    QCOMPARE(st().w_c0->real(), contribution);
    QCOMPARE(st().w_rg->real(), range);
    QCOMPARE(st().w_c0->label(), QStringLiteral("Contribution"));
    // The keys still move the slider on its steps.
    QTest::keyClick(st().w_c0->track(), Qt::Key_Up);
    QVERIFY(st().w_c0->real() != contribution);
    QVERIFY(!st().w_c0->slider().exact);

    // A sill above the points: the axis grows to it after the release.
    st().w_c0->setValue(170);
    st().w_ne->setValue(100);
    app::fitandshow_varfit();
    const double sill = st().w_ne->real() + st().w_c0->real();
    QCOMPARE(figure::select(1).describe().yMax, 1.1 * sill);
    // While the sill line is held the axis stays where it was.
    st().chart.btpressed = true;
    st().chart.picked = ChartHandle::Sill;
    st().w_c0->setValue(10);
    app::fitandshow_varfit();
    QCOMPARE(figure::select(1).describe().yMax, 1.1 * sill);
    st().chart.btpressed = false;
    app::fitandshow_varfit();
    QCOMPARE(figure::select(1).describe().yMax, 1.1 * st().study.ymaxvexp);
  }
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"
