// The online flash update session over the simulated host: the capability
// check, the firmware attributes, the activation and its 20-second waits
// while the chip resets, the layout queries, and the session token that keeps
// a second update of the adapter out, also from another process.
#include "flash_versions_host.h"
#include "sd_activation_double.h"

#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "onlinesession_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// While non-zero, the layout probe answers this region count (the driver's
// word, however large) and every call is counted; the library answers
// otherwise.
std::atomic<std::uint32_t> g_probe_count{0};
std::atomic<int> g_layout_calls{0};

}  // namespace

// Defined in the test program with C linkage and the library's exact signature, so the dynamic
// linker binds calls to this definition ahead of the library's own. It has to stay outside the
// unnamed namespaces, or the symbol would not be visible for that.
extern "C" SDStatusCode SDGetOptionRomLayout(int Device, SD_UINT16 HbaDevPortNum, SDM_OPT_ROM_LAYOUT* pLayout) {
    using Entry = SDStatusCode (*)(int, SD_UINT16, SDM_OPT_ROM_LAYOUT*);
    // RTLD_NEXT finds the next definition after this one in the search order, which is the real
    // entry; a plain lookup by name could return this function and recurse. The static local
    // resolves it once.
    static const auto next = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "SDGetOptionRomLayout"));
    ++g_layout_calls;
    // The count is loaded once, so the value tested is also the value stored. A call with a null
    // layout goes on to the library even while a count is set.
    if (const std::uint32_t count = g_probe_count.load(); count != 0 && pLayout != nullptr) {
        // Only the region count is filled in. Together with the too-small status this looks like a
        // normal first query, the one a caller uses to learn how large a buffer it needs.
        pLayout->NoOfRegions = count;
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    return next(Device, HbaDevPortNum, pLayout);
}

namespace {

using brenik::testing::seconds_with_clock;
using fvtest::Bytes;
using fvtest::json;

constexpr std::uint32_t kPelkoHost = 1;      // 0x2261, chip type 25
constexpr std::uint32_t kOlderHost = 2;      // 0x2031, chip type 24
constexpr std::uint32_t kNoSupportHost = 3;  // 0x2261 whose running firmware has no online attributes
constexpr std::uint32_t kNoStatusHost = 4;   // 0x2261 without region 0x95
constexpr const char* kPelkoSerial = "Q1";
constexpr std::uint32_t kSignature25 = 0xFACEFADE;

// One port for each way a capability or layout check can turn out. Q2 and Q3 have the same device
// ID as Q1 and differ from it in one property each, so a different answer can be put down to that
// property.
json session_host() {
    using fvtest::adapter;
    return bktest::host(json::array({
        adapter(kPelkoSerial, 0x2261, {kPelkoHost}),
        adapter("T1", 0x2031, {kOlderHost}),
        adapter("Q2", 0x2261, {kNoSupportHost}, {{"update_capabilities", 0}}),
        adapter("Q3", 0x2261, {kNoStatusHost},
                {{"flash", {{"regions", json::array({{{"code", 0x95}, {"remove", true}}})}}}}),
    }));
}

// The expectation is not fatal: a missing port is reported and the null pointer is still returned
// to the caller.
SDMDevice* port(std::uint32_t host) {
    SDMDevice* d = fvtest::port_of(host);
    EXPECT_NE(d, nullptr) << "host " << host;
    return d;
}

// Stores the high byte first whatever the machine's byte order: 0x11 becomes 00 00 00 11. The
// caller must leave four bytes of room at the offset, as nothing is checked here.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
// Each of the upper bytes is widened to 32 unsigned bits before its shift, so a top byte of 0x80
// or more does not run into the sign bit of an int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A RISC firmware header: attribute word, supported-device word, extended word.
Bytes firmware_header(std::uint32_t attributes, std::uint32_t device, std::uint32_t extended, std::size_t size = 120) {
    // The buffer starts with at least 120 bytes so that the four stores always fit; a shorter size
    // is cut only at the end. That is how the 119-byte case gets a header that is valid except for
    // its length.
    Bytes b(std::max<std::size_t>(size, 120), 0);
    put_be32(b, 16, 9);
    put_be32(b, 28, attributes);
    put_be32(b, 32, device);
    put_be32(b, 36, extended);
    b.resize(size);
    return b;
}

// ---- capability -----------------------------------------------------------------

TEST(OnlineSession, CapabilityCheckTakesOnlyAnOnlineCapableAdapter) {
    struct Case {
        const char* what;
        std::uint32_t host;
        std::uint32_t status;
        std::uint64_t word;
    };
    // The output word is stored for refused adapters too: it starts as 0xAAAA and must come back
    // as 0 with the unavailable status. A caller can therefore rely on the word after a refusal,
    // but not after a null adapter, which leaves it alone.
    const Case cases[] = {
        {"online-capable firmware", kPelkoHost, 0, SD_FLASH_UPDATE_CAP_ONLINE},
        {"other chip family (0x20000066)", kOlderHost, ONLINE_UPDATE_UNAVAILABLE, 0},
        {"firmware without online activation", kNoSupportHost, ONLINE_UPDATE_UNAVAILABLE, 0},
    };
    fvtest::on_host(session_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::uint64_t word = 0xAAAA;
            EXPECT_EQ(CheckFlashUpdateCapabilities(port(c.host), &word), c.status);
            EXPECT_EQ(word, c.word) << "stored in every case";
            // The query put the library in online mode; leave it.
            SDEndFlashUpdate(port(c.host)->DeviceHandle, 0, 0);
        }
        std::uint64_t word = 0xAAAA;
        EXPECT_EQ(CheckFlashUpdateCapabilities(nullptr, &word), 8u);
        EXPECT_EQ(word, 0xAAAAu) << "not stored for a null adapter";
        // The word is optional. Passing null still performs the query and succeeds, so online mode
        // has to be left here as well.
        EXPECT_EQ(CheckFlashUpdateCapabilities(port(kPelkoHost), nullptr), 0u);
        SDEndFlashUpdate(port(kPelkoHost)->DeviceHandle, 0, 0);
    });
}

