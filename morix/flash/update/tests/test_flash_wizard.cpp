// The flash wizard and the updates from one file over the simulated host:
// which ports the wizards and the from-file commands reach, what the
// configuration file's entries decide, the request each wizard records for
// its entry's file, the summaries and their statuses (with updater doubles
// behind the dispatcher), then real updates of family-1 and family-13
// adapters read back by a later process; the management port of a
// four-port adapter and the attributes of a firmware file.
#include "morix/flashwizard.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "morix/tuvoprefs.h"
#include "versionctrl_internal.h"
#include "xml_report_internal.h"

#include "../src/modeltext.h"
#include "../src/optionromupdate_seam.h"

#include "failing_allocator.h"
#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "temp_file.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using flashfix::Bytes;
using morix::flash::dispatch::ScopedUpdaters;
using morix::flash::dispatch::Updaters;

// ---- the configuration file ------------------------------------------------------

// Writes "flashcfg.properties" where the installation paths put it.
void write_config(const std::string& text) {
    // An empty name means that the installation paths have not been resolved in this process yet.
    // Without this call the write below would go to an empty path.
    if (g_FlashVersionCfgFileName[0] == '\0') SetTUVOPath(nullptr, nullptr);
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it; the test then
    // goes on with whatever configuration was there before.
    ASSERT_TRUE(brenik::paths::make_dirs(TUVOGetInstallationDir(), false));
    ASSERT_TRUE(brenik::files::write_atomic(g_FlashVersionCfgFileName, text, 0644));
}

// Resolves the paths first, as write_config does, so that it also works as the first step in a
// process. The result of std::remove is dropped, so a file that is already gone is no error.
void remove_config() {
    if (g_FlashVersionCfgFileName[0] == '\0') SetTUVOPath(nullptr, nullptr);
    std::remove(g_FlashVersionCfgFileName);
}

// Pads to at least four lower-case digits and cuts nothing off: 0xA01 gives "0x0a01" and 0x12345
// gives "0x12345". The longest result, "0xffffffff", fits the buffer with its terminator.
std::string hex4(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

// An entry whose BIOS and multi-boot versions are above any adapter's, so
// that Standard mode updates every chip type; or one with every version 0,
// which Standard mode never updates from.
std::string newer_line(std::uint32_t ssdid, const std::string& image, std::uint32_t ssvid = 0x1E6B) {
    // The first version field is the BIOS and the last the multi-boot version. For 0x0B01 and
    // "/tmp/x" the line is "0x0b01,0x1e6b,BK,99.00,0.00,0.00,0.00.00,/tmp/x,99.00.00".
    return hex4(ssdid) + "," + hex4(ssvid) + ",BK,99.00,0.00,0.00,0.00.00," + image + ",99.00.00\n";
}
std::string older_line(std::uint32_t ssdid, const std::string& image) {
    return hex4(ssdid) + ",0x1e6b,BK,0.00,0.00,0.00,0.00.00," + image + ",0.00.00\n";
}

// Returns the whole log, or "" when it cannot be read. The log grows over a test, so callers note
// its size before a step and look only at the text past that point.
std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

// Needed before a test reads texts that go to the debug log and not to the output.
void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

using Ids = std::pair<std::uint16_t, std::uint16_t>;  // subsystem device, vendor

// In a fresh process: `host` loaded, the adapters of these subsystem ids
// supported by the tool's adapter properties file, the inventory built;
// then `body`.
void on_host(const json& host, const std::vector<Ids>& supported, const std::function<void()>& body) {
    // The work runs in a child process, so the globals that a test changes (output mode, flash
    // mode, the entry list) do not reach the next test.
    vhtest::on_view_host(host,
                         [&] {
                             // With an empty list this leaves the lambda before `body` runs, and
                             // the test fails here instead of on null devices later. A host
                             // without adapters therefore cannot go through on_host.
                             ASSERT_NE(GetMyDeviceList()->Head, nullptr);
                             body();
                         },
                         {.before_inventory = [&] {
                             ASSERT_EQ(OSSInitCriticalSection(), 0);
                             // One line for each id pair. The properties file has to be in place
                             // before the inventory is built, which is why this is done in the
                             // before_inventory hook and not in front of `body`.
                             std::string lines;
                             for (const auto& [ssdid, ssvid] : supported) lines += rbtest::supported_line(ssdid, ssvid);
                             rbtest::use_installation("", lines);
                         }});
}

// ---- updater doubles -----------------------------------------------------------------

std::uint32_t host_of(const SDMDevice* d) { return d->DevicePortProperty.WWN[7]; }

// One updater call and the request record as the updater saw it.
struct Call {
    // The last byte of the port's WWN, which the simulated hosts use as the port's number; it is
    // what the tests compare.
    std::uint32_t host;
    std::string file;
    // The reset choice that was passed on; 0 also stands for an updater that takes no such
    // argument.
    std::uint16_t disable_reset;
    // 0xFFFFFFFF when no request was recorded at all, which cannot be mistaken for the whole-flash
    // region 0xFF.
    std::uint32_t region;
    std::string request_file;
};

// Every family's updater in one: records each call, answers from a script
// (0 once it runs out).
class Updater {
public:
    // The answers are used up in call order, whichever updater is called: {34} fails the first
    // call and lets the later ones succeed.
    explicit Updater(std::vector<std::uint32_t> answers = {}) : answers_(answers.begin(), answers.end()) {}

    // Starts from the library's own table and replaces the entries one by one. The lambdas hold
    // `this`, so the Updater has to outlive the ScopedUpdaters that installs the table; the tests
    // declare it first for that reason, since locals are destroyed in reverse order.
    Updaters table() {
        Updaters u = morix::flash::dispatch::library_updaters();
        // These two updaters have no reset argument, so the call is recorded with 0.
        const auto plain = [this](SDMDevice* d, const char* f) { return answer(d, f, 0); };
        const auto with_reset = [this](SDMDevice* d, const char* f, std::uint16_t r) { return answer(d, f, r); };
        u.region_update = plain;
        u.std_bios = plain;
        u.converged = u.k4x = u.wenna = u.drusa = u.pelko_offline = u.pelko_online = with_reset;
        // Takes a fourth argument, which is dropped; the call is recorded like the others.
        u.vint_online = [this](SDMDevice* d, const char* f, std::uint16_t r, std::int32_t) { return answer(d, f, r); };
        // Reports online update as unavailable for every device, with an empty capability word,
        // without asking the device. The call is not recorded and takes no answer from the script.
        u.capabilities = [](SDMDevice*, std::uint64_t* word) {
            *word = 0;
            return ONLINE_UPDATE_UNAVAILABLE;
        };
        return u;
    }
    // Keeps call order and repeats, so comparing with a list checks which ports were reached, in
    // what order and how often.
    std::vector<std::uint32_t> hosts() const {
        std::vector<std::uint32_t> h;
        for (const Call& c : calls) h.push_back(c.host);
        return h;
    }
    std::vector<Call> calls;

private:
    std::uint32_t answer(SDMDevice* d, const char* file, std::uint16_t disable_reset) {
        // Read during the call, because the wizards record a new request before each update; after
        // the run only the last one would be left.
        const SOptionROMRequest* request = getUserOptionROMReq();
        calls.push_back({host_of(d), file != nullptr ? file : "", disable_reset,
                         request != nullptr ? request->Region : 0xFFFFFFFFu,
                         request != nullptr ? request->FileName : ""});
        // A call beyond the script succeeds, so an Updater without answers is one whose updates
        // all succeed.
        if (answers_.empty()) return 0;
        const std::uint32_t a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::deque<std::uint32_t> answers_;
};

// ---- the host of the doubles --------------------------------------------------------

// In list order (by serial number): a two-port adapter, a one-port adapter
// with a virtual port, one that the file has no entry for, and a Wenna
// adapter (whose updater takes the reset choice).
constexpr std::uint32_t kTwoPorts[] = {1, 2};
constexpr std::uint32_t kOnePort = 3;
// 20 is 0x14, the last byte of the WWN in the virtual port's refusal text.
constexpr std::uint32_t kVirtual = 20;
constexpr std::uint32_t kNoEntry = 4;
constexpr std::uint32_t kWenna = 5;
constexpr std::uint32_t kSsdidTwoPorts = 0x0A01, kSsdidOnePort = 0x0B01, kSsdidNoEntry = 0x0C01, kSsdidWenna = 0x0D01;

// The vendor is the one that newer_line uses by default and older_line always, so the entries
// match these adapters on both ids.
json with_ids(std::uint32_t ssdid) { return {{"sub_system_id", ssdid}, {"sub_vendor_id", 0x1E6B}}; }

const std::vector<Ids> kWizardIds = {
    {kSsdidTwoPorts, 0x1E6B}, {kSsdidOnePort, 0x1E6B}, {kSsdidNoEntry, 0x1E6B}, {kSsdidWenna, 0x1E6B}};

json wizard_host() {
    json one = fvtest::adapter("B", 0x2532, {kOnePort}, with_ids(kSsdidOnePort));
    // The virtual port sits on the same function as port 3. No list of written ports in the tests
    // holds its number, so an update that reached it would fail them.
    one["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(json::array({
        fvtest::adapter("A", 0x2532, {kTwoPorts[0], kTwoPorts[1]}, with_ids(kSsdidTwoPorts)),
        one,
        fvtest::adapter("C", 0x2532, {kNoEntry}, with_ids(kSsdidNoEntry)),
        fvtest::adapter("W", 0x8031, {kWenna}, with_ids(kSsdidWenna)),
    }));
}

