// The FCE trace save, the Glenwick commands and the statistics log header
// over the simulated host. The FC library's Glenwick entries are stubs that
// always refuse, so the paths behind a successful query run against a test
// double of those three entries (switched on per test); everything else is
// the real stack. Each test runs in a fresh process with the inventory built.
#include "morix/fabricmgmt.h"

#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bk_test_host.h"
#include "view_host.h"
#include "brenik/paths.h"
#include "brenik/testing/gtest_child.h"

#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The driver's Glenwick setting as the test double answers it; unset: the
// FC library's own entries answer.
struct GlenwickDouble {
    // The byte that a successful query copies into the caller's buffer. The switch entries never
    // change it, so a test that needs a new setting assigns it by hand. Values other than 0 and 1
    // are useful too, since the commands do not all read them alike.
    std::uint8_t setting = 0;
    // A failing query is still added to calls, but it returns before the caller's buffer is
    // written.
    bool query_fails = false;
    // Shared by the enable and disable entries; the attempt is logged either way.
    bool switch_fails = false;
    std::vector<std::string> calls;  // "query h p", "enable h p", "disable h p"
};
// Shared by the three entry points below and the tests. While it is empty they forward to the
// library; emplace() switches the double on and, if it was already on, replaces it with a fresh
// one whose call log is empty. reset() hands the entries back to the library.
std::optional<GlenwickDouble> g_glenwick;

// The one status used for every simulated failure. The 920, 921 and 922 that the tests expect are
// therefore chosen by the commands, according to the step that failed, and are not passed through
// from here.
constexpr SDStatusCode kRefused = SD_ERR_NOT_SUPPORTED;

// Builds one log entry, so handle 5 and port 0 with "query" give "query 5 0". The tests compare
// these strings whole, so the spacing matters.
std::string call_text(const char* name, int handle, SD_UINT16 port) {
    return std::string(name) + " " + std::to_string(handle) + " " + std::to_string(port);
}

// Looks up the definition of the name that comes after this one in the dynamic linker's search
// order, which is how a replaced entry still reaches the library's own. The cast checks nothing,
// so Fn must match the entry's real signature, and the callers use the result at once, so the name
// must exist in a library loaded behind this program.
template <class Fn>
Fn next_entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// C linkage gives this definition the plain symbol name, so it is found in place of the library's
// entry of the same name. Changing the name or the linkage would quietly disconnect the double.
extern "C" SDStatusCode SDGetGlenwickStatusFC(int Device, SD_UINT16 HbaDevPortNum, void* pGlenwickStatus) {
    if (!g_glenwick) {
        // The static keeps the looked-up address, so the search is done only on the first
        // forwarded call.
        static const auto next = next_entry<SDStatusCode (*)(int, SD_UINT16, void*)>("SDGetGlenwickStatusFC");
        return next(Device, HbaDevPortNum, pGlenwickStatus);
    }
    // Logged before the failure check, because the tests expect a refused query to show up in the
    // log as well.
    g_glenwick->calls.push_back(call_text("query", Device, HbaDevPortNum));
    if (g_glenwick->query_fails) return kRefused;
    *static_cast<std::uint8_t*>(pGlenwickStatus) = g_glenwick->setting;
    return SD_ERR_NONE;
}

// Same forwarding as the query entry. With the double on, it only logs and answers; a later query
// still reports the old setting.
extern "C" SDStatusCode SDEnableGlenwickFC(int Device, SD_UINT16 HbaDevPortNum) {
    if (!g_glenwick) {
        static const auto next = next_entry<SDStatusCode (*)(int, SD_UINT16)>("SDEnableGlenwickFC");
        return next(Device, HbaDevPortNum);
    }
    g_glenwick->calls.push_back(call_text("enable", Device, HbaDevPortNum));
    return g_glenwick->switch_fails ? kRefused : SD_ERR_NONE;
}

// Counterpart of the enable entry, logged under its own word so that a test can tell which
// direction the command took.
extern "C" SDStatusCode SDDisableGlenwickFC(int Device, SD_UINT16 HbaDevPortNum) {
    if (!g_glenwick) {
        static const auto next = next_entry<SDStatusCode (*)(int, SD_UINT16)>("SDDisableGlenwickFC");
        return next(Device, HbaDevPortNum);
    }
    g_glenwick->calls.push_back(call_text("disable", Device, HbaDevPortNum));
    return g_glenwick->switch_fails ? kRefused : SD_ERR_NONE;
}

