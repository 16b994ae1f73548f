// Online flash update over the simulated host: the capability query, the
// token that guards the firmware regions, sessions across processes on the
// shared clock, and the online activation.
#include "bk_flash_host.h"
#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace bktest;
using brenik::testing::Child;
using brenik::testing::ChildResult;
using brenik::testing::run_in_child;
using brenik::timeseam::kVirtualEpochSeconds;

// Every board in these tests is built with this serial, so token_path() and the bksim flash calls
// all refer to the same adapter even when a test swaps the board.
constexpr const char* kSerial = "OFU1";

// The name is keyed by the adapter's serial, here /tmp/bkfu_OFU1 before it is resolved, and not by
// port. That is why a start on ports[1] collides with a session begun on ports[0].
std::string token_path() { return brenik::paths::resolve(std::string("/tmp/bkfu_") + kSerial); }

class OnlineUpdate : public ::testing::Test {
protected:
    // Virtual time is switched on first, since at() relies on it to move sessions past their
    // expiry without waiting.
    void SetUp() override {
        brenik::timeseam::enable_virtual();
        bksim::clear_injections();
        use(0x2081, json::object());
    }
    // An empty flash object is passed on as a JSON null. Keys in extra are merged last and replace
    // the board's own. The reset log is cleared at the end, so whatever a test finds there was
    // caused by its own calls.
    void use(int device, json flash, json extra = json::object()) {
        json b = board(kSerial, device, 4, flash.empty() ? nullptr : flash);
        b.update(extra);
        use_board(b);
        bksim::clear_reset_log();
    }
    // The offset counts from the virtual epoch, not from the current time: at(901) after at(899)
    // moves the clock on by two seconds.
    static void at(std::int64_t seconds) { brenik::timeseam::set_virtual_seconds(kVirtualEpochSeconds + seconds); }
    // Another process starts a session on port 0 and leaves its token.
    static ChildResult start_session_in_child() {
        // The child exits without SDEndFlashUpdate, so the token file outlives it and holds the
        // pid of a process other than the test. Exit code 0 means that the start succeeded.
        return run_in_child([] {
            const OpenPorts ports;
            std::int32_t token = 0;
            CHILD_CHECK(SDStartFlashUpdate(ports[0], 0, &token) == SD_ERR_NONE);
            return 0;
        });
    }
    // Reads the simulated flash directly, so a write is checked without relying on the library's
    // own read. A code missing from the layout gives an empty result, which callers rule out
    // before they index into it.
    static Bytes region(std::uint16_t code) {
        const auto place = bksim::flash_region(kSerial, code);
        return place ? bksim::flash_read(kSerial, place->start, place->size) : Bytes{};
    }
};

TEST_F(OnlineUpdate, CapabilitiesFollowWhatTheDriverReportedAtLoad) {
    struct Case {
        const char* what;
        int device;
        json extra;
        SDStatusCode status;
    };
    const Case cases[] = {
        {"FG-D reporting", 0x2081, json::object(), SD_ERR_NONE},
        {"FG-Q reporting", 0x2261, json::object(), SD_ERR_NONE},
        {"FG-D reporting 0", 0x2289, {{"update_capabilities", 0}}, SD_ERR_NOT_SUPPORTED},
        {"FG-E", 0x2532, json::object(), SD_ERR_NOT_SUPPORTED},
        {"FG-T", 0x2031, json::object(), SD_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        // The board must be in place before OpenPorts is built, because the ports opened for a
        // case have to belong to that case's device.
        use(c.device, json::object(), c.extra);
        const OpenPorts ports;
        ASSERT_EQ(ports.size(), 4u) << c.what;
        // The starting bit shows how the result is delivered: success adds 0x4 to what the caller
        // had, 0x100 | 0x4 = 0x104, and a refusal leaves 0x100 as it was.
        SD_UINT64 caps = 0x100;
        EXPECT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, &caps), c.status) << c.what;
        EXPECT_EQ(caps, c.status == SD_ERR_NONE ? 0x104u : 0x100u) << c.what;
    }
    // The last case's board, which does not support the query, is still installed. A null pointer
    // nevertheless gives the parameter error, so that check comes before the support check.
    const OpenPorts ports;
    EXPECT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, nullptr), SD_ERR_INVALID_PARAMETER);
    SD_UINT64 caps = 0;
    EXPECT_EQ(SDGetFlashUpdateCapabilities(9999, 0, &caps), SD_ERR_DEVICE_NOT_FOUND);
}

