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

// An axis repeats each source pixel k times exactly at whole factors, at
// both picture widths; smooth scaling and other sizes mix.
TEST(Scaler, OnlyWholeFactorsRepeat) {
    struct Case {
        int source, output, repeat;
        bool linear;
    } cases[] = {{320, 320, 1, false},  {320, 640, 2, false},  {320, 960, 3, false},   {320, 1280, 4, false},
                 {320, 1600, 5, false}, {320, 1920, 6, false}, {640, 1280, 2, false},  {640, 1920, 3, false},
                 {13, 39, 3, false},    {320, 1441, 0, false}, {640, 960, 0, false},   {200, 150, 0, false},
                 {320, 320, 1, true},   {320, 960, 0, true}};
    for (const Case& c : cases) {
        const ScaleAxis axis = c.linear ? MakeLinearAxis(c.source, c.output) : MakeScaleAxis(c.source, c.output);
        EXPECT_EQ(axis.repeat, c.repeat) << c.source << " to " << c.output << (c.linear ? " smooth" : "");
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

namespace {

// Scaling only the changed part over the last frame's output gives the
// whole new picture's output, at whole and uneven factors, for changes at
// edges and corners (their blended neighbours included).
TEST(Scaler, TheChangedPartOverTheLastOutputIsTheWholeNewPicture) {
    struct Case {
        int source, outW, outH;
        Area changed;
    } cases[] = {{320, 960, 720, {10, 18, 1, 1}},     {320, 1440, 1080, {7, 9, 3, 2}},    {320, 333, 211, {319, 199, 1, 1}},
                 {320, 1440, 1080, {0, 0, 2, 2}},     {320, 1280, 960, {100, 50, 120, 90}}, {320, 700, 150, {5, 0, 1, 200}},
                 {320, 320, 240, {5, 7, 3, 2}},       {320, 640, 480, {1, 0, 6, 3}},      {320, 1600, 1200, {318, 198, 2, 2}},
                 {320, 1920, 1440, {0, 100, 9, 1}},   {320, 960, 150, {17, 40, 7, 5}},    {640, 1280, 480, {37, 11, 9, 4}},
                 {640, 1920, 600, {630, 0, 10, 200}}, {13, 39, 10, {11, 3, 2, 2}}};
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i * 0x050301);
    for (const Case& c : cases) {
        std::vector<uint8_t> before(size_t(c.source) * 200), after;
        for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 % 251);
        after = before;
        for (int y = c.changed.y; y < c.changed.y + c.changed.h; ++y)
            for (int x = c.changed.x; x < c.changed.x + c.changed.w; ++x) after[size_t(y * c.source + x)] ^= 0x55;
        const ScaleAxis xs = MakeScaleAxis(c.source, c.outW), ys = MakeScaleAxis(200, c.outH);
        std::vector<uint32_t> out(size_t(c.outW * c.outH)), expected(out.size()), rows;
        ScalePicture(after.data(), colours, xs, ys, expected.data(), c.outW, rows);
        ScalePicture(before.data(), colours, xs, ys, out.data(), c.outW, rows);
        ScalePicture(after.data(), colours, xs, ys, out.data(), c.outW, rows, c.changed);
        EXPECT_EQ(out, expected) << c.outW << " x " << c.outH;
        // What it returns is what it wrote: all of it, and nothing else.
        std::vector<uint32_t> marked(out.size(), 0x12345678u);
        const Area drawn = ScalePicture(after.data(), colours, xs, ys, marked.data(), c.outW, rows, c.changed);
        EXPECT_LT(size_t(drawn.w) * size_t(drawn.h), out.size()) << "only a part is drawn at " << c.outW;
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) {
                const bool inside = x >= drawn.x && x < drawn.x + drawn.w && y >= drawn.y && y < drawn.y + drawn.h;
                ASSERT_EQ(marked[size_t(y * c.outW + x)], inside ? expected[size_t(y * c.outW + x)] : 0x12345678u)
                    << c.outW << " x " << c.outH << " at " << x << "," << y;
            }
    }
}

}  // namespace

