// NVRAM and VPD over the simulated host: which region or callback each
// family, PCI function and active copy uses, writes seen by a new process,
// the resets that follow, retries while busy, and the parameter view.
#include "bk_flash_host.h"
#include "bksdm/sd_nvram.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bktest;
using brenik::testing::ChildResult;
using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// Drives NVRAM and VPD requests against boards of different device ids and checks the results in
// the simulator's flash, its reset log and a virtual clock. The usual path is to install a board,
// open its ports, take an image with get_nvram, edit it in memory with SDSetVariableValue and
// store it with SDUpdateNVRam. Images are read as little-endian 32-bit words, and a valid one sums
// to zero. Persistence tests write and read in separate child processes, so nothing held in memory
// by the writer can satisfy the reader. The board must be installed before ports are opened, and
// the reset log cleared before resets are counted.
std::uint32_t word_sum(const Bytes& b, std::size_t n = 512) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i + 4 <= n; i += 4)
        s += b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (std::uint32_t{b[i + 3]} << 24);
    return s;
}
// The top byte is widened to unsigned before the shift, because a promoted int would have its sign
// bit hit by values from 0x80 up. The caller must make sure that four bytes exist at the offset.
std::uint32_t word_at(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
// The range is not checked: at + n must stay within the vector.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return {b.begin() + at, b.begin() + at + n}; }

// Returns an empty vector on failure, so callers must test for that before using the image; two
// failed reads would otherwise compare equal. The status is handed out only when a pointer is
// given.
Bytes get_nvram(int handle, SDStatusCode* st = nullptr) {
    Bytes b(512, 0xEE);
    const SDStatusCode s = SDGetNVRam(handle, 0, 0, b.data(), 512);
    if (st != nullptr) *st = s;
    return s == SD_ERR_NONE ? b : Bytes{};
}

// The text of a keyword of a VPD image (empty when absent).
std::string vpd_keyword(const Bytes& vpd, std::string_view kw) {
    // Walks the image one item at a time. Each step needs the three header bytes to be readable,
    // and the search stays within the first 512 bytes even in a larger buffer.
    for (std::size_t at = 0; at + 3 <= vpd.size() && at < 512;) {
        const std::uint8_t code = vpd[at];
        if (code == 0x78) break;
        // These tags enclose keywords. Only the 3-byte header is skipped, so the next round lands
        // on the first keyword inside instead of jumping over all of them.
        if (code == 0x90 || code == 0x91) {
            at += 3;
            continue;
        }
        if (code == 0x82) {
            // The identifier string is skipped whole using its 16-bit little-endian length: length
            // bytes 0x10, 0x00 advance by 3 + 16 = 19.
            at += 3 + (vpd[at + 1] | (vpd[at + 2] << 8));
            continue;
        }
        // A keyword item is two letters, one length byte and the text, so its length sits at
        // offset 2 where the larger tags have the high half of theirs.
        const std::size_t n = vpd[at + 2];
        if (vpd[at] == kw[0] && vpd[at + 1] == kw[1] && at + 3 + n <= vpd.size()) {
            std::string s(vpd.begin() + at + 3, vpd.begin() + at + 3 + n);
            // Drops NUL padding. If there is no NUL, find returns npos and the whole text is kept.
            return s.substr(0, s.find('\0'));
        }
        at += 3 + n;
    }
    return {};
}

// An FG-D auxiliary image-status record: `mask` and the component bits
// (0x02: NVRAM and VPD on the second copy).
Bytes aux_status(std::uint8_t mask, std::uint8_t components) {
    Bytes b = image_status(mask, 1, 0xFACEFAED);
    b[5] = components;
    // The checksum word is zeroed before the sum is taken, since its old value would otherwise be
    // counted. The negated sum then brings the four words to zero: a sum of 0x10 is stored as
    // 0xFFFFFFF0.
    put32(b, 8, 0);
    put32(b, 8, 0u - word_sum(b, 16));
    return b;
}

// ---------------------------------------------------------------------------
// Where NVRAM and VPD are found

struct PlaceCase {
    const char* what;
    int device;
    int functions;
    // How many bytes the family's VPD image fills: the byte before this offset must be written and
    // the byte at it must not.
    std::size_t vpd_bytes;
};

// Each function's NVRAM carries its own port's names, and the VPD the
// adapter's serial: reading them through every function shows that each
// family picks its function's region (or callback).
TEST(NvramPlaces, EveryFamilyReadsItsFunctionsImage) {
    const PlaceCase cases[] = {
        {"FG-L callbacks", 0x2432, 2, 512},     {"FG-E callbacks", 0x2532, 2, 512},
        {"FG-T by parity", 0x2031, 2, 512},     {"0x8001 by parity", 0x8001, 2, 512},
        {"0x0101 with 0x81", 0x0101, 2, 1024},  {"0x8044 0xAA/0xAC", 0x8044, 2, 1024},
        {"0x8031 0xAA/0xAC", 0x8031, 2, 1024},  {"FG-Q by function", 0x2261, 4, 512},
        {"FG-D active copy 1", 0x2081, 4, 512},
    };
    int n = 0;
    for (const PlaceCase& c : cases) {
        // A new serial for each board, so VPD left over from the previous case would be noticed as
        // the wrong serial.
        const std::string serial = "NP" + std::to_string(n++);
        use_board(board(serial, c.device, c.functions));
        const OpenPorts ports;
        ASSERT_EQ(ports.size(), static_cast<std::size_t>(c.functions)) << c.what;
        for (int f = 0; f < c.functions; ++f) {
            SDStatusCode st = 0;
            const Bytes nv = get_nvram(ports[f], &st);
            ASSERT_EQ(st, SD_ERR_NONE) << c.what << " function " << f;
            // Port names are numbered from 1 and functions from 0, so function 2 must show the
            // name built with 3. Reading another function's region gives a different name at 0x14.
            const auto wwpn = wwn_bytes(0x21, static_cast<std::uint32_t>(f + 1));
            EXPECT_EQ(slice(nv, 0x14, 8), Bytes(wwpn.begin(), wwpn.end())) << c.what << " function " << f;
            EXPECT_EQ(word_at(nv, 0), 0x20514459u) << c.what;
            EXPECT_EQ(word_sum(nv), 0u) << c.what;

            // Larger than any of the images, and filled so that the end of the copied data can be
            // located. For a 512-byte image byte 511 must have changed and byte 512 must still be
            // 0xEE.
            Bytes vpd(2048, 0xEE);
            SD_UINT32 size = static_cast<SD_UINT32>(vpd.size());
            ASSERT_EQ(SDGetVpd(ports[f], 0, vpd.data(), &size), SD_ERR_NONE) << c.what;
            EXPECT_EQ(size, 2048u) << "the size is left as given";
            EXPECT_EQ(vpd_keyword(vpd, "SN"), serial) << c.what;
            EXPECT_NE(vpd[c.vpd_bytes - 1], 0xEE) << c.what;
            EXPECT_EQ(vpd[c.vpd_bytes], 0xEE) << c.what << ": nothing past the image";
        }
    }
}

TEST(NvramPlaces, VirtualPortsReadTheirFunctionsImages) {
    for (const int device : {0x2432, 0x2261}) {
        use_board(adapter("VP", device,
                          json::array({function(0x41, 0, 0, json::array({phys_port(1)})),
                                       function(0x41, 0, 1, json::array({phys_port(2), virt_port(12, 1)}))})));
        const OpenPorts ports;
        ASSERT_EQ(ports.size(), 3u);
        const Bytes phys = get_nvram(ports[1]);
        const Bytes virt = get_nvram(ports[2]);
        // Without this check, a failed read on both ports would return two empty vectors and pass
        // the comparison below.
        ASSERT_FALSE(virt.empty()) << std::hex << device;
        EXPECT_EQ(virt, phys) << std::hex << device;
        // The image offered for writing is one just read from the adapter, so the refusals come
        // from the port being virtual and not from the data.
        Bytes img = virt;
        EXPECT_EQ(SDUpdateNVRam(ports[2], 1, 0, img.data(), 512), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDReloadNvramAndInitFw(ports[2], 0), SD_ERR_NOT_SUPPORTED);
        SD_UINT32 size = 512;
        EXPECT_EQ(SDUpdateVpd(ports[2], 0, img.data(), &size), SD_ERR_NOT_SUPPORTED);
    }
}

// ---------------------------------------------------------------------------
// Writing

class NvramWrite : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        use_board(board(kSerial, 0x2261, 4));
        // Cleared after the board is installed, so the log holds only what the test itself causes.
        bksim::clear_reset_log();
    }
    static constexpr const char* kSerial = "NVQ1";
};

