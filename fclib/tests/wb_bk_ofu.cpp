// White-box tests of the online flash-update token files: their life across
// the shared clock, their contents and permissions, and what may stand at
// their fixed path in the shared folder.
#include "bk_ofu.h"
#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/hostile_paths.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using brenik::testing::Child;
using brenik::testing::ChildResult;
using brenik::timeseam::kVirtualEpochSeconds;

// Runs the token functions on a real file while the virtual clock stands where the test puts it.
// Start writes two lines, the expiry second and the process id, and hands out that id as the
// token; the later calls read the file back and judge it by the clock and the token they are
// given. The file's name comes from the adapter's serial, so changing the serial moves the
// following calls to another file. Child processes stand in for other callers, since each brings a
// process id of its own.
class TokenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the first Start: the tests compare exact expiry seconds, which a
        // running clock would shift.
        brenik::timeseam::enable_virtual();
        hw_.device_id = 0x2081;
        set_serial("RFD0042");
        // Only a pointer is stored, so a later set_serial takes effect without touching pdb_
        // again.
        pdb_.hw_info = &hw_;
        pdb_.interface_type = 1;
    }
    void set_serial(const char* serial) {
        // Clearing first removes the tail of a longer earlier serial, and copying at most one byte
        // less than the field keeps a terminator at its end.
        std::memset(hw_.serial_num, 0, sizeof hw_.serial_num);
        std::strncpy(hw_.serial_num, serial, sizeof hw_.serial_num - 1);
    }
    static std::string path_of(const std::string& serial) { return brenik::paths::resolve("/tmp/bkfu_" + serial); }
    std::string path() const { return path_of(hw_.serial_num); }
    std::string contents() const { return brenik::files::read_file(path()).value_or("<none>"); }
    // Sets a fixed distance from the epoch and does not add to the present time, so at(0) turns
    // the clock back.
    static void at(std::int64_t seconds_after_epoch) {
        brenik::timeseam::set_virtual_seconds(kVirtualEpochSeconds + seconds_after_epoch);
    }

    bk_hw_info hw_;
    bk_priv_db pdb_;
};