namespace {

uint32_t PlainMix(uint32_t p, uint32_t q, uint32_t w) {
    uint32_t mixed = 0xFF000000u;
    for (int shift : {0, 8, 16}) mixed |= (((p >> shift & 255) * (256 - w) + (q >> shift & 255) * w) >> 8) << shift;
    return mixed;
}

// Every output pixel is its source pixels mixed across, then down, channel
// by channel: the plain rule, at widths that leave every remainder of a
// pixel group, at whole and uneven factors and both axes.
TEST(Scaler, PictureIsThePlainMixOfItsSourcePixels) {
    struct Case {
        int source, outW, outH;
        bool linear;
    } cases[] = {{320, 960, 720, false},  {320, 1441, 1080, false}, {320, 2882, 2160, false}, {320, 333, 211, false},
                 {320, 1283, 917, true},  {320, 150, 97, true},     {320, 320, 240, false},   {320, 640, 480, false},
                 {320, 1280, 960, false}, {320, 1600, 1200, false}, {320, 1920, 1440, false}, {320, 960, 150, false},
                 {640, 640, 480, false},  {640, 1280, 960, false},  {640, 1920, 1440, false}, {13, 39, 7, false},
                 {7, 35, 601, false},     {6, 12, 9, false},        {5, 5, 3, false}};
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i * 0x0103A7 % 0xFFFFFF);
    for (const Case& c : cases) {
        std::vector<uint8_t> picture(size_t(c.source) * 200);
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 % 251 ^ i / size_t(c.source));
        const ScaleAxis xs = c.linear ? MakeLinearAxis(c.source, c.outW) : MakeScaleAxis(c.source, c.outW);
        const ScaleAxis ys = c.linear ? MakeLinearAxis(200, c.outH) : MakeScaleAxis(200, c.outH);
        const int pitch = c.outW + 3;
        std::vector<uint32_t> out(size_t(pitch * c.outH)), rows;
        ScalePicture(picture.data(), colours, xs, ys, out.data(), pitch, rows);
        auto across = [&](int row, int x) {
            const uint8_t* from = picture.data() + row * c.source;
            return PlainMix(colours[from[xs.first[size_t(x)]]], colours[from[xs.second[size_t(x)]]], xs.weight[size_t(x)]);
        };
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                ASSERT_EQ(out[size_t(y * pitch + x)], PlainMix(across(ys.first[size_t(y)], x), across(ys.second[size_t(y)], x), ys.weight[size_t(y)]))
                    << c.outW << " x " << c.outH << " at " << x << "," << y;
    }
}

}  // namespace

namespace {

// Drawing each run of equal rows once: every output row shows the same
// pixels as RowShown's row, that row is written and the others are not,
// also for a changed part (which holds the whole run of a changed row).
TEST(Scaler, RowsDrawnOnceStandForTheirRuns) {
    struct Case {
        int outW, outH;
        Area changed;
    } cases[] = {{2880, 2160, {0, 0, 320, 200}}, {960, 720, {0, 0, 320, 200}}, {1441, 1083, {30, 17, 5, 9}}, {700, 2000, {0, 199, 320, 1}}};
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i * 0x0103A7 % 0xFFFFFF);
    std::vector<uint8_t> picture(320 * 200);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 % 251 ^ i / 320);
    for (const Case& c : cases) {
        const ScaleAxis xs = MakeScaleAxis(320, c.outW), ys = MakeScaleAxis(200, c.outH);
        std::vector<uint32_t> full(size_t(c.outW) * size_t(c.outH)), once(full.size(), 0x12345678u), rows;
        ScalePicture(picture.data(), colours, xs, ys, full.data(), c.outW, rows);
        const Area drawn = ScalePicture(picture.data(), colours, xs, ys, once.data(), c.outW, rows, c.changed, true);
        int skipped = 0;
        for (int y = 0; y < c.outH; ++y) {
            const int shown = RowShown(ys, y);
            ASSERT_LE(shown, y);
            const auto row = [&](const std::vector<uint32_t>& image, int r) {
                return std::vector<uint32_t>(image.begin() + ptrdiff_t(r) * c.outW, image.begin() + ptrdiff_t(r + 1) * c.outW);
            };
            ASSERT_EQ(row(full, y), row(full, shown)) << c.outW << " x " << c.outH << " row " << y;
            const bool inside = y >= drawn.y && y < drawn.y + drawn.h;
            const int source = ys.first[size_t(y)];
            if (inside && shown < drawn.y) {
                ASSERT_TRUE(source < c.changed.y || source >= c.changed.y + c.changed.h)
                    << "the run of a changed row reaches out of the drawn part at row " << y;
            }
            const uint32_t at = once[size_t(y) * size_t(c.outW) + size_t(drawn.x)];
            if (inside && shown == y) {
                ASSERT_EQ(at, full[size_t(y) * size_t(c.outW) + size_t(drawn.x)]) << "row " << y;
            } else {
                ASSERT_EQ(at, 0x12345678u) << "row " << y << " written";
            }
            skipped += inside && shown != y;
        }
        EXPECT_GT(skipped, 0) << c.outW << " x " << c.outH;
    }
}

}  // namespace

