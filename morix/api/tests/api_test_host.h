// Test support for the unified API over the simulated host: each test body
// runs in a child process of its own (the library's state is the
// process's) on the virtual clock, with a host description and a fresh copy
// of the SNIA registry fixture bound over /etc/hba.conf (the library writes
// that file; the source fixture and the host's own stay untouched). The
// library's calls that may pause on the clock run while it follows them.
#pragma once

#include "morix/morix_api.h"

#include "bk_inventory_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace apitest {

using bktest::json;

// Every trace bit: info (and a new library log file), warnings, errors and
// the tool core's debug log.
inline constexpr std::uint32_t kAllTraces = 0xF;

// The body in a child process with a root folder of its own (so that tests
// run one after another in one program see none of each other's files), on
// the virtual clock, over `host` (the built-in host when it is null), with
// the registry copy in place.
inline void on_host(const json& host, const std::function<void()>& body);

// The same in a root folder the caller names, so that processes one after
// another share the host's persisted state: reset only when `fresh`.
inline void on_host_in(const std::string& root, const json& host, bool fresh, const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        const std::string folder = root.empty() ? brenik::paths::resolve("/test-roots/" + std::to_string(::getpid())) : root;
        ASSERT_TRUE(brenik::paths::make_dirs(folder, true));
        ::setenv("BRENIK_ROOT", folder.c_str(), 1);
        brenik::timeseam::enable_virtual();
        const std::string mounted = brenik::testing::snia::mount_fixture_copy();
        ASSERT_TRUE(mounted.empty()) << mounted;
        if (host.is_null())
            bksim::use_default_description();
        else
            bktest::use_host(host);
        if (fresh) bksim::reset_state();
        body();
    });
}

inline void on_host(const json& host, const std::function<void()>& body) { on_host_in("", host, true, body); }

// One dual-port adapter (PCI functions 0 and 1 of bus 0x41, host numbers 1
// and 2; a 32 Gb one unless `device_id` says otherwise): the first port
// reaches `targets` SCSI targets of `luns` LUNs each, the second one
// target.
inline json dual_port_host(const std::string& serial, std::size_t targets = 2, std::size_t luns = 3,
                           int device_id = 0x2261) {
    auto port = [&](std::uint32_t n, std::size_t port_targets) {
        return json::array(
            {bktest::phys_port(n, {{"remote_ports", bktest::inventory_targets(n - 1, port_targets, luns)}})});
    };
    return bktest::host(json::array({bktest::adapter(
        serial, device_id,
        json::array({bktest::function(0x41, 0, 0, port(1, targets)), bktest::function(0x41, 0, 1, port(2, 1))}))}));
}

// Runs a call of the library with the clock following this thread.
template <class Call>
auto clocked(Call call) {
    const brenik::testing::ClockFollower follow;
    return call();
}

inline MorixStatus initialize(std::uint32_t traces = kAllTraces, const char* dir = nullptr) {
    return clocked([&] { return MORIX_Initialize(traces, dir); });
}

inline std::string read_host_file(const char* path) {
    return brenik::files::read_file(brenik::paths::resolve(path)).value_or("");
}
inline std::string library_log() { return read_host_file("/var/tmp/morix.log"); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The entries of one level of the tree, in order.
template <class Entry>
std::vector<const Entry*> entries(const _morix_list_t* list) {
    std::vector<const Entry*> out;
    if (list == nullptr) return out;
    for (auto* e = static_cast<const Entry*>(list->Head); e != nullptr; e = e->Next) out.push_back(e);
    return out;
}

// Every protocol entry of the tree, in tree order.
inline std::vector<const _morix_protocol_t*> protocols(const _morix_list_t* tree) {
    std::vector<const _morix_protocol_t*> out;
    for (const _morix_adapter_t* a : entries<_morix_adapter_t>(tree))
        for (const _morix_phy_port_t* p : entries<_morix_phy_port_t>(a->PhyPortList))
            for (const _morix_protocol_t* f : entries<_morix_protocol_t>(p->ProtocolList)) out.push_back(f);
    return out;
}

// The FC or FCoE entry of this port name, or null.
inline const _morix_protocol_t* fc_entry(const _morix_list_t* tree, const std::array<std::uint8_t, 8>& wwpn) {
    for (const _morix_protocol_t* p : protocols(tree))
        if (p->ProtocolType <= MORIX_PROTOCOL_FCOE && std::memcmp(p->FCInfo.WWPN, wwpn.data(), 8) == 0) return p;
    return nullptr;
}
// ... of the port with this host number in a bktest host (21:..:host_no).
inline const _morix_protocol_t* fc_entry(const _morix_list_t* tree, std::uint32_t host_no) {
    return fc_entry(tree, bktest::wwn_bytes(0x21, host_no));
}
// ... of a port name given as text ("21:00:00:1e:6b:61:04:12").
inline const _morix_protocol_t* fc_entry(const _morix_list_t* tree, const char* wwpn) {
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoul(std::string(wwpn + 3 * i, 2), nullptr, 16));
    return fc_entry(tree, bytes);
}

// The adapter entry of this serial number, or null.
inline const _morix_adapter_t* adapter_entry(const _morix_list_t* tree, const std::string& serial) {
    for (const _morix_adapter_t* a : entries<_morix_adapter_t>(tree))
        if (serial == a->SerialNumber) return a;
    return nullptr;
}

}  // namespace apitest