SDMDevice* port(std::uint32_t host) { return fvtest::port_of(host); }

// Takes the number from the loaded inventory and the model from the library's own text function,
// so the expected messages do not depend on how the list is numbered. The port must exist, as the
// pointer is used unchecked.
std::string hba_text(std::uint32_t host) {
    SDMDevice* d = port(host);
    return std::to_string(d->DeviceNumber) + " (" + morix::flash::update_model_text(*d) + ")";
}
std::string no_entry_text(std::uint32_t host) {
    return "Unable to find matching entry in config file for this HBA " + hba_text(host) + "!";
}
std::string not_needed_text(std::uint32_t host) { return "HBA " + hba_text(host) + " does not need to be upgraded."; }
// The dispatcher's refusal of a port that does not carry its adapter's update.
std::string not_carried_text(std::uint32_t host) {
    return "Flash update is unsupported or disabled with current HBA " + hba_text(host) + "!";
}

// The image files the entries name: sizes that record the whole flash, and
// bare boot code (region 0) for the sizes of one.
struct Images {
    // Only the size matters, as the doubles never flash the content: 0x100000 is 1 MiB, 0x10000 is
    // 64 KiB and 0x20000 is 128 KiB. The object has to live as long as a configuration or an
    // expected call uses its paths.
    futmp::TempFile whole{Bytes(0x100000, 0x5A), "whole"};
    futmp::TempFile bare{Bytes(0x10000, 0x5B), "bare"};
    futmp::TempFile bare2{Bytes(0x20000, 0x5C), "bare2"};
};

// There is deliberately no line for kSsdidNoEntry: that is what makes port 4 the adapter without
// an entry.
std::string entries_for_all(const Images& im) {
    return newer_line(kSsdidTwoPorts, im.whole.path()) + newer_line(kSsdidOnePort, im.bare.path()) +
           newer_line(kSsdidWenna, im.bare2.path());
}

// ---- the single-adapter wizard ---------------------------------------------------------

