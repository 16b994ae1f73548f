// The flash update request: each keyword's effect on the record, the cut of
// a long path, the release of the record, and the update lock that keeps two
// updates and a release from another thread apart.
#include "coreutil_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "ossimpl_internal.h"

#include "../src/optionromupdate_seam.h"
#include "flash_versions_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path work_dir() {
    // The tests in this file share one directory, under BRENIK_ROOT if that is set and under the
    // system's temporary directory otherwise. Equal names therefore refer to the same file, which
    // the next use overwrites.
    const char* root = std::getenv("BRENIK_ROOT");
    fs::path dir = fs::path(root != nullptr ? root : fs::temp_directory_path().string()) / "requests";
    fs::create_directories(dir);
    return dir;
}

// A sparse file of `size` bytes.
std::string file_of_size(const std::string& name, std::uint64_t size) {
    const fs::path path = work_dir() / name;
    // O_TRUNC drops the content of an earlier case's file with the same name, so no old bytes
    // remain. The directory part of the name must exist already, as open creates only the file.
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    // Growing the file by ftruncate writes no data, which is what makes the 5 GiB file of a later
    // test affordable.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path.string();
}

class RequestTest : public ::testing::Test {
protected:
    // The record belongs to the process, not to the fixture, so it is released before and after
    // each test. Otherwise a request left by one test would be the starting state of the next.
    void SetUp() override { freeUserOptionROMReq(); }
    void TearDown() override { freeUserOptionROMReq(); }
};

// A request recorded before each case: region 0x01, this file and size,
// activation on. A keyword changes only its own fields.
constexpr std::uint32_t kOldSize = 100;
constexpr std::uint8_t kOldActivate = 1;

TEST_F(RequestTest, KeywordsSetTheirFieldsAndRefuseOversizedFiles) {
    struct Case {
        const char* keyword;
        std::optional<std::uint64_t> file_size;  // a file of this size as value
        const char* text;                        // else this text (may be null)
        std::uint32_t status;
        std::uint32_t region;
        bool new_file;  // FileName and FileSize are the case's file
        std::uint8_t activate;
        // The default lets most rows leave this out; the rows for act set it where the earlier
        // value matters.
        std::uint8_t activate_before = kOldActivate;
    };
    // Rows that expect this value are those where the keyword must leave the region alone:
    // oversized files, act, and the unknown keyword bios, which still returns 0.
    constexpr std::uint32_t kOld = 0x01;
    // For all, sizes 0x10000 and 0x20000 select region 0x00 and the other sizes, zero included,
    // 0xFF. Limits are inclusive: fw takes 0x40000 and refuses 0x40001 with 30, boot refuses it
    // with 31. A refused file keeps the old region, but its name and size are already in the
    // record. For region, "0x2b" and "43" both mean 43, "0X2B" reads as 0, and null gives
    // 0xFFFFFFFF. A null for act keeps the earlier value.
    const Case cases[] = {
        {"all", 0x10000, nullptr, 0, 0x00, true, kOldActivate},
        {"all", 0x20000, nullptr, 0, 0x00, true, kOldActivate},
        {"all", 0x100000, nullptr, 0, 0xFF, true, kOldActivate},
        {"all", 0x10001, nullptr, 0, 0xFF, true, kOldActivate},
        {"all", 0, nullptr, 0, 0xFF, true, kOldActivate},
        {"all", std::nullopt, nullptr, 0, 0xFF, false, kOldActivate},
        {"ALL", 0x10000, nullptr, 0, 0x00, true, kOldActivate},
        {"fw", 0x40000, nullptr, 0, 0x01, true, kOldActivate},
        {"FW", 0x40001, nullptr, 30, kOld, true, kOldActivate},
        {"fwmorv", 0x80000, nullptr, 0, 0x01, true, kOldActivate},
        {"fwmorv", 0x80001, nullptr, 30, kOld, true, kOldActivate},
        {"fwvamofc", 0x80000, nullptr, 0, 0x01, true, kOldActivate},
        {"fwvamofc", 0x80001, nullptr, 30, kOld, true, kOldActivate},
        {"fwvamofcoe", 0x80000, nullptr, 0, 0xA4, true, kOldActivate},
        {"fwvamofcoe", 0x80001, nullptr, 30, kOld, true, kOldActivate},
        {"fwlorn", 2621440, nullptr, 0, 0x01, true, kOldActivate},
        {"fwlorn", 2621441, nullptr, 30, kOld, true, kOldActivate},
        {"boot", 0x40000, nullptr, 0, 0x07, true, kOldActivate},
        {"Boot", 0x40001, nullptr, 31, kOld, true, kOldActivate},
        {"boot", std::nullopt, nullptr, 0, 0x07, false, kOldActivate},
        {"sp", std::nullopt, "ignored", 0, 0x2B, false, kOldActivate},
        {"edc", std::nullopt, nullptr, 0, 0xFE, false, kOldActivate},
        {"act", std::nullopt, "0", 0, kOld, false, 0},
        {"act", std::nullopt, "1", 0, kOld, false, 1},
        {"act", std::nullopt, "yes", 0, kOld, false, 1, 0},
        {"act", std::nullopt, nullptr, 0, kOld, false, 0, 0},
        {"act", std::nullopt, nullptr, 0, kOld, false, 1, 1},
        {"region", std::nullopt, "0x2b", 0, 0x2B, false, kOldActivate},
        {"region", std::nullopt, "43", 0, 43, false, kOldActivate},
        {"region", std::nullopt, "0X2B", 0, 0, false, kOldActivate},
        {"region", std::nullopt, nullptr, 0, 0xFFFFFFFF, false, kOldActivate},
        {"bios", std::nullopt, "x", 0, kOld, false, kOldActivate},
    };
    const std::string old_file = file_of_size("old.bin", kOldSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + (c.file_size ? std::to_string(*c.file_size) : "no file"));
        // The record is not released between rows, so these two calls write all four checked
        // fields anew: fw with a 100-byte file sets region, name and size, and act sets the
        // activation. If either failed, the comparisons below would mean nothing.
        ASSERT_EQ(addUserOptionROMRequest("fw", old_file.c_str()), 0u);
        ASSERT_EQ(addUserOptionROMRequest("act", c.activate_before != 0 ? "1" : "0"), 0u);
        // The string has to live as long as the pointer taken from it in the next line, which is
        // also used for the comparison of the name.
        const std::string file = c.file_size ? file_of_size("new.bin", *c.file_size) : std::string();
        const char* value = c.file_size ? file.c_str() : c.text;

        EXPECT_EQ(addUserOptionROMRequest(c.keyword, value), c.status);
        const SOptionROMRequest* r = getUserOptionROMReq();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Region, c.region);
        EXPECT_STREQ(r->FileName, c.new_file ? file.c_str() : old_file.c_str());
        // A row without a file must show the old size of 100, which proves that the keyword did
        // not touch the file fields.
        EXPECT_EQ(r->FileSize, c.new_file ? static_cast<std::uint32_t>(*c.file_size) : kOldSize);
        EXPECT_EQ(r->ActivateFw, c.activate);
    }
}