TEST_F(OnlineUpdate, VirtualPortsTakeNoPart) {
    // One function carries both ports: ports[0] is the physical port and ports[1] the virtual port
    // on top of it.
    use_board(
        adapter(kSerial, 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(1), virt_port(11, 1)}))})));
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 2u);
    SD_UINT64 caps = 0;
    std::int32_t token = 0;
    EXPECT_EQ(SDGetFlashUpdateCapabilities(ports[1], 0, &caps), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDStartFlashUpdate(ports[1], 0, &token), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDEndFlashUpdate(ports[1], 0, token), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDSendFlashUpdateFWAttributes(ports[1], 0, 1, 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDOnlineActivateFlashUpdate(ports[1]), SD_ERR_NOT_SUPPORTED);
    // The same start on the physical port gets as far as checking its arguments, so the refusals
    // above come from the port being virtual.
    EXPECT_EQ(SDStartFlashUpdate(ports[0], 0, nullptr), SD_ERR_INVALID_PARAMETER);
}

// In online mode the firmware regions need a live token; NVRAM does not.
TEST_F(OnlineUpdate, TokenGuardsTheFirmwareRegions) {
    const OpenPorts ports;
    SD_UINT64 caps = 0;
    // This query is what puts the library into online mode. Without it the write below would be an
    // offline one and would need no token.
    ASSERT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, &caps), SD_ERR_NONE);

    const Bytes firmware = region(0x01);
    ASSERT_FALSE(firmware.empty());
    Bytes image = firmware;
    // One flipped byte is enough to tell a refused write from one that reached the flash.
    image[100] ^= 0xFF;
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 0, image.data(), static_cast<SD_UINT32>(image.size()), 0x01),
              SD_ERR_FLASH_UPDATE_TOKEN_NOT_SET);
    EXPECT_EQ(region(0x01), firmware);

    Bytes nvram = region(0x15);
    ASSERT_EQ(nvram.size(), 512u);
    // The region's own bytes are written back, so the flash contents stay the same while the call
    // still passes the token check.
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, nvram.data(), 512, 0x15), SD_ERR_NONE);

    std::int32_t token = 0;
    ASSERT_EQ(SDStartFlashUpdate(ports[0], 0, &token), SD_ERR_NONE);
    // The token is the pid of the process that started the session, which is how a later End can
    // tell whose session it is.
    EXPECT_EQ(token, ::getpid());
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 0, image.data(), static_cast<SD_UINT32>(image.size()), 0x01), SD_ERR_NONE);
    EXPECT_EQ(region(0x01), image);
    EXPECT_TRUE(bksim::reset_log().empty()) << "online mode activates later";

    // Ending with the matching token also deletes the file; the access check below confirms that
    // nothing is left to block the next start.
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, token), SD_ERR_NONE);
    EXPECT_NE(::access(token_path().c_str(), F_OK), 0);
}

// An update that asked for the capability but never started a session ends
// online mode with End(0): later offline writes of the firmware go through
// and reset the adapter again.
TEST_F(OnlineUpdate, EndWithoutASessionLeavesOnlineMode) {
    const OpenPorts ports;
    SD_UINT64 caps = 0;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, &caps), SD_ERR_NONE);
    Bytes image = region(0x01);
    ASSERT_FALSE(image.empty());
    image[100] ^= 0xFF;
    const auto size = static_cast<SD_UINT32>(image.size());
    // The refusal proves that online mode is on, so the successful write further down can be
    // credited to End.
    ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], 0, image.data(), size, 0x01), SD_ERR_FLASH_UPDATE_TOKEN_NOT_SET);

    // With no token file there is no session to end, and the call reports it as expired. It leaves
    // online mode all the same, so the error must not be read as "nothing happened".
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, 0), SD_ERR_SESSION_EXPIRED);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 0, image.data(), size, 0x01), SD_ERR_NONE);
    EXPECT_EQ(region(0x01), image);
    EXPECT_FALSE(bksim::reset_log().empty()) << "offline writes reset the firmware";
}