namespace {

using bktest::json;

// These numbers identify the ports: they go into the simulated adapters and are what port() is
// later asked for. They also show up as the last byte of the WWPN, 01 for this one and 04 for
// kSecond, in the log header tests.
constexpr std::uint32_t kTraced = 1;    // 0x2261: in the FC library's trace set
constexpr std::uint32_t kUntraced = 2;  // 0x8044: outside it
constexpr std::uint32_t kChip13 = 3;    // 0x8432: no Glenwick
constexpr std::uint32_t kSecond = 4;    // 0x2261, a second compatible adapter

// 0x20000 is 131072 bytes, half of the 262144 that the saved file must hold.
constexpr std::uint32_t kTraceLength = 0x20000;  // the simulator's default trace

// Builds an adapter with one function and one port. Adding host_no to 0x40 gives the four adapters
// the distinct values 0x41 to 0x44.
json one_port_adapter(const std::string& serial, int device_id, std::uint32_t host_no) {
    return bktest::adapter(serial, device_id,
                           json::array({bktest::function(static_cast<int>(0x40 + host_no), 0, 0,
                                                         json::array({bktest::phys_port(host_no)}))}));
}

// Serial numbers order the tool list: the chip-13 adapter first.
json fabric_host() {
    // The serials run against the host numbers on purpose: A13 lists first although its host
    // number is 3. An all-adapters command therefore has to step over an incompatible adapter
    // before it reaches kTraced.
    return bktest::host(json::array({
        one_port_adapter("A13", 0x8432, kChip13),
        one_port_adapter("B25", 0x2261, kTraced),
        one_port_adapter("C26", 0x8044, kUntraced),
        one_port_adapter("D25", 0x2261, kSecond),
    }));
}

// Leaves the all-adapters commands with nothing to pick, which is the only way to reach their "No
// compatible" answer.
json chip13_only_host() { return bktest::host(json::array({one_port_adapter("A13", 0x8432, kChip13)})); }

using vhtest::console_of;
using vhtest::port;

// The node name set here is the one that the statistics header test expects to read back as
// "fchost".
void on_host(const json& description, const std::function<void()>& body) {
    vhtest::on_view_host(description, body, {.nodename = "fchost"});
}

// Rebuilds the adapter's label from the live inventory, so the expected messages do not depend on
// how instances are numbered. Model + 3 is pointer arithmetic: it skips the first three characters
// of the stored name, which must be at least that long.
std::string instance_and_model(std::uint32_t host_no) {
    return "HBA instance " + std::to_string(port(host_no).DeviceNumber) + " (BK-" +
           std::string(port(host_no).DeviceNodeProperty.Model + 3) + ")";
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened yields an empty vector, so
// callers have to check the size before trusting a comparison of the contents.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own under the test's root.
std::string trace_folder() {
    const std::string dir = brenik::paths::resolve("/var/tmp/fce");
    // Stopping here matters: without the folder, a save would fail with the "Unable to open file"
    // result and hide the real cause.
    if (!brenik::paths::make_dirs(dir, true)) throw std::runtime_error("cannot make " + dir);
    return dir;
}

// ---- FCE trace ------------------------------------------------------------

TEST(FceTrace, SavedWholeWithTheSimulatorsTraceFirst) {
    on_host(fabric_host(), [] {
        const std::string file = trace_folder() + "/trace.bin";
        // 99 is none of the results expected here, so a call that never ran cannot pass for a
        // success.
        std::uint32_t result = 99;
        const auto lines = console_of([&] { result = GetAdapterFCTrace(&port(kTraced), file.c_str()); });
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(lines, std::vector<std::string>{"FCE trace of " + instance_and_model(kTraced) +
                                                  " has been saved successfully as " + file + "\n"});
        const std::vector<std::uint8_t> bytes = file_bytes(file);
        // Has to be an ASSERT: the loop below runs over the bytes present, so it would pass on an
        // empty or shortened file.
        ASSERT_EQ(bytes.size(), 262144u);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The conversion keeps the low eight bits: byte 0 is 1, byte 1 is 8, and byte 37 is
            // 260 - 256 = 4. From byte 131072 on, the rest of the file must be zero.
            const auto expected = static_cast<std::uint8_t>(i < kTraceLength ? i * 7 + 1 : 0);
            if (bytes[i] != expected) {
                ADD_FAILURE() << "byte " << i << " is " << int(bytes[i]) << ", not " << int(expected);
                // One mismatch is enough; a shifted trace would otherwise report many thousands of
                // failures.
                break;
            }
        }
    });
}

TEST(FceTrace, FailuresByStepAndTheirMessages) {
    on_host(fabric_host(), [] {
        const std::string folder = trace_folder();
        struct Case {
            const char* name;
            std::uint32_t host;
            std::string file;
            std::uint32_t result;
            std::string message;
        };
        // Its parent folders do not exist, and the writer is expected to report that rather than
        // create them.
        const std::string missing = folder + "/no/such/folder/trace.bin";
        // Each row stops at a different step: reading the trace gives 202, opening the file 1 and
        // writing it 3. /dev/full is a Linux device that opens normally but refuses written data
        // with "no space left", so it gets past the open step.
        const Case cases[] = {
            {"outside the trace set", kUntraced, folder + "/untraced.bin", 202,
             "Unable to get FCE trace of " + instance_and_model(kUntraced) + " \n"},
            {"missing folder", kTraced, missing, 1, "Unable to open file '" + missing + "' for writing!\n"},
            {"nothing reaches a full device", kTraced, "/dev/full", 3,
             "Unable to write FCE trace to file '/dev/full'!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t result = 99;
            const auto lines = console_of([&] { result = GetAdapterFCTrace(&port(c.host), c.file.c_str()); });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(lines, std::vector<std::string>{c.message});
        }
        // A trace that could not be read must not leave an empty file behind.
        EXPECT_FALSE(std::filesystem::exists(folder + "/untraced.bin"));
    });
}

TEST(FceTrace, NoFileNameOrNoDeviceWritesNothing) {
    on_host(fabric_host(), [] {
        const std::string folder = trace_folder();
        // The cast gives both list elements the type const char*; a bare nullptr next to a string
        // literal would leave the list's type undeducible.
        for (const char* name : {static_cast<const char*>(nullptr), ""}) {
            std::uint32_t result = 99;
            const auto lines = console_of([&] { result = GetAdapterFCTrace(&port(kTraced), name); });
            // A null and an empty name both give 8 without a message, while a null device gives
            // the same 8 but prints one.
            EXPECT_EQ(result, 8u);
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        const auto lines = console_of([] { EXPECT_EQ(GetAdapterFCTrace(nullptr, "/tmp/x"), 8u); });
        EXPECT_EQ(lines, std::vector<std::string>{"Adapter not found!\n"});
    });
}

TEST(FceTrace, XmlStatusFollowsTheWriterResult) {
    on_host(fabric_host(), [] {
        const std::string file = trace_folder() + "/trace.bin";
        // A process-wide switch from console text to XML reports. It stays on until it is cleared,
        // so the body sets it back to 0 at its end.
        bXmlOutPut = 1;
        auto lines = console_of([&] { EXPECT_EQ(GetAdapterFCTrace(&port(kTraced), file.c_str()), 0u); });
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <Status> 0 </Status>\n"), lines.end());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("ErrorMsg") != std::string::npos; }),
                  0);

        // The XML status only tells success from failure: the function returns 3 here, yet the
        // document carries 1.
        lines = console_of([&] { EXPECT_EQ(GetAdapterFCTrace(&port(kTraced), "/dev/full"), 3u); });
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <Status> 1 </Status>\n"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "    <ErrorMsg> Unable to write FCE trace to file '/dev/full'! </ErrorMsg>\n"),
                  lines.end());
        // The closing tag must come last on the failure path too, or the report would be cut
        // short.
        EXPECT_EQ(lines.back(), "</Brenik>\n");
        bXmlOutPut = 0;
    });
}

// ---- Glenwick -------------------------------------------------------------

TEST(Glenwick, Chip13IsRefusedByEveryCommand) {
    on_host(fabric_host(), [] {
        // The double is on only for its call log, which lets the end of this block show that no
        // driver entry was reached.
        g_glenwick.emplace();
        const std::string refusal =
            "Glenwick is not supported with HBA " + std::to_string(port(kChip13).DeviceNumber) + " (BK-A13)!\n";
        const std::vector<std::function<std::uint32_t()>> commands = {
            [] { return GetGlenwickStatusFC(&port(kChip13), 0, 0); },
            [] { return ConfigureGlenwickFC(&port(kChip13), 1); },
            [] { return ConfigureGlenwickFC(&port(kChip13), 0); },
        };
        for (const auto& command : commands) {
            // Starts at 0, so a command that wrongly reported success and one that never ran both
            // differ from 923.
            std::uint32_t result = 0;
            const auto lines = console_of([&] { result = command(); });
            EXPECT_EQ(result, 923u);
            EXPECT_EQ(lines, std::vector<std::string>{refusal});
        }
        // The chip check has to come before the query: a refused adapter must never cause a driver
        // call.
        EXPECT_TRUE(g_glenwick->calls.empty());
    });
    // With no compatible adapter at all the all-adapters forms refuse too.
    on_host(chip13_only_host(), [] {
        // The unary plus turns each lambda into a plain function pointer. Without it the two
        // closures have different types and cannot share one list.
        for (const auto& command :
             {+[] { return GetGlenwickStatusFCAllAdapters(); }, +[] { return ConfigureGlenwickFCAllAdapters(1); }}) {
            std::uint32_t result = 0;
            const auto lines = console_of([&] { result = command(); });
            EXPECT_EQ(result, 923u);
            EXPECT_EQ(lines, std::vector<std::string>{"No compatible FC HBA(s) found in current system !\n"});
        }
    });
}

TEST(Glenwick, TheLibrarysStubsFailTheQuery) {
    // The double is never switched on here, so each command goes through to the library's entries.
    // Since every command queries first, even the enabling and disabling ones end with the query's
    // 920.
    on_host(fabric_host(), [] {
        for (const auto& command :
             {+[] { return GetGlenwickStatusFC(&port(kTraced), 0, 0); },
              +[] { return ConfigureGlenwickFC(&port(kTraced), 1); }, +[] { return GetGlenwickStatusFCAllAdapters(); },
              +[] { return ConfigureGlenwickFCAllAdapters(0); }}) {
            std::uint32_t result = 0;
            const auto lines = console_of([&] { result = command(); });
            EXPECT_EQ(result, 920u);
            EXPECT_EQ(lines, std::vector<std::string>{"Failed to query Glenwick driver parameter setting!\n"});
        }
    });
}

TEST(Glenwick, StatusBySetting) {
    struct Case {
        std::uint8_t setting;
        bool all_adapters;
        const char* text;
    };
    // Setting 2 shows the difference: the single-adapter form reports anything but 0 as enabled,
    // whereas the all-adapters form reports it as disabled.
    const Case cases[] = {
        {1, false, "Glenwick is enabled"}, {0, false, "Glenwick is disabled"}, {2, false, "Glenwick is enabled"},
        {1, true, "Glenwick is enabled"},  {2, true, "Glenwick is disabled"},  // the all-adapters form takes only 1
    };
    on_host(fabric_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "setting " << int(c.setting) << (c.all_adapters ? ", all" : ""));
            // A fresh double per row empties the call log, so the exact comparison below sees this
            // row's calls only.
            g_glenwick.emplace();
            g_glenwick->setting = c.setting;
            std::uint32_t result = 99;
            const auto lines = console_of([&] {
                result = c.all_adapters ? GetGlenwickStatusFCAllAdapters() : GetGlenwickStatusFC(&port(kSecond), 1, 1);
            });
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(lines, std::vector<std::string>{std::string(c.text) + "\n"});
            // Port 0 of the adapter asked: the first compatible one for the
            // all-adapters form (the chip-13 adapter comes before it).
            const std::uint32_t asked = c.all_adapters ? kTraced : kSecond;
            // The log holds DeviceHandle, not the DeviceNumber used in messages. Comparing the
            // whole list also proves that there was exactly one query and no switch call.
            EXPECT_EQ(g_glenwick->calls,
                      std::vector<std::string>{"query " + std::to_string(port(asked).DeviceHandle) + " 0"});
        }
        g_glenwick.reset();
    });
}