// ---- firmware attributes ------------------------------------------------------------

TEST(OnlineSession, FirmwareAttributesFromAMatchingHeaderOnly) {
    // A pattern that no case produces, so an output that was not stored can be told from one
    // stored as zero.
    constexpr std::uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
    struct Case {
        const char* what;
        Bytes firmware;
        std::uint32_t device;
        std::uint32_t status;
        std::uint64_t attributes;
    };
    // The extended word forms the upper 32 bits and the attribute word the lower ones: 0x2 and
    // 0x11 give 0x0000000200000011. A header for another device returns 0 like a match but stores
    // nothing, so the status alone does not tell a caller that attributes were found; it must
    // preset the output. 119 bytes is one short of the smallest header accepted.
    const Case cases[] = {
        {"32 Gb header read for 32 Gb", firmware_header(0x11, 0x40, 0x2), FIRMWARE_SUPPORTS_PELKO, 0,
         0x0000000200000011ull},
        {"32 Gb header read for 64 Gb", firmware_header(0x11, 0x40, 0x2), FIRMWARE_SUPPORTS_VINT, 0, kUntouched},
        {"64 Gb header, whole words", firmware_header(0xFFFFFFFF, 0x80, 0x80000001, 4096), FIRMWARE_SUPPORTS_VINT, 0,
         0x80000001FFFFFFFFull},
        {"119 bytes", firmware_header(0x11, 0x40, 0x2, 119), FIRMWARE_SUPPORTS_PELKO, FIRMWARE_ATTRIBUTE_NO_HEADER,
         kUntouched},
        {"empty", Bytes{}, FIRMWARE_SUPPORTS_PELKO, FIRMWARE_ATTRIBUTE_NO_HEADER, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t attributes = kUntouched;
        // An empty case passes no buffer at all.
        const std::uint8_t* data = c.firmware.empty() ? nullptr : c.firmware.data();
        EXPECT_EQ(GetFirmwareAttribute(data, static_cast<std::uint32_t>(c.firmware.size()), c.device, &attributes),
                  c.status);
        EXPECT_EQ(attributes, c.attributes);
    }
    const Bytes header = firmware_header(1, 0x40, 0);
    // The header is good and matches the device here; the missing output pointer alone brings the
    // no-header status.
    EXPECT_EQ(GetFirmwareAttribute(header.data(), 120, 0x40, nullptr), FIRMWARE_ATTRIBUTE_NO_HEADER);
    // The length given counts, not what lies behind it.
    std::uint64_t attributes = 0;
    EXPECT_EQ(GetFirmwareAttribute(header.data(), 100, 0x40, &attributes), FIRMWARE_ATTRIBUTE_NO_HEADER);
    EXPECT_EQ(attributes, 0u);
}

// ---- activation -----------------------------------------------------------------------

TEST(OnlineSession, ActivationWaitsTwentySecondsWhileTheChipResets) {
    struct Case {
        const char* what;
        std::vector<SDStatusCode> script;  // then the library (whose answer here is 0x20000100)
        SDStatusCode status;
        std::size_t calls;
        std::int64_t seconds;
    };
    const auto times = [](SDStatusCode s, std::size_t n) { return std::vector<SDStatusCode>(n, s); };
    std::vector<SDStatusCode> busy_then_ok = times(SD_ERR_DEVICE_BUSY, 3);
    busy_then_ok.push_back(SD_ERR_NONE);
    std::vector<SDStatusCode> mixed = {SD_ERR_UNKNOWN, SD_ERR_DEVICE_BUSY, SD_ERR_UNKNOWN, 0x20000063u};
    // Busy and unknown both count as a chip still resetting, and each such answer costs 20
    // seconds: three of them before a final answer give 4 calls and 60 seconds. The limit is 30
    // calls, and the wait follows the last one too, hence 600 seconds and not 580. The first case
    // scripts 31 busy answers to show that the 31st is never asked for. Any other status ends the
    // loop at once, whether it is a success or an error.
    const Case cases[] = {
        {"busy three times, then activated", busy_then_ok, SD_ERR_NONE, 4, 60},
        {"busy every time", times(SD_ERR_DEVICE_BUSY, 31), SD_ERR_DEVICE_BUSY, 30, 600},
        {"chip reset every time", times(SD_ERR_UNKNOWN, 30), SD_ERR_UNKNOWN, 30, 600},
        {"resets, then another error", mixed, 0x20000063u, 4, 60},
        {"flashed but not activated: no retry", {SD_ERR_NOT_ACTIVATED}, SD_ERR_NOT_ACTIVATED, 1, 0},
        {"firmware region may not be reset", {SD_ERR_NOT_SUPPORTED}, SD_ERR_NOT_SUPPORTED, 1, 0},
        {"busy, then the library's own answer", {SD_ERR_DEVICE_BUSY}, SD_ERR_NOT_ACTIVATED, 2, 20},
    };
    fvtest::on_host(session_host(), [&] {
        SDMDevice* device = port(kPelkoHost);
        // Attributes other than the running firmware's: the library itself
        // answers "flashed but not activated".
        ASSERT_EQ(SDSendFlashUpdateFWAttributes(device->DeviceHandle, 0, 0x77, ONLINE_UPDATE_OUTAGE), SD_ERR_NONE);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Drops the answers left over from the case before, such as the unused 31st busy, and
            // sets the call count back to zero.
            sdactivation::activation().clear();
            for (const SDStatusCode s : c.script) sdactivation::activation().script({s});
            SDStatusCode status = 0xFFFFFFFF;
            // The seconds come from the test clock, which is why they can be compared exactly and
            // a 600-second case is practical.
            const std::int64_t seconds = seconds_with_clock([&] { status = AppActivateOnlineFlashUpdate(device); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(sdactivation::activation().calls(), c.calls);
            EXPECT_EQ(seconds, c.seconds);
        }
        sdactivation::activation().clear();
        EXPECT_EQ(AppActivateOnlineFlashUpdate(nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(sdactivation::activation().calls(), 0u);
    });
}

// Image set 2 holds firmware 10.2.3 and the records make it active: the
// activation's firmware reset runs it, and the port reports it.
TEST(OnlineSession, ActivationRunsTheNewSetsFirmware) {
    fvtest::on_host(session_host(), [] {
        SDMDevice* device = port(kPelkoHost);
        const auto primary = bksim::flash_region(kPelkoSerial, 0x01);
        const auto secondary = bksim::flash_region(kPelkoSerial, 0x02);
        ASSERT_TRUE(primary && secondary);
        // The first 0x400 bytes of the primary image serve as the template for the new set. The
        // section length in word 3 must fall within them, because its last word is rewritten
        // below.
        Bytes fw = bksim::flash_read(kPelkoSerial, primary->start, 0x400);
        const std::size_t l1 = be32(fw, 12);
        std::uint32_t delta = 0;
        // Words 4 to 6 hold the version. The change in their sum is collected in unsigned
        // arithmetic, so a decrease simply wraps: going from 9.8.7 to 10.2.3 gives 1 - 6 - 4 = -9,
        // held as 0xFFFFFFF7.
        for (const auto& [word, value] : {std::pair{4u, 10u}, {5u, 2u}, {6u, 3u}}) {
            delta += value - be32(fw, word * 4);
            put_be32(fw, word * 4, value);
        }
        // Taking the collected change off the section's last word keeps the 32-bit sum of the
        // section as it was, so its checksum still holds with the new version in place.
        put_be32(fw, (l1 - 1) * 4, be32(fw, (l1 - 1) * 4) - delta);
        bksim::flash_write(kPelkoSerial, secondary->start, fw);
        // The two 16-byte records differ only in byte 1, which is 1 in region 0x95 and 2 in region
        // 0x96, and in the checksum that follows from it.
        for (const auto& [code, mask, gen] : {std::tuple{0x95, 1, 1}, {0x96, 1, 2}}) {
            Bytes r(16, 0);
            r[0] = static_cast<std::uint8_t>(mask);
            r[1] = static_cast<std::uint8_t>(gen);
            r[4] = 1;
            std::memcpy(r.data() + 12, &kSignature25, 4);
            // Bytes 8 to 11 are still zero at this point, so the loop adds up the other three
            // words. Storing the negated sum there makes the whole record add up to zero. On a
            // little-endian machine the 0x95 record sums to 0x101 + 1 + 0xFACEFADE = 0xFACEFBE0,
            // and the stored word is 0x05310420.
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < 16; i += 4) {
                std::uint32_t w = 0;
                std::memcpy(&w, r.data() + i, 4);
                sum += w;
            }
            const std::uint32_t fix = 0u - sum;
            std::memcpy(r.data() + 8, &fix, 4);
            bksim::flash_write(kPelkoSerial, bksim::flash_region(kPelkoSerial, code)->start, r);
        }

        // The running firmware's attributes are the description's (1).
        std::uint64_t attributes = 0;
        // These attributes must agree with those of the running firmware. The test above sends
        // 0x77 instead and gets "flashed but not activated" from the library.
        const Bytes header = firmware_header(1, FIRMWARE_SUPPORTS_PELKO, 0);
        ASSERT_EQ(GetFirmwareAttribute(header.data(), 120, FIRMWARE_SUPPORTS_PELKO, &attributes), 0u);
        ASSERT_EQ(SDSendFlashUpdateFWAttributes(device->DeviceHandle, 0, attributes, ONLINE_UPDATE_OUTAGE),
                  SD_ERR_NONE);
        // Emptied just before the activation, so that the single entry expected afterwards can
        // only be the activation's own reset.
        bksim::clear_reset_log();
        SDStatusCode status = 0xFFFFFFFF;
        // No answer is scripted, so the library does the activation itself. It succeeds on the
        // first call, which leaves nothing to wait for.
        EXPECT_EQ(seconds_with_clock([&] { status = AppActivateOnlineFlashUpdate(device); }), 0);
        EXPECT_EQ(status, SD_ERR_NONE);
        const auto resets = bksim::reset_log();
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0].sub_code, 1u) << "a firmware reset";
        DEVICENODEPROPERTY node{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(device->DeviceHandle, &node), SD_ERR_NONE);
        EXPECT_STREQ(node.FirmwareVersion, "10.2.3");
        const auto sent = bksim::sent_update_attributes();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().outage_duration, ONLINE_UPDATE_OUTAGE);
    });
}

