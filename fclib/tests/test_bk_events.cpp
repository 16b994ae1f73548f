// Asynchronous events end to end, on the virtual clock: the driver queues
// them, the event thread fetches them at its polls into the shared data
// file, and SDGetAen hands them over per port and per process.
#include "bk_test_host.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/hostile_paths.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using brenik::testing::ChildResult;
using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// The three-port host: instance i is the port with host_no i + 1.
constexpr std::uint64_t host_of_instance(int instance) { return static_cast<std::uint64_t>(instance) + 1; }

// Moves the shared clock `seconds` on, stopping at each tick of the event
// thread until it sleeps again; it polls at its 14th tick after the load and
// every 15 ticks after that, so a poll that falls in the range is over when
// this returns.
void tick(int seconds) { brenik::testing::run_clock_for(std::chrono::seconds(seconds)); }

struct Aen {
    SDStatusCode status = 0;
    std::vector<SD_UINT32> codes;
};

Aen get_aen(int handle, SD_UINT32 bytes = 1024) {
    std::vector<ASYNCEVENT> events(bytes / sizeof(ASYNCEVENT) + 1);
    for (auto& e : events) e.EventCode = 0xEEEE;
    SD_UINT32 count = 0xFFFF;
    Aen out;
    out.status = SDGetAen(handle, events.data(), bytes, &count);
    if (out.status == 0)
        for (SD_UINT32 i = 0; i < count; ++i) out.codes.push_back(events[i].EventCode);
    return out;
}

// Runs `body` in a child on the three-port host with all ports open.
ChildResult on_three_ports(const std::function<int(const bktest::OpenPorts&)>& body) {
    return run_in_child([&] {
        bktest::use_host(bktest::three_port_host());
        bktest::OpenPorts ports;
        CHILD_CHECK(ports.size() == 3);
        return body(ports);
    });
}

class AsyncEvents : public ::testing::Test {
protected:
    void SetUp() override { brenik::timeseam::enable_virtual(); }
};

