// Host descriptions: the built-in host, where a description comes from, the
// driver order, and one clear error for every kind of bad description.
#include "sim_test_util.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <cstdlib>
#include <fstream>
#include <map>

using namespace simtest;
using brenik::testing::run_in_child;

namespace {

// Two physical ports on one function; the bad descriptions below are edits
// of it.
constexpr std::string_view kBase =
    R"({"adapters":[{"serial":"S","model":"M","device_id":"0x2261","functions":[{"bus":1,"device":0,"function":0,)"
    R"("ports":[{"host_no":1,"wwnn":"20:00:00:00:00:00:00:01","wwpn":"21:00:00:00:00:00:00:01","port_id":"0x010100"},)"
    R"({"host_no":2,"wwnn":"20:00:00:00:00:00:00:02","wwpn":"21:00:00:00:00:00:00:02","port_id":"0x010200"}]}]}]})";

// Swaps the first place where find occurs and leaves the rest of kBase alone, so a text that
// stands in both ports changes the first port. If find is missing, the check below reports it and
// the unchanged base comes back; without that check a misspelled edit would look like a fault in
// the validation.
std::string edited(std::string_view find, std::string_view replace) {
    std::string text(kBase);
    const auto at = text.find(find);
    EXPECT_NE(at, std::string::npos) << find;
    if (at != std::string::npos) text.replace(at, find.size(), replace);
    return text;
}

// Gives the error text, or "(accepted)" if nothing was thrown. The file argument only labels the
// message, since the description itself is passed as text.
std::string description_error(const std::string& text, std::string_view file = "host.json") {
    try {
        bksim::validate_description(text, file);
    } catch (const bksim::DescriptionError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(Description, BaseAndBuiltInDescriptionsAreValid) {
    // The cases below depend on this one: they are single edits of kBase, and their errors mean
    // something only if the base is valid.
    EXPECT_EQ(description_error(std::string(kBase)), "(accepted)");
    EXPECT_EQ(description_error(std::string(bksim::builtin_description())), "(accepted)");
    EXPECT_EQ(description_error(std::string(kFixture)), "(accepted)");
}

TEST(Description, BadDescriptionsGiveOneErrorNamingFileAndField) {
    struct Case {
        std::string text;
        std::string error;  // after "host.json: "
    };
    const std::string port1 = "adapters[0].functions[0].ports[0]";
    const std::string port2 = "adapters[0].functions[0].ports[1]";
    // Some rows fix which error comes first when several apply. Renaming serial to "serail"
    // reports the missing serial, not the unknown field, and a 128-byte model meets the limit of
    // 127 before the limit of 31. Replacing "functions":[ by an opened object leaves the brackets
    // unbalanced, so it is the JSON parser that refuses it. An enumeration must name each port
    // exactly once, hence the rows for a port left out, an unknown WWPN and a WWPN listed twice.
    const Case cases[] = {
        {"{\"adapters\": [", "document: not valid JSON"},
        {"", "document: not valid JSON"},
        {"[1, 2]", "document: must be a JSON object"},
        {"{}", "adapters: missing"},
        {R"({"adapters": {}})", "adapters: must be an array"},
        {R"({"adapters": [], "driver": 3})", "driver: must be a JSON object"},
        {R"({"adapters": [], "driver": {"version": 2}})", "driver.version: must be a text"},
        {R"({"adapters": [], "driver": {"internal_flags": [1, 2, 3, 4, 5]}})",
         "driver.internal_flags: must be an array of at most 4 numbers"},
        {R"({"adapters": [7]})", "adapters[0]: must be a JSON object"},
        {edited(R"("serial":"S",)", ""), "adapters[0].serial: missing"},
        {edited(R"("serial":"S")", R"("serial":5)"), "adapters[0].serial: must be a text"},
        {edited(R"("model":"M")", "\"model\":\"" + std::string(128, 'M') + "\""),
         "adapters[0].model: must be at most 127 bytes long"},
        {edited(R"("model":"M")", "\"model\":\"" + std::string(32, 'M') + "\""),
         "adapters[0].model: must be at most 31 bytes long: the FC library's node property holds 32 bytes of it "
         "(Model)"},
        {edited(R"("device_id":"0x2261")", R"("device_id":true)"),
         "adapters[0].device_id: must be a number or a \"0x...\" hexadecimal text"},
        {edited(R"("device_id":"0x2261")", R"("device_id":"0x22g1")"),
         "adapters[0].device_id: must be a number or a \"0x...\" hexadecimal text"},
        {edited(R"("device_id":"0x2261")", R"("device_id":"8801")"),
         "adapters[0].device_id: must be a number or a \"0x...\" hexadecimal text"},
        {edited(R"("device_id":"0x2261")", R"("device_id":1.5)"),
         "adapters[0].device_id: must be a number or a \"0x...\" hexadecimal text"},
        {edited(R"("device_id":"0x2261")", R"("device_id":"0x10000")"), "adapters[0].device_id: must be at most 65535"},
        {edited(R"("device_id":"0x2261")", R"("device_id":-1)"), "adapters[0].device_id: must not be negative"},
        {edited(R"("serial":"S")", R"("serail":"S")"), "adapters[0].serial: missing"},
        {edited(R"("model":"M")", R"("model":"M","modle":"N")"), "adapters[0].modle: unknown field"},
        {edited(R"("model":"M")", R"("model":"M","firmware_version":"v9")"),
         "adapters[0].firmware_version: must start with \"a.b.c\" version numbers"},
        {edited(R"("model":"M")", R"("model":"M","firmware_version":"9.256.1")"),
         "adapters[0].firmware_version: must start with \"a.b.c\" version numbers of at most 255"},
        {edited(R"("model":"M")", R"("model":"M","flash_fw_version":[1,2,3,4,5])"),
         "adapters[0].flash_fw_version: must be an array of at most 4 numbers"},
        {edited(R"("model":"M")", R"("model":"M","mpi_version":[1,256])"),
         "adapters[0].mpi_version[1]: must be at most 255"},
        {edited(R"("functions":[)", R"("functions":{"a":[)"), "document: not valid JSON"},
        {edited(R"("bus":1,)", ""), "adapters[0].functions[0].bus: missing"},
        {edited(R"("device":0)", R"("device":32)"), "adapters[0].functions[0].device: must be at most 31"},
        {edited(R"("function":0)", R"("function":8)"), "adapters[0].functions[0].function: must be at most 7"},
        {edited(R"("ports":[)", R"("ports":{"x":[)"), "document: not valid JSON"},
        {edited(R"("host_no":1,)", ""), port1 + ".host_no: missing"},
        {edited(R"("host_no":2)", R"("host_no":"two")"),
         port2 + ".host_no: must be a number or a \"0x...\" hexadecimal text"},
        {edited(R"("wwpn":"21:00:00:00:00:00:00:01")", R"("wwpn":"21:00:00:00:00:00:00")"),
         port1 + ".wwpn: must be a WWN text like \"20:00:00:1e:6b:00:00:01\""},
        {edited(R"("wwpn":"21:00:00:00:00:00:00:01")", R"("wwpn":"21-00-00-00-00-00-00-01")"),
         port1 + ".wwpn: must be a WWN text like \"20:00:00:1e:6b:00:00:01\""},
        {edited(R"("wwnn":"20:00:00:00:00:00:00:01")", R"("wwnn":2)"),
         port1 + ".wwnn: must be a WWN text like \"20:00:00:1e:6b:00:00:01\""},
        {edited("21:00:00:00:00:00:00:02", "21:00:00:00:00:00:00:01"),
         port2 + ".wwpn: duplicate WWPN (also " + port1 + ")"},
        {edited(R"("host_no":2)", R"("host_no":1)"), port2 + ".host_no: duplicate host_no (also " + port1 + ")"},
        {edited(R"("port_id":"0x010100")", R"("port_id":"0x1000000")"), port1 + ".port_id: must be at most 0xFFFFFF"},
        {edited(R"("port_id":"0x010100")", R"("port_id":"0x010100","interface_type":3)"), port1 + ".vp_id: missing"},
        {edited(R"("port_id":"0x010100")", R"("port_id":"0x010100","remote_ports":[{"kind":"disk"}])"),
         port1 + ".remote_ports[0].wwnn: missing"},
        {edited(R"("port_id":"0x010100")",
                R"("port_id":"0x010100","remote_ports":[{"kind":"disk","wwnn":"20:00:00:00:00:00:00:09",)"
                R"("wwpn":"20:00:00:00:00:00:00:09"}])"),
         port1 + ".remote_ports[0].kind: must be \"scsi_target\", \"nvme_target\" or \"initiator\""},
        {edited(R"("port_id":"0x010100")", R"("port_id":"0x010100","remote_ports":{})"),
         port1 + ".remote_ports: must be an array"},
        {edited(R"("port_id":"0x010100")", R"("port_id":"0x010100","linkstate1":1)"),
         port1 + ".linkstate1: unknown field"},
        {edited("]}]}]}", R"(]}]}], "enumeration": ["21:00:00:00:00:00:00:01"]})"),
         "enumeration: port 21:00:00:00:00:00:00:02 is not listed"},
        {edited("]}]}]}", R"(]}]}], "enumeration": ["21:00:00:00:00:00:00:01", "21:00:00:00:00:00:00:03"]})"),
         "enumeration[1]: no port has this WWPN"},
        {edited("]}]}]}", R"(]}]}], "enumeration": ["21:00:00:00:00:00:00:01", "21:00:00:00:00:00:00:01"]})"),
         "enumeration[1]: WWPN listed twice"},
        {edited("]}]}]}", R"(]}]}], "hosts": 1})"), "hosts: unknown field"},
    };
    for (const Case& c : cases) {
        const std::string error = description_error(c.text);
        const std::string expected = "host.json: " + c.error;
        // Only the start is compared, so a row can leave out details at the end of the message,
        // such as those after "not valid JSON".
        EXPECT_EQ(error.substr(0, expected.size()), expected) << c.text;
        // The message must stay a single line, because it is written to standard error as one
        // line, as the broken-description test below checks.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(Description, NumbersAcceptIntegersAndHexTexts) {
    // 8801 is 0x2261 in decimal, so the number and the text in kBase mean the same id. The quoted
    // "8801" is refused in the test above, since a text needs the 0x prefix.
    EXPECT_EQ(description_error(edited(R"("device_id":"0x2261")", R"("device_id":8801)")), "(accepted)");
    // The prefix may have a capital X, and the digits may mix upper and lower case.
    EXPECT_EQ(description_error(edited(R"("device_id":"0x2261")", R"("device_id":"0X22aF")")), "(accepted)");
    // The largest 64-bit value, 2^64 - 1, must pass for host_no and not be taken for a negative
    // number.
    EXPECT_EQ(description_error(edited(R"("host_no":2)", R"("host_no":"0xffffffffffffffff")")), "(accepted)");
}

// A broken description keeps the driver from coming up; it says why on
// standard error once, however often the library tries.
TEST(Description, BrokenDescriptionFailsTheOpenAndReportsOnce) {
    // The child process keeps the changed environment variable away from the other tests, and its
    // standard error can be compared as a whole.
    const auto result = run_in_child([] {
        const std::string file = brenik::paths::resolve("/tmp/broken-host.json");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the first open reads it.
        std::ofstream(file) << edited(R"("serial":"S",)", "");
        ::setenv("BRENIK_SIM_HOST", file.c_str(), 1);
        int failures = 0;
        // Tries both interfaces in each round: 3 rounds of 2 opens make 6 failures, if none of
        // them succeeds. Repeated tries are needed to show that the message is not repeated with
        // them.
        for (int i = 0; i < 3; ++i) {
            failures += bksim::open_interface(kCna) != 0;
            failures += bksim::open_interface(kFc) != 0;
        }
        // The count of failures becomes the child's exit code, which is how the parent gets it.
        return failures;
    });
    EXPECT_EQ(result.exit_code, 6);
    // Resolved again because the variable inside the lambda belongs to the child.
    const std::string file = brenik::paths::resolve("/tmp/broken-host.json");
    // Compared in full, not just at its start, so a second copy of the message or any other output
    // would fail the test.
    EXPECT_EQ(result.stderr_text, file + ": adapters[0].serial: missing\n");
}

TEST(Description, HostFileNamedByTheEnvironment) {
    // Runs in a child because it sets BRENIK_SIM_HOST twice. The exit code tells where it stopped:
    // 1 if the file was not used as described, 2 if the missing file raised no error, 0 if both
    // steps went as expected.
    const auto result = run_in_child([] {
        const std::string file = brenik::paths::resolve("/tmp/host.json");
        std::ofstream(file) << kBase;
        ::setenv("BRENIK_SIM_HOST", file.c_str(), 1);
        // The two ports of kBase come back in the order in which the file lists them, as it has no
        // enumeration.
        const auto ports = bksim::ports();
        if (ports.size() != 2 || ports[0].host_no != 1 || ports[1].host_no != 2) return 1;
        ::setenv("BRENIK_SIM_HOST", brenik::paths::resolve("/tmp/missing.json").c_str(), 1);
        // The variable now names another file in the same process, and ports() has to notice the
        // change. An answer from the file read before would end in exit code 2.
        try {
            bksim::ports();
        } catch (const bksim::DescriptionError& e) {
            std::fputs(e.what(), stderr);
            return 0;
        }
        return 2;
    });
    EXPECT_EQ(result.exit_code, 0);
    // No newline at the end here: the child prints e.what() itself, while in the test above the
    // simulator writes the line when an open fails.
    EXPECT_EQ(result.stderr_text,
              brenik::paths::resolve("/tmp/missing.json") + ": file: cannot read: No such file or directory");
}

TEST(Description, EnumerationGivesTheDriverOrder) {
    // A virtual port ahead of its physical port, as fixtures need.
    std::string text = edited(R"("port_id":"0x010200")", R"("port_id":"0x010101","interface_type":3,"vp_id":4)");
    // Replaces the last six characters of the text, the brackets that close ports, functions,
    // adapters and the document. The new ending closes them again with the enumeration put in
    // before the final brace, and it lists the second port first.
    text.replace(text.rfind("]}]}]}"), 6,
                 R"(]}]}], "enumeration": ["21:00:00:00:00:00:00:02", "21:00:00:00:00:00:00:01"]})");
    // Replaces the description for the whole process; ports() below takes no argument and reads
    // the one set here.
    bksim::use_description(text);
    const auto ports = bksim::ports();
    // Stops before the two elements are indexed if the list has another length.
    ASSERT_EQ(ports.size(), 2u);
    // The order is that of the enumeration and not of the file: host 2, now the virtual port with
    // interface type 3, comes ahead of host 1.
    EXPECT_EQ(ports[0].host_no, 2u);
    EXPECT_EQ(ports[0].interface_type, 3u);
    EXPECT_EQ(ports[1].host_no, 1u);
    // Goes back to the default host; otherwise the reordered one would stay in use until another
    // description is chosen.
    bksim::use_default_description();
}

// The host the tools and the demo run on when no description is named.
class BuiltIn : public SimTest {
protected:
    // Puts the built-in host in place for the tests of this fixture, so the calls below answer
    // from what a user gets without naming a file.
    std::string description() const override { return std::string(bksim::builtin_description()); }
    // Lists the host numbers of all ports, virtual ones included, by asking for the count first
    // and then for each index. Results are read from the raw answer records by byte offset and
    // width, so the offsets must match the record layouts.
    static std::vector<std::uint64_t> host_numbers() {
        std::vector<std::uint64_t> out;
        // Call 16 gives the number of ports as 8 bytes at offset 8, the upper bound for the
        // indexes passed to call 17.
        const std::uint64_t count = le(call(16).record, 0, 8);
        for (std::uint64_t i = 0; i < count; ++i) out.push_back(le(call(17, 0, 0, i).record, 8, 8));
        return out;
    }
};

TEST_F(BuiltIn, HasTheAdapterFamiliesAndPortsTheDemoNeeds) {
    // Holds physical ports only, in the order they are listed. Virtual ports are kept out so that
    // the sizes checked below count real ports of an adapter.
    std::map<std::uint16_t, std::vector<std::uint64_t>> by_device;
    // Holds the ids of physical and virtual ports alike, since the two are compared further down.
    std::map<std::uint64_t, std::uint32_t> port_id;
    std::uint64_t virtual_port = 0;
    for (const std::uint64_t h : host_numbers()) {
        const Answer chip = call(20, h);
        const Answer port = call(19, h);
        const Answer node = call(18, h);
        // The three id bytes are stored highest first, so they are put together one by one: 01,
        // 02, 00 give 0x010200. Reading them as one little-endian number would swap domain and low
        // byte.
        port_id[h] = static_cast<std::uint32_t>(le(port.record, 17, 1) << 16 | le(port.record, 18, 1) << 8 |
                                                le(port.record, 19, 1));
        EXPECT_NE(port_id[h], 0u) << "port " << h;
        // Interface type 3 marks a virtual port; the other ports must have type 1. With several
        // virtual ports, the last one listed would be used below.
        const auto type = le(node.record, 786, 2);
        if (type == 3) {
            virtual_port = h;
        } else {
            EXPECT_EQ(type, 1u) << "port " << h;
            EXPECT_GE(le(chip.record, 54, 4), 1u) << "ports on a board count from 1";
            by_device[static_cast<std::uint16_t>(le(chip.record, 10, 2))].push_back(h);
        }
    }
    // A dual-port adapter of the current family, an older family, a
    // converged adapter with FC functions.
    ASSERT_EQ(by_device[0x2261].size(), 2u);
    ASSERT_EQ(by_device[0x2532].size(), 1u);
    ASSERT_EQ(by_device[0x8031].size(), 2u);

    // The NPIV port shares its physical port's domain and area.
    ASSERT_NE(virtual_port, 0u);
    // Taken as the virtual port's physical port; the two checks below hold only if the built-in
    // host puts the NPIV port on the first port of the 0x2261 adapter.
    const std::uint64_t physical = by_device[0x2261][0];
    // Shifting by 8 drops the lowest byte, the part in which the two ids may differ: 0x010100 and
    // 0x010105 both give 0x0101.
    EXPECT_EQ(port_id[virtual_port] >> 8, port_id[physical] >> 8);
    // Call 20 describes the chip, so the same 64 bytes must come back for both ports if they sit
    // on one adapter.
    EXPECT_EQ(bytes_at(call(20, virtual_port).record, 8, 64), bytes_at(call(20, physical).record, 8, 64));

    // SCSI targets with several LUNs and an NVMe target behind the physical
    // port.
    const Answer summary = call(43, physical);
    // Gathered over the loop, since one NVMe target anywhere behind the port is enough.
    bool nvme = false;
    // The bound is the 16-bit count at offset 28 of the port's own answer, so the targets are
    // asked for by index from 0 to one below it.
    for (std::uint64_t i = 0; i < le(call(19, physical).record, 28, 2); ++i) {
        const Answer target = call(34, physical, 8, i);
        // Byte 47 tells the kind of target, 2 for NVMe and 1 for SCSI. The LUN count at offset 44
        // is checked for SCSI targets alone and must be at least 2.
        nvme = nvme || le(target.record, 47, 1) == 2;
        if (le(target.record, 47, 1) == 1) {
            EXPECT_GT(le(target.record, 44, 2), 1u);
        }
    }
    EXPECT_TRUE(nvme);
    // The summary from call 43 is a separate answer from the per-target ones, so its count is
    // checked on its own.
    EXPECT_GE(le(summary.record, 8, 4), 3u);

    // The converged adapter's FC functions carry one serial number.
    const auto& fcoe = by_device[0x8031];
    // Compares the 128-byte serial text in the node answers of both functions, which must agree
    // because the functions belong to one adapter.
    EXPECT_EQ(text_at(call(18, fcoe[0]).record, 272, 128), text_at(call(18, fcoe[1]).record, 272, 128));
    // A driver version with the newer port speed codes.
    EXPECT_EQ(text_at(call(44, physical).record, 8, 128), "2.1.90.0");
}

}  // namespace
