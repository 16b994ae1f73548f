// The shared data file: its creation, upgrade and slots across processes,
// the queue operations on a mapping (append, compaction, drain) with
// untrusted field values, and the semaphores that guard it.
#include "bk_api.h"
#include "bk_event.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bk::bkapi_hbaptevq_t;
using bk::bkapi_shared_t;
using bk::EXT_ASYNC_EVENT;
using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// Both values go into host_no. They differ so that a drain for one port can be checked against
// records of the other in the same queue.
constexpr std::uint32_t kPortA = 0x11;
constexpr std::uint32_t kPortB = 0x22;

// The braces zero the whole record first, so fields not set here stay 0. A code of 0 is what the
// tests read as an empty place, so callers pass a nonzero code.
EXT_ASYNC_EVENT event(std::uint32_t code, std::uint32_t host, std::uint32_t tag = 0) {
    EXT_ASYNC_EVENT e{};
    e.AsyncEventCode = code;
    e.host_no = host;
    e.Rsvd_1 = tag;  // identifies the event in a test
    return e;
}

// make_unique value-initializes the struct, so every test starts with no slot active or taken and
// all tails at 0. It lives on the heap because each slot carries a queue of 1024 records.
std::unique_ptr<bkapi_shared_t> empty_shared() { return std::make_unique<bkapi_shared_t>(); }

// Only the first n records are read, since a drain may fill less than the buffer and leave older
// records behind. The caller must keep n within events.size().
std::vector<std::uint32_t> tags(const std::vector<EXT_ASYNC_EVENT>& events, std::size_t n) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(events[i].Rsvd_1);
    return out;
}

// ---- Queue operations ----------------------------------------------------

TEST(SharedQueue, FullQueueWithHolesIsCompactedBeforeTheNextAppend) {
    // The setup writes the queue directly, because appends alone would leave no holes. The regular
    // holes run 5, 8, 11 up to 899, which makes 299, and place 1023 is the 300th.
    auto shared = empty_shared();
    shared->libinst_flags[0] = bk::kSlotQueueActive | bk::kSlotTaken;
    bkapi_hbaptevq_t& q = shared->hbaptevq[0];
    std::vector<std::uint32_t> kept;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        // 300 emptied places, the first at 5 and the last at 1023.
        const bool hole = (i >= 5 && i < 5 + 3 * 299 && (i - 5) % 3 == 0) || i == 1023;
        if (hole) continue;
        q.eventbuf[i] = event(0x8012, kPortA, i);
        kept.push_back(i);
    }
    ASSERT_EQ(kept.size(), 724u);
    // 1024 is one past the last place, so the tail says full although 300 places are empty. That
    // is the state that must lead to compaction instead of an overwrite.
    q.q_tail = 1024;

    // Compaction moves the 724 kept events to places 0 to 723, the new one goes to 724, and the
    // tail ends at 725.
    bk::shm::append_event(*shared, event(0x8011, kPortA, 5000));

    EXPECT_EQ(q.q_tail, 725);
    // Survivors must keep their relative order, because drains hand events out oldest first.
    for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(q.eventbuf[i].Rsvd_1, kept[i]) << i;
    EXPECT_EQ(q.eventbuf[724].Rsvd_1, 5000u);
    // Places behind the new tail must be cleared. A moved event left at its old place as well
    // would be delivered twice.
    for (std::size_t i = 725; i < 1024; ++i) ASSERT_EQ(q.eventbuf[i].AsyncEventCode, 0u) << i;
}