TEST_F(TokenFiles, StartWritesExpiryAndProcessPrivately) {
    std::int32_t token = 0;
    ASSERT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE);
    EXPECT_EQ(token, ::getpid());
    // The clock still stands at the epoch, so a lifetime of 900 seconds gives epoch + 900.
    EXPECT_EQ(contents(), std::to_string(kVirtualEpochSeconds + 900) + "\n" + std::to_string(::getpid()) + "\n");
    struct stat st {};
    // lstat does not follow links, so a symbolic link here would fail the regular-file check
    // instead of passing on behalf of its target.
    ASSERT_EQ(::lstat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the set-id and sticky bits as well, so the mode has to be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(TokenFiles, LiveTokenBlocksStartUntilItExpires) {
    std::int32_t token = 0;
    ASSERT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE);
    const std::string first = contents();

    at(899);
    std::int32_t other = 0;
    EXPECT_EQ(bk::start_fut(&pdb_, &other), SD_ERR_SESSION_IN_PROGRESS);
    // A refused Start leaves the caller's token variable alone.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(contents(), first);

    // A token another process left behind is replaced once it expired.
    const ChildResult r = brenik::testing::run_in_child([this] {
        at(901);
        std::int32_t t = 0;
        if (bk::start_fut(&pdb_, &t) != SD_ERR_NONE || t != ::getpid()) return 1;
        return 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_NE(contents(), first);
    // The first line is the expiry, and it counts from the new Start: 901 + 900 = 1801 seconds
    // after the epoch.
    EXPECT_EQ(contents().substr(0, contents().find('\n')), std::to_string(kVirtualEpochSeconds + 901 + 900));
}

// The writer's check and End's check differ only at the expiry second.
TEST_F(TokenFiles, LivenessAroundTheExpirySecond) {
    struct Case {
        std::int64_t when;
        std::uint32_t exist;    // 0: a live token for the writers
        std::uint32_t expired;  // 1: still live for End
    };
    // The token expires at 900. In that very second a writer may already replace it while End
    // still accepts it; at 901 both treat it as gone. The two results run in opposite senses: 0
    // means live in the first and 1 in the second.
    const Case cases[] = {{0, 0, 1}, {899, 0, 1}, {900, 1, 1}, {901, 1, 0}};
    std::int32_t token = 0;
    ASSERT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE);
    for (const Case& c : cases) {
        at(c.when);
        EXPECT_EQ(bkfcapi_is_fut_exist(&pdb_), c.exist) << c.when;
        EXPECT_EQ(bkfcapi_is_fut_expired(&pdb_, 0), c.expired) << c.when;
    }
    ASSERT_EQ(::unlink(path().c_str()), 0);
    // Without a file both functions answer as they do for an expired token.
    EXPECT_EQ(bkfcapi_is_fut_exist(&pdb_), 1u);
    EXPECT_EQ(bkfcapi_is_fut_expired(&pdb_, 0), 0u);
}

TEST_F(TokenFiles, EndRemovesOnlyALiveMatchingToken) {
    EXPECT_EQ(bk::end_fut(&pdb_, 1), SD_ERR_SESSION_EXPIRED) << "no file";

    std::int32_t token = 0;
    ASSERT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE);
    EXPECT_EQ(bk::end_fut(&pdb_, token + 1), SD_ERR_UNKNOWN);
    EXPECT_EQ(::access(path().c_str(), F_OK), 0) << "another token keeps the file";
    EXPECT_EQ(bk::end_fut(&pdb_, token), SD_ERR_NONE);
    EXPECT_NE(::access(path().c_str(), F_OK), 0);

    ASSERT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE);
    // 901 is the first second that End counts as expired; at 900 it would still have removed the
    // file.
    at(901);
    EXPECT_EQ(bk::end_fut(&pdb_, token), SD_ERR_SESSION_EXPIRED);
    EXPECT_EQ(::access(path().c_str(), F_OK), 0) << "an expired file stays until the next Start";
}

TEST_F(TokenFiles, ThePrimitivesKeepTheirResults) {
    std::int32_t token = 0;
    // An absent file is success for this primitive, while end_fut reports the same situation as an
    // expired session.
    EXPECT_EQ(bkfcapi_clear_fut(&pdb_, 5), 0u) << "nothing to remove";
    ASSERT_EQ(bkfcapi_get_fut(&pdb_, &token), 0u);
    EXPECT_EQ(bkfcapi_get_fut(&pdb_, &token), 1u) << "live: not replaced";
    EXPECT_EQ(bkfcapi_clear_fut(&pdb_, static_cast<std::uint32_t>(token) + 1), 1u);
    EXPECT_EQ(bkfcapi_clear_fut(&pdb_, static_cast<std::uint32_t>(token)), 0u);
    EXPECT_NE(::access(path().c_str(), F_OK), 0);
}

TEST_F(TokenFiles, UnreadableContentsCountAsExpired) {
    // The first three texts have no number on the first line. The last has 2^64, one more than 64
    // unsigned bits can hold. The second carries 42 as its process line, and even that matching
    // token does not let End succeed.
    for (const char* text : {"", "soon\n42\n", "\n\n", "18446744073709551616\n1\n"}) {
        ASSERT_TRUE(brenik::files::write_atomic(path(), std::string_view(text)));
        EXPECT_EQ(bkfcapi_is_fut_exist(&pdb_), 1u) << '"' << text << '"';
        EXPECT_EQ(bk::end_fut(&pdb_, 42), SD_ERR_SESSION_EXPIRED) << '"' << text << '"';
        std::int32_t token = 0;
        EXPECT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_NONE) << '"' << text << '"';
        ASSERT_EQ(::unlink(path().c_str()), 0);
    }
}

