// What the binding-list and binding-report tests share: the legacy-layer
// fake over the new-form persistent store of "bkafc10", a hand-built port
// record of the store's adapter port with hand-built discovered targets,
// and the store text of its bindings.
#pragma once

#include "../../inventory/tests/persist_fixture.h"

#include "morix/sdmdevice.h"
#include "morix/targetitems.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace titest {

using persist_test::Name;

// One binding of the store text.
struct Binding {
    std::uint8_t target;  // target ID (tgt-<n>)
    Name node;
    Name port;
    std::array<std::uint8_t, 3> port_id{};  // written when not zero
    std::vector<unsigned> disabled{};       // LUNs below 256 with bit 7 clear
};

inline Name name(std::uint8_t first, std::uint8_t last) { return {first, 0, 0, 0x1b, 0x32, 0x0a, 0x0c, last}; }

// "lun-disabled=": 64 hex digits, the first digit's high bit LUN 255.
inline std::string disabled_mask(const std::vector<unsigned>& luns) {
    std::array<std::uint8_t, 32> mask{};
    for (unsigned lun : luns) {
        const unsigned bit = 255 - lun;
        mask[bit / 8] = static_cast<std::uint8_t>(mask[bit / 8] | (1u << (7 - bit % 8)));
    }
    std::string text;
    char pair[3];
    for (std::uint8_t b : mask) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The store text of slot 0 (the adapter port kPort0) with these bindings.
inline std::string store_text(const std::vector<Binding>& bindings) {
    using namespace persist_test;
    std::string text = adapter_token(0, kPort0);
    for (const Binding& b : bindings) {
        const std::string key = "scsi-bka0-tgt-" + std::to_string(b.target) + "-di-0-";
        text += key + "node=" + hex(b.node) + "\\;" + key + "port=" + hex(b.port) + "\\;";
        if (b.port_id != std::array<std::uint8_t, 3>{}) {
            char pid[7];
            std::snprintf(pid, sizeof pid, "%02x%02x%02x", b.port_id[0], b.port_id[1], b.port_id[2]);
            text += key + "pid=" + pid + "\\;";
        }
        if (!b.disabled.empty()) text += key + "lun-disabled=" + disabled_mask(b.disabled) + "\\;";
        text += key + "control=00\\;";
    }
    return text + "\n";
}

class StoreFixture : public persist_test::PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        fake->api_index = 0;
        fake->driver_version = {6, 7, 0, 0};  // a driver with the new-form store
        device = std::make_unique<SDMDevice>();
        std::memset(device.get(), 0, sizeof *device);
        device->DeviceHandle = 41;
        std::memcpy(device->DeviceNodeProperty.WWN, persist_test::kNode0.data(), 8);
        std::memcpy(device->DevicePortProperty.WWN, persist_test::kPort0.data(), 8);
        std::memcpy(device->DeviceNodeProperty.Model, "BK2772-32G", 10);
    }
    void TearDown() override {
        FreeTargetItemList();
        RemoveAllTargetsFromTargetList(device.get());
        PersistTest::TearDown();
    }

    void store(const std::vector<Binding>& bindings) {
        persist_test::write_bytes(persist_test::store_file(), store_text(bindings));
    }

    // A discovered target of the port.
    SDMTarget& add_target(const Name& node, const Name& port, std::array<std::uint8_t, 3> port_id,
                          std::uint16_t target_id = 0) {
        SDMTarget* t = CreateNewTarget();
        std::memcpy(t->DiscTargetProperty.NodeWWN, node.data(), 8);
        std::memcpy(t->DiscTargetProperty.PortWWN, port.data(), 8);
        std::memcpy(t->DiscTargetProperty.PortID, port_id.data(), 3);
        t->DiscTargetProperty.TargetID = target_id;
        AddTargetToTargetList(device.get(), t);
        return *t;
    }

    std::unique_ptr<SDMDevice> device;
};

}  // namespace titest