TEST_F(AsyncEvents, LinkDownReachesGetAenAtTheFirstPollAndNotBefore) {
    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        CHILD_CHECK(SDEnableAen(ports[0]) == 0);
        bksim::set_link(host_of_instance(0), false);
        tick(13);
        const Aen early = get_aen(ports[0]);
        CHILD_CHECK(early.status == 0 && early.codes.empty());
        tick(1);
        const Aen first = get_aen(ports[0]);
        CHILD_CHECK(first.status == 0);
        CHILD_CHECK(first.codes == std::vector<SD_UINT32>{SD_AEN_LINK_DOWN});
        DEVICEPORTPROPERTY port{};
        CHILD_CHECK(SDGetHbaDevicePortProperty(ports[0], 0, &port) == 0);
        CHILD_CHECK(port.PortState == 2);
        // Then every 15 seconds.
        bksim::set_link(host_of_instance(0), true);
        tick(14);
        CHILD_CHECK(get_aen(ports[0]).codes.empty());
        tick(1);
        CHILD_CHECK(get_aen(ports[0]).codes == std::vector<SD_UINT32>{SD_AEN_LINK_UP});
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

// The caller drains while the event thread appends: link changes keep coming
// from another thread that also runs the clock, and every change reaches
// SDGetAen once, in order.
TEST_F(AsyncEvents, DrainingWhileTheThreadAppendsLosesNothing) {
    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        CHILD_CHECK(SDEnableAen(ports[0]) == 0);
        constexpr int kChanges = 8;
        std::vector<SD_UINT32> expected;
        std::atomic<bool> done{false};
        std::thread link_changes([&] {
            for (int i = 0; i < kChanges; ++i) {
                const bool up = i % 2 == 1;
                bksim::set_link(host_of_instance(0), up);
                expected.push_back(up ? SD_AEN_LINK_UP : SD_AEN_LINK_DOWN);
                tick(i == 0 ? 14 : 15);
            }
            done = true;
        });
        std::vector<SD_UINT32> got;
        const auto drain = [&] {
            const Aen aen = get_aen(ports[0]);
            got.insert(got.end(), aen.codes.begin(), aen.codes.end());
            return aen.status;
        };
        while (!done.load()) CHILD_CHECK(drain() == 0);
        link_changes.join();
        CHILD_CHECK(drain() == 0);
        CHILD_CHECK(got == expected);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST_F(AsyncEvents, EachPortGetsItsOwnEvents) {
    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        for (int i : {0, 1, 2}) CHILD_CHECK(SDEnableAen(ports[i]) == 0);
        CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8012));
        CHILD_CHECK(bksim::raise_event(host_of_instance(2), 0x8015));
        CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8014));
        tick(14);
        CHILD_CHECK(get_aen(ports[2]).codes == std::vector<SD_UINT32>{SD_AEN_RSCN});
        CHILD_CHECK((get_aen(ports[0]).codes == std::vector<SD_UINT32>{SD_AEN_LINK_DOWN, SD_AEN_PORT_DB_UPDATE}));
        CHILD_CHECK(get_aen(ports[1]).codes.empty());
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST_F(AsyncEvents, ASmallBufferTakesTheOldestAndLeavesTheRestQueued) {
    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        CHILD_CHECK(SDEnableAen(ports[1]) == 0);
        // Twenty events, the driver codes of SD codes 1..8 in turn, and an
        // unknown code that is dropped on the way.
        const std::uint32_t driver[] = {0x8010, 0x8011, 0x8012, 0x8013, 0x8015, 0x8014, 0x8060, 0x8080};
        std::vector<SD_UINT32> expected;
        for (int i = 0; i < 20; ++i) {
            CHILD_CHECK(bksim::raise_event(host_of_instance(1), driver[i % 8]));
            expected.push_back(static_cast<SD_UINT32>(i % 8 + 1));
            if (i == 4) CHILD_CHECK(bksim::raise_event(host_of_instance(1), 0x8FFF));
        }
        tick(14);
        const Aen first = get_aen(ports[1], 160);
        CHILD_CHECK(first.status == 0);
        CHILD_CHECK(first.codes == std::vector<SD_UINT32>(expected.begin(), expected.begin() + 10));
        const Aen second = get_aen(ports[1], 160);
        CHILD_CHECK(second.codes == std::vector<SD_UINT32>(expected.begin() + 10, expected.end()));
        const Aen third = get_aen(ports[1], 160);
        CHILD_CHECK(third.status == 0 && third.codes.empty());
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

// An event of port 1 marks that a poll pass has been made: the thread polls
// the ports in order under the database semaphore, which SDGetAen also takes.
int wait_for_poll(const bktest::OpenPorts& ports) {
    CHILD_CHECK(bksim::raise_event(host_of_instance(1), 0x8013));
    tick(15);
    CHILD_CHECK(get_aen(ports[1]).codes == std::vector<SD_UINT32>{SD_AEN_LIP_RESET});
    return 0;
}

TEST_F(AsyncEvents, BufferSizesBelowOneRecordAndAbove64Records) {
    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        CHILD_CHECK(SDEnableAen(ports[0]) == 0 && SDEnableAen(ports[1]) == 0);
        for (int i = 0; i < 70; ++i) CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8015));
        tick(14);  // one fetch: 64 events; the other 6 at the next poll
        CHILD_CHECK(get_aen(ports[0], 2048).codes.size() == 64);
        CHILD_CHECK(wait_for_poll(ports) == 0);
        const Aen none = get_aen(ports[0], 15);
        CHILD_CHECK(none.status == 0 && none.codes.empty());
        CHILD_CHECK(get_aen(ports[0], 2048).codes.size() == 6);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST_F(AsyncEvents, StatusesOfTheEventEntryPoints) {
    // Nothing loaded: no handle is valid.
    const ChildResult unloaded = run_in_child([] {
        CHILD_CHECK(SDEnableAen(1) == SD_ERR_INVALID_HANDLE);
        CHILD_CHECK(SDDisableAen(1) == SD_ERR_INVALID_HANDLE);
        CHILD_CHECK(get_aen(1).status == SD_ERR_INVALID_HANDLE);
        return 0;
    });
    EXPECT_EQ(unloaded.exit_code, 0) << unloaded.stderr_text;

    const ChildResult r = on_three_ports([](const bktest::OpenPorts& ports) {
        for (int bad : {0, -1, 99}) {
            CHILD_CHECK(SDEnableAen(bad) == SD_ERR_INVALID_HANDLE);
            CHILD_CHECK(SDDisableAen(bad) == SD_ERR_INVALID_HANDLE);
            CHILD_CHECK(get_aen(bad).status == SD_ERR_INVALID_HANDLE);
        }
        CHILD_CHECK(get_aen(ports[0]).status == SD_ERR_INVALID_REQUEST);
        CHILD_CHECK(SDEnableAen(ports[0]) == 0);
        const Aen enabled = get_aen(ports[0]);
        CHILD_CHECK(enabled.status == 0 && enabled.codes.empty());
        SD_UINT32 count = 0;
        CHILD_CHECK(SDGetAen(ports[0], nullptr, 16, &count) == SD_ERR_INVALID_PARAMETER);
        ASYNCEVENT one{};
        CHILD_CHECK(SDGetAen(ports[0], &one, 16, nullptr) == SD_ERR_INVALID_PARAMETER);
        CHILD_CHECK(SDDisableAen(ports[0]) == 0);
        CHILD_CHECK(get_aen(ports[0]).status == SD_ERR_INVALID_REQUEST);
        CHILD_CHECK(get_aen(ports[1]).status == SD_ERR_INVALID_REQUEST);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST_F(AsyncEvents, RefusedRegistrationLeavesEventsOff) {
    struct Refusal {
        const char* name;
        std::function<void(std::uint64_t)> inject;
        SDStatusCode expected;
    };
    const std::vector<Refusal> cases = {
        {"busy", [](std::uint64_t h) { bksim::inject_status(h, 35, 2); }, SD_ERR_DEVICE_BUSY},
        {"not supported", [](std::uint64_t h) { bksim::inject_status(h, 35, 27); }, SD_ERR_NOT_SUPPORTED},
        {"transport", [](std::uint64_t h) { bksim::inject_transport_failure(h, 35); }, SD_ERR_UNKNOWN},
    };
    for (const auto& c : cases) {
        const ChildResult r = on_three_ports([&](const bktest::OpenPorts& ports) {
            c.inject(host_of_instance(0));
            CHILD_CHECK(SDEnableAen(ports[0]) == c.expected);
            CHILD_CHECK(get_aen(ports[0]).status == SD_ERR_INVALID_REQUEST);
            CHILD_CHECK(SDEnableAen(ports[0]) == 0);
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.stderr_text;
    }
}

// A reply claiming more than was asked for, or not whole records, is a
// failed fetch: nothing of it reaches the queue.
TEST_F(AsyncEvents, MalformedFetchRepliesAreDropped) {
    for (std::uint64_t length : {2048u, 1040u, 24u, 65535u}) {
        const ChildResult r = on_three_ports([&](const bktest::OpenPorts& ports) {
            CHILD_CHECK(SDEnableAen(ports[0]) == 0 && SDEnableAen(ports[1]) == 0);
            CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8012));
            bksim::override_field(host_of_instance(0), 36, "response_length", length, 1);
            CHILD_CHECK(bksim::raise_event(host_of_instance(1), 0x8013));
            tick(14);
            // Port 1's event shows the poll has been made.
            CHILD_CHECK(get_aen(ports[1]).codes == std::vector<SD_UINT32>{SD_AEN_LIP_RESET});
            CHILD_CHECK(get_aen(ports[0]).codes.empty());
            // The next poll works again.
            CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8011));
            tick(15);
            const Aen later = get_aen(ports[0]);
            CHILD_CHECK(!later.codes.empty() && later.codes.back() == SD_AEN_LINK_UP);
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << length << "\n" << r.stderr_text;
    }
}

// A process may end without closing its ports: the thread is stopped on the
// way out and the slot stays taken until a later load reclaims it.
TEST_F(AsyncEvents, ProcessEndingWhileLoadedExitsCleanly) {
    const ChildResult r = run_in_child([] {
        bktest::use_host(bktest::three_port_host());
        int handle = 0;
        CHILD_CHECK(SDOpenDevice(0, &handle) == 0);
        CHILD_CHECK(SDEnableAen(handle) == 0);
        tick(3);
        std::fflush(nullptr);
        std::exit(0);
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    std::ifstream file(brenik::paths::resolve("/tmp/bknative_shared.dat"), std::ios::binary);
    std::uint32_t slot0 = 0;
    file.read(reinterpret_cast<char*>(&slot0), sizeof slot0);
    EXPECT_EQ(slot0, 5u);
}

// ---- Several processes --------------------------------------------------------

struct Gate {
    int fds[2] = {-1, -1};
    Gate() { EXPECT_EQ(::pipe(fds), 0); }
    ~Gate() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void open_gate() const {
        const char c = 1;
        EXPECT_EQ(::write(fds[1], &c, 1), 1);
    }
    bool wait() const {
        char c = 0;
        return ::read(fds[0], &c, 1) == 1;
    }
};

TEST_F(AsyncEvents, AnotherProcessGetsTheEventsThisOneFetched) {
    Gate first_ready, second_ready, fetched, second_done;
    brenik::testing::Child first([&] {
        bktest::use_host(bktest::three_port_host());
        bktest::OpenPorts ports;
        CHILD_CHECK(ports.size() == 3 && SDEnableAen(ports[0]) == 0);
        first_ready.open_gate();
        CHILD_CHECK(second_ready.wait());
        CHILD_CHECK(bksim::raise_event(host_of_instance(0), 0x8015));
        tick(14);
        CHILD_CHECK(get_aen(ports[0]).codes == std::vector<SD_UINT32>{SD_AEN_RSCN});
        fetched.open_gate();
        CHILD_CHECK(second_done.wait());
        return 0;
    });
    ASSERT_TRUE(first_ready.wait());
    brenik::testing::Child second([&] {
        bktest::use_host(bktest::three_port_host());
        bktest::OpenPorts ports;
        CHILD_CHECK(ports.size() == 3 && SDEnableAen(ports[0]) == 0);
        second_ready.open_gate();
        CHILD_CHECK(fetched.wait());
        // This process's driver saw nothing; the first process's thread
        // appended what it fetched to this process's queue too.
        const Aen got = get_aen(ports[0]);
        second_done.open_gate();
        CHILD_CHECK(got.status == 0);
        CHILD_CHECK(got.codes == std::vector<SD_UINT32>{SD_AEN_RSCN});
        CHILD_CHECK(get_aen(ports[1]).status == SD_ERR_INVALID_REQUEST);
        return 0;
    });
    const ChildResult s = second.wait();
    const ChildResult f = first.wait();
    EXPECT_EQ(s.exit_code, 0) << s.stderr_text;
    EXPECT_EQ(f.exit_code, 0) << f.stderr_text;
}

// ---- Without a usable shared data file ---------------------------------------

std::string shared_path() { return brenik::paths::resolve("/tmp/bknative_shared.dat"); }

// Loads, enables events, lets a link change pass two polls and expects no
// events and status 0 from SDGetAen.
int expect_events_off() {
    bktest::use_host(bktest::three_port_host());
    bktest::OpenPorts ports;
    CHILD_CHECK(ports.size() == 3);
    CHILD_CHECK(SDEnableAen(ports[0]) == 0);
    bksim::set_link(host_of_instance(0), false);
    tick(30);
    const Aen got = get_aen(ports[0]);
    CHILD_CHECK(got.status == 0 && got.codes.empty());
    CHILD_CHECK(get_aen(ports[1]).status == SD_ERR_INVALID_REQUEST);
    return 0;
}

TEST_F(AsyncEvents, OffWhenThePathIsNotOurRegularFile) {
    for (const auto& c : brenik::testing::hostile_paths()) {
        const std::string other = brenik::paths::resolve("/tmp/elsewhere.dat");
        ::unlink(other.c_str());
        ::unlink(shared_path().c_str());
        ::rmdir(shared_path().c_str());
        if (!c.prepare(shared_path(), other)) {
            ADD_FAILURE() << c.name << ": cannot prepare the path";
            continue;
        }
        struct stat before {};
        ::lstat(shared_path().c_str(), &before);
        const ChildResult r = run_in_child(expect_events_off);
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.stderr_text;
        struct stat after {};
        ASSERT_EQ(::lstat(shared_path().c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
        struct stat target {};
        if (::stat(other.c_str(), &target) == 0) {
            EXPECT_EQ(target.st_size, 0) << c.name;
        }
    }
}

TEST_F(AsyncEvents, OffWhenAnotherProcessHoldsTheDatabaseSemaphorePastTheLimit) {
    Gate held, release;
    brenik::testing::Child holder([&] {
        const int id = ::semget(0x33d, 1, IPC_CREAT | IPC_EXCL | 0600);
        sembuf up{0, 1, 0};
        CHILD_CHECK(id >= 0 && ::semop(id, &up, 1) == 0);
        sembuf down{0, -1, SEM_UNDO};
        CHILD_CHECK(::semop(id, &down, 1) == 0);
        held.open_gate();
        release.wait();
        return 0;
    });
    ASSERT_TRUE(held.wait());
    const ChildResult r = run_in_child([] {
        // The load waits for the semaphore against the shared clock; the clock
        // moves to the end of that wait and the load gives up.
        const std::int64_t start = brenik::timeseam::steady_ns();
        int handle = 0;
        bktest::use_host(bktest::three_port_host());
        SDStatusCode opened = 0;
        {
            const brenik::testing::ClockFollower clock;
            opened = SDOpenDevice(0, &handle);
        }
        const std::int64_t waited = brenik::timeseam::steady_ns() - start;
        CHILD_CHECK(opened == 0);
        CHILD_CHECK(waited >= std::chrono::nanoseconds(30s).count());
        // Still loaded (handle open): the checks below reuse this load.
        return expect_events_off();
    });
    release.open_gate();
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

}  // namespace

namespace {

// A host without FC ports: the library loads, its event thread finds no port
// and ends at once, and must not hold the shared clock back.
TEST_F(AsyncEvents, AnEventThreadWithoutPortsLetsTheClockMove) {
    const ChildResult result = run_in_child([] {
        bktest::use_host(bktest::host(bktest::json::array()));
        int handle = -1;
        CHILD_CHECK(SDOpenDevice(0, &handle) == SD_ERR_DEVICE_NOT_FOUND);
        CHILD_CHECK(brenik::testing::seconds_with_clock([] { brenik::timeseam::sleep_for(5s); }) == 5);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

}  // namespace