TEST_F(RequestTest, UnmeasurableFileLeavesTheRecordUnchanged) {
    const std::string old_file = file_of_size("old.bin", kOldSize);
    ASSERT_EQ(addUserOptionROMRequest("boot", old_file.c_str()), 0u);
    // 5 GiB is 5368709120, above the 32-bit maximum of 4294967295. Cut to 32 bits it would become
    // 1073741824, a plausible but wrong size, so the request has to refuse it with 13.
    const std::string huge = file_of_size("huge.bin", 5ull << 30);  // past the 32-bit size
    struct Case {
        const char* path;
        std::uint32_t status;
    };
    const std::string missing = (work_dir() / "missing.bin").string();
    for (const Case& c : {Case{missing.c_str(), 1}, Case{huge.c_str(), 13}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(addUserOptionROMRequest("all", c.path), c.status);
        const SOptionROMRequest* r = getUserOptionROMReq();
        ASSERT_NE(r, nullptr);
        // Unlike an oversized file, whose name and size are recorded before the refusal, a file
        // that cannot be measured changes nothing. The region would be 0x00 or 0xFF if all had
        // gone through.
        EXPECT_EQ(r->Region, 0x07u);
        EXPECT_STREQ(r->FileName, old_file.c_str());
        EXPECT_EQ(r->FileSize, kOldSize);
    }
}

// The name only feeds log lines: a longer path is cut to the field, the
// size and region are the file's.
TEST_F(RequestTest, PathLongerThanTheFieldIsCut) {
    fs::path dir = work_dir();
    while (dir.string().size() < 250) dir /= std::string(40, 'd');
    fs::create_directories(dir);
    // Each pass above adds 41 characters, a slash and 40 letters, so from a short start the
    // directory ends between 250 and 290. The name fills up to 300 with one character for the
    // slash, 9 to 49 letters, well under the usual 255 for one path part. The work directory
    // itself must be shorter than 299 characters, or the subtraction wraps.
    std::string name(300 - dir.string().size() - 1, 'f');
    // The helper puts the work directory in front of the name, so the long path is made relative
    // to it first.
    const std::string path = file_of_size((dir / name).lexically_relative(work_dir()).string(), 0x10000);
    ASSERT_EQ(path.size(), 300u);

    ASSERT_EQ(addUserOptionROMRequest("all", path.c_str()), 0u);
    const SOptionROMRequest* r = getUserOptionROMReq();
    ASSERT_NE(r, nullptr);
    // One byte of the field goes to the terminator, so the stored name is one character shorter
    // than the field.
    EXPECT_EQ(std::string(r->FileName), path.substr(0, OPTION_ROM_REQUEST_FILE_NAME_SIZE - 1));
    EXPECT_EQ(r->FileSize, 0x10000u);
    // Region 0x00 follows from the 0x10000 bytes, so the file was measured through the caller's
    // full path. The cut name would not lead to it.
    EXPECT_EQ(r->Region, 0x00u);
}

TEST_F(RequestTest, RecordLivesFromTheFirstKeywordToItsRelease) {
    EXPECT_EQ(getUserOptionROMReq(), nullptr);
    // Even a null keyword creates the record, with region 0 and an empty name, and returns 0.
    // Having a record therefore does not mean that a file was chosen.
    EXPECT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
    const SOptionROMRequest* r = getUserOptionROMReq();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Region, 0u);
    EXPECT_EQ(r->FileName[0], '\0');
    freeUserOptionROMReq();
    EXPECT_EQ(getUserOptionROMReq(), nullptr);
    // Releasing when there is no record must change nothing, since the fixture does so around each
    // test.
    freeUserOptionROMReq();
    EXPECT_EQ(getUserOptionROMReq(), nullptr);
}

