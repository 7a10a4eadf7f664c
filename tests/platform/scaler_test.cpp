// Sharp scaling: whole-factor nearest blow-up, then smooth to the output.
#include <gtest/gtest.h>

#include <set>

#include "scaler.h"

using namespace machine;

namespace {

TEST(Scaler, AWholeFactorIsPlainNearest) {
    ScaleAxis axis = MakeScaleAxis(320, 960);
    for (int o = 0; o < 960; ++o) {
        EXPECT_EQ(axis.first[size_t(o)], o / 3) << o;
        EXPECT_EQ(axis.weight[size_t(o)], 0u) << o;
    }
}

TEST(Scaler, OtherSizesBlendOnlyAtTheEdgesOfSourcePixels) {
    struct Case {
        int source, output;
    } cases[] = {{200, 720}, {200, 912}, {320, 1280}, {640, 1440}, {200, 150}, {320, 333}};
    for (const Case& c : cases) {
        ScaleAxis axis = MakeScaleAxis(c.source, c.output);
        std::set<int> shown;
        int blended = 0;
        for (int o = 0; o < c.output; ++o) {
            const int a = axis.first[size_t(o)], b = axis.second[size_t(o)];
            ASSERT_TRUE(b == a || b == a + 1) << c.output << " at " << o;
            ASSERT_LE(axis.weight[size_t(o)], 256u);
            if (o) {
                ASSERT_GE(a, axis.first[size_t(o - 1)]) << "in order";
            }
            blended += axis.weight[size_t(o)] != 0;
            shown.insert(a);
        }
        EXPECT_EQ(axis.first.front(), 0);
        EXPECT_EQ(axis.second.back(), c.source - 1);
        if (c.output >= c.source) {
            EXPECT_EQ(int(shown.size()), c.source) << "no source pixel skipped at " << c.output;
            EXPECT_LE(blended, c.source) << "at most one soft pixel an edge at " << c.output;
        }
    }
}

TEST(Scaler, PictureKeepsFlatColoursExactAndMixesAtEdges) {
    // Two columns, colour 1 and colour 2, scaled to 5 x 2.
    const uint8_t picture[] = {1, 2, 1, 2};
    uint32_t colours[256] = {};
    colours[1] = 0xFF0000FFu;
    colours[2] = 0xFFFF0000u;
    ScaleAxis xs = MakeScaleAxis(2, 5), ys = MakeScaleAxis(2, 2);
    std::vector<uint32_t> out(5 * 2, 0), rows;
    ScalePicture(picture, colours, xs, ys, out.data(), 5, rows);
    EXPECT_EQ(out[0], colours[1]);
    EXPECT_EQ(out[4], colours[2]);
    const uint32_t middle = out[2];
    EXPECT_GT(middle & 0xFF, 0u);
    EXPECT_GT((middle >> 16) & 0xFF, 0u) << "the edge is a mix of both";
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 5), std::vector<uint32_t>(out.begin() + 5, out.end()));
}

}  // namespace