TEST(Glenwick, ConfigureBySettingAndValue) {
    struct Case {
        const char* name;
        std::uint8_t setting;
        bool query_fails;
        bool switch_fails;
        std::int32_t value;
        bool all_adapters;
        std::uint32_t result;
        const char* message;
        const char* switched;  // the switch call made, or null
    };
    // 0 means that nothing had to change, 201 that the setting was switched and needs a reboot,
    // and 920 that the query failed. A failed enable gives 921 for one adapter but 922 for the
    // all-adapters form, and a failed disable gives 922. For example, setting 2 with value 1 is
    // not yet "enabled", so enable is called and the result is 201; setting 1 with value 7 calls
    // disable.
    const Case cases[] = {
        {"enabling an enabled setting", 1, false, false, 1, false, 0, "Glenwick is currently enabled", nullptr},
        {"enabling", 0, false, false, 1, false, 201, "Glenwick has been enabled, please reboot the system", "enable"},
        {"only 1 counts as enabled", 2, false, false, 1, false, 201,
         "Glenwick has been enabled, please reboot the system", "enable"},
        {"enabling fails", 0, false, true, 1, false, 921, "Failed to enable Glenwick driver parameter!", "enable"},
        {"enabling fails, all adapters", 0, false, true, 1, true, 922, "Failed to enable Glenwick driver parameter!",
         "enable"},
        {"disabling a disabled setting", 0, false, false, 0, false, 0, "Glenwick is currently disabled", nullptr},
        {"disabling", 1, false, false, 0, false, 201, "Glenwick has been disabled, please reboot the system",
         "disable"},
        {"any value but 1 disables", 1, false, false, 7, true, 201,
         "Glenwick has been disabled, please reboot the system", "disable"},
        {"disabling fails", 1, false, true, 0, false, 922, "Failed to disable Glenwick driver parameter!", "disable"},
        {"the query fails", 1, true, false, 1, false, 920, "Failed to query Glenwick driver parameter setting!",
         nullptr},
    };
    on_host(fabric_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_glenwick.emplace();
            g_glenwick->setting = c.setting;
            g_glenwick->query_fails = c.query_fails;
            g_glenwick->switch_fails = c.switch_fails;
            std::uint32_t result = 99;
            const auto lines = console_of([&] {
                result = c.all_adapters ? ConfigureGlenwickFCAllAdapters(c.value)
                                        : ConfigureGlenwickFC(&port(kTraced), c.value);
            });
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(lines, std::vector<std::string>{std::string(c.message) + "\n"});
            // One handle serves both forms, because kTraced is also the first compatible adapter
            // that the all-adapters form picks.
            const std::string handle = std::to_string(port(kTraced).DeviceHandle);
            // The query always comes first; the switch follows only in rows that name one. A row
            // with a null there also checks that no needless switch was made.
            std::vector<std::string> calls = {"query " + handle + " 0"};
            if (c.switched != nullptr) calls.push_back(std::string(c.switched) + " " + handle + " 0");
            EXPECT_EQ(g_glenwick->calls, calls);
        }
        g_glenwick.reset();
        // A missing device shares the result 920 with a failed query; only the message tells them
        // apart.
        EXPECT_EQ(console_of([] { EXPECT_EQ(ConfigureGlenwickFC(nullptr, 1), 920u); }),
                  std::vector<std::string>{"Adapter not found!\n"});
    });
}

