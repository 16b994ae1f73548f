// What the persistent store tests share: the legacy-layer fake with the
// adapters "bkafc10" uses, a runner fake that records every command, a
// pinned kernel release, fresh "/etc" and "/lib" under BRENIK_ROOT, and the
// driver's configuration module object with an "OPTIONS" variable.
#pragma once

#include "legacy_fake.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "morix/bk_persist.h"
#include "morix/conf_module.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace persist_test {

// Gives the store tests a private root and the texts and bytes to fill it with. SetUp pins the
// host facts and the command runner, empties the two folders and names one adapter; TearDown lets
// go of both seams. The token helpers write store text, conf_table wraps such text in the module
// object's binary table, and object_options reads it back through bkapi_get_opt_vals. This release
// string ties them together: the pinned facts, the path from object_file and the expected depmod
// command have to agree on it.
inline constexpr const char* kRelease = "5.10.0-test";
inline constexpr const char* kModule = "bkafc10";

using Name = std::array<std::uint8_t, 8>;
inline constexpr Name kPort0{0x21, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x01};
inline constexpr Name kPort1{0x21, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x02};
inline constexpr Name kNode0{0x20, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0x01};
inline constexpr Name kTargetNode{0x50, 0x06, 0x01, 0x60, 0, 0, 0, 0x10};
inline constexpr Name kTargetPort{0x50, 0x06, 0x01, 0x61, 0, 0, 0, 0x10};

inline std::string path(const char* absolute) { return brenik::paths::resolve(absolute); }
inline std::string store_file() { return path("/etc/bkafc10.conf"); }
inline std::string backup_file() { return path("/etc/bkafc10.conf.bak"); }

// A read without a result gives "<absent>", so a comparison tells it from an empty file, which
// gives an empty string.
inline std::string read_bytes(const std::string& file) { return brenik::files::read_file(file).value_or("<absent>"); }

