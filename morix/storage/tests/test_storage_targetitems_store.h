// What the binding-list and binding-report tests share: the legacy-layer
// fake over the new-form persistent store of "bkafc10", a hand-built port
// record of the store's adapter port with hand-built discovered targets,
// and the store text of its bindings.
#pragma once

#include "../../inventory/tests/persist_fixture.h"

#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/targetitems.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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

// One target's entry of the driver's current LUN data: LUN number and
// selection byte pairs.
struct DriverLuns {
    Name node;
    Name port;
    std::vector<std::pair<unsigned, std::uint8_t>> bytes{};
};

// The driver's current LUN data as its failover command answers it: a
// 32-byte head with the entry count at byte 2, then per entry 32 bytes
// (node name, port name) and 2048 LUN bytes.
inline std::vector<std::uint8_t> driver_lun_answer(const std::vector<DriverLuns>& entries) {
    constexpr std::size_t kHead = 32, kEntry = 32 + 2048;
    std::vector<std::uint8_t> bytes(kHead + entries.size() * kEntry, 0);
    bytes[2] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* entry = bytes.data() + kHead + i * kEntry;
        std::memcpy(entry, entries[i].node.data(), 8);
        std::memcpy(entry + 8, entries[i].port.data(), 8);
        for (const auto& [lun, value] : entries[i].bytes) entry[32 + lun] = value;
    }
    return bytes;
}

// What stored_targets() reads back.
using Stored = std::vector<std::pair<unsigned, unsigned>>;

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

    // The store and the driver module's copy of it, which the layer reads
    // and needs for a write.
    void plant(const std::vector<Binding>& bindings) {
        store(bindings);
        install_object(store_text(bindings));
    }
    // Nothing stored: the layer answers "no data".
    void plant_nothing() {
        std::filesystem::remove(persist_test::store_file());
        std::filesystem::remove(persist_test::object_file());
    }

    // The port's persistent target data as the failover layer reads it back:
    // (target ID, last byte of the port name) per bound entry.
    Stored stored_targets() const {
        const FoAdapterKey key = persist_test::names_of(persist_test::kNode0, persist_test::kPort0);
        auto list = std::make_unique<FoPortSummaryList>();
        Stored out;
        if (ISDFoGetTargetData(device->DeviceHandle, 0, &key, list.get(), 1) != 0) return out;
        for (std::size_t i = 0; i < std::min<std::size_t>(list->EntryCount, FO_LIST_ENTRIES); ++i)
            out.emplace_back(list->Entry[i].TargetId, list->Entry[i].PortName[7]);
        return out;
    }

    std::unique_ptr<SDMDevice> device;
};

// The console text of the running test, as the capture hook of
// CapturingStoreFixture gathers it.
inline std::string& captured() {
    static std::string text;
    return text;
}

// How often `part` occurs in `text`, overlapping occurrences counted.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A StoreFixture that captures the console into captured() and snapshots
// the store file, so that a test can tell a refused command wrote nothing.
// The console goes back to the terminal and the report mode to text after
// each test.
class CapturingStoreFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        captured().clear();
        zefxSetCaptureHook([](int, const char* text) { captured() += text; });
    }
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        bXmlOutPut = 0;
        StoreFixture::TearDown();
    }

    // The store file as it is now, for store_unchanged().
    void snapshot_store() { before_ = persist_test::read_bytes(persist_test::store_file()); }
    bool store_unchanged() const { return persist_test::read_bytes(persist_test::store_file()) == before_; }

private:
    std::string before_;
};

}  // namespace titest