TEST_F(TokenFiles, SerialsThatNameNoFileGetNone) {
    for (const char* serial : {"", "../etc/x", "a/b", "/"}) {
        set_serial(serial);
        // 7 is a marker: it must survive, which shows that a refused Start does not write the
        // token.
        std::int32_t token = 7;
        EXPECT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_UNKNOWN) << serial;
        EXPECT_EQ(token, 7) << serial;
        EXPECT_EQ(bkfcapi_is_fut_exist(&pdb_), 1u) << "the writers see no token: " << serial;
        EXPECT_EQ(bkfcapi_get_fut(&pdb_, &token), 1u) << serial;
    }
    // Looks at the two places a careless path would have reached: the bare prefix for the empty
    // serial, and the folder outside for the one with dots.
    EXPECT_NE(::access(brenik::paths::resolve("/tmp/bkfu_").c_str(), F_OK), 0);
    EXPECT_NE(::access(brenik::paths::resolve("/etc/x").c_str(), F_OK), 0);
}

// Whatever else stands at the path blocks Start and is left as it is.
TEST_F(TokenFiles, APlantedPathBlocksStartAndStays) {
    for (const auto& c : brenik::testing::hostile_paths()) {
        // Clears what the previous case left. unlink does not remove a directory, hence the rmdir,
        // and failures are ignored because not every call has something to remove.
        const std::string elsewhere = brenik::paths::resolve("/tmp/elsewhere");
        ::unlink(elsewhere.c_str());
        ::unlink(path().c_str());
        ::rmdir(path().c_str());
        if (!c.prepare(path(), elsewhere)) {
            ADD_FAILURE() << c.name << ": cannot prepare the path";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(path().c_str(), &before), 0) << c.name;

        std::int32_t token = 0;
        EXPECT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_SESSION_IN_PROGRESS) << c.name;
        at(5000);  // long after any expiry a file could claim
        EXPECT_EQ(bk::start_fut(&pdb_, &token), SD_ERR_SESSION_IN_PROGRESS) << c.name;
        EXPECT_EQ(bk::end_fut(&pdb_, ::getpid()), SD_ERR_UNKNOWN) << c.name;
        EXPECT_EQ(bkfcapi_clear_fut(&pdb_, static_cast<std::uint32_t>(::getpid())), 1u) << c.name;
        // Turns the clock back so that the next case begins at the epoch again.
        at(0);

        struct stat after {};
        ASSERT_EQ(::lstat(path().c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        // An unchanged inode, together with mode and owner, shows that the object was neither
        // replaced nor altered, even if something similar now stood at the path.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        struct stat target {};
        // If the other place exists after the calls it must be empty, or Start wrote through a
        // link.
        if (::stat(elsewhere.c_str(), &target) == 0) {
            EXPECT_EQ(target.st_size, 0) << c.name;
        }
    }
}

TEST_F(TokenFiles, RacingStartsLeaveOneWinner) {
    constexpr int kRacers = 6;
    std::vector<std::unique_ptr<Child>> racers;
    // All racers are created before the first is waited for, so their Starts can overlap.
    for (int i = 0; i < kRacers; ++i)
        racers.push_back(std::make_unique<Child>([this] {
            std::int32_t token = 0;
            const SDStatusCode st = bk::start_fut(&pdb_, &token);
            // 10 is a win and 20 a proper refusal. 30 is counted nowhere, so an unexpected status
            // makes the number of losers fall short.
            if (st == SD_ERR_NONE) return 10;
            return st == SD_ERR_SESSION_IN_PROGRESS ? 20 : 30;
        }));
    int winners = 0;
    int losers = 0;
    pid_t winner = 0;
    for (auto& r : racers) {
        const pid_t pid = r->pid();
        const ChildResult res = r->wait();
        if (res.exit_code == 10) {
            ++winners;
            winner = pid;
        }
        if (res.exit_code == 20) ++losers;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, kRacers - 1);
    // The file must name the racer that was told it had won; a loser that overwrote it would leave
    // another process id.
    EXPECT_EQ(contents(), std::to_string(kVirtualEpochSeconds + 900) + "\n" + std::to_string(winner) + "\n");
}

}  // namespace
