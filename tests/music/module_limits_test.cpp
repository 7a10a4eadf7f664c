// The module as the kit reads it: its IDs are checked before it is read
// whole, a file over the size limit fails at once with the load error, and
// a read error anywhere is a failed load, not a module cut short.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "headless_run.h"
#include "machine_testing.h"
#include "song_module.h"

namespace {

namespace fs = std::filesystem;

struct Load {
    int16_t result = -1;
    double seconds = 0;
};

Load LoadFile(const fs::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    kit::SongMixer song;
    uint8_t header[kit::ModuleHeaderSize];
    auto start = std::chrono::steady_clock::now();
    Load load;
    load.result = kit::LoadSongImage(int16_t(fd), 0, song, header);
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kit::FreeSong(song);
    close(fd);
    return load;
}

// `head` at the start of a sparse file of `size` bytes: no disk, no time.
fs::path SparseFile(const std::string& name, const std::string& head, off_t size) {
    fs::path file = testsupport::FreshFolder("module-" + name) / "vx.gdm";
    testsupport::WriteFile(file, head);
    EXPECT_EQ(truncate(file.c_str(), size), 0);
    return file;
}

TEST(ModuleLimits, ALargeFileFailsAtOnceWithoutBeingRead) {
    const std::string module = testsupport::ReadFile(testsupport::BinFolder() / "vx.gdm");
    const off_t threeGiB = off_t(3) << 30;
    struct Case {
        const char* name;
        std::string head;
        off_t size;
        int16_t result;
    };
    const Case cases[] = {
        {"OtherKindOfThreeGiB", std::string(200, 'x'), threeGiB, kit::BadFormatId},
        {"ModuleOfThreeGiB", module, threeGiB, kit::ModuleOutOfMemory},
        {"ModuleJustOverTheLimit", module, off_t(kit::ModuleSizeLimit) + 1, kit::ModuleOutOfMemory},
        {"ModuleAtTheLimit", module, off_t(kit::ModuleSizeLimit), kit::ModuleLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load = LoadFile(SparseFile(c.name, c.head, c.size));
        EXPECT_EQ(load.result, c.result);
        EXPECT_LT(load.seconds, 1.0);
    }
    EXPECT_GT(kit::ModuleSizeLimit, module.size() * 16) << "the limit stays far above a real module";
}

TEST(ModuleLimits, AReadErrorAnywhereInTheModuleIsAFailedLoad) {
    fs::path file = testsupport::BinFolder() / "vx.gdm";
    const int64_t size = int64_t(fs::file_size(file));
    for (int64_t at : {int64_t(8), int64_t(100), size / 2, size - 1}) {
        SCOPED_TRACE(at);
        machine::testing::FailReadsFrom(at);
        Load load = LoadFile(file);
        machine::testing::FailReadsFrom(-1);
        EXPECT_EQ(load.result, kit::ModuleCorrupt);
    }
    EXPECT_EQ(LoadFile(file).result, kit::ModuleLoaded);
}

}  // namespace