TEST_F(NvramWrite, FgqWriteIsReadByANewProcessAndResetsItsFunction) {
    for (const SD_UINT16 disable_reset : {0, 1}) {
        bksim::clear_reset_log();
        // The first pass stores 5 and the second 3, so the value left by the first pass cannot
        // make the second one succeed.
        const SD_UINT32 rate = disable_reset ? 3 : 5;
        // The writer opens its own ports in a child process, and whatever it holds in memory ends
        // with that process.
        const ChildResult writer = run_in_child([&] {
            const OpenPorts ports;
            CHILD_CHECK(ports.size() == 4);
            Bytes img = get_nvram(ports[2]);
            CHILD_CHECK(!img.empty());
            CHILD_CHECK(SDSetVariableValue(ports[2], img.data(), NVRAMVarDataRate, rate) == SD_ERR_NONE);
            CHILD_CHECK(SDUpdateNVRam(ports[2], disable_reset, 0, img.data(), 512) == SD_ERR_NONE);
            CHILD_CHECK(word_sum(img) == 0);  // the caller's buffer carries the checksum
            return 0;
        });
        ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;

        const ChildResult reader = run_in_child([&] {
            const OpenPorts ports;
            Bytes img = get_nvram(ports[2]);
            CHILD_CHECK(!img.empty() && word_sum(img) == 0);
            CHILD_CHECK(SDGetVariableValue(ports[2], img.data(), NVRAMVarDataRate) == rate);
            // Function 2 keeps its region; the others are untouched.
            CHILD_CHECK(SDGetVariableValue(ports[0], get_nvram(ports[0]).data(), NVRAMVarDataRate) == 0);
            return 0;
        });
        ASSERT_EQ(reader.exit_code, 0) << reader.stderr_text;
        const auto place = bksim::flash_region(kSerial, 0xD5);
        ASSERT_TRUE(place);
        // The parent looks at the flash directly, without the library, and finds the checksum of
        // function 2's region correct there as well.
        EXPECT_EQ(word_sum(bksim::flash_read(kSerial, place->start, 512)), 0u);

        const auto log = bksim::reset_log();
        // With the reset disabled the write alone must happen. Otherwise exactly one reset
        // follows, aimed at the function that was written.
        if (disable_reset) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].pci_function, 2);
            EXPECT_EQ(log[0].sub_code, 1u);
        }
    }
}

