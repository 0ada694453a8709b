#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/placement.h"

namespace {

using kv::host::bottom_right_position;
using kv::host::margin_for_scale;
using kv::host::truncate_saturating;
using kv::shell::Point;
using kv::shell::Rect;
using kv::shell::Size;

struct PlacementCase {
  const char* name;
  Rect work_area;
  Size outer;
  double scale;
  Point expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, BottomRightOfWorkArea) {
  const auto& c = GetParam();
  const Point p = bottom_right_position(c.work_area, c.outer, c.scale);
  EXPECT_EQ(p.x, c.expected.x);
  EXPECT_EQ(p.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        // 1920x1040 work area (taskbar below), 460x660 client plus a small frame.
        PlacementCase{"scale_1", {{0, 0}, {1920, 1040}}, {462, 690}, 1.0, {1920 - 462 - 12, 1040 - 690 - 12}},
        PlacementCase{"scale_1_25", {{0, 0}, {2400, 1300}}, {577, 862}, 1.25, {2400 - 577 - 15, 1300 - 862 - 15}},
        PlacementCase{"scale_1_5", {{0, 0}, {2880, 1560}}, {693, 1035}, 1.5, {2880 - 693 - 18, 1560 - 1035 - 18}},
        // The work area need not start at the origin (a taskbar on the left or top).
        PlacementCase{
            "offset_area", {{60, 30}, {1860, 1050}}, {500, 700}, 1.0, {60 + 1860 - 500 - 12, 30 + 1050 - 700 - 12}},
        PlacementCase{
            "secondary_left", {{-1280, 0}, {1280, 984}}, {400, 500}, 1.0, {-1280 + 1280 - 400 - 12, 984 - 500 - 12}},
        // Wider or taller than the work area: never left of or above it.
        PlacementCase{"wider", {{100, 50}, {800, 1000}}, {900, 500}, 1.0, {100, 50 + 1000 - 500 - 12}},
        PlacementCase{"taller", {{100, 50}, {1000, 600}}, {400, 700}, 1.0, {100 + 1000 - 400 - 12, 50}},
        PlacementCase{"just_fits_without_margin", {{0, 0}, {1000, 800}}, {995, 795}, 1.0, {0, 0}},
        PlacementCase{"both", {{10, 20}, {300, 300}}, {460, 660}, 2.0, {10, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, ExtremeValuesSaturateInsteadOfOverflowing) {
  const int max = std::numeric_limits<int>::max();
  const Point p = bottom_right_position({{max - 10, max - 10}, {max, max}}, {0, 0}, 1.0);
  EXPECT_EQ(p.x, max);
  EXPECT_EQ(p.y, max);
  const Point q = bottom_right_position({{0, 0}, {100, 100}}, {10, 10}, 1e300);
  // The margin saturates to the largest 32-bit value; the clamp keeps the window in the area.
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
}

struct MarginCase {
  double scale;
  int expected;
};

class Margin : public ::testing::TestWithParam<MarginCase> {};

TEST_P(Margin, TwelveLogicalPixels) { EXPECT_EQ(margin_for_scale(GetParam().scale), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, Margin,
                         ::testing::Values(MarginCase{1.0, 12}, MarginCase{1.25, 15}, MarginCase{1.5, 18},
                                           MarginCase{1.75, 21}, MarginCase{2.0, 24}, MarginCase{1.1, 13},
                                           MarginCase{0.99, 11}, MarginCase{std::nan(""), 0}));

struct TruncCase {
  double in;
  int out;
};

class Truncation : public ::testing::TestWithParam<TruncCase> {};

TEST_P(Truncation, TowardsZeroAndSaturating) { EXPECT_EQ(truncate_saturating(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Truncation,
    ::testing::Values(TruncCase{13.2, 13}, TruncCase{13.99, 13}, TruncCase{-13.99, -13}, TruncCase{0.0, 0},
                      TruncCase{3e9, std::numeric_limits<int>::max()}, TruncCase{-3e9, std::numeric_limits<int>::min()},
                      TruncCase{std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
                      TruncCase{-std::numeric_limits<double>::infinity(), std::numeric_limits<int>::min()},
                      TruncCase{std::nan(""), 0}));

}  // namespace
