// What the "this system" tests of the binding commands share: the FC
// library's own legacy records (the failover layer answers "not supported"),
// two ports of one adapter with three targets each, a store binding every
// discovered target and the module object under a fresh root, the runner
// recorded, and the files under <root>/etc and <root>/lib to compare.
#ifndef TEST_STORAGE_THIS_SYSTEM_H
#define TEST_STORAGE_THIS_SYSTEM_H

#include "test_storage_targetitems_store.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace thissystem {

// Every entry under <root>/etc and <root>/lib: a file's mode and bytes, or
// "dir".
inline std::map<std::string, std::string> root_files() {
    std::map<std::string, std::string> out;
    for (const char* top : {"/etc", "/lib"}) {
        const std::string dir = persist_test::path(top);
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string file = entry.path().string();
            out[file] = entry.is_regular_file()
                            ? std::to_string(persist_test::mode_of(file)) + ":" + persist_test::read_bytes(file)
                            : "dir";
        }
    }
    return out;
}

// The entries under <root>/etc and <root>/lib added, removed or changed
// since `before`.
inline std::vector<std::string> changed_since(const std::map<std::string, std::string>& before) {
    const std::map<std::string, std::string> now = root_files();
    std::vector<std::string> out;
    for (const auto& [file, content] : now)
        if (const auto was = before.find(file); was == before.end() || was->second != content) out.push_back(file);
    for (const auto& [file, content] : before)
        if (!now.contains(file)) out.push_back(file);
    return out;
}

// Ports 1 and 2 of one adapter, with targets 1 to 3 and 11 to 13.
inline bktest::json two_ports_with_targets() {
    const auto port = [](std::uint32_t host_no, std::uint32_t first) {
        bktest::json remotes = bktest::json::array();
        for (std::uint32_t n = first; n < first + 3; ++n) remotes.push_back(disctest::numbered_target(n));
        return bktest::phys_port(host_no, {{"remote_ports", remotes}});
    };
    return bktest::host(bktest::json::array(
        {bktest::adapter("AB1", 0x2261,
                         bktest::json::array({bktest::function(0x41, 0, 0, bktest::json::array({port(1, 1)})),
                                              bktest::function(0x41, 0, 1, bktest::json::array({port(2, 11)}))}))}));
}

// One command of a "this system" table: what it gives and prints.
struct Case {
    const char* name;
    std::function<int()> run;
    int result;
    vhtest::Lines printed;
};

class Host : public persist_test::PersistTest {
protected:
    // Runs the case: its result and text, nothing under <root>/etc or
    // <root>/lib changed since `before`, no runner call.
    void run_case(const Case& c, const std::map<std::string, std::string>& before) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = c.run(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(changed_since(before), std::vector<std::string>{});
        EXPECT_TRUE(commands.empty()) << ::testing::PrintToString(commands);
    }

    void on_host(const std::function<void()>& body) {
        vhtest::ViewHostSetup setup;
        setup.before_inventory = [this] { fake.reset(); };
        vhtest::on_view_host(
            two_ports_with_targets(),
            [&] {
                rbtest::pin_release(persist_test::kRelease);
                install_object("");
                std::string text;
                int slot = 0;
                for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next, ++slot) {
                    text += persist_test::adapter_token(slot, disctest::wwn_of(d->DevicePortProperty.WWN));
                    int id = 0;
                    for (const SDMTarget* t = d->DeviceTargetList.Head; t != nullptr; t = t->Next)
                        text +=
                            persist_test::target_tokens(slot, id++, 0, disctest::wwn_of(t->DiscTargetProperty.NodeWWN),
                                                        disctest::wwn_of(t->DiscTargetProperty.PortWWN));
                }
                persist_test::write_bytes(persist_test::store_file(), text + "\n");
                commands.clear();
                body();
            },
            setup);
    }
};

}  // namespace thissystem

#endif
