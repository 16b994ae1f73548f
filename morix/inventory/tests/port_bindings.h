// The legacy-layer fake over the new-form persistent store of "bkafc10",
// holding one binding of a port of the simulated host: a target of its list,
// by its names and port id. The failover layer then reads the port's
// persistent data and answers its feature list (the modules configuration
// file has no options line: the list's defaults).
#pragma once

#include "../../storage/tests/test_storage_targetitems_store.h"
#include "persist_fixture.h"

#include "morix/sdmdevice.h"
#include "seams.h"

#include <array>
#include <cstring>
#include <string>

namespace pbtest {

class PortBindings {
public:
    PortBindings(const SDMDevice& device, const SDMTarget& bound, std::uint8_t target_id = 5) {
        // The store's module object lies under the kernel release's folder.
        morix::seams::set_host_facts_source([] {
            return morix::seams::HostFacts{"Linux", "test", persist_test::kRelease, "x86_64"};
        });
        bkapi_priv_db_t& record = fake.add_record(0, persist_test::kModule);
        std::memcpy(record.wwpn, device.DevicePortProperty.WWN, 8);
        fake.api_index = 0;
        fake.driver_version = {6, 7, 0, 0};  // a driver with the new-form store
        persist_test::Name port{}, node{}, target_port{};
        std::memcpy(port.data(), device.DevicePortProperty.WWN, 8);
        const DISCTARGETPROPERTY& disc = bound.DiscTargetProperty;
        std::memcpy(node.data(), disc.NodeWWN, 8);
        std::memcpy(target_port.data(), disc.PortWWN, 8);
        const std::array<std::uint8_t, 3> id{disc.PortID[0], disc.PortID[1], disc.PortID[2]};
        // The store of slot 0 names the port instead of the fixture's own.
        const std::string bindings = titest::store_text({{target_id, node, target_port, id}})
                                         .substr(persist_test::adapter_token(0, persist_test::kPort0).size());
        const std::string text = persist_test::adapter_token(0, port) + bindings;
        persist_test::write_bytes(persist_test::store_file(), text);
        persist_test::write_bytes(persist_test::object_file(), persist_test::conf_table(text));
    }

    morix::legacy::testing::Fake fake;
};

}  // namespace pbtest