TEST(Glenwick, XmlReports) {
    on_host(fabric_host(), [] {
        bXmlOutPut = 1;
        // A missing device: status 1 with its message, header and footer.
        auto lines = console_of([] { EXPECT_EQ(GetGlenwickStatusFC(nullptr, 1, 1), 920u); });
        // front() and back() on an empty vector are undefined, so the test must stop here if
        // nothing was printed.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <Status> 1 </Status>\n"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <ErrorMsg> Adapter not found! </ErrorMsg>\n"),
                  lines.end());
        EXPECT_EQ(lines.back(), "</Brenik>\n");

        // A changed setting asks for a reboot in the status.
        g_glenwick.emplace();
        // The fresh double reports 0, so asking for 1 makes a real switch. The function returns
        // 201, but the document treats this as success: status 0 plus the reboot mark.
        lines = console_of([] { EXPECT_EQ(ConfigureGlenwickFC(&port(kTraced), 1), 201u); });
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <Status> 0 </Status>\n"), lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "    <Reboot> 1 </Reboot>\n"), lines.end());

        // The status report of the first compatible adapter, without the
        // adapter wrapper.
        g_glenwick->setting = 1;
        lines = console_of([] { EXPECT_EQ(GetGlenwickStatusFCAllAdapters(), 0u); });
        EXPECT_NE(std::find(lines.begin(), lines.end(), "<Glenwick>Enabled</Glenwick>\n"), lines.end());
        // Only the all-adapters form is checked for the missing wrapper; the exact text with its
        // tab and newline is what would appear as a line.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "\t<HBA>\n"), lines.end());
        EXPECT_EQ(lines.back(), "</Brenik>\n");
        g_glenwick.reset();
        bXmlOutPut = 0;
    });
    on_host(chip13_only_host(), [] {
        bXmlOutPut = 1;
        // No compatible adapter: a complete status document, head included,
        // so that the report stays well-formed.
        auto lines = console_of([] { EXPECT_EQ(GetGlenwickStatusFCAllAdapters(), 923u); });
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "    <ErrorMsg> No compatible FC HBA(s) found in current system ! </ErrorMsg>\n"),
                  lines.end());
        EXPECT_EQ(lines.back(), "</Brenik>\n");

        // An unsupported chip still gets its element (never "Enabled") and
        // no console refusal.
        lines = console_of([] { EXPECT_EQ(GetGlenwickStatusFC(&port(kChip13), 1, 1), 923u); });
        // In XML mode the refusal shows in the return value 923, while the element itself reads
        // "Disabled".
        EXPECT_NE(std::find(lines.begin(), lines.end(), "<Glenwick>Disabled</Glenwick>\n"), lines.end());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("not supported") != std::string::npos; }),
                  0);
        bXmlOutPut = 0;
    });
}