TEST(FlashWizard, SingleAdapterByCase) {
    struct Case {
        const char* name;
        std::optional<std::string> config;  // none: no file
        std::optional<std::uint32_t> host;  // none: no device
        // The script for the Updater; empty means that every call succeeds.
        std::vector<std::uint32_t> answers;
        std::uint32_t status;
        // Called when the case is checked, and builds the text from the device numbers of the
        // loaded inventory.
        std::function<std::string()> printed;
        // The ports whose updater has to be called, in order. Empty means that the wizard must
        // stop before any updater.
        std::vector<std::uint32_t> written;
    };
    on_host(wizard_host(), kWizardIds, [] {
        const Images im;
        // Written for its side effect: it resolves the installation paths, so that the file name
        // copied on the next line is not empty.
        write_config("");
        const std::string path = g_FlashVersionCfgFileName;
        const std::string entries = entries_for_all(im);
        // The first two cases have a full, valid configuration, so their refusals come from the
        // device alone. The vendor case gives 0x0b01 with 0x1077: the device id matches but the
        // vendor does not, and that counts as no entry (334). An older entry does match and ends
        // with 331 instead. The case with the answer 34 shows the updater's status returned as it
        // is, with nothing printed.
        const Case cases[] = {
            {"no device", entries, std::nullopt, {}, 8, [] { return "Adapter not found!\n"; }, {}},
            {"a virtual port",
             entries,
             kVirtual,
             {},
             286,
             [] { return "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!\n"; },
             {}},
            {"no configuration file",
             std::nullopt,
             kOnePort,
             {},
             330,
             [&] { return "Unable to open file '" + path + "' for reading!\n"; },
             {}},
            {"no entry for the adapter", entries, kNoEntry, {}, 334, [] { return no_entry_text(kNoEntry) + "\n"; }, {}},
            {"an entry with the adapter's subsystem device id under another vendor",
             newer_line(kSsdidOnePort, im.whole.path(), 0x1077),
             kOnePort,
             {},
             334,
             [] { return no_entry_text(kOnePort) + "\n"; },
             {}},
            {"an older entry",
             older_line(kSsdidOnePort, im.whole.path()),
             kOnePort,
             {},
             331,
             [] { return not_needed_text(kOnePort) + "\n"; },
             {}},
            {"a newer entry", entries, kOnePort, {}, 0, [] { return ""; }, {kOnePort}},
            {"the update's status is returned", entries, kOnePort, {34}, 34, [] { return ""; }, {kOnePort}},
            {"the entry's image file is missing",
             newer_line(kSsdidOnePort, "/nonexistent/image.bin"),
             kOnePort,
             {},
             1,
             [] { return "Unable to open file '/nonexistent/image.bin' for reading!\n"; },
             {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case writes or removes the file itself, so no case depends on the one before
            // it.
            if (c.config)
                write_config(*c.config);
            else
                remove_config();
            // A new double for each case gives it a fresh script and an empty call list.
            Updater updater(c.answers);
            const ScopedUpdaters installed(updater.table());
            std::uint32_t status = 0;
            const std::string printed =
                fvtest::printed([&] { status = updateFlashWizardSingleHBA(c.host ? port(*c.host) : nullptr); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(printed, c.printed());
            EXPECT_EQ(updater.hosts(), c.written);
            // Holds on the refusing paths too: whatever the wizard returns, it may not leave the
            // global list behind.
            EXPECT_EQ(g_VersionCtrEntryList, nullptr) << "the list is freed";
        }
    });
}

// The wizard reads the list through the allocator: an entry it cannot have
// ends the run before any adapter is looked at.
TEST(FlashWizard, NoMemoryForTheListEndsTheRun) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    on_host(wizard_host(), kWizardIds, [] {
        const Images im;
        write_config(entries_for_all(im));
        Updater updater;
        const ScopedUpdaters installed(updater.table());
        // Both wizards share one double, so the check after the loop covers both runs.
        for (const bool all : {false, true}) {
            SCOPED_TRACE(all);
            std::uint32_t status = 0;
            const std::string printed = fvtest::printed([&] {
                // Set right before the wizard call and cleared right after it, so that allocations
                // of the test itself do not fail as well. The size is that of one list entry,
                // which picks out the list's allocation.
                failalloc::fail_size = sizeof(SVersionCtrEntry);
                status = all ? updateFlashWizardAllHBAs() : updateFlashWizardSingleHBA(port(kOnePort));
                failalloc::fail_size = 0;
            });
            EXPECT_EQ(status, 115u);
            EXPECT_EQ(printed, "Unable to allocate memory!\n");
        }
        EXPECT_TRUE(updater.calls.empty());
    });
}

// ---- the request each wizard records --------------------------------------------------

// Before each update the wizards record "all" with the entry's image file:
// the request's region follows the file (the whole flash for 1 MiB, bare
// boot code for 64 KiB and 128 KiB), whatever the last request said.
TEST(FlashWizard, RequestRecordedForEachEntrysFile) {
    on_host(wizard_host(), kWizardIds, [] {
        const Images im;
        write_config(entries_for_all(im));
        struct Expected {
            std::uint32_t host;
            const char* file;
            std::uint32_t region;
        };
        // Port 2 is missing because the update through port 1 succeeds and its adapter is then
        // done. Port 4 is missing because no entry names it.
        const std::vector<Expected> expected = {
            {kTwoPorts[0], im.whole.path(), 0xFF}, {kOnePort, im.bare.path(), 0x00}, {kWenna, im.bare2.path(), 0x00}};

        const auto check = [](const std::vector<Call>& calls, const std::vector<Expected>& want) {
            // Has to be an ASSERT, as the loop below indexes `calls` by the length of `want`. It
            // leaves only this lambda.
            ASSERT_EQ(calls.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(calls[i].host, want[i].host);
                // The file is checked twice: as the argument that the updater got, and as the name
                // in the recorded request. The two reach the updater by different ways and must
                // agree.
                EXPECT_EQ(calls[i].file, want[i].file);
                EXPECT_EQ(calls[i].request_file, want[i].file);
                EXPECT_EQ(calls[i].region, want[i].region);
            }
        };
        {
            // A narrower region left over from before. If the wizard kept it, the calls would show
            // 0x07 instead of the region that follows from each file.
            const fureq::Request earlier(0x07);
            Updater updater;
            const ScopedUpdaters installed(updater.table());
            EXPECT_EQ(updateFlashWizardAllHBAs(), 0u);
            check(updater.calls, expected);
        }
        // The single-adapter wizard has to record the same request as the run over all adapters,
        // so each expected call is repeated alone, this time after a different earlier region.
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.host);
            const fureq::Request earlier(0x01);
            Updater updater;
            const ScopedUpdaters installed(updater.table());
            EXPECT_EQ(updateFlashWizardSingleHBA(port(e.host)), 0u);
            check(updater.calls, {e});
        }
    });
}

// ---- the wizard over all adapters -----------------------------------------------------

TEST(FlashWizard, AllAdaptersSkipsCountsAndSums) {
    struct Case {
        const char* name;
        bool older;  // every entry older than the adapters
        std::vector<std::uint32_t> answers;
        std::uint32_t status;
        std::vector<std::uint32_t> written;
        std::function<std::vector<std::string>()> printed;  // in order, among other lines
        // Pieces of text that may not appear anywhere in the output, such as a summary that does
        // not belong to the case.
        std::vector<std::string> absent;
    };
    on_host(wizard_host(), kWizardIds, [] {
        const Images im;
        const Case cases[] = {
            {"each adapter once: an updated adapter's second port is skipped",
             false,
             {},
             0,
             {kTwoPorts[0], kOnePort, kWenna},
             [] {
                 // The three counted are ports 1, 3 and 5. Port 2, skipped after port 1, and port
                 // 4, without an entry, are not part of the total.
                 return std::vector<std::string>{no_entry_text(kNoEntry),
                                                 "Flash update completed successfully (3 out of 3)."};
             },
             {"Flash update is unsupported or disabled"}},
            {"a failed first port: the second port is tried and counted",
             false,
             {34},
             0,
             {kTwoPorts[0], kOnePort, kWenna},
             [] {
                 // Port 1 gets the 34, so port 2 of the same adapter is tried. The dispatcher
                 // refuses it before any updater runs, which is why its text is printed although
                 // port 2 is not among the written ports. The refusal comes before the text for
                 // port 4 because the run follows the list.
                 return std::vector<std::string>{not_carried_text(kTwoPorts[1]), no_entry_text(kNoEntry)};
             },
             {"Flash update completed", "Some HBAs"}},
            {"written without reset: a success the update did not count",
             false,
             {201},
             333,
             {kTwoPorts[0], kOnePort, kWenna},
             [] {
                 // Port 1 answers 201, and ports 3 and 5 are the two that count. The refusal text
                 // must be absent: 201 still means that the adapter was written, so port 2 is not
                 // tried.
                 return std::vector<std::string>{
                     "Some HBAs that need to be updated failed to be updated (2 out of 3)!"};
             },
             {"Flash update is unsupported or disabled"}},
            {"every update failing: no success, nothing required",
             false,
             {34, 34, 34},
             331,
             {kTwoPorts[0], kOnePort, kWenna},
             [] {
                 // The three answers go to ports 1, 3 and 5. Port 2 uses none of them, as it is
                 // refused before an updater is called.
                 return std::vector<std::string>{not_carried_text(kTwoPorts[1]), "Flash update not required."};
             },
             {}},
            {"no adapter needs an update",
             true,
             {},
             331,
             {},
             [] {
                 // Both ports of the first adapter are named here: port 1 was not updated, so
                 // nothing makes the wizard skip port 2. Port 4 comes between 3 and 5 by its place
                 // in the list.
                 return std::vector<std::string>{not_needed_text(kTwoPorts[0]), not_needed_text(kTwoPorts[1]),
                                                 not_needed_text(kOnePort),     no_entry_text(kNoEntry),
                                                 not_needed_text(kWenna),       "Flash update not required."};
             },
             {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            write_config(c.older
                             ? older_line(kSsdidTwoPorts, im.whole.path()) +
                                   older_line(kSsdidOnePort, im.whole.path()) + older_line(kSsdidWenna, im.whole.path())
                             : entries_for_all(im));
            Updater updater(c.answers);
            const ScopedUpdaters installed(updater.table());
            std::uint32_t status = 0;
            const std::vector<std::string> lines = vhtest::printed_by([&] { status = updateFlashWizardAllHBAs(); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(updater.hosts(), c.written);
            std::string text;
            for (const std::string& l : lines) text += l + "\n";
            // Each text is searched from where the last one was found, which checks the order
            // while other lines may stand in between. The added line break ties a text to the end
            // of its line. The position moves to the start of a match, not past it, so a list must
            // not name the same text twice. A missing text leaves the position alone and the rest
            // is still checked.
            std::size_t at = 0;
            for (const std::string& want : c.printed()) {
                const std::size_t found = text.find(want + "\n", at);
                EXPECT_NE(found, std::string::npos) << want << "\n---\n" << text;
                if (found != std::string::npos) at = found;
            }
            for (const std::string& not_wanted : c.absent) EXPECT_FALSE(holds(text, not_wanted)) << text;
            EXPECT_EQ(g_VersionCtrEntryList, nullptr);
        }

        // A file that cannot be read ends the run before any adapter.
        remove_config();
        // Also serves the run with the missing image further down, so the check that no call was
        // made has to stay before that run.
        Updater updater;
        const ScopedUpdaters installed(updater.table());
        std::uint32_t status = 0;
        const std::string printed = fvtest::printed([&] { status = updateFlashWizardAllHBAs(); });
        EXPECT_EQ(status, 330u);
        EXPECT_EQ(printed, "Unable to open file '" + std::string(g_FlashVersionCfgFileName) + "' for reading!\n");
        EXPECT_TRUE(updater.calls.empty());

        // An entry whose image file is missing is reported; the run goes on.
        write_config(newer_line(kSsdidTwoPorts, "/nonexistent/a.bin") + newer_line(kSsdidOnePort, im.whole.path()));
        const std::string missing = fvtest::printed([&] { status = updateFlashWizardAllHBAs(); });
        // The entry for the first adapter names a file that is not there, and that adapter does
        // not enter the total: port 3 alone gives "1 out of 1" and status 0.
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(holds(missing, "Unable to open file '/nonexistent/a.bin' for reading!\n")) << missing;
        EXPECT_TRUE(holds(missing, "Flash update completed successfully (1 out of 1).\n")) << missing;
        EXPECT_EQ(updater.hosts(), std::vector<std::uint32_t>{kOnePort});
    });
    // on_host asserts that the list has a device, so the host without adapters is loaded directly
    // in a child process of its own.
    brenik::testing::expect_in_child([] {
        vhtest::load_view_host(bktest::host(json::array()));
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = updateFlashWizardAllHBAs(); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
        EXPECT_EQ(MYXupdateFlashWizard(0), 8u);
    });
}

// The OEM package's wizard: force mode for every port with an entry, ports
// of one adapter included, the whole flash as the request, the caller's
// reset choice, and its own texts in the debug log only.
TEST(FlashWizard, OemWizardForcesEveryPortWithAnEntry) {
    on_host(wizard_host(), kWizardIds, [] {
        enable_debug_log();
        const Images im;
        // Every entry is older than its adapter, so Standard mode would write nothing; the updates
        // expected below can come only from force mode.
        write_config(older_line(kSsdidTwoPorts, im.whole.path()) + older_line(kSsdidOnePort, im.bare.path()) +
                     older_line(kSsdidWenna, im.bare2.path()));
        // A region left over from before, which the wizard has to replace.
        ASSERT_EQ(addUserOptionROMRequest("region", "0x07"), 0u);
        // Set explicitly so that the later check of the mode proves that the wizard changed it.
        g_iFlashMode = FLASH_MODE_STANDARD;
        Updater updater;
        const ScopedUpdaters installed(updater.table());
        std::uint32_t status = 0;
        const std::size_t logged = debug_log().size();
        const std::string printed = fvtest::printed([&] { status = MYXupdateFlashWizard(1); });
        // The wizard itself prints nothing; the dispatcher refuses the port
        // that does not carry its adapter's update.
        const std::string refusal = not_carried_text(kTwoPorts[1]) + "\n";
        EXPECT_EQ(printed, refusal);
        // Three adapters written; the second port (not carrying its
        // adapter's update) counts as updated too, so the count is over the
        // successes and the run stands.
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(updater.hosts(), (std::vector<std::uint32_t>{kTwoPorts[0], kOnePort, kWenna}));
        // Holds for the 64 KiB and 128 KiB files as well, for which the other two wizards record
        // 0x00: here the region does not follow the file's size.
        for (const Call& c : updater.calls) EXPECT_EQ(c.region, 0xFFu) << c.host;
        // Guards the indexing below.
        ASSERT_EQ(updater.calls.size(), 3u);
        // Call 2 is the Wenna adapter, whose updater takes the reset choice; the 1 is the argument
        // given to the wizard.
        EXPECT_EQ(updater.calls[2].disable_reset, 1u);
        EXPECT_EQ(updater.calls[1].file, im.bare.path());
        EXPECT_EQ(g_iFlashMode, FLASH_MODE_FORCE_WRITE) << "left in force mode";
        // Only what this run added, so texts from before cannot satisfy the check.
        const std::string log = debug_log().substr(logged);
        EXPECT_TRUE(holds(log, "MYXupdateFlashWizard: Skipping HBA instance " +
                                   std::to_string(port(kNoEntry)->DeviceNumber) + " - BK-C (Entry not found)..."))
            << log;
        EXPECT_EQ(g_VersionCtrEntryList, nullptr);

        // Every update failing: nothing required, in the log only.
        Updater failing({34, 34, 34});
        // Installed on top of the first table, which is still in scope. The inner object is
        // destroyed first, so the two are undone in the right order.
        const ScopedUpdaters again(failing.table());
        const std::size_t before = debug_log().size();
        // Port 2 is refused here just as in the first run: the refusal comes from the dispatcher
        // and does not depend on what the updaters answer.
        EXPECT_EQ(fvtest::printed([&] { status = MYXupdateFlashWizard(0); }), refusal);
        EXPECT_EQ(status, 331u);
        EXPECT_TRUE(holds(debug_log().substr(before), "MYXupdateFlashWizard: Flash update not required."));

        remove_config();
        // The other wizards print "Unable to open file" in this case; this one shows it only by
        // its status.
        EXPECT_EQ(fvtest::printed([&] { status = MYXupdateFlashWizard(0); }), "");
        EXPECT_EQ(status, 330u);
    });
}

// ---- updates from one file --------------------------------------------------------------

// One-port adapters of the chip types the image types name, side by side.
struct ChipPort {
    std::uint32_t host;
    std::uint16_t device_id;
    // Used for the expected results and the traces only. It is not handed to the simulated host,
    // so the library has to arrive at the same number from the device itself.
    int chip;
};
constexpr ChipPort kChipPorts[] = {
    {1, 0x2432, 11}, {2, 0x2532, 12}, {3, 0x8001, 15}, {4, 0x8021, 17}, {5, 0x8031, 21},
    {6, 0x2031, 24}, {7, 0x2261, 25}, {8, 0x2281, 27}, {9, 0x8044, 26},
};

// Each adapter has one port, so the dispatcher never refuses one as the second port of its
// adapter. The serial number ends in the port's number and appears again in the skip message, as
// in "BK-T5".
json chip_host() {
    json adapters = json::array();
    for (const ChipPort& p : kChipPorts)
        adapters.push_back(fvtest::adapter("T" + std::to_string(p.host), p.device_id, {p.host}));
    return bktest::host(adapters);
}

TEST(FlashFromFile, ImageTypesAgainstChipTypes) {
    // The chip types each image type takes; 6, 10 and -1 take none.
    struct Accepts {
        std::int32_t type;
        std::vector<int> chips;
    };
    // Read together with kChipPorts: type 3 takes chip types 21 and 24, which are ports 5 and 6,
    // while types 7 and 8 both take 25. Chip type 26 is in no row. Every pair is run, so a type
    // that accepts too much fails just like one that accepts too little.
    const std::vector<Accepts> accepted = {
        {1, {15}}, {2, {17}}, {3, {21, 24}}, {4, {11}}, {5, {12}}, {6, {}},
        {7, {25}}, {8, {25}}, {9, {27}},     {10, {}},  {-1, {}},
    };
    // chip_host sets no subsystem ids, so one pair is enough for all nine adapters.
    on_host(chip_host(), {{0x0001, 0x1E6B}}, [&] {
        for (const Accepts& a : accepted) {
            const std::int32_t type = a.type;
            for (const ChipPort& p : kChipPorts) {
                SCOPED_TRACE(::testing::Message() << "image type " << type << ", chip type " << p.chip);
                Updater updater;
                const ScopedUpdaters installed(updater.table());
                // The test records the request itself here, unlike in the wizard tests, where the
                // wizard has to do it.
                const fureq::Request request(0xFF);
                std::uint32_t status = 0;
                const std::string printed = fvtest::printed(
                    [&] { status = DoFlashUpdateAdapterPortFromFile(port(p.host), "image.bin", 0, type, 0, 1, 1); });
                const bool takes = std::find(a.chips.begin(), a.chips.end(), p.chip) != a.chips.end();
                if (takes) {
                    EXPECT_EQ(status, 0u) << printed;
                    EXPECT_EQ(updater.hosts(), std::vector<std::uint32_t>{p.host});
                    EXPECT_EQ(printed, "");
                } else {
                    // A mismatch has to be found before the dispatcher: status 19, no updater call
                    // and the skip message as the whole output.
                    EXPECT_EQ(status, 19u);
                    EXPECT_TRUE(updater.calls.empty());
                    EXPECT_EQ(printed, "Skipping flash update on HBA " + std::to_string(port(p.host)->DeviceNumber) +
                                           " - BK-T" + std::to_string(p.host) +
                                           ". Flash image file does not match with hardware type!\n");
                }
            }
        }
        // Type 0 hands every chip type to the dispatcher, which answers for
        // the ones it has no updater to run (26 without the utility switch).
        for (const ChipPort& p : kChipPorts) {
            SCOPED_TRACE(p.chip);
            Updater updater;
            const ScopedUpdaters installed(updater.table());
            const fureq::Request request(0xFF);
            std::uint32_t status = 0;
            const std::string printed = fvtest::printed(
                [&] { status = DoFlashUpdateAdapterPortFromFile(port(p.host), "image.bin", 0, 0, 0, 1, 1); });
            // Type 0 turns the hardware check off, so its message may not appear even for the chip
            // type that is refused afterwards.
            EXPECT_FALSE(holds(printed, "does not match with hardware type")) << printed;
            if (p.chip == 26) {
                EXPECT_EQ(status, 19u);
                EXPECT_TRUE(holds(printed, "Flash update is not supported with this HBA")) << printed;
            } else {
                EXPECT_EQ(status, 0u) << printed;
                EXPECT_EQ(updater.hosts(), std::vector<std::uint32_t>{p.host});
            }
        }
    });
}

TEST(FlashFromFile, PortCommandRefusals) {
    on_host(wizard_host(), kWizardIds, [] {
        // One double for all the refusals; the check at the end of the test shows that none of
        // them reached an updater.
        Updater updater;
        const ScopedUpdaters installed(updater.table());
        std::uint32_t status = 0;
        EXPECT_EQ(
            fvtest::printed([&] { status = DoFlashUpdateAdapterPortFromFile(nullptr, "image.bin", 0, 0, 0, 1, 1); }),
            "Adapter not found!\n");
        EXPECT_EQ(status, 8u);
        // A virtual port is refused with a status alone. The single-adapter wizard prints a text
        // for the same port.
        EXPECT_EQ(fvtest::printed(
                      [&] { status = DoFlashUpdateAdapterPortFromFile(port(kVirtual), "image.bin", 0, 0, 0, 1, 1); }),
                  "");
        EXPECT_EQ(status, 19u);

        // In XML mode the status carries the caller's frame flags.
        bXmlOutPut = 1;
        // The same value goes into both frame arguments: with 0 the output is a bare fragment,
        // with 1 it has the XML declaration and the closing root element.
        for (const int frame : {0, 1}) {
            SCOPED_TRACE(frame);
            const std::string xml = fvtest::printed(
                [&] { status = DoFlashUpdateAdapterPortFromFile(nullptr, "image.bin", 0, 0, 0, frame, frame); });
            EXPECT_EQ(status, 8u);
            std::string packed = xml;
            // Taking out the spaces makes the check independent of the report's padding, which is
            // why the expected text reads "Adapternotfound!".
            std::erase(packed, ' ');
            EXPECT_TRUE(holds(packed, "<ErrorMsg>Adapternotfound!</ErrorMsg>")) << xml;
            // rfind with position 0 can match only at the very start, so this is a test for a
            // prefix.
            EXPECT_EQ(xml.rfind("<?xml", 0) == 0, frame == 1) << xml;
            EXPECT_EQ(holds(xml, "</Brenik>"), frame == 1) << xml;
        }
        // The flag is global to the process, so it is put back before anything else prints.
        bXmlOutPut = 0;
        EXPECT_TRUE(updater.calls.empty());
    });
}

TEST(FlashFromFile, AllAdaptersByCase) {
    struct Case {
        const char* name;
        // 0 takes every adapter; other values go through the same match with the chip type as in
        // the port command.
        std::int32_t image_type;
        // With 0 an adapter is done after its first successful port; with 1 every physical port
        // gets its own update.
        int all_ports;
        std::vector<std::uint32_t> answers;
        std::uint32_t status;
        std::vector<std::uint32_t> written;
    };
    // Port 4 belongs here although the wizards skip it: these commands are given the file directly
    // and look up no configuration entry.
    const std::vector<std::uint32_t> each_adapter = {kTwoPorts[0], kOnePort, kNoEntry, kWenna};
    // The status sums up the run: 201 when a write was not activated and nothing failed, 34 as
    // soon as one adapter failed or was skipped for its type. In the case with the single answer
    // 34, port 2 is tried and refused by the dispatcher, so it is not among the written ports.
    // With UpdateAllPorts the same port does reach the updater. Image type 5 fits chip type 12,
    // ports 1 to 4; type 3 fits port 5.
    const Case cases[] = {
        {"each adapter once", 0, 0, {}, 0, each_adapter},
        {"every port with UpdateAllPorts", 0, 1, {}, 0, {kTwoPorts[0], kTwoPorts[1], kOnePort, kNoEntry, kWenna}},
        {"one port written without reset", 0, 0, {0, 201, 0, 0}, 201, each_adapter},
        {"one write not activated", 0, 0, {0, 0, 0x20000100, 0}, 201, each_adapter},
        {"one failure among successes", 0, 0, {0, 34, 0, 0}, 34, each_adapter},
        {"a failed first port: its adapter's second port is tried", 0, 0, {34}, 34, each_adapter},
        {"image type 5 skips the Wenna adapter", 5, 0, {}, 34, {kTwoPorts[0], kOnePort, kNoEntry}},
        {"image type 3 writes the Wenna adapter only", 3, 0, {}, 34, {kWenna}},
        {"every write failing", 0, 0, {34, 34, 34, 34}, 34, each_adapter},
    };
    on_host(wizard_host(), kWizardIds, [&] {
        // Has to be a real file, unlike in the port command's tests, because this command measures
        // it before it starts.
        const futmp::TempFile image(Bytes(0x1000, 0x11));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Updater updater(c.answers);
            const ScopedUpdaters installed(updater.table());
            const fureq::Request request(0xFF);
            std::uint32_t status = 0;
            const std::string printed = fvtest::printed(
                [&] { status = DoFlashUpdateAllAdaptersFromFile(image.path(), 0, c.image_type, c.all_ports); });
            EXPECT_EQ(status, c.status) << printed;
            EXPECT_EQ(updater.hosts(), c.written);
            for (const Call& call : updater.calls) EXPECT_EQ(call.file, image.path());
            if (c.image_type == 5) {
                EXPECT_TRUE(holds(
                    printed, "Skipping flash update on HBA " + std::to_string(port(kWenna)->DeviceNumber) + " - BK-W."))
                    << printed;
            }
        }

        // The file is measured before any adapter.
        Updater updater;
        const ScopedUpdaters installed(updater.table());
        std::uint32_t status = 0;
        // Status 1 and an empty call list show that a file that cannot be opened stops the run
        // before the first adapter.
        EXPECT_EQ(fvtest::printed([&] { status = DoFlashUpdateAllAdaptersFromFile("/nonexistent/x.bin", 0, 0, 0); }),
                  "Unable to open file '/nonexistent/x.bin' for reading!\n");
        EXPECT_EQ(status, 1u);
        EXPECT_TRUE(updater.calls.empty());

        // XML mode: one document, an adapter element around each port's call.
        bXmlOutPut = 1;
        // Reuses the double from above. It has no script, so every update succeeds and the
        // document holds the normal run.
        const std::string xml =
            fvtest::printed([&] { status = DoFlashUpdateAllAdaptersFromFile(image.path(), 0, 0, 0); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
        // Searching from position 1 passes over the declaration at the start, so any hit would be
        // a second one: the calls for the single ports must not open documents of their own.
        EXPECT_EQ(xml.find("<?xml", 1), std::string::npos) << xml;
        // Sixteen characters hold the nine of the closing tag and leave a little room for white
        // space after it.
        EXPECT_TRUE(holds(xml.substr(xml.size() - 16), "</Brenik>")) << xml;
    });
    brenik::testing::expect_in_child([] {
        vhtest::load_view_host(bktest::host(json::array()));
        std::uint32_t status = 0;
        // The test creates no "image.bin" here either, yet the answer is about the adapters: an
        // empty list is noticed before the file.
        EXPECT_EQ(fvtest::printed([&] { status = DoFlashUpdateAllAdaptersFromFile("image.bin", 0, 0, 0); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// ---- real updates -----------------------------------------------------------------------

constexpr std::size_t kMiB = 0x100000;

// A whole multiboot image for the family-1 adapter: boot code at 0,
// firmware at 512 KiB.
Bytes family1_image() {
    // 0xFF is what erased flash reads as, so the gaps between the parts look unwritten.
    Bytes image(kMiB, 0xFF);
    const Bytes chain =
        flashfix::boot_chain({flashfix::ImageKind::CommonBios, flashfix::ImageKind::FCode, flashfix::ImageKind::Efi},
                             famhost::kFamily1Device, 0x0400);
    std::copy(chain.begin(), chain.end(), image.begin());
    flashfix::RiscSpec fw;
    // The marker is made for the same device as the boot chain above, so that both parts of the
    // image belong to one adapter.
    fw.marker_digits = famhost::digits_of(famhost::kFamily1Device);
    const Bytes firmware = flashfix::risc_image(fw);
    // 0x80000 is 512 KiB. The tests compare the flash with the image from this same offset, so the
    // numbers have to change together.
    std::copy(firmware.begin(), firmware.end(), image.begin() + 0x80000);
    return image;
}

// Reads the simulated flash directly by serial number, without the library, so a fault in the
// library's own read path cannot hide a bad write.
Bytes flash_at(const std::string& serial, const famhost::Place& p) {
    return bksim::flash_read(serial, p.start, p.size);
}

constexpr char kFamily1Serial[] = "F1WIZ";
constexpr char kFamily13Serial[] = "F13WIZ";
constexpr std::uint32_t kF1Ports[] = {1, 2};
constexpr std::uint32_t kF13Port = 3;

// A two-port family-1 adapter and a family-13 adapter whose running
// firmware takes no online update (the offline update runs).
std::vector<Ids> real_ids() {
    // The ids come from the preset that the family-13 image is built from, so the adapter and its
    // image agree.
    const flashfix::FamilyPreset pelko = flashfix::family_preset(flashfix::Family::Pelko);
    return {{0x0001, 0x1E6B}, {pelko.subsystem_device, pelko.subsystem_vendor}};
}

json real_host() {
    famhost::Family13Spec f13;
    f13.serial = kFamily13Serial;
    f13.hosts = {kF13Port};
    f13.device_id = pelkohost::kDevice;
    json pelko = famhost::family13_adapter(f13);
    // Takes the online update away from the adapter, which is what leads the dispatcher to the
    // offline one.
    pelko["update_capabilities"] = 0;
    return bktest::host(json::array({famhost::family1_adapter(kFamily1Serial, {kF1Ports[0], kF1Ports[1]}), pelko}));
}

// Asks the adapter's NVRAM data instead of repeating constants, so the configuration lines match
// whatever ids the simulated adapter carries. The port must exist, as the pointer is used
// unchecked.
std::uint32_t ssdid_of(std::uint32_t host) {
    SDMDevice* d = port(host);
    return SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1);
}
std::uint32_t ssvid_of(std::uint32_t host) {
    SDMDevice* d = port(host);
    return SDGetVariableValue(d->DeviceHandle, d->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1);
}

// Family 1 (BIOS 99.00 is newer than any) and family 13 (multi-boot 5.33.34,
// the Pelko image's, against the adapter's 4.05.06), each from its own file.
std::string real_config(const std::string& family1_file, const std::string& family13_file) {
    // The family-13 line is built by hand because newer_line would claim multi-boot 99.00.00. With
    // the image's true 5.33.34 the entry is newer than 4.05.06 before the update and equal after
    // it, so a second run finds nothing to do.
    return newer_line(ssdid_of(kF1Ports[0]), family1_file, ssvid_of(kF1Ports[0])) + hex4(ssdid_of(kF13Port)) + "," +
           hex4(ssvid_of(kF13Port)) + ",BK,0.00,0.00,0.00,0.00.00," + family13_file + ",5.33.34\n";
}

TEST(FlashWizard, RealUpdatesOfFamilyOneAndThirteenAdapters) {
    const json host = real_host();
    const Bytes image1 = family1_image();
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    // The files are created outside both processes, because the later one names them in its
    // configuration again.
    const futmp::TempFile file1(image1, "family1");
    const futmp::TempFile file13(flashfix::family_image(preset), "family13");
    on_host(host, real_ids(), [&] {
        write_config(real_config(file1.path(), file13.path()));
        // The last request named the boot code only; the wizard's own
        // request makes the update write the whole flash.
        ASSERT_EQ(addUserOptionROMRequest("region", "0x07"), 0u);
        std::uint32_t status = 0;
        std::vector<std::string> lines;
        brenik::testing::seconds_with_clock(
            [&] { lines = vhtest::printed_by([&] { status = updateFlashWizardAllHBAs(); }); });
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        EXPECT_EQ(status, 0u) << text;
        // The two are the family-1 adapter through port 1 and the family-13 adapter through port
        // 3.
        EXPECT_TRUE(holds(text, "Flash update completed successfully (2 out of 2).")) << text;
        EXPECT_FALSE(holds(text, hba_text(kF1Ports[1]))) << "the second port is not reached\n" << text;
    });
    // Loads the same host description anew, so the checks see what the update left in the flash
    // and not what the first process held in memory.
    fvtest::in_later_process(host, [&] {
        // Family 1: boot code and firmware from the file.
        const Bytes firmware = flash_at(kFamily1Serial, famhost::kFgeFirmware);
        // The comparison runs over the whole firmware region, which therefore has to fit into the
        // image behind 0x80000.
        EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image1.begin() + 0x80000));
        // The boot code is the file's (revision 0x0400), fitted to the adapter.
        const Bytes boot = flash_at(kFamily1Serial, famhost::kFgeBootCode);
        const Bytes before = famhost::current_boot_code(famhost::kFamily1Device);
        // Compares only for a difference from the old boot code: the update fits the file's code
        // to the adapter, so it need not equal the file byte for byte.
        EXPECT_FALSE(std::equal(before.begin(), before.end(), boot.begin()));
        // Family 13: the memo block carries the image's multi-boot version,
        // so the wizard now finds nothing to do.
        const Bytes memo = pelkohost::region_bytes(kFamily13Serial, famhost::kF13MemoBlock);
        // The three bytes at offset 20 of the memo block are the version 5.33.34, one byte for
        // each part.
        EXPECT_EQ(pelkohost::slice(memo, 20, 3), (Bytes{5, 33, 34}));
        write_config(real_config(file1.path(), file13.path()));
        std::uint32_t status = 0;
        const std::string printed = fvtest::printed([&] { status = updateFlashWizardSingleHBA(port(kF13Port)); });
        // Entry and adapter now both have multi-boot 5.33.34, and an equal version is not newer,
        // so the result is 331.
        EXPECT_EQ(status, 331u);
        EXPECT_EQ(printed, not_needed_text(kF13Port) + "\n");
    });
}

TEST(FlashFromFile, RealUpdateOfAFamilyOneAdapter) {
    const json host = real_host();
    const Bytes image = family1_image();
    const futmp::TempFile file(image, "family1");
    on_host(host, real_ids(), [&] {
        const fureq::Request request(0xFF);
        std::uint32_t status = 0;
        // Image type 3 names no chip here: nothing is written.
        brenik::testing::seconds_with_clock([&] { status = DoFlashUpdateAllAdaptersFromFile(file.path(), 0, 3, 0); });
        EXPECT_EQ(status, 34u);
        const Bytes boot = flash_at(kFamily1Serial, famhost::kFgeBootCode);
        const Bytes before = famhost::current_boot_code(famhost::kFamily1Device);
        // The boot code still equals the adapter's original one, so the skipped run has not
        // touched it. This has to be checked before the second run writes the flash.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), boot.begin()));
        // Image type 5 takes chip type 12: the family-1 adapter is written
        // through its first port; the family-13 adapter is skipped (34).
        std::string printed;
        brenik::testing::seconds_with_clock([&] {
            printed = fvtest::printed([&] { status = DoFlashUpdateAllAdaptersFromFile(file.path(), 0, 5, 0); });
        });
        // The same status as in the run that wrote nothing. The status alone does not tell whether
        // an adapter was written, so the flash is read back below.
        EXPECT_EQ(status, 34u);
        EXPECT_TRUE(holds(printed, "Skipping flash update on HBA " + std::to_string(port(kF13Port)->DeviceNumber)))
            << printed;
    });
    fvtest::in_later_process(host, [&] {
        const Bytes firmware = flash_at(kFamily1Serial, famhost::kFgeFirmware);
        EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.begin() + 0x80000));
    });
}

// ---- management port ---------------------------------------------------------------------

TEST(FlashWizard, ManagementPortOfAFourPortAdapter) {
    const json host =
        bktest::host(json::array({fvtest::adapter("M2", 0x2532, {1, 2}), fvtest::adapter("M4", 0x2532, {3, 4, 5, 6})}));
    on_host(host, {{0x0001, 0x1E6B}}, [] {
        struct Case {
            std::uint32_t host;
            std::uint32_t management;
        };
        // On the four-port adapter, ports 3, 4 and 6 lead to port 3, while the third port, 5, is
        // its own management port. The two-port adapter beside it always leads to its first port,
        // which also shows that the search stays within one adapter.
        for (const Case& c : {Case{3, 3}, Case{4, 3}, Case{5, 5}, Case{6, 3}, Case{1, 1}, Case{2, 1}}) {
            SCOPED_TRACE(c.host);
            SDMDevice* d = port(c.host);
            // The ASSERTs keep a missing port from being followed as a null pointer by the checks
            // after them.
            ASSERT_NE(d, nullptr);
            SDMDevice* m = GetAdapterMgmtPort(d);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(host_of(m), c.management);
        }
        EXPECT_EQ(GetAdapterMgmtPort(nullptr), nullptr);
    });
}

// ---- firmware file attributes -------------------------------------------------------------

TEST(FlashWizard, FirmwareFileAttributes) {
    brenik::testing::expect_in_child([] {
        enable_debug_log();
        flashfix::FirmwareHeaderSpec header;
        // The two attribute words are logged as one 64-bit number with the extended one in the
        // upper half: 0x2 shifted left by 32 bits, plus 0x15, is 0x200000015.
        header.attributes = 0x15;
        header.chip_support = FIRMWARE_SUPPORTS_PELKO;
        header.extended_attributes = 0x2;
        const Bytes firmware = flashfix::risc_component(header);
        const Bytes header_only = flashfix::firmware_header(header);
        struct Case {
            const char* name;
            Bytes bytes;
            std::uint32_t kind;
            std::uint32_t status;
            const char* logged;
        };
        // A file built for another family is no error: the status is 0, but the attributes are
        // logged as 0. The complete header is enough without any firmware behind it, while its
        // first 119 bytes count as no header. The line break after "= 0x0" keeps that text from
        // matching the start of a longer number.
        const Case cases[] = {
            {"a built firmware component", firmware, FIRMWARE_SUPPORTS_PELKO, 0, "= 0x200000015"},
            {"the header alone", header_only, FIRMWARE_SUPPORTS_PELKO, 0, "= 0x200000015"},
            {"built for another family", firmware, FIRMWARE_SUPPORTS_VINT, 0, "= 0x0\n"},
            {"119 bytes", Bytes(header_only.begin(), header_only.begin() + 119), FIRMWARE_SUPPORTS_PELKO,
             FIRMWARE_ATTRIBUTE_NO_HEADER, "= 0x0\n"},
            {"empty", Bytes{}, FIRMWARE_SUPPORTS_PELKO, FIRMWARE_ATTRIBUTE_NO_HEADER, "= 0x0\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.bytes, "fw");
            // The log is shared by all cases, so each one looks only at what its own call added;
            // otherwise the line of an earlier case could satisfy the check.
            const std::size_t before = debug_log().size();
            EXPECT_EQ(ReadFirmwareHeaderFile(file.path(), c.kind), c.status);
            const std::string log = debug_log().substr(before);
            EXPECT_TRUE(holds(log, std::string("ReadFirmwareFile: Firmware attributes ") + c.logged)) << log;
        }
        // A file that cannot be opened and a null name give the same status, 1, distinct from the
        // one for a file that is too short.
        EXPECT_EQ(ReadFirmwareHeaderFile("/nonexistent/fw.bin", FIRMWARE_SUPPORTS_PELKO), 1u);
        EXPECT_EQ(ReadFirmwareHeaderFile(nullptr, FIRMWARE_SUPPORTS_PELKO), 1u);
    });
}

}  // namespace