// End(0) ends online mode but never takes another process's live token,
// nor a planted file that reads 0.
TEST_F(OnlineUpdate, EndWithTokenZeroRemovesNoFile) {
    const ChildResult owner = start_session_in_child();
    ASSERT_EQ(owner.exit_code, 0) << owner.stderr_text;
    const auto held = brenik::files::read_file(token_path());
    ASSERT_TRUE(held);

    const OpenPorts ports;
    SD_UINT64 caps = 0;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, &caps), SD_ERR_NONE);
    // Here a token file exists but names another pid, so the answer is SD_ERR_UNKNOWN and not the
    // expired status that a missing file gives.
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, 0), SD_ERR_UNKNOWN);
    EXPECT_EQ(brenik::files::read_file(token_path()), held);
    Bytes image = region(0x01);
    image[100] ^= 0xFF;
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 0, image.data(), static_cast<SD_UINT32>(image.size()), 0x01), SD_ERR_NONE)
        << "online mode is over; the other process's session does not guard offline writes";

    // The file holds the expiry time on its first line and the token on its second. This one is
    // still live for 900 seconds and its token equals the argument 0, so a plain comparison would
    // match and delete it.
    const std::string zero = std::to_string(kVirtualEpochSeconds + 900) + "\n0\n";
    ASSERT_EQ(::unlink(token_path().c_str()), 0);
    ASSERT_TRUE(brenik::files::write_atomic(token_path(), std::string_view(zero)));
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, 0), SD_ERR_UNKNOWN);
    EXPECT_EQ(brenik::files::read_file(token_path()), zero);
}

TEST_F(OnlineUpdate, SessionsAcrossProcessesOnTheSharedClock) {
    const ChildResult first = start_session_in_child();
    ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
    const auto first_text = brenik::files::read_file(token_path());
    ASSERT_TRUE(first_text);

    const OpenPorts ports;
    std::int32_t token = 0;
    // The child started at second 0 and a session lasts 900 seconds, so at 899 its token is still
    // live although the child has exited.
    at(899);
    EXPECT_EQ(SDStartFlashUpdate(ports[1], 0, &token), SD_ERR_SESSION_IN_PROGRESS) << "the adapter's token, any port";
    EXPECT_EQ(brenik::files::read_file(token_path()), first_text);
    SD_UINT64 caps = 0;
    ASSERT_EQ(SDGetFlashUpdateCapabilities(ports[0], 0, &caps), SD_ERR_NONE);
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, ::getpid()), SD_ERR_UNKNOWN) << "not our token";
    EXPECT_EQ(brenik::files::read_file(token_path()), first_text);

    // One second past the expiry the same End call changes its answer from unknown to expired, and
    // a new start may take the token over.
    at(901);
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, ::getpid()), SD_ERR_SESSION_EXPIRED);
    ASSERT_EQ(SDStartFlashUpdate(ports[0], 0, &token), SD_ERR_NONE);
    // The new expiry counts from the takeover and not from the first session: 901 + 900 = 1801
    // seconds after the epoch.
    EXPECT_EQ(brenik::files::read_file(token_path()),
              std::to_string(kVirtualEpochSeconds + 901 + 900) + "\n" + std::to_string(::getpid()) + "\n");

    // The roles are now swapped: a fresh process on the same virtual clock, still at 901, must
    // find the parent's token live.
    const ChildResult other = run_in_child([] {
        const OpenPorts p;
        std::int32_t t = 0;
        CHILD_CHECK(SDStartFlashUpdate(p[0], 0, &t) == SD_ERR_SESSION_IN_PROGRESS);
        return 0;
    });
    EXPECT_EQ(other.exit_code, 0) << other.stderr_text;
    EXPECT_EQ(SDEndFlashUpdate(ports[0], 0, token), SD_ERR_NONE);
}