TEST(SharedQueue, FullQueueWithoutHolesOverwritesTheOldestAndDrainsOldestFirst) {
    auto shared = empty_shared();
    shared->libinst_flags[0] = bk::kSlotQueueActive | bk::kSlotTaken;
    // Appends 0 to 1023 fill the queue. With no hole to reclaim, 1024 goes to place 0 and 1025 to
    // place 1, so events 0 and 1 are lost and the tail is 2.
    for (std::uint32_t i = 0; i < 1026; ++i) bk::shm::append_event(*shared, event(0x8012, kPortA, i));
    bkapi_hbaptevq_t& q = shared->hbaptevq[0];
    EXPECT_EQ(q.q_tail, 2);
    EXPECT_EQ(q.eventbuf[0].Rsvd_1, 1024u);
    EXPECT_EQ(q.eventbuf[1].Rsvd_1, 1025u);

    // A buffer of 64 makes the drain take 16 full rounds for 1024 events, and the 17th call
    // returns 0 and ends the loop. The order must therefore hold across calls, not just inside
    // one.
    std::vector<EXT_ASYNC_EVENT> out(64);
    std::vector<std::uint32_t> all;
    for (std::size_t n; (n = bk::shm::drain_port(q, kPortA, out, true)) > 0;) {
        const auto got = tags(out, n);
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_EQ(all.size(), 1024u);
    // After the wrap the oldest survivor is at place 2, so the drain has to begin there, run to
    // 1023 and then take places 0 and 1. That gives tags 2 to 1025.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 2) << i;
}

TEST(SharedQueue, DrainTakesOnlyThePortsEventsUpToTheRoomAndDropsUnknownCodes) {
    auto shared = empty_shared();
    shared->libinst_flags[0] = bk::kSlotQueueActive | bk::kSlotTaken;
    // Events of the two ports alternate, so each drain has to step over records it doesn't own.
    // The unknown code 0x9999 lands at place 8, between events that port A takes in its first
    // drain.
    for (std::uint32_t i = 0; i < 20; ++i) {
        bk::shm::append_event(*shared, event(0x8012, kPortA, i));
        bk::shm::append_event(*shared, event(0x8015, kPortB, 100 + i));
        if (i == 3) bk::shm::append_event(*shared, event(0x9999, kPortA, 999));
    }
    bkapi_hbaptevq_t& q = shared->hbaptevq[0];
    std::vector<EXT_ASYNC_EVENT> out(10);

    // The first ten known events fill the buffer exactly. Tag 999 is absent from the result and
    // uses up no room, or tag 9 would be missing.
    ASSERT_EQ(bk::shm::drain_port(q, kPortA, out, true), 10u);
    EXPECT_EQ(tags(out, 10), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(bk::shm::drain_port(q, kPortA, out, true), 10u);
    EXPECT_EQ(tags(out, 10), (std::vector<std::uint32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    // Port A has nothing left, yet the 20 events of port B are still queued. A return of 0 speaks
    // for the port asked about, not for the queue.
    EXPECT_EQ(bk::shm::drain_port(q, kPortA, out, true), 0u);

    std::vector<EXT_ASYNC_EVENT> b(64);
    ASSERT_EQ(bk::shm::drain_port(q, kPortB, b, true), 20u);
    EXPECT_EQ(b[0].Rsvd_1, 100u);
    EXPECT_EQ(b[19].Rsvd_1, 119u);
    // Clearing the code is what frees a place. Once both ports are drained no code may remain, and
    // that includes the unknown event, which was dropped and not delivered.
    for (const auto& rec : q.eventbuf) ASSERT_EQ(rec.AsyncEventCode, 0u);
    EXPECT_EQ(q.q_head, 0);
}

TEST(SharedQueue, NoRoomLeavesTheQueueAsItIs) {
    auto shared = empty_shared();
    // Only the active bit is set: an append looks at that bit and does not need the slot to be
    // taken.
    shared->libinst_flags[0] = bk::kSlotQueueActive;
    bk::shm::append_event(*shared, event(0x8012, kPortA, 1));
    bk::shm::append_event(*shared, event(0x9999, kPortA, 2));
    // An empty buffer returns 0 just as an empty queue does, so a caller can't tell the two apart
    // by the result. Even the unknown code, which a drain with room discards, must stay in place.
    EXPECT_EQ(bk::shm::drain_port(shared->hbaptevq[0], kPortA, {}, true), 0u);
    EXPECT_EQ(shared->hbaptevq[0].eventbuf[0].AsyncEventCode, 0x8012u);
    EXPECT_EQ(shared->hbaptevq[0].eventbuf[1].AsyncEventCode, 0x9999u);
}

TEST(SharedQueue, EventsGoToEveryActiveSlotOnly) {
    // Slots 1, 4 and 6 cover both bits set, active alone and taken alone. Slots 1 and 4 receive
    // the event, so the active bit alone decides.
    auto shared = empty_shared();
    shared->libinst_flags[1] = bk::kSlotQueueActive | bk::kSlotTaken;
    shared->libinst_flags[4] = bk::kSlotQueueActive;  // given back at a reclaim, still active
    shared->libinst_flags[6] = bk::kSlotTaken;        // taken, queue not active
    bk::shm::append_event(*shared, event(0x8012, kPortA, 7));
    for (int s = 0; s < bk::kLibInstanceSlots; ++s) {
        const bool expected = s == 1 || s == 4;
        EXPECT_EQ(shared->hbaptevq[s].q_tail, expected ? 1 : 0) << s;
        EXPECT_EQ(shared->hbaptevq[s].eventbuf[0].Rsvd_1, expected ? 7u : 0u) << s;
    }
}

// One case of a tail read from the mapping, which another process may have set to any 16-bit
// value. The expected tail is one more than the place where the new event lands.
struct UntrustedTail {
    std::uint16_t q_tail;
    bool full;  // every place holds an event
    std::uint16_t expected_tail;
    std::size_t written_at;
};

TEST(SharedQueue, UntrustedTailAndHeadStayInsideTheQueue) {
    // A tail above 1024 counts as 1024, the full state. 700 is in range and used as it stands: the
    // event replaces the one at 700, without a look at whether the place was occupied, and the
    // tail becomes 701.
    const UntrustedTail cases[] = {
        {0xFFFF, false, 1, 0},  // read as 1024: compacted, nothing kept
        {1025, true, 1, 0},     // read as 1024, no hole: overwrite from the front
        {1024, true, 1, 0},
        {700, true, 701, 700},
    };
    for (const auto& c : cases) {
        auto shared = empty_shared();
        shared->libinst_flags[2] = bk::kSlotQueueActive;
        bkapi_hbaptevq_t& q = shared->hbaptevq[2];
        if (c.full)
            for (std::uint32_t i = 0; i < 1024; ++i) q.eventbuf[i] = event(0x8010, kPortB, i);
        q.q_tail = c.q_tail;
        // The head is out of range in every case, and neither the append nor the drain may use it
        // as an index. The drain leaves it at 0.
        q.q_head = 0xFFFF;
        bk::shm::append_event(*shared, event(0x8012, kPortA, 4242));
        EXPECT_EQ(q.q_tail, c.expected_tail) << c.q_tail;
        EXPECT_EQ(q.eventbuf[c.written_at].Rsvd_1, 4242u) << c.q_tail;

        // The append has just corrected the tail, so the bad value is put back to let the drain
        // meet it as well.
        q.q_tail = c.q_tail;
        std::vector<EXT_ASYNC_EVENT> out(64);
        // Exactly one event comes back: in the full cases the other 1023 places belong to port B
        // and must be passed over.
        EXPECT_EQ(bk::shm::drain_port(q, kPortA, out, true), 1u) << c.q_tail;
        EXPECT_EQ(q.q_head, 0);
    }
}

TEST(SharedSlots, UnknownFlagBitsAreIgnoredAndKept) {
    auto shared = empty_shared();
    // The missing bits are 0x1 and 0x4, so the slot counts as inactive and free although 30 other
    // bits are set. Taking it must add just these two, which gives 0xFFFFFFFF, and releasing it
    // must clear just these two again.
    shared->libinst_flags[0] = 0xFFFFFFFA;  // all bits but "active" and "taken"
    bk::shm::append_event(*shared, event(0x8012, kPortA));
    EXPECT_EQ(shared->hbaptevq[0].q_tail, 0);
    EXPECT_EQ(bk::shm::take_slot(*shared), 0);
    EXPECT_EQ(shared->libinst_flags[0], 0xFFFFFFFFu);
    bk::shm::release_slot(*shared, 0);
    EXPECT_EQ(shared->libinst_flags[0], 0xFFFFFFFAu);
}

TEST(SharedSlots, AllTakenReclaimsEveryOtherSlotAndTakesSlotZero) {
    auto shared = empty_shared();
    // With no free slot left, taking one falls back to a reclaim. Slots 0 and 3 get an event each
    // to show whose queue is emptied.
    for (auto& f : shared->libinst_flags) f = bk::kSlotQueueActive | bk::kSlotTaken;
    shared->hbaptevq[0].eventbuf[0] = event(0x8012, kPortA, 1);
    shared->hbaptevq[0].q_tail = 1;
    shared->hbaptevq[3].eventbuf[0] = event(0x8012, kPortA, 3);
    shared->hbaptevq[3].q_tail = 1;

    EXPECT_EQ(bk::shm::take_slot(*shared), 0);
    EXPECT_EQ(shared->libinst_flags[0], bk::kSlotQueueActive | bk::kSlotTaken);
    // The reclaim removes the taken bit but leaves the queues active, so a process that still uses
    // its slot goes on receiving events.
    for (int s = 1; s < bk::kLibInstanceSlots; ++s) EXPECT_EQ(shared->libinst_flags[s], bk::kSlotQueueActive) << s;
    EXPECT_EQ(shared->hbaptevq[0].q_tail, 0);
    EXPECT_EQ(shared->hbaptevq[0].eventbuf[0].AsyncEventCode, 0u);
    EXPECT_EQ(shared->hbaptevq[3].eventbuf[0].Rsvd_1, 3u);  // other queues are left alone
    // Slot 1 lost its taken bit in the reclaim, so this call finds it free and no second reclaim
    // takes place.
    EXPECT_EQ(bk::shm::take_slot(*shared), 1);
}

// ---- The file across processes -------------------------------------------

std::string shared_path() { return brenik::paths::resolve("/tmp/bknative_shared.dat"); }

// A file that can't be opened gives an empty vector, so a missing file shows up as a size mismatch
// in the caller.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
    ::unlink(path.c_str());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the mode is set. The mode needs its own call because the creation mode depends on the umask.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), mode);
}

// Returns a private snapshot, not a mapping, so later changes by other processes don't show in it.
// A shorter file leaves the rest zero and a longer one is cut to the struct.
std::unique_ptr<bkapi_shared_t> read_shared() {
    const auto bytes = read_bytes(shared_path());
    auto shared = empty_shared();
    std::memcpy(shared.get(), bytes.data(), std::min(bytes.size(), sizeof(bkapi_shared_t)));
    return shared;
}

// Returns 0 if the file can't be examined. The mask drops the file type bits, so the result
// compares directly with a value such as 0600.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Opens the database in a child; the exit code is the slot taken (or 100 +
// the open status). With `close`, the child gives the slot back.
int open_in_child(bool close) {
    // The descriptor, mapping and slot number are globals of the process, so each open needs a
    // process of its own to count as a new user of the file.
    return run_in_child([close] {
               int fd = -1;
               const int rc = bkfcapi_open_database(&fd);
               if (rc != 0) return 100 + rc;
               // Copied before the close, so the exit code doesn't depend on what the close leaves
               // in the global.
               const int slot = api_library_instance;
               if (fd != api_shm_fildes || api_shared_data == nullptr) return 99;
               if (close) bkfcapi_close_database(fd);
               return slot;
           })
        .exit_code;
}

// A pipe that one process writes a byte into and another waits on.
struct Gate {
    // The gate must exist before the child starts, so that both processes hold the same pipe.
    int fds[2] = {-1, -1};
    Gate() { EXPECT_EQ(::pipe(fds), 0); }
    ~Gate() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void open_gate(char value = 1) const { EXPECT_EQ(::write(fds[1], &value, 1), 1); }
    // Blocks until a byte arrives and returns its value, which lets a child report a small number
    // such as its slot. A read that yields no byte gives -1.
    int wait() const {
        char c = 0;
        return ::read(fds[0], &c, 1) == 1 ? c : -1;
    }
};

TEST(SharedFile, FirstOpenCreatesAPrivateZeroFileAndSlotsFollowTheProcesses) {
    Gate slot_of_first, release_first;
    brenik::testing::Child first([&] {
        int fd = -1;
        if (bkfcapi_open_database(&fd) != 0) return 1;
        slot_of_first.open_gate(static_cast<char>(api_library_instance));
        release_first.wait();
        return bkfcapi_close_database(fd);
    });
    // Waiting here makes sure the file exists and the first process still holds slot 0 while the
    // file is examined.
    ASSERT_EQ(slot_of_first.wait(), 0);
    {
        const auto bytes = read_bytes(shared_path());
        ASSERT_EQ(bytes.size(), bk::kSharedFileBytes);
        EXPECT_EQ(mode_of(shared_path()), 0600u);
        std::vector<std::uint8_t> expected(bk::kSharedFileBytes, 0);
        // The flags of slot 0 are the first word of the file, and both bits fit in its low byte.
        // Everything after it must be zero.
        expected[0] = bk::kSlotQueueActive | bk::kSlotTaken;
        EXPECT_TRUE(bytes == expected);
    }
    // A second process that ends without closing keeps slot 1.
    EXPECT_EQ(open_in_child(false), 1);
    release_first.open_gate();
    EXPECT_EQ(first.wait().exit_code, 0);
    EXPECT_EQ(read_shared()->libinst_flags[0], 0u);
    // A third takes the slot the first gave back; a fourth the next free one.
    EXPECT_EQ(open_in_child(false), 0);
    // Slot 0 is held again by the third process and slot 1 by the second, both of which ended
    // without closing. The fourth therefore gets 2 and gives it back.
    EXPECT_EQ(open_in_child(true), 2);
    const auto shared = read_shared();
    EXPECT_EQ(shared->libinst_flags[1], bk::kSlotQueueActive | bk::kSlotTaken);
    EXPECT_EQ(shared->libinst_flags[2], 0u);
}

TEST(SharedFile, ShortFileIsUpgradedKeepingItsContent) {
    // 100 bytes reach past the 32 in front of slot 0's queue, so the old content covers the flags
    // and the start of that queue. The wider mode 0644 must be narrowed by the open.
    write_bytes(shared_path(), std::vector<std::uint8_t>(100, 0xAB), 0644);
    EXPECT_EQ(open_in_child(false), 0);  // 0xAB lacks the "taken" bit
    const auto bytes = read_bytes(shared_path());
    ASSERT_EQ(bytes.size(), bk::kSharedFileBytes);
    EXPECT_EQ(mode_of(shared_path()), 0600u);
    const auto shared = read_shared();
    // Taking the slot sets 0x5 in the old word: 0xAB | 0x05 is 0xAF in the low byte, and the other
    // three bytes keep 0xAB.
    EXPECT_EQ(shared->libinst_flags[0], 0xABABABAFu);
    for (std::size_t i = 4; i < 32; ++i) ASSERT_EQ(bytes[i], 0xAB) << i;
    // Slot 0's queue, which the old content reached into, starts empty.
    for (std::size_t i = 32; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(SharedFile, LongerFileIsUsedAsItIs) {
    write_bytes(shared_path(), std::vector<std::uint8_t>(bk::kSharedFileBytes + 4096, 0), 0600);
    EXPECT_EQ(open_in_child(true), 0);
    // The extra 4096 bytes must survive, so the open may grow a file but not cut it.
    EXPECT_EQ(read_bytes(shared_path()).size(), bk::kSharedFileBytes + 4096);
}

TEST(SharedFile, AllSlotsTakenOnDiskAreReclaimed) {
    auto shared = empty_shared();
    for (auto& f : shared->libinst_flags) f = bk::kSlotQueueActive | bk::kSlotTaken;
    shared->hbaptevq[0].eventbuf[0] = event(0x8012, kPortA, 1);
    shared->hbaptevq[0].q_tail = 1;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(shared.get());
    write_bytes(shared_path(), std::vector<std::uint8_t>(raw, raw + sizeof *shared), 0600);

    EXPECT_EQ(open_in_child(false), 0);
    const auto after = read_shared();
    EXPECT_EQ(after->libinst_flags[0], bk::kSlotQueueActive | bk::kSlotTaken);
    for (int s = 1; s < bk::kLibInstanceSlots; ++s) EXPECT_EQ(after->libinst_flags[s], bk::kSlotQueueActive) << s;
    EXPECT_EQ(after->hbaptevq[0].eventbuf[0].AsyncEventCode, 0u);
    // The child before this one kept slot 0, and the reclaim freed slot 1, so the next open takes
    // 1.
    EXPECT_EQ(open_in_child(false), 1);
}

TEST(SharedFile, AppendAndDrainThroughTheMapping) {
    const int rc = run_in_child([] {
                       int fd = -1;
                       if (bkfcapi_open_database(&fd) != 0) return 1;
                       bk_priv_db port;
                       // Events carry a 32-bit host_no while the port's is wider. The high part
                       // 0x5 must be ignored, or neither event would match.
                       port.host_no = 0x500000000ull | kPortA;  // stamped by its low 32 bits
                       bkfcapi_add_portev_to_shared_mem(event(0x8012, kPortA, 1));
                       bkfcapi_add_portev_to_shared_mem(event(0x8011, kPortA, 2));
                       std::array<EXT_ASYNC_EVENT, 80> out{};
                       const std::size_t n = bkfcapi_empty_sh_portevq(api_library_instance, &port, out, true);
                       bkfcapi_close_database(fd);
                       // The drain copied the events into a local array, so they can still be read
                       // after the close.
                       return n == 2 && out[0].Rsvd_1 == 1 && out[1].Rsvd_1 == 2 ? 0 : 2;
                   }).exit_code;
    EXPECT_EQ(rc, 0);
}

// ---- Semaphores ------------------------------------------------------------

int make_set(key_t key, int counters) { return ::semget(key, counters, IPC_CREAT | IPC_EXCL | 0600); }

TEST(Semaphores, CreatedPrivateWithOneCounterAtOne) {
    const int id = bkfcapi_sem_get(bk::kDbUpdateSemKey);
    ASSERT_GE(id, 0);
    semid_ds ds{};
    ASSERT_EQ(::semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.sem_nsems, 1u);
    EXPECT_EQ(::semctl(id, 0, GETVAL), 1);
    EXPECT_EQ(bkfcapi_sem_get(bk::kDbUpdateSemKey), id);
    // The counter works as a lock: 1 means free, a wait takes it to 0 and a signal brings it back
    // to 1.
    EXPECT_EQ(bkfcapi_sem_wait(id), 0);
    EXPECT_EQ(::semctl(id, 0, GETVAL), 0);
    EXPECT_EQ(bkfcapi_sem_signal(id), 0);
    EXPECT_EQ(::semctl(id, 0, GETVAL), 1);
}

TEST(Semaphores, TwoCounterSetIsRefused) {
    ASSERT_GE(make_set(bk::kFlashSemKey, 2), 0);
    ASSERT_GE(make_set(bk::kDbUpdateSemKey, 2), 0);
    const int rc = run_in_child([] {
                       // Each step has its own exit code, so a failure tells which call accepted
                       // the set.
                       if (bkfcapi_sem_get(bk::kFlashSemKey) != -1 || errno != EACCES) return 1;
                       if (bkfcapi_get_flash_sem() != -1 || api_flash_sem_id != -1) return 2;
                       int fd = -1;
                       if (bkfcapi_open_database(&fd) != 1 || api_shared_data != nullptr) return 3;
                       return 0;
                   }).exit_code;
    EXPECT_EQ(rc, 0);
    // The refused open must not leave a data file behind, so the semaphore has to be checked
    // before the file is created.
    EXPECT_NE(::access(shared_path().c_str(), F_OK), 0);
}

TEST(Semaphores, SetOfAnotherUserIsRefused) {
    const int id = make_set(bk::kFlashSemKey, 1);
    ASSERT_GE(id, 0);
    semid_ds ds{};
    ASSERT_EQ(::semctl(id, 0, IPC_STAT, &ds), 0);
    ds.sem_perm.uid = 4321;
    // Mode 0666 lets everyone use the set, so the refusal can come only from the owner and not
    // from a failed permission check.
    ds.sem_perm.mode = 0666;
    if (::semctl(id, 0, IPC_SET, &ds) != 0) GTEST_SKIP() << "cannot give the set to another user here";
    EXPECT_EQ(bkfcapi_sem_get(bk::kFlashSemKey), -1);
    EXPECT_EQ(bkfcapi_get_flash_sem(), -1);
}

TEST(Semaphores, TimedWaitGivesUpAtTheSeamDeadline) {
    // From here time moves only by advance(), so the limit can pass without a real wait.
    brenik::timeseam::enable_virtual();
    const int id = bkfcapi_sem_get(bk::kFlashSemKey);
    ASSERT_GE(id, 0);
    Gate held, release;
    // The holder doesn't signal before it ends. The second timed wait below can succeed only
    // because its count is given back when the process exits.
    brenik::testing::Child holder([&] {
        if (bkfcapi_sem_wait(id) != 0) return 1;
        held.open_gate();
        release.wait();
        return 0;
    });
    ASSERT_EQ(held.wait(), 1);

    std::int64_t waited = 0;
    int rc = 0;
    brenik::testing::ClockedThread waiter([&] {
        const std::int64_t start = brenik::timeseam::steady_ns();
        rc = bkfcapi_sem_timed_wait(id, bk::kFlashSemWait);
        waited = brenik::timeseam::steady_ns() - start;
    });
    // Once the waiter waits, the clock moves on by the limit.
    brenik::testing::settle(waiter);
    // The clock may move only after the waiter has computed its deadline. Moved earlier, it would
    // push the deadline out too and the wait would not end.
    brenik::timeseam::advance(bk::kFlashSemWait);
    waiter.join();
    EXPECT_EQ(rc, -1);
    EXPECT_GE(waited, std::chrono::nanoseconds(bk::kFlashSemWait).count());

    // Released while waiting: acquired without the clock moving.
    const int this_thread = static_cast<int>(::gettid());
    std::thread late([&] {
        // The release is held back until this thread sleeps in the wait, so the test covers waking
        // a waiter and not finding a free semaphore.
        brenik::testing::settle([&] { return brenik::timeseam::thread_asleep(this_thread); });
        release.open_gate();
    });
    EXPECT_EQ(bkfcapi_sem_timed_wait(id, bk::kFlashSemWait), 0);
    late.join();
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(bkfcapi_sem_signal(id), 0);
}

}  // namespace