// ---- layout ----------------------------------------------------------------------------

TEST(OnlineSession, RegionLayoutAndTheSizeOfOneCode) {
    fvtest::on_host(session_host(), [] {
        SDM_OPT_ROM_LAYOUT* layout = nullptr;
        std::uint32_t size = 0xABCD;
        ASSERT_EQ(GetOptionRomRegionLayout(port(kPelkoHost), &layout, 0x95, &size), 0u);
        // Takes over the buffer before the null check, so that a failing assertion, which returns
        // early, does not leak it.
        const morix::CoreBlock<SDM_OPT_ROM_LAYOUT> owned(layout);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(size, 0x1000u);
        EXPECT_GT(layout->NoOfRegions, 10u);
        EXPECT_EQ(layout->Size, layout->NoOfRegions * 16) << "the table's bytes, as the library answers";

        SDM_OPT_ROM_LAYOUT* other = nullptr;
        size = 0xABCD;
        // An unlisted code is no error: the status is 0 and the size keeps its old value. A caller
        // who must know whether the region exists has to preset the size and compare.
        EXPECT_EQ(GetOptionRomRegionLayout(port(kPelkoHost), &other, 0x1234, &size), 0u) << "a code not listed";
        const morix::CoreBlock<SDM_OPT_ROM_LAYOUT> owned_other(other);
        EXPECT_EQ(size, 0xABCDu) << "unchanged";
        ASSERT_NE(other, nullptr) << "the layout still comes back";
        EXPECT_EQ(other->NoOfRegions, layout->NoOfRegions);
        // The comparison starts 8 bytes in, past the head of the structure, and covers 8 bytes for
        // each region.
        const auto* a = reinterpret_cast<const std::uint8_t*>(layout) + 8;
        const auto* b = reinterpret_cast<const std::uint8_t*>(other) + 8;
        EXPECT_EQ(std::memcmp(a, b, layout->NoOfRegions * 8u), 0);

        SDM_OPT_ROM_LAYOUT* untouched = nullptr;
        EXPECT_EQ(GetOptionRomRegionLayout(nullptr, &untouched, 0x95, &size), REGION_LAYOUT_NO_ADAPTER);
        EXPECT_EQ(untouched, nullptr);
        // A missing output pointer gives the same status as a missing adapter, so the two cannot
        // be told apart by the result.
        EXPECT_EQ(GetOptionRomRegionLayout(port(kPelkoHost), nullptr, 0x95, &size), REGION_LAYOUT_NO_ADAPTER);
    });
}

