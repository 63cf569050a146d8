// "Simulation": realisations from a model fitted on normal scores, figure 10 stepping through
// them, figure 11 with the summaries, the summaries' grid files, and the refusals.
#include "estimate/simulation.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "app/estimate.h"
#include "app/guard.h"
#include "app/modeldialog.h"
#include "app/state.h"
#include "app/variogram.h"
#include "model/modelfile.h"
#include "platform/figure/figure.h"
#include "platform/files.h"
#include "platform/ui/sliderwidget.h"
#include "ui/support.h"

using namespace tarvolin;
using tarvolin::testing::WorkDir;

namespace {

// Every use asks app::state() again instead of keeping a reference, so the helpers and tests work
// on whatever state the latest start has set up.
app::AppState& st() { return app::state(); }

// A model of the normal scores of Meuse's z1, saved.
void saveScoreModel(const QString& transform) {
  // The order matters: the transform comes first so that the variogram is computed under it, the
  // sliders are set after calcvariogexp so that nothing it does can replace 0.1, 0.9 and 900, and
  // savesemivar comes last to write those values.
  st().comboboxTransform->setCurrentText(transform);
  app::calcvariogexp();
  st().w_ne->setValue(0.1);
  st().w_c0->setValue(0.9);
  st().w_rg->setValue(900);
  app::savesemivar();
}

// Selects the figure anew at each call, so the text is the one shown now, for example after an
// action has moved to the next realisation.
std::string readout(int fig) { return figure::select(fig).describe().readout; }

}  // namespace

// Each test starts the program on the Meuse samples in its own work folder, saves a model through
// the controls and then calls app::simulation as the panel would.
class SimulationTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this after a test function that failed half way too, so the next test does not
  // start on a window left open.
  void cleanup() { testing::stopProgram(); }

  void realisationsAndTheirSummaries() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    saveScoreModel(QStringLiteral("Normal Score"));
    st().entryresx->setText(QStringLiteral("150"));
    st().entryresy->setText(QStringLiteral("150"));
    st().entryrealisations->setText(QStringLiteral("4"));
    st().entrysimneighbours->setText(QStringLiteral("16"));
    st().entryseed->setText(QStringLiteral("7"));
    st().mapThresholds = QStringLiteral("500");
    // The lines below read the files and lastGrids at once, so the run must have ended here.
    QVERIFY(testing::runToEnd(app::simulation));

    // The files are those of the simulation the entries ask for.
    const PredictionSettings p = app::readPredictionSettings();
    // These values repeat the entries typed above; change both together, or the two simulations
    // are no longer the same.
    SimulationOptions o;
    o.realisations = 4;
    o.neighbours = 16;
    o.seed = 7;
    std::vector<std::vector<double>> realisations;
    // A second run outside the window, with the model file saveScoreModel wrote. The callback
    // copies each realisation as it is handed over.
    const SimulationRun run =
        computeSimulation(p, *readFittedModelFile(kModelFileName), o,
                          [&](std::int64_t, const std::vector<double>& v) { realisations.push_back(v); });
    QCOMPARE(realisations.size(), std::size_t{4});
    const app::SimulationShown& sim = *st().lastGrids.simulation;
    QCOMPARE(sim.total, std::int64_t{4});
    // The doubles are compared exactly, which works because the same seed, 7, has to give the same
    // realisations in both runs.
    QCOMPARE(sim.kept, realisations);
    for (const char* name : {"grid_sim_mean.grx", "grid_sim_var.grx", "grid_sim_prob_500.grx"})
      QVERIFY2(fileExists(name), name);
    // The summary is sized rows by columns, ys before xs, and 500 is its single threshold, so
    // probability(0) below is the map for 500.
    SimulationSummary whole(run.nodes.ys.size(), run.nodes.xs.size(), {500});
    for (const auto& v : realisations) whole.add(v);
    QCOMPARE(readFileText("grid_sim_mean.grx"), gridFileText(p.grid, run.geometry, whole.mean()));
    QCOMPARE(readFileText("grid_sim_prob_500.grx"), gridFileText(p.grid, run.geometry, whole.probability(0)));

    // Figure 10 steps through the realisations; figure 11 shows the probability map first.
    QCOMPARE(figure::select(10).describe().windowTitle, std::string("Figure 10: realisation"));
    QVERIFY(figure::select(10).describe().equalScale);
    QCOMPARE(readout(10), std::string("Realisation 1 of 4"));
    auto* next = figure::select(10).window()->findChild<QAction*>(QStringLiteral("action:nextrealisation"));
    // findChild gives null when no child has that name; the check ends the test before the pointer
    // is used.
    QVERIFY(next);
    next->trigger();
    QCOMPARE(readout(10), std::string("Realisation 2 of 4"));
    QCOMPARE(figure::select(11).describe().windowTitle, std::string("Figure 11: probability above 500"));
    auto* nextMap = figure::select(11).window()->findChild<QAction*>(QStringLiteral("action:nextmap"));
    QVERIFY(nextMap);
    // One threshold gives one probability map, so a single step already reaches the mean.
    nextMap->trigger();
    QCOMPARE(figure::select(11).describe().windowTitle, std::string("Figure 11: mean of the realisations"));
  }

  // A model not fitted on normal scores and entries that are no whole numbers are told in a box,
  // and nothing is written.
  void refusals() {
    WorkDir dir;
    ui::DialogScript script;
    QCOMPARE(testing::startProgram(testing::example(QStringLiteral("meuse.csv")), script), -1);
    saveScoreModel(QStringLiteral("Logarithmic"));
    // guarded returns false when the simulation is refused, and the message lands in the script's
    // error texts.
    QVERIFY(!app::guarded(app::simulation));
    QVERIFY2(script.errorTexts().back().contains(QStringLiteral("normal scores")),
             qPrintable(script.errorTexts().back()));
    saveScoreModel(QStringLiteral("Normal Score"));
    // The saved model is now a valid one, so the entry alone can cause the refusal: 0 is whole but
    // too small, 2.5 is not whole, and "many" is no number.
    for (const char* bad : {"0", "2.5", "many"}) {
      st().entryrealisations->setText(QString::fromLatin1(bad));
      QVERIFY(!app::guarded(app::simulation));
      QVERIFY2(script.errorTexts().back().startsWith(QStringLiteral("Realisations:")),
               qPrintable(script.errorTexts().back()));
    }
    // Checked once at the end, this covers the refused model and the three refused entries
    // together.
    QVERIFY(!fileExists("grid_sim_mean.grx"));
    QVERIFY(!st().lastGrids.simulation);
  }
};

QTEST_MAIN(SimulationTest)
#include "simulation_test.moc"
