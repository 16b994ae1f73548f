// The stores under the library-wide lock: a writer waits at most two
// minutes for another process, a nested take passes, and two processes
// writing the same store one after the other both keep their adapters.
#include "persist_fixture.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"

#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

using namespace persist_test;
using namespace std::chrono_literals;
using brenik::testing::Child;

constexpr std::uint32_t kForever = 0xFFFFFFFFu;

bool exists(const std::string& file) { return std::filesystem::exists(file); }

// Waits in real time (the clock may be virtual) for a file another process
// leaves.
bool wait_for_file(const std::string& file) {
    return brenik::testing::spin_until([&] { return exists(file); });
}

class LockTest : public PersistTest {
protected:
    // The fixture gets a second adapter under instance 1, so that two writers can each store their
    // own port in the same file.
    void SetUp() override {
        PersistTest::SetUp();
        install_object("");
        add_adapter(1, kPort1, 1);
    }

    std::uint32_t store_target(std::uint32_t instance, const Name& port) {
        const auto list = summaries({{kTargetNode, kTargetPort, 3, 0}});
        const FoAdapterKey names = names_of(kNode0, port);
        return FoSetDataToPersistentStorage(instance, &names, nullptr, list.get());
    }
};

TEST_F(LockTest, AHolderElsewhereMakesEveryWriterGiveUpAfterTwoMinutes) {
    const std::string held = path("/tmp/lock-held");
    const std::string done = path("/tmp/lock-done");
    // Known contents in both stores, compared again at the end to prove that no call wrote before
    // it had the lock.
    write_bytes(store_file(), "before\n");
    write_bytes(path("/etc/modules.conf"), "options bkafc10 a=1\n");
    Child holder([&] {
        const int id = getMORIXMutexID();
        CHILD_CHECK(id >= 0 && morix_LockAccessMutex(id, kForever) == 0);
        write_bytes(held, "x");
        while (!exists(done)) ::usleep(1000);
        return morix_UnlockAccessMutex(id);
    });
    ASSERT_TRUE(wait_for_file(held));
    // From here on the two-minute waits run on the virtual clock. The holder sleeps with plain
    // usleep() and only watches for the "done" file, so it keeps the lock for as long as the loop
    // needs.
    brenik::timeseam::enable_virtual();
    auto list = summaries({{kTargetNode, kTargetPort, 3, 0}});
    auto luns = std::make_unique<TGT_LUN_DATA_LIST>();
    const FoAdapterKey names = names_of(kNode0, kPort0);
    std::vector<std::uint8_t> room(LB_LIST_SIZE(LB_POLICY_ENTRIES));
    auto* policy = reinterpret_cast<LbTypeList*>(room.data());
    std::uint8_t deleted = 0;
    Slots set;
    // The table covers each way into the stores, including the plain read, which has to wait for
    // the lock like the writers.
    const struct {
        const char* name;
        std::function<std::uint32_t()> call;
    } writers[] = {
        {"store", [&] { return FoSetDataToPersistentStorage(0, &names, nullptr, list.get()); }},
        {"read", [&] { return FoGetDataFromPersistentStorage(0, luns.get(), list.get(), &names); }},
        {"old form", [&] { return bkapi_set_data_to_old_persist_store(0, &names, nullptr, list.get()); }},
        {"old-form deletion",
         [&] { return bkapi_del_old_persist_dev_entry(kModule, &set.list, &deleted, kPort0.data()); }},
        {"load-balancing types", [&] { return bkfoapi_get_set_lbtype(1, 0, policy, 1); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        std::uint32_t status = 0;
        const std::int64_t seconds = brenik::testing::seconds_with_clock([&] { status = w.call(); });
        EXPECT_EQ(status, SD_ERR_DEVICE_BUSY);
        // The wait must last the full 120 seconds but leaves room for only one more, so a call
        // that waited out the lock twice would fail here.
        EXPECT_GE(seconds, 120);
        EXPECT_LE(seconds, 121);
    }
    write_bytes(done, "x");
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(read_bytes(store_file()), "before\n");
    EXPECT_EQ(read_bytes(path("/etc/modules.conf")), "options bkafc10 a=1\n");
    EXPECT_FALSE(exists(backup_file()));
    EXPECT_TRUE(commands.empty());
}

TEST_F(LockTest, ANestedTakePasses) {
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    ASSERT_EQ(morix_LockAccessMutex(id, kForever), 0);
    // The store call takes the lock again while this process holds it, and gives up only its own
    // take. The outer unlock below therefore still succeeds.
    EXPECT_EQ(store_target(0, kPort0), 0u);
    EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    EXPECT_EQ(read_bytes(store_file()),
              adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n");
}

TEST_F(LockTest, ASecondWriterWaitsForTheFirstsDepmod) {
    const std::string in_depmod = path("/tmp/a-in-depmod");
    const std::string release = path("/tmp/a-release");
    Child first([&] {
        // The runner is replaced in the child process only. It stands in for depmod and blocks
        // there, which keeps the first writer inside the lock until the release file appears.
        morix::seams::set_runner([&](const std::vector<std::string>&, morix::seams::Output) {
            write_bytes(in_depmod, "x");
            while (!exists(release)) ::usleep(1000);
            return 0;
        });
        // Expectations that fail in a child would not reach the parent's test result, so the
        // outcome is passed on as the exit code.
        return store_target(0, kPort0) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(wait_for_file(in_depmod));
    Child second([&] { return store_target(1, kPort1) == 0 ? 0 : 1; });
    // The second writer must still be waiting after 300 ms, and the file must show only the first
    // one's entry: the store is written before depmod runs, and the lock is held across both.
    EXPECT_FALSE(brenik::testing::process_ends_within(second.pid(), 300ms));
    const std::string first_only = adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) + "\n";
    EXPECT_EQ(read_bytes(store_file()), first_only);
    write_bytes(release, "x");
    const auto a = first.wait();
    const auto b = second.wait();
    EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
    EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    // Both adapters are present only if the second writer read the store after it got the lock.
    // Had it read before waiting, its rewrite would have lost adapter 0.
    EXPECT_EQ(read_bytes(store_file()), adapter_token(0, kPort0) + target_tokens(0, 3, 0, kTargetNode, kTargetPort) +
                                            adapter_token(1, kPort1) +
                                            target_tokens(1, 3, 0, kTargetNode, kTargetPort) + "\n");
    // The backup is the text the second writer found, which confirms the order of the two writes.
    EXPECT_EQ(read_bytes(backup_file()), first_only);
}

}  // namespace