// Counts whose buffer size leaves 31 bits (or wraps 32) are not read: the
// second query would be handed a count far beyond its buffer.
TEST(OnlineSession, RegionCountsPastTheBufferSizeAreRefused) {
    fvtest::on_host(session_host(), [] {
        // Taking 8 bytes of head plus 8 for each region, 0x0FFFFFFF regions need 0x80000000 bytes,
        // the first size past 31 bits. 0x1FFFFFFF and 0xFFFFFFFF wrap to 0 in 32 bits and
        // 0x20000000 wraps to 8, which would look like a tiny, valid buffer.
        for (const std::uint32_t count : {0x0FFFFFFFu, 0x1FFFFFFFu, 0x20000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(count);
            g_probe_count = count;
            g_layout_calls = 0;
            SDM_OPT_ROM_LAYOUT* layout = nullptr;
            std::uint32_t size = 7;
            EXPECT_EQ(GetOptionRomRegionLayout(port(kPelkoHost), &layout, 0x95, &size), REGION_LAYOUT_NOT_READ);
            EXPECT_EQ(layout, nullptr) << "nothing allocated";
            EXPECT_EQ(size, 7u);
            EXPECT_EQ(g_layout_calls.load(), 1) << "only the probe";
        }
        // The count is global to the program; left set, it would keep answering layout queries in
        // the tests that follow.
        g_probe_count = 0;
    });
}

// The two refusing ports each break one condition: the older one has the wrong chip type, and the
// other has the right chip but lacks region 0x95. A null adapter answers 0, the same as
// unsupported.
TEST(OnlineSession, SecuredFlashUpdateNeedsChipType25AndThePrimaryStatusRegion) {
    fvtest::on_host(session_host(), [] {
        EXPECT_EQ(isSecuredFlashUpdateSupported(port(kPelkoHost)), 1u);
        EXPECT_EQ(isSecuredFlashUpdateSupported(port(kOlderHost)), 0u) << "chip type 24";
        EXPECT_EQ(isSecuredFlashUpdateSupported(port(kNoStatusHost)), 0u) << "no region 0x95";
        EXPECT_EQ(isSecuredFlashUpdateSupported(nullptr), 0u);
    });
}

// ---- the session token across processes ------------------------------------------------

TEST(OnlineSession, ASecondSessionWaitsForTheTokenToExpire) {
    // One process opens a session, records its token and stops without
    // ending it.
    fvtest::on_host(session_host(), [] {
        SDMDevice* device = port(kPelkoHost);
        std::uint64_t word = 0;
        // The capability query comes first because it puts the library in online mode, in which
        // the session is then started.
        ASSERT_EQ(CheckFlashUpdateCapabilities(device, &word), 0u);
        std::int32_t token = 0;
        ASSERT_EQ(SDStartFlashUpdate(device->DeviceHandle, 0, &token), SD_ERR_NONE);
        EXPECT_NE(token, 0);
        // Recording the token is what leaves a trace of the session beyond this block; nothing
        // here ends the session or clears the entry.
        EXPECT_EQ(UpdateFlashAccessAdapterEntry(device, static_cast<std::uint32_t>(token)), 0);
    });
    // Another one is refused while the token lives, and let in once its 900
    // seconds have passed.
    fvtest::on_host(session_host(), [] {
        SDMDevice* device = port(kPelkoHost);
        std::uint64_t word = 0;
        ASSERT_EQ(CheckFlashUpdateCapabilities(device, &word), 0u);
        std::int32_t token = 0;
        EXPECT_EQ(SDStartFlashUpdate(device->DeviceHandle, 0, &token), SD_ERR_SESSION_IN_PROGRESS);
        // Moves the virtual clock by exactly 900 seconds, so the token must already count as
        // expired at that age and not only later.
        brenik::timeseam::set_virtual_seconds(brenik::timeseam::now() + 900);
        ASSERT_EQ(SDStartFlashUpdate(device->DeviceHandle, 0, &token), SD_ERR_NONE);
        EXPECT_EQ(UpdateFlashAccessAdapterEntry(device, static_cast<std::uint32_t>(token)), 0);
        EXPECT_EQ(SDEndFlashUpdate(device->DeviceHandle, 0, token), SD_ERR_NONE);
        // A token of 0 clears the adapter's entry. It follows the end of the session, so the entry
        // stays in place for as long as the session is open.
        EXPECT_EQ(UpdateFlashAccessAdapterEntry(device, 0), 0);
        // Ended: the next update starts at once.
        ASSERT_EQ(CheckFlashUpdateCapabilities(device, &word), 0u);
        // The clock has not moved since the last session, so this start succeeds because that
        // session was ended and its entry cleared, not because a token ran out.
        EXPECT_EQ(SDStartFlashUpdate(device->DeviceHandle, 0, &token), SD_ERR_NONE);
        EXPECT_EQ(SDEndFlashUpdate(device->DeviceHandle, 0, token), SD_ERR_NONE);
    });
}

}  // namespace