namespace {

// The part where two pictures differ by the plain rule: every pixel looked at.
Area PlainChangedArea(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width) {
    const int height = int(before.size()) / width;
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (before[size_t(y * width + x)] != after[size_t(y * width + x)])
                top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    return bottom < 0 ? Area{} : Area{left, top, right - left + 1, bottom - top + 1};
}

// Taking a picture copies it whole and gives the area where it differs from
// the one shown, as the plain rule does: for nothing and everything
// changed, single pixels at the corners, at the first and last row and
// column and on both sides of an eight-byte group, rows and columns, in
// both picture widths and in a width that leaves bytes over a group.
TEST(Scaler, TakingAPictureGivesThePlainChangedArea) {
    struct Pixel {
        int x, y;
    };
    struct Case {
        const char* name;
        int width;
        std::vector<Pixel> changed;  // x -1: the whole row y; y -1: the whole column x
        bool all = false;
    } cases[] = {
        {"nothing", 320, {}},
        {"all", 320, {}, true},
        {"top left", 320, {{0, 0}}},
        {"top right", 320, {{319, 0}}},
        {"bottom left", 320, {{0, 199}}},
        {"bottom right", 320, {{319, 199}}},
        {"one in the middle", 320, {{157, 93}}},
        {"either side of a group", 320, {{7, 40}, {8, 41}}},
        {"last of a group", 320, {{311, 12}}},
        {"first row", 320, {{-1, 0}}},
        {"last row", 320, {{-1, 199}}},
        {"first column", 320, {{0, -1}}},
        {"last column", 320, {{319, -1}}},
        {"two corners of a box", 320, {{300, 10}, {5, 150}}},
        {"640 wide, bottom right", 640, {{639, 199}}},
        {"640 wide, a box", 640, {{330, 7}, {321, 180}, {600, 90}}},
        {"640 wide, all", 640, {}, true},
        {"13 wide, the last byte", 13, {{12, 5}}},
        {"13 wide, past a group", 13, {{8, 0}, {9, 199}}},
        {"13 wide, the first byte", 13, {{0, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> shown(size_t(c.width) * 200);
        for (size_t i = 0; i < shown.size(); ++i) shown[i] = uint8_t(i * 7 % 251 ^ i / size_t(c.width));
        std::vector<uint8_t> picture = shown;
        auto change = [&](int x, int y) { picture[size_t(y * c.width + x)] ^= 0x5A; };
        for (const Pixel& p : c.changed)
            for (int y = p.y < 0 ? 0 : p.y; y <= (p.y < 0 ? 199 : p.y); ++y)
                for (int x = p.x < 0 ? 0 : p.x; x <= (p.x < 0 ? c.width - 1 : p.x); ++x) change(x, y);
        if (c.all)
            for (uint8_t& b : picture) b ^= 0x81;
        std::vector<uint8_t> taken(picture.size(), 0);
        const Area area = TakePicture(picture.data(), taken.data(), shown.data(), c.width, 200);
        const Area plain = PlainChangedArea(shown, picture, c.width);
        EXPECT_EQ(taken, picture) << c.name;
        EXPECT_EQ(std::vector<int>({area.x, area.y, area.w, area.h}), std::vector<int>({plain.x, plain.y, plain.w, plain.h})) << c.name;
    }
}

}  // namespace