TEST_F(OnlineUpdate, RacingStartsHaveOneWinner) {
    // All five children are created before the first wait, so their starts can overlap. No racer
    // ends its session and the clock stands still, so a late starter still meets the winner's
    // token.
    std::vector<std::unique_ptr<Child>> racers;
    for (int i = 0; i < 5; ++i)
        racers.push_back(std::make_unique<Child>([] {
            const OpenPorts ports;
            std::int32_t token = 0;
            const SDStatusCode st = SDStartFlashUpdate(ports[0], 0, &token);
            // An unexpected status becomes 30, which neither count below accepts, so it fails the
            // test instead of passing for a lost race.
            return st == SD_ERR_NONE ? 10 : st == SD_ERR_SESSION_IN_PROGRESS ? 20 : 30;
        }));
    std::vector<int> codes;
    for (auto& r : racers) codes.push_back(r->wait().exit_code);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 10), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 20), 4);
}

TEST_F(OnlineUpdate, APlantedSymlinkBlocksStartAndStays) {
    const std::string elsewhere = brenik::paths::resolve("/tmp/elsewhere");
    ASSERT_TRUE(brenik::files::write_atomic(elsewhere, std::string_view("keep")));
    ASSERT_EQ(::symlink(elsewhere.c_str(), token_path().c_str()), 0);
    const OpenPorts ports;
    std::int32_t token = 0;
    // The clock is far beyond any 900-second session, so the refusal cannot come from a token that
    // is still live.
    at(100000);
    EXPECT_EQ(SDStartFlashUpdate(ports[0], 0, &token), SD_ERR_SESSION_IN_PROGRESS);
    // lstat looks at the link itself; stat would follow it to the target and could not show that
    // the link survived.
    struct stat st {};
    ASSERT_EQ(::lstat(token_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(brenik::files::read_file(elsewhere), "keep");
}

TEST_F(OnlineUpdate, ActivationNeedsTheRunningAttributes) {
    const OpenPorts ports;
    // Attributes other than the running firmware's (1): nothing is sent or reset.
    ASSERT_EQ(SDSendFlashUpdateFWAttributes(ports[0], 0, 3, 45), SD_ERR_NONE);
    // The send call accepted the mismatched value, so the comparison with the running firmware
    // happens at activation.
    EXPECT_EQ(SDOnlineActivateFlashUpdate(ports[0]), SD_ERR_NOT_ACTIVATED);
    EXPECT_TRUE(bksim::reset_log().empty());
    EXPECT_TRUE(bksim::sent_update_attributes().empty());

    // A second send replaces the attributes stored by the first, so the same open ports can now
    // activate.
    ASSERT_EQ(SDSendFlashUpdateFWAttributes(ports[0], 0, 1, 45), SD_ERR_NONE);
    EXPECT_EQ(SDOnlineActivateFlashUpdate(ports[0]), SD_ERR_NONE);
    const auto sent = bksim::sent_update_attributes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].capabilities, 1u);
    EXPECT_EQ(sent[0].outage_duration, 45u);
    EXPECT_EQ(sent[0].reserved, Bytes(20, 0));
    std::vector<std::uint32_t> port_nums;
    for (const auto& e : bksim::reset_log()) {
        EXPECT_EQ(e.sub_code, 1u);
        port_nums.push_back(e.port_num);
    }
    EXPECT_EQ(port_nums, (std::vector<std::uint32_t>{1, 2, 3, 4})) << "every function of the adapter";
    EXPECT_EQ(SDOnlineActivateFlashUpdate(9999), SD_ERR_DEVICE_NOT_FOUND);
}

TEST_F(OnlineUpdate, ActivationNeedsAFirmwareRegionThatResets) {
    // The layout is reduced to one firmware region marked as not resetting. The attributes sent
    // below do match, which leaves the region as the reason for the refusal.
    use(0x2081, {{"regions", json::array({{{"code", 0x01}, {"reset", false}}})}});
    const OpenPorts ports;
    ASSERT_EQ(SDSendFlashUpdateFWAttributes(ports[0], 0, 1, 45), SD_ERR_NONE);
    EXPECT_EQ(SDOnlineActivateFlashUpdate(ports[0]), SD_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(bksim::reset_log().empty());
}

}  // namespace
