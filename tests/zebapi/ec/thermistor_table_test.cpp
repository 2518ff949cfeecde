// SPDX-License-Identifier: MIT
// The thermistor table: the rows the part's data fixes, and the shape every row must keep.
#include "backends/ec/thermistor_table.h"

#include <gtest/gtest.h>

using zeb::kThermistorRows;
using zeb::kThermistorTable;
using zeb::ThermistorRow;

namespace {

TEST(ThermistorTable, HoldsThePartsPublishedRows) {
  const struct {
    int i;
    ThermistorRow row;
  } published[] = {
      {0, {14.83, 14.62, 15.04}},
      {1, {14.24, 14.05, 14.44}},
      {2, {13.68, 13.5, 13.86}},
      {79, {1.145, 1.109, 1.182}},
  };
  for (const auto& p : published) {
    EXPECT_EQ(kThermistorTable[p.i].nominal, p.row.nominal) << p.i;
    EXPECT_EQ(kThermistorTable[p.i].lower, p.row.lower) << p.i;
    EXPECT_EQ(kThermistorTable[p.i].upper, p.row.upper) << p.i;
  }
}

TEST(ThermistorTable, EveryRowLiesInsideItsBandAndEveryColumnFalls) {
  for (int i = 0; i < kThermistorRows; ++i) {
    const ThermistorRow& r = kThermistorTable[i];
    EXPECT_LT(r.lower, r.nominal) << "row " << i;
    EXPECT_LT(r.nominal, r.upper) << "row " << i;
    if (i == 0) continue;
    const ThermistorRow& prev = kThermistorTable[i - 1];
    EXPECT_LT(r.nominal, prev.nominal) << "row " << i;
    EXPECT_LT(r.lower, prev.lower) << "row " << i;
    EXPECT_LT(r.upper, prev.upper) << "row " << i;
  }
}

// An NTC's resistance falls by a steady few percent per degree, and its tolerance band changes
// slowly: a mistyped entry breaks one of these.
TEST(ThermistorTable, CurveAndBandAreSmooth) {
  for (int i = 1; i < kThermistorRows; ++i) {
    const ThermistorRow& r = kThermistorTable[i];
    const ThermistorRow& prev = kThermistorTable[i - 1];
    const double step = r.nominal / prev.nominal;
    EXPECT_GT(step, 0.95) << "row " << i;
    EXPECT_LT(step, 0.985) << "row " << i;
    const double band = (r.upper - r.lower) / r.nominal;
    const double prev_band = (prev.upper - prev.lower) / prev.nominal;
    EXPECT_NEAR(band, prev_band, 0.004) << "row " << i;
  }
}

}  // namespace