TEST_F(NvramWrite, OversizedBufferWritesOnlyTheRegion) {
    const auto nvram = bksim::flash_region(kSerial, 0x15);
    ASSERT_TRUE(nvram);
    // Taken before the write: these are the 512 bytes right behind the region, which an unclipped
    // write of 1000 bytes would overwrite.
    const Bytes after_before = bksim::flash_read(kSerial, nvram->start + 512, 512);
    Bytes big(1000);
    // Multiplying by an odd number makes 256 consecutive bytes all different, so data stored at a
    // shifted position would not match.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // A copy is needed because the update puts the checksum into the caller's own buffer.
    const Bytes original = big;
    {
        const OpenPorts ports;
        ASSERT_EQ(SDUpdateNVRam(ports[0], 1, 0, big.data(), static_cast<SD_UINT32>(big.size())), SD_ERR_NONE);
    }
    const Bytes written = bksim::flash_read(kSerial, nvram->start, 512);
    // Bytes 0 to 0x1FB are stored as given. The last word of the 512 is replaced, so it is left
    // out here and checked through the sum.
    EXPECT_EQ(slice(written, 0, 0x1FC), slice(original, 0, 0x1FC));
    EXPECT_EQ(word_sum(written), 0u) << "checksum at 0x1FC";
    EXPECT_EQ(slice(big, 0, 512), written) << "the caller's buffer carries the same checksum";
    // The remaining 1000 - 512 = 488 bytes are neither stored nor changed in the caller's buffer.
    EXPECT_EQ(slice(big, 512, 488), slice(original, 512, 488));
    EXPECT_EQ(bksim::flash_read(kSerial, nvram->start + 512, 512), after_before) << "next region untouched";
}

