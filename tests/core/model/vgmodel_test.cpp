// The families' formulas at hand-worked values and the model names.
#include "model/vgmodel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvolin {
namespace {

TEST(ModelFamilies, ShapesAtHandWorkedValues) {
  struct Case {
    ModelKind kind;
    double x, range, kappa, want;
  };
  const double e20 = std::log(20.0);  // the Matern root for kappa 0.5 (exponential shape e^-t)
  const Case cases[] = {
      {ModelKind::Spherical, 5, 10, 0.5, 0.6875},
      {ModelKind::Circular, 5, 10, 0.5, 2 / M_PI * (0.5 * std::sqrt(0.75) + M_PI / 6)},  // 0.60899778...
      {ModelKind::Circular, 10, 10, 0.5, 1.0},
      {ModelKind::Circular, 12, 10, 0.5, 1.0},
      {ModelKind::Pentaspherical, 5, 10, 0.5, 0.79296875},  // 15/16 - 5/32 + 3/256
      {ModelKind::Pentaspherical, 10, 10, 0.5, 1.0},
      {ModelKind::Pentaspherical, 30, 10, 0.5, 1.0},
      {ModelKind::Matern, 5, 10, 0.5, 1 - std::exp(-e20 / 2)},  // 1 - 1/sqrt(20)
      {ModelKind::Matern, 10, 10, 0.5, 0.95},
      {ModelKind::Matern, 10, 10, 1.5, 0.95},  // the practical range for every kappa
      {ModelKind::Matern, 10, 10, 0.05, 0.95},
      {ModelKind::Matern, 10, 10, 10.0, 0.95},
      {ModelKind::Matern, 1e6, 10, 2.0, 1.0},
      {ModelKind::Matern, 1e-40, 10, 10.0, 0.0},  // K_k overflows where t^k underflows
      {ModelKind::Exponential, 10, 10, 0.5, 1 - std::exp(-3.0)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(modelShape(c.kind, c.x, c.range, c.kappa), c.want, 1e-12)
        << modelDisplayName(c.kind) << " x " << c.x << " kappa " << c.kappa;
  // kappa 1.5: the correlation is (1 + t) e^-t, t = x / a with a = range / root.
  const double root = maternConstants(1.5).root;
  EXPECT_NEAR((1 + root) * std::exp(-root), 0.05, 1e-13);
  const double t = 0.4 * root;
  EXPECT_NEAR(modelShape(ModelKind::Matern, 4, 10, 1.5), 1 - (1 + t) * std::exp(-t), 1e-12);
  // Large kappa approaches the gaussian shape.
  EXPECT_NEAR(modelShape(ModelKind::Matern, 5, 10, 10.0), modelShape(ModelKind::Gaussian, 5, 10), 0.05);
}

TEST(ModelFamilies, NamesAndNestedValue) {
  EXPECT_EQ(modelKindFromName("pentaSPHERICAL"), ModelKind::Pentaspherical);
  EXPECT_EQ(modelKindFromExactName("matern"), std::nullopt);
  EXPECT_EQ(modelKindsFromName("Exponential+Spherical+Matern"),
            (std::vector{ModelKind::Exponential, ModelKind::Spherical, ModelKind::Matern}));
  for (const char* bad : {"", "All", "Spherical+", "+Spherical", "Spherical+spherical",
                          "Spherical+Spherical+Spherical+Spherical", "Spherical Spherical"})
    EXPECT_EQ(modelKindsFromName(bad), std::nullopt) << bad;

  const VariogramModel m{2.0,
                         {{ModelKind::Spherical, 3.0, 10.0, 0.5}, {ModelKind::Gaussian, 5.0, 40.0, 0.5}}};
  EXPECT_EQ(m.name(), "Spherical+Gaussian");
  EXPECT_EQ(m.sill(), 10.0);
  EXPECT_DOUBLE_EQ(m.value(5.0), 2.0 + 3.0 * 0.6875 + 5.0 * (1 - std::exp(-3.0 / 64)));
  // One structure is exactly modelValue.
  const VariogramModel one{0.3, {{ModelKind::Exponential, 1.7, 9.0, 0.5}}};
  EXPECT_EQ(one.value(4.2), modelValue(ModelKind::Exponential, 4.2, 0.3, 1.7, 9.0));
}

}  // namespace
}  // namespace tarvolin
