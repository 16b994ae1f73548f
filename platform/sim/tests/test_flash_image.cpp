// The adapter's flash image file: sparse on first use (only the described
// contents take disk space, the rest reads erased), writes of any bytes seen
// by every process, and reads that fill only the chunk they ask for.
#include "flash_test_util.h"

#include "brenik/testing/child.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

using namespace flashtest;
using brenik::testing::run_in_child;
using simtest::bytes_at;

namespace {

// These tests look at an image from two sides: through the simulator's calls, and as a file in the
// state folder whose size and allocated blocks can be checked. The helper only lists files and
// creates none, so it can be called before the first flash access to show that the folder holds no
// image yet.
class FlashImage : public FlashTest {
protected:
    // The image files of the state folder.
    static std::vector<std::string> image_files() {
        std::vector<std::string> out;
        const std::string dir = bksim::state_dir();
        DIR* d = ::opendir(dir.c_str());
        // A folder that cannot be opened counts as holding no image, so the caller gets an empty
        // list and not an error.
        if (d == nullptr) return out;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name.starts_with("flash-")) out.push_back(dir + "/" + std::string(name));
        }
        ::closedir(d);
        return out;
    }
};

TEST_F(FlashImage, FirstUseWritesTheDescribedContentsOnlyAndTheRestReadsErased) {
    ASSERT_TRUE(image_files().empty());
    // This read is the first use that makes the image, so the file checks must come after it and
    // the emptiness check before it.
    const auto flash = bksim::flash_read("SER-Q", 0, 0x800000);
    const auto files = image_files();
    ASSERT_EQ(files.size(), 1u) << "one image, of the one adapter used";
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x800000);
    // st_blocks counts units of 512 bytes whatever the file system's block size is. The file is 8
    // MiB long, yet at most 256 KiB of it may be allocated.
    EXPECT_LE(st.st_blocks * 512, 256 * 1024) << "the erased bulk takes no disk space";

    // Every byte outside the regions the defaults give contents (and the
    // layout table) reads erased; each of those regions starts with them.
    std::vector<bool> filled(flash.size(), false);
    // A true entry excuses a byte from the erased check below; it does not claim that the byte has
    // contents. Whole regions are excused, even where their contents end early.
    std::fill_n(filled.begin() + 0x3F1000, 4096, true);
    for (const std::uint16_t code :
         {0x07, 0x01, 0x02, 0x14, 0x15, 0x16, 0x17, 0xD4, 0xD5, 0xD6, 0xD7, 0x95, 0x96, 0xD3, 0xF0, 0xD1, 0xF1}) {
        const auto place = region("SER-Q", code);
        std::fill_n(filled.begin() + place.start, place.size, true);
        const auto head = bytes_at(flash, place.start, 64);
        EXPECT_TRUE(std::any_of(head.begin(), head.end(), [](std::uint8_t b) { return b != 0xFF; }))
            << "region " << std::hex << code;
    }
    std::size_t stray = 0;
    for (std::size_t at = 0; at < flash.size(); ++at)
        if (!filled[at] && flash[at] != 0xFF) ++stray;
    EXPECT_EQ(stray, 0u) << "bytes outside the described regions that do not read erased";
}

TEST_F(FlashImage, WritesOfAnyBytesAreSeenByAnotherProcess) {
    struct Case {
        const char* what;
        std::uint64_t address;
        std::vector<std::uint8_t> bytes;
    };
    const auto boot = region("SER-Q", 0x07);
    const std::vector<Case> cases = {
        {"a pattern into erased flash", 0x600000, {1, 2, 3, 0xFF, 0, 0xFE}},
        {"zeros into erased flash", 0x601000, std::vector<std::uint8_t>(64, 0x00)},
        {"erased bytes over generated contents", boot.start, std::vector<std::uint8_t>(512, 0xFF)},
    };
    std::vector<std::vector<std::uint8_t>> after;
    // The 16 bytes behind each target are taken before the child writes, so a write that spills
    // over or erases too much shows up as a difference.
    for (const Case& c : cases) after.push_back(bksim::flash_read("SER-Q", c.address + c.bytes.size(), 16));
    // The child opens the interface itself. Its exit codes tell a failed open (10) from a failed
    // write (11).
    const auto child = run_in_child([&cases] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        for (const Case& c : cases)
            if (write_flash(31, c.address, c.bytes) != 0) return 11;
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(read_flash(30, c.address, c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(read_flash(30, c.address + c.bytes.size(), 16), after[i]) << "the bytes after " << c.what;
    }
}

TEST_F(FlashImage, AReadFillsOnlyTheChunkOfTheDataBuffer) {
    const auto boot = region("SER-Q", 0x07);
    const std::vector<std::uint8_t> expected = bksim::flash_read("SER-Q", boot.start, 16);
    Answer a;
    // The filler makes untouched bytes recognisable. Five 8-byte fields take offsets 0 to 39, so
    // the 16 data bytes lie at 40 to 55.
    a.record.assign(simtest::record_size(simtest::kFc, 21), 0xA5);
    simtest::put_le(a.record, 0, 8, 30);
    simtest::put_le(a.record, 8, 8, 16);
    simtest::put_le(a.record, 16, 8, boot.start);
    simtest::put_le(a.record, 24, 8, 0);
    simtest::put_le(a.record, 32, 8, 16);
    a.transport = bksim::invoke(simtest::kFc, 21, a.record);
    ASSERT_EQ(a.transport, 0);
    ASSERT_EQ(a.status(), 0u);
    EXPECT_EQ(bytes_at(a.record, 40, 16), expected);
    // The comparison starts behind the data at 56 and stops four bytes before the end of the
    // record; those last four are not compared.
    const std::size_t rest = a.record.size() - 4 - 56;
    EXPECT_EQ(bytes_at(a.record, 56, rest), std::vector<std::uint8_t>(rest, 0xA5)) << "the rest is not touched";
}

}  // namespace