TEST_F(NvramWrite, RefusedWrites) {
    const OpenPorts ports;
    Bytes img = get_nvram(ports[0]);
    EXPECT_EQ(SDUpdateNVRam(ports[0], 1, 0, nullptr, 512), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDUpdateNVRam(ports[0], 1, 0, img.data(), 0), SD_ERR_INVALID_PARAMETER);
    // One word short of a full image: a small buffer is refused, while a larger one is accepted
    // and cut to 512 bytes.
    EXPECT_EQ(SDUpdateNVRam(ports[0], 1, 0, img.data(), 508), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(SDUpdateNVRam(9999, 1, 0, img.data(), 512), SD_ERR_DEVICE_NOT_FOUND);
    SD_UINT32 size = 512;
    EXPECT_EQ(SDUpdateVpd(ports[0], 0, img.data(), &size), SD_ERR_NOT_SUPPORTED) << "VPD in flash";
    EXPECT_TRUE(bksim::reset_log().empty());
}

TEST(NvramFgd, WritesTheInactiveCopyUntilTheActiveCopyFlips) {
    const std::string serial = "NVD1";
    use_board(board(serial, 0x2081, 2));
    bksim::clear_reset_log();
    // For function 1, region 0x17 is the first NVRAM copy and 0x10F the second. The record in the
    // third region decides which of them is active.
    const auto primary = bksim::flash_region(serial, 0x17);
    const auto secondary = bksim::flash_region(serial, 0x10F);
    const auto aux = bksim::flash_region(serial, 0x125);
    ASSERT_TRUE(primary && secondary && aux);
    const OpenPorts ports;
    const Bytes old_image = get_nvram(ports[1]);
    ASSERT_FALSE(old_image.empty());

    Bytes img = old_image;
    ASSERT_EQ(SDSetVariableValue(ports[1], img.data(), NVRAMVarLoginTimeout, 0x1234), SD_ERR_NONE);
    // The reset is not disabled in this call, so the empty log below is due to writing the
    // inactive copy and not to the flag.
    ASSERT_EQ(SDUpdateNVRam(ports[1], 0, 0, img.data(), 512), SD_ERR_NONE);
    // The buffer can be compared directly with the flash because the update has already written
    // the new checksum into it.
    EXPECT_EQ(bksim::flash_read(serial, secondary->start, 512), img);
    EXPECT_EQ(bksim::flash_read(serial, primary->start, 512), old_image);
    EXPECT_EQ(get_nvram(ports[1]), old_image) << "the active copy is still the first";
    EXPECT_TRUE(bksim::reset_log().empty()) << "a secondary copy needs no reset";

    // The second copy becomes the active one: reads follow, writes go to
    // the first copy and reset the function's firmware.
    bksim::flash_write(serial, aux->start, aux_status(1, 0x02));
    // The ports were opened before the status record changed, so this read passes only if the
    // active copy is determined again after opening.
    EXPECT_EQ(get_nvram(ports[1]), img);
    Bytes again = img;
    ASSERT_EQ(SDSetVariableValue(ports[1], again.data(), NVRAMVarLoginTimeout, 0x99), SD_ERR_NONE);
    ASSERT_EQ(SDUpdateNVRam(ports[1], 0, 0, again.data(), 512), SD_ERR_NONE);
    EXPECT_EQ(bksim::flash_read(serial, primary->start, 512), again);
    const auto log = bksim::reset_log();
    // The log has not been cleared since the start of the test, so this one entry also confirms
    // that the earlier write caused no reset.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pci_function, 1);

    Bytes vpd(512);
    SD_UINT32 size = 512;
    ASSERT_EQ(SDGetVpd(ports[1], 0, vpd.data(), &size), SD_ERR_NONE);
    // The same component bit covers VPD, so the read now has to return region 0x10E, the second
    // copy for function 1.
    EXPECT_EQ(vpd, bksim::flash_read(serial, bksim::flash_region(serial, 0x10E)->start, 512));
}

TEST(NvramFgd, NoActiveCopyRefusesTheWrite) {
    const std::string serial = "NVD2";
    // Both image-status regions are erased, which leaves no record from which an active copy could
    // be chosen.
    use_board(board(serial, 0x2089, 1,
                    {{"regions", json::array({{{"code", 0x95}, {"contents", "erased"}},
                                              {{"code", 0x96}, {"contents", "erased"}}})}}));
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 1u);
    Bytes img(512, 0);
    // This one snapshot of the first copy serves both checks below. The comparison with 0x10D
    // therefore relies on the two copies starting out identical.
    const Bytes flash_before = bksim::flash_read(serial, bksim::flash_region(serial, 0x15)->start, 512);
    EXPECT_EQ(SDUpdateNVRam(ports[0], 1, 0, img.data(), 512), SD_ERR_INVALID_CONFIG);
    EXPECT_EQ(bksim::flash_read(serial, bksim::flash_region(serial, 0x15)->start, 512), flash_before);
    EXPECT_EQ(bksim::flash_read(serial, bksim::flash_region(serial, 0x10D)->start, 512), flash_before);
}