// Returns void because ASSERT_TRUE needs that. A failed step ends just this helper: the calling
// test runs on unless it checks HasFatalFailure.
inline void write_bytes(const std::string& file, const std::string& bytes, mode_t mode = 0644) {
    ASSERT_TRUE(brenik::paths::make_dirs(std::filesystem::path(file).parent_path().string(), false));
    ASSERT_TRUE(brenik::files::write_atomic(file, bytes, mode)) << file;
}

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0, the
// same as a file of mode 0.
inline mode_t mode_of(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::string hex(const Name& name) {
    std::string out;
    // Two digits and the terminating null; kPort0 becomes "2100001b320a0b01".
    char pair[3];
    for (std::uint8_t b : name) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

// "scsi-bka<slot>-adapter-port=<port>\;"
inline std::string adapter_token(int slot, const Name& port) {
    return "scsi-bka" + std::to_string(slot) + "-adapter-port=" + hex(port) + "\\;";
}

// The node, port and control tokens of one target.
inline std::string target_tokens(int slot, int target, int path_index, const Name& node, const Name& port,
                                 const std::string& control = "00") {
    const std::string key = "scsi-bka" + std::to_string(slot) + "-tgt-" + std::to_string(target) + "-di-" +
                            std::to_string(path_index) + "-";
    return key + "node=" + hex(node) + "\\;" + key + "port=" + hex(port) + "\\;" + key + "control=" + control + "\\;";
}

inline FoAdapterKey names_of(const Name& node, const Name& port) {
    FoAdapterKey key{};
    std::memcpy(key.NodeName, node.data(), 8);
    std::memcpy(key.PortName, port.data(), 8);
    return key;
}

// The configuration table the driver's "<module>_conf" object carries, with
// an "OPTIONS" variable of `room` value bytes.
inline std::string conf_table(const std::string& options, std::size_t room = 8192) {
    // Entry layout: name at 0, little-endian length at 16, value at 24. The length counts the
    // 24-byte head too, so a value must fit in length - 24 bytes; a longer one would grow the
    // string past its recorded length.
    const auto entry = [](const std::string& name, const std::string& value, std::size_t length) {
        std::string bytes(length, '\0');
        bytes.replace(0, name.size(), name);
        brenik::le::store32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 16, static_cast<std::uint32_t>(length));
        bytes.replace(24, value.size(), value);
        return bytes;
    };
    // The end entry takes 32 bytes, but its length word is put back to 0.
    std::string end = entry(std::string("\a<EnD\acOnFiG>\a", 14), "", 32);
    std::memset(end.data() + 16, 0, 4);
    // With the default room the table is 64 + 48 + 8216 + 32 = 8360 bytes, and the options text
    // starts at 64 + 48 + 24 = 136.
    return entry(std::string("\a<CoNfIg\aNaMe>\a", 15), std::string("\a<cOnFiG\avAlUe>\a", 16), 64) +
           entry(std::string("\a<cOnFiG\aiD>\a", 13), std::string(kModule) + "_conf", 48) +
           entry("OPTIONS", options, 24 + room) + end;
}

inline std::string object_file() {
    return path((std::string("/lib/modules/") + kRelease + "/kernel/drivers/scsi/bkafc10_conf.o").c_str());
}

// The "OPTIONS" text of the module object.
inline std::string object_options() {
    std::vector<char> content(BKAPI_STORE_BUFFER_SIZE, '\0');
    if (bkapi_get_opt_vals(kModule, content.data()) != 0) return "<none>";
    return std::string(content.data());
}

class PersistTest : public ::testing::Test {
protected:
    void SetUp() override {
        morix::seams::set_host_facts_source([] {
            return morix::seams::HostFacts{"Linux", "test", kRelease, "x86_64"};
        });
        // Nothing is run: the arguments are kept and 0 is reported, so the code under test takes
        // each command for a success.
        morix::seams::set_runner([this](const std::vector<std::string>& argv, morix::seams::Output) {
            commands.push_back(argv);
            return 0;
        });
        std::filesystem::remove_all(path("/etc"));
        std::filesystem::remove_all(path("/lib"));
        ASSERT_TRUE(brenik::paths::make_dirs(path("/etc"), false));
        add_adapter(0, kPort0);
    }
    void TearDown() override {
        // The runner captured this fixture, so it has to be gone before the fixture is destroyed.
        morix::seams::set_runner({});
        morix::seams::set_host_facts_source({});
    }

    // The reference points into the fake's own records and dies with the fake. An index past the
    // last record throws, since add_record uses at().
    bkapi_priv_db_t& add_adapter(std::size_t index, const Name& wwpn, std::uint16_t driver_instance = 0) {
        bkapi_priv_db_t& r = fake->add_record(index, kModule);
        std::memcpy(r.wwpn, wwpn.data(), 8);
        r.drvr_inst = driver_instance;
        return r;
    }

    void install_object(const std::string& options) { write_bytes(object_file(), conf_table(options)); }

    std::vector<std::string> depmod() const { return {"/sbin/depmod", "-a", "-b", brenik::paths::root(), kRelease}; }

    std::unique_ptr<morix::legacy::testing::Fake> fake = std::make_unique<morix::legacy::testing::Fake>();
    std::vector<std::vector<std::string>> commands;
};

// A port summary list with one target per given (node, port, target, path).
struct TargetSpec {
    Name node;
    Name port;
    std::uint8_t target;
    std::uint8_t path_index;
    std::uint8_t control = 0;
};

// The path index travels in BusNumber. The caller keeps the number of targets within the Entry
// array; it is not checked here.
inline std::unique_ptr<FoPortSummaryList> summaries(const std::vector<TargetSpec>& targets) {
    auto list = std::make_unique<FoPortSummaryList>();
    std::memset(list.get(), 0, sizeof *list);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        FoPortSummaryEntry& e = list->Entry[i];
        std::memcpy(e.NodeName, targets[i].node.data(), 8);
        std::memcpy(e.PortName, targets[i].port.data(), 8);
        e.TargetId = targets[i].target;
        e.BusNumber = targets[i].path_index;
        e.Control = targets[i].control;
    }
    list->EntryCount = static_cast<std::uint16_t>(targets.size());
    return list;
}

// A working set with all 32 slots allocated, freed on scope exit.
class Slots {
public:
    // EXPECT, as a constructor cannot use the fatal ASSERT form. The list is already zeroed here,
    // because its initializer runs before this body.
    Slots() { EXPECT_EQ(bkapi_alloc_hbalist_databufs(&list, FO_HBA_SLOTS), 0u); }
    ~Slots() { bkapi_free_hbalist_databufs(&list, FO_HBA_SLOTS); }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    HbaDataEntry& operator[](std::size_t i) { return list.Entry[i]; }
    HbaDataList list{};
};

}  // namespace persist_test
