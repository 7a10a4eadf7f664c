// A read error is not the end of the file: wherever it falls in the clip,
// the clip ends with the read failure instead of being taken as cut short.
#include <gtest/gtest.h>

#include "avi_reader.h"
#include "headless_run.h"
#include "machine_testing.h"

namespace {

using namespace video;

// Reads the clip's movie until it fails; the frames delivered before.
int FramesUntilFailure(AviClip& clip) {
    int frames = 0;
    ClipFrame frame;
    if (!FindMovieList(clip)) return frames;
    for (;;) {
        Chunk chunk = ReadChunk(clip, frame);
        if (chunk == Chunk::Failed) return frames;
        frames += chunk == Chunk::Frame;
    }
}

TEST(ReadError, AReadErrorInTheHeaderOrTheMovieIsReportedAsSuch) {
    const std::string clipFile = (testsupport::BinFolder() / "Test.avi").string();
    const int64_t length = int64_t(std::filesystem::file_size(clipFile));
    struct Case {
        const char* name;
        int64_t failsFrom;
        bool headerRead;
    };
    const Case cases[] = {{"MainHeader", 40, false}, {"Palette", 400, false}, {"MiddleOfTheMovie", length / 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AviClip clip;
        machine::testing::FailReadsFrom(c.failsFrom);
        bool opened = OpenClip(clip, clipFile);
        int frames = opened ? FramesUntilFailure(clip) : 0;
        machine::testing::FailReadsFrom(-1);
        ASSERT_NE(clip.Message, nullptr);
        EXPECT_STREQ(clip.Message, " UNABLE TO READ AVI FILE");
        EXPECT_EQ(opened, c.headerRead);
        CloseClip(clip);
        if (c.headerRead) {
            AviClip whole;
            ASSERT_TRUE(OpenClip(whole, clipFile));
            EXPECT_GT(frames, 0);
            EXPECT_LT(frames, FramesUntilFailure(whole)) << "frames past the error were shown";
            CloseClip(whole);
        }
    }
}

}  // namespace