// The older adapters keep NVRAM behind the driver; the checksum is stored
// there too.
TEST(NvramCallbacks, FgeWriteStoresTheChecksumAndResetsNothing) {
    use_board(board("NVE1", 0x2532, 2));
    bksim::clear_reset_log();
    const ChildResult writer = run_in_child([] {
        const OpenPorts ports;
        Bytes img = get_nvram(ports[1]);
        CHILD_CHECK(!img.empty());
        CHILD_CHECK(SDSetVariableValue(ports[1], img.data(), NVRAMVarFramePayloadSize, 2048) == 0);
        // Set after the parameter edit, so the image goes in with a wrong sum. The reader can find
        // a zero sum only if the checksum is computed during the write.
        put32(img, 0x1FC, 0x12345678);  // a stale checksum
        Bytes big(700, 0);
        std::memcpy(big.data(), img.data(), 512);
        // The reset is not disabled here, yet the log stays empty at the end: for this device a
        // write through the driver callback causes no reset.
        CHILD_CHECK(SDUpdateNVRam(ports[1], 0, 0, big.data(), 700) == SD_ERR_NONE);
        return 0;
    });
    ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
    const ChildResult reader = run_in_child([] {
        const OpenPorts ports;
        const Bytes img = get_nvram(ports[1]);
        CHILD_CHECK(!img.empty() && word_sum(img) == 0);
        CHILD_CHECK(SDGetVariableValue(ports[1], const_cast<std::uint8_t*>(img.data()), NVRAMVarFramePayloadSize) ==
                    2048);
        return 0;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
    EXPECT_TRUE(bksim::reset_log().empty());
}

TEST(NvramCallbacks, VpdWriteAndPartialReads) {
    use_board(board("NVE2", 0x2432, 1));
    const OpenPorts ports;
    Bytes vpd(512, 0);
    SD_UINT32 size = 512;
    ASSERT_EQ(SDGetVpd(ports[0], 0, vpd.data(), &size), SD_ERR_NONE);
    ASSERT_EQ(vpd_keyword(vpd, "SN"), "NVE2");
    const std::string_view sn = "SN";
    const auto at = std::search(vpd.begin(), vpd.end(), sn.begin(), sn.end()) - vpd.begin();
    // Offset 3 skips the two letters and the length byte, so the first character of the serial
    // changes: NVE2 becomes XVE2 with its length intact.
    vpd[at + 3] = 'X';
    ASSERT_EQ(SDUpdateVpd(ports[0], 0, vpd.data(), &size), SD_ERR_NONE);

    Bytes part(64, 0xEE);
    // A buffer smaller than the image is allowed for VPD and yields its first bytes. The guard at
    // index 10 shows that the given size is respected.
    SD_UINT32 small = 10;
    ASSERT_EQ(SDGetVpd(ports[0], 0, part.data(), &small), SD_ERR_NONE);
    EXPECT_EQ(small, 10u);
    EXPECT_EQ(slice(part, 0, 10), slice(vpd, 0, 10));
    EXPECT_EQ(part[10], 0xEE);
    Bytes whole(512);
    ASSERT_EQ(SDGetVpd(ports[0], 0, whole.data(), &size), SD_ERR_NONE);
    // The image comes back byte for byte as it was passed in, so the VPD write adjusts nothing in
    // it.
    EXPECT_EQ(whole, vpd);

    SD_UINT32 zero = 0;
    EXPECT_EQ(SDGetVpd(ports[0], 0, whole.data(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetVpd(ports[0], 0, whole.data(), &zero), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetVpd(ports[0], 0, nullptr, &size), SD_ERR_INVALID_PARAMETER);
    // One byte more than the image is refused here, whereas an NVRAM write accepts a larger buffer
    // and uses only its first 512 bytes.
    SD_UINT32 too_big = 513;
    Bytes big(513);
    EXPECT_EQ(SDUpdateVpd(ports[0], 0, big.data(), &too_big), SD_ERR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Reads

TEST(NvramRead, ABufferLargerThanTheImageGetsTheImage) {
    use_board(board("NVR1", 0x2271, 1));
    const OpenPorts ports;
    Bytes big(1024, 0xEE);
    ASSERT_EQ(SDGetNVRam(ports[0], 0, 0, big.data(), 1024), SD_ERR_NONE);
    EXPECT_EQ(slice(big, 0, 512), get_nvram(ports[0]));
    // The half of the buffer behind the image keeps its fill: the surplus is neither cleared nor
    // filled with data from the next region.
    EXPECT_EQ(slice(big, 512, 512), Bytes(512, 0xEE));
    EXPECT_EQ(SDGetNVRam(ports[0], 0, 0, nullptr, 512), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetNVRam(ports[0], 0, 0, big.data(), 0), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetNVRam(9999, 0, 0, big.data(), 512), SD_ERR_DEVICE_NOT_FOUND);
}

// Busy answers are waited out 20 seconds apart on the shared clock.
class NvramBusy : public ::testing::TestWithParam<int> {
protected:
    // The waits run on virtual time, so a case that covers 200 seconds does not take that long to
    // run.
    void SetUp() override { brenik::timeseam::enable_virtual(); }
};

TEST_P(NvramBusy, ReadRetriesWhileBusy) {
    const int device = GetParam();
    use_board(board("NVB1", device, 1));
    const OpenPorts ports;
    // The injected status has to hit the callback this device reads through: 23 for NVRAM behind
    // the driver, 21 for flash. On the wrong one the read would simply succeed at once.
    const std::uint64_t read_callback = device == 0x2432 ? 23 : 21;
    struct Case {
        int busy;
        SDStatusCode status;
        std::int64_t seconds;
    };
    // A read makes at most eleven attempts with ten waits between them. Two busy answers cost 2 *
    // 20 = 40 seconds and ten cost 200. With eleven, the last attempt is busy too and its status
    // is returned without another wait.
    for (const Case c : {Case{2, SD_ERR_NONE, 40}, Case{10, SD_ERR_NONE, 200}, Case{11, SD_ERR_DEVICE_BUSY, 200}}) {
        // Removes what the previous case may have left, so the count injected next is exact.
        bksim::clear_injections();
        bksim::inject_status(1, read_callback, 2, c.busy);
        SDStatusCode st = 0;
        std::int64_t finished = 0;
        const std::int64_t start = brenik::timeseam::now();
        // The read blocks during its waits, so it runs on its own thread while this one moves the
        // clock. The finish time is taken inside that thread, right after the call returns.
        brenik::testing::ClockedThread reader([&] {
            Bytes b(512);
            st = SDGetNVRam(ports[0], 0, 0, b.data(), 512);
            finished = brenik::timeseam::now();
        });
        brenik::testing::run_clock_until_done(reader);
        EXPECT_EQ(st, c.status) << c.busy;
        // The statuses pin the attempts (10 busy answers are outlasted, 11
        // are not); the clock shows the waits between them.
        EXPECT_GE(finished - start, c.seconds) << c.busy;
    }
    bksim::clear_injections();
}
INSTANTIATE_TEST_SUITE_P(FlashAndCallback, NvramBusy, ::testing::Values(0x2261, 0x2432),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Parameter names may hold only letters, digits and underscores. The
                             // longest name here, such as device_2261, has 11 characters and fits
                             // with its terminator.
                             char name[16];
                             std::snprintf(name, sizeof name, "device_%04x", static_cast<unsigned>(info.param));
                             return std::string(name);
                         });

// ---------------------------------------------------------------------------
// Reload and parameters

TEST(NvramReload, ResetsAsTheNvramRegion) {
    struct Case {
        int device;
        std::vector<std::uint32_t> sub_codes;
    };
    // The last two devices keep NVRAM behind the driver: the reload reports success for them but
    // must log no reset. The others log exactly one, and 0x0101 uses sub-code 3.
    const Case cases[] = {{0x2261, {1}}, {0x2031, {1}}, {0x0101, {3}}, {0x2432, {}}, {0x2532, {}}};
    int n = 0;
    for (const Case& c : cases) {
        use_board(board("RL" + std::to_string(n++), c.device, 2));
        bksim::clear_reset_log();
        const OpenPorts ports;
        EXPECT_EQ(SDReloadNvramAndInitFw(ports[1], 0), SD_ERR_NONE) << std::hex << c.device;
        std::vector<std::uint32_t> got;
        for (const auto& e : bksim::reset_log()) {
            got.push_back(e.sub_code);
            EXPECT_EQ(e.pci_function, 1) << std::hex << c.device;
        }
        // Comparing the whole vectors checks the number of resets and their sub-codes together,
        // including the empty case.
        EXPECT_EQ(got, c.sub_codes) << std::hex << c.device;
    }
    EXPECT_EQ(SDReloadNvramAndInitFw(9999, 0), SD_ERR_DEVICE_NOT_FOUND);
}

TEST(NvramParameters, WorkOnTheCallersImageOnly) {
    use_board(board("PR1", 0x2261, 1));
    const OpenPorts ports;
    // Kept for the last check of the test, which shows that none of the edits to the local image
    // reached the adapter.
    const Bytes adapter_image = get_nvram(ports[0]);
    Bytes img(512, 0);
    put32(img, 0x34, 0x0000A000);
    // The data rate occupies the three bits from 13 up in the word at 0x34: 0xA000 >> 13 = 5.
    EXPECT_EQ(SDGetVariableValue(ports[0], img.data(), NVRAMVarDataRate), 5u);
    EXPECT_EQ(SDGetVariableValue(ports[0], img.data(), NVRAMVarRiscVersion), 0u);
    EXPECT_EQ(SDGetVariableValue(ports[0], img.data(), static_cast<EnumNVRAMVar>(200)), 0u);
    // The getter has no separate status, so an unknown handle yields the error code in place of
    // the value.
    EXPECT_EQ(SDGetVariableValue(9999, img.data(), NVRAMVarDataRate), SD_ERR_DEVICE_NOT_FOUND);

    EXPECT_EQ(SDSetVariableValue(ports[0], img.data(), NVRAMVarDataRate, 9), SD_ERR_NONE);
    // Only the low three bits of the new value are kept: 9 & 7 = 1, and 1 << 13 = 0x2000. The old
    // 5 is gone, so the field is cleared before it is set.
    EXPECT_EQ(word_at(img, 0x34), 0x00002000u);
    EXPECT_EQ(SDSetVariableValue(ports[0], img.data(), NVRAMVarEnd, 1), SD_ERR_INVALID_PARAMETER);
    const Bytes before = img;
    // This parameter is accepted but changes no byte of the image, so success from the setter does
    // not prove that something was stored. An id at the end marker is an error instead.
    EXPECT_EQ(SDSetVariableValue(ports[0], img.data(), NVRAMVarRetryDelay, 7), SD_ERR_NONE);
    EXPECT_EQ(img, before);
    EXPECT_EQ(SDSetVariableValue(9999, img.data(), NVRAMVarDataRate, 1), SD_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(get_nvram(ports[0]), adapter_image);
}

}  // namespace