// ---- Statistics log header ------------------------------------------------

TEST(AdapterHostInfo, FiveLinesToTheStream) {
    on_host(fabric_host(), [] {
        // The OS layer reads the host's name when it starts.
        OSSInitialize(0, nullptr);
        // A temporary file that disappears when closed, so the header can be read back without
        // leaving anything on disk.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(DisplayAdapterHostInfo(&port(kTraced), stream), 0);
        // C requires a repositioning or flush between writing and reading the same stream; this
        // also moves back to the first byte.
        std::rewind(stream);
        // The buffer is larger than the expected header, and the resize then trims it to the bytes
        // actually read, so surplus output would show up in the comparison.
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), stream));
        EXPECT_EQ(text,
                  "#Host Name: fchost\n"
                  "#HBA Model: BK-B25\n"
                  "#HBA Serial Number: B25\n"
                  "#HBA Port: 1\n"
                  "#HBA WWPN: 21:00:00:1e:6b:00:00:01\n");

        // No device: nothing written.
        std::FILE* untouched = std::tmpfile();
        ASSERT_NE(untouched, nullptr);
        EXPECT_EQ(DisplayAdapterHostInfo(nullptr, untouched), -1);
        // A position still at 0 shows that the call wrote nothing before returning -1.
        EXPECT_EQ(std::ftell(untouched), 0);
        std::fclose(untouched);
        std::fclose(stream);
    });
}

TEST(AdapterHostInfo, ANullStreamIsStandardOutput) {
    // The output goes to the process's real standard output, so the call runs in a child whose
    // output is captured. The host is loaded inside the child for the same reason.
    const auto child = brenik::testing::run_in_child([] {
        vhtest::load_view_host(fabric_host(), {.nodename = "fchost"});
        const int status = DisplayAdapterHostInfo(&port(kSecond), nullptr);
        // Standard output is usually buffered when it does not go to a terminal, so the text is
        // pushed out before the child ends.
        std::fflush(stdout);
        // Reduces the status to 0 or 1, since an exit code cannot carry a negative value such as
        // -1.
        return status == 0 ? 0 : 1;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
    // A search rather than a full comparison: the host name line is left out, as this child does
    // not call OSSInitialize, which reads that name. The WWPN ends in 04, the host number of
    // kSecond.
    EXPECT_NE(child.stdout_text.find("#HBA Model: BK-D25\n#HBA Serial Number: D25\n#HBA Port: 1\n"
                                     "#HBA WWPN: 21:00:00:1e:6b:00:00:04\n"),
              std::string::npos)
        << child.stdout_text;
}

}  // namespace