// ---- the update lock ------------------------------------------------------

// Signals between two threads, with a bound on every wait so that a
// deadlock fails the test instead of hanging it.
class Signal {
public:
    // The flag stays set, so a raise that comes before the wait is not lost. There is no reset:
    // one object serves one event.
    void raise() {
        const std::lock_guard guard(mutex_);
        raised_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(mutex_);
        // The predicate covers a wake-up without a raise and a raise that came first. The result
        // is false if the limit passes with the flag still down.
        return cv_.wait_for(guard, limit, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

TEST_F(RequestTest, LockIsRecursiveAndKeepsOtherThreadsWaiting) {
    // The same thread locks twice, so a lock that was not recursive would block here or misbehave.
    // Each call needs its own unlock.
    lockOptionROMUpdate();
    lockOptionROMUpdate();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        const morix::flash::UpdateLock lock;
        entered = true;
    });
    // The pause gives the other thread time to reach the lock. If it starts later than that, the
    // check below still holds, so a slow machine cannot make the test fail wrongly.
    std::this_thread::sleep_for(50ms);
    unlockOptionROMUpdate();
    std::this_thread::sleep_for(50ms);
    // This must not end the test early: the lock is still held and the thread not joined, and
    // destroying a joinable thread terminates the program.
    EXPECT_FALSE(entered) << "the lock was taken twice and released once";
    unlockOptionROMUpdate();
    other.join();
    EXPECT_TRUE(entered);
}

// A release asked for by another thread while an update holds the lock
// returns at once; the holder's record stays readable until its final
// unlock, and nobody gets it from then on.
TEST_F(RequestTest, FreeFromAnotherThreadDuringAnUpdateReturnsAtOnce) {
    const std::string file = file_of_size("image.bin", 0x10000);
    Signal holding;
    Signal freed;
    // Results leave the update thread through these atomics and are compared after the join.
    std::atomic<bool> record_readable{false};
    std::atomic<bool> hidden_after_free{false};
    std::thread update([&] {
        const morix::flash::UpdateLock lock;
        ASSERT_EQ(addUserOptionROMRequest("all", file.c_str()), 0u);
        // The pointer is taken before the release, because the getter returns null afterwards even
        // to the thread that holds the lock.
        const SOptionROMRequest* held = getUserOptionROMReq();
        holding.raise();
        if (!freed.wait()) return;
        hidden_after_free = getUserOptionROMReq() == nullptr;
        // Reading through the old pointer after the release checks that the record's memory
        // outlives it while the update runs. Name and region must still be those of the request:
        // 0x10000 bytes under all give region 0x00.
        record_readable = held != nullptr && std::string(held->FileName) == file && held->Region == 0x00;
    });
    ASSERT_TRUE(holding.wait());
    // The explicit policy forces a separate thread. A deferred task would not start by itself, and
    // the timed wait below would not report it as ready.
    auto release = std::async(std::launch::async, [] { freeUserOptionROMReq(); });
    // Five seconds is less than the ten the update thread waits for its signal, so a release that
    // blocks is noticed while the lock is still held.
    const bool returned = release.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the release waited for the update lock";
    // Raised whether or not the release came back: the update then ends and gives up its lock, so
    // a release that was blocked can finish as well and the waits below return.
    freed.raise();
    update.join();
    release.wait();
    EXPECT_TRUE(hidden_after_free);
    EXPECT_TRUE(record_readable);
    EXPECT_EQ(getUserOptionROMReq(), nullptr);
    // A new request after the update gets a record of its own.
    EXPECT_EQ(addUserOptionROMRequest("boot", file.c_str()), 0u);
    ASSERT_NE(getUserOptionROMReq(), nullptr);
    EXPECT_EQ(getUserOptionROMReq()->Region, 0x07u);
}

// The inventory frees the request under the OS critical section; an update
// that holds the update lock and waits for that section must not deadlock
// with it. In a child process, so that a hang fails instead of blocking.
TEST(RequestLock, FreeUnderTheCriticalSectionWhileAnUpdateWaitsForIt) {
    const std::string file = file_of_size("image.bin", 0x20000);
    // The body runs in a child with a limit of 20 seconds, after which the hang is reported
    // instead of stopping the whole test run.
    const brenik::testing::ChildResult result = brenik::testing::run_in_child_within([&] {
        CHILD_CHECK(OSSInitCriticalSection() == 0);
        CHILD_CHECK(addUserOptionROMRequest("all", file.c_str()) == 0);
        // This thread plays the inventory: it takes the critical section first and then releases
        // the request. The update takes its locks the other way round, the update lock first and
        // then the section.
        CHILD_CHECK(OSSEnterCriticalSection() == 0);
        Signal holding;
        std::thread update([&] {
            const morix::flash::UpdateLock lock;
            holding.raise();
            // The update's region read waits for the section here.
            OSSEnterCriticalSection();
            OSSLeaveCriticalSection();
        });
        CHILD_CHECK(holding.wait());
        // Gives the update time to block on the section while it holds its lock. If the release
        // waited for that lock now, each thread would wait for the other.
        std::this_thread::sleep_for(50ms);
        freeUserOptionROMReq();
        // The record is hidden at once, although the update has not ended yet.
        CHILD_CHECK(getUserOptionROMReq() == nullptr);
        // The section must be left before the join, because the update needs it to finish.
        OSSLeaveCriticalSection();
        update.join();
        // The update's final unlock must not bring the released record back.
        CHILD_CHECK(getUserOptionROMReq() == nullptr);
        return 0;
    }, 20s);
    if (result.hung) ADD_FAILURE() << "the release under the critical section hung";
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

// Two updates, each holding the lock across its request and its update:
// the second waits for the first to end, and each writes its own file to
// its own region, as its request recorded them.
TEST(RequestLock, TwoUpdatesEachWriteTheirOwnRequest) {
    const bktest::json host = bktest::host(bktest::json::array({fvtest::adapter("E1", 0x2532, {1})}));
    vhtest::on_view_host(
        host,
        [] {
            constexpr std::size_t kJobSize = 0x4000;  // the two regions' size
            struct Job {
                std::string file;
                std::uint32_t region;
                std::vector<std::uint8_t> bytes;
            };
            std::vector<Job> jobs;
            for (const auto& [name, region, fill] :
                 {std::tuple{"a.bin", 0x29u, 0xA5}, std::tuple{"b.bin", 0x2Au, 0x5A}}) {
                Job j{(work_dir() / name).string(), region, std::vector<std::uint8_t>(kJobSize)};
                // The patterns start at 0xA5 and 0x5A and both grow by one, so at each offset the
                // two files differ by 0x4B. A swapped or mixed write shows at any byte.
                for (std::size_t i = 0; i < j.bytes.size(); ++i) j.bytes[i] = static_cast<std::uint8_t>(fill + i);
                // The stream is a temporary, so it is flushed and closed at the end of this
                // statement, before an update opens the file.
                std::ofstream(j.file, std::ios::binary).write(reinterpret_cast<const char*>(j.bytes.data()), kJobSize);
                jobs.push_back(j);
            }
            // Both update threads add to the event list, so it needs a mutex of its own. It cannot
            // lean on the update lock, which is what the test is checking.
            std::mutex events_mutex;
            std::vector<std::string> events;
            const auto note = [&](std::string e) {
                const std::lock_guard guard(events_mutex);
                events.push_back(std::move(e));
            };
            // The multiboot updater's double writes the request's file to the
            // request's region.
            morix::flash::dispatch::Updaters u = morix::flash::dispatch::library_updaters();
            // The double ignores the file name passed to it and reads the record, so a request
            // overwritten by the other thread would put the wrong file or region into the flash.
            // It returns 8 without a record and 34 if the write fails.
            u.region_update = [&](SDMDevice* d, const char*) -> std::uint32_t {
                const SOptionROMRequest* r = getUserOptionROMReq();
                if (r == nullptr) return 8;
                std::ifstream in(r->FileName, std::ios::binary);
                std::vector<std::uint8_t> bytes(r->FileSize);
                in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                note(std::string("write ") + r->FileName);
                return SDUpdateOptionRomEx(d->DeviceHandle, 1, bytes.data(), static_cast<SD_UINT32>(bytes.size()),
                                           r->Region) == SD_ERR_NONE
                           ? 0u
                           : 34u;
            };
            // Declared after the events and their lambda, which the double refers to, so it is
            // destroyed before them.
            const morix::flash::dispatch::ScopedUpdaters installed(std::move(u));
            SDMDevice* device = fvtest::port_of(1);
            ASSERT_NE(device, nullptr);

            Signal first_recorded;
            // Starting at 0xFFFF makes an update that did not run visible. Each thread writes its
            // own element, so no lock is needed for the vector.
            std::vector<std::uint32_t> statuses(2, 0xFFFF);
            const auto run = [&](std::size_t i) {
                // Held from the first keyword to the end of the update. If the lock were taken per
                // call, the second thread could replace the record between the first one's request
                // and its write.
                const morix::flash::UpdateLock lock;
                note("locked " + jobs[i].file);
                EXPECT_EQ(addUserOptionROMRequest("all", jobs[i].file.c_str()), 0u);
                // The order counts: all sets a region from the file's size, 0xFF for 0x4000 bytes,
                // and this keyword then replaces it. The number goes in as decimal text, "41" for
                // 0x29 and "42" for 0x2A.
                EXPECT_EQ(addUserOptionROMRequest("region", std::to_string(jobs[i].region).c_str()), 0u);
                if (i == 0) {
                    // Raised with the lock held and the request recorded, so the second thread
                    // starts after the first owns the lock. That fixes the order of the expected
                    // events.
                    first_recorded.raise();
                    std::this_thread::sleep_for(100ms);  // the second tries to record meanwhile
                }
                std::uint16_t count = 0;
                statuses[i] = updateOptionROMSingleHBA(device, jobs[i].file.c_str(), &count, 0, 1);
                note("done " + jobs[i].file);
            };
            const auto writes = bktest::journal_calls(22, [&] {
                std::thread first(run, 0);
                ASSERT_TRUE(first_recorded.wait());
                std::thread second(run, 1);
                first.join();
                second.join();
            });
            EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0}));
            const std::vector<std::string> expected = {"locked " + jobs[0].file, "write " + jobs[0].file,
                                                       "done " + jobs[0].file,   "locked " + jobs[1].file,
                                                       "write " + jobs[1].file,  "done " + jobs[1].file};
            // The whole sequence is compared: if the second thread got in early, its "locked"
            // entry would stand before the first one's "done".
            EXPECT_EQ(events, expected);
            EXPECT_FALSE(writes.empty());
            for (const Job& j : jobs) {
                SCOPED_TRACE(j.file);
                const auto place = bksim::flash_region("E1", static_cast<std::uint16_t>(j.region));
                ASSERT_TRUE(place);
                // The bytes are read back from where each region starts, so a write that returned
                // success but went to the other region is still found.
                EXPECT_EQ(bksim::flash_read("E1", place->start, kJobSize), j.bytes);
            }
        },
        {.before_inventory = [] {
            // The critical section has to exist before the inventory runs, because the inventory
            // enters it when it frees the request.
            ASSERT_EQ(OSSInitCriticalSection(), 0);
            rbtest::use_installation("", rbtest::supported_line(0x0001));
        }});
}

}  // namespace
