// The adapter and physical-port classes through the provider's C tables
// over the test broker, on the built-in host (FC-only, converged and NIC
// adapters) and on small hosts of their own: every property against the
// library's tree and the host description, SR-IOV state from the NIC
// stand-in with its fault injection, the keys and their lookup.
#include "provider_test.h"

#include "bksim/nic.h"
#include "corvnet/corvnet.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using providertest::in_child;
using providertest::Stand;
using providertest::Value;

// The two CIM classes asked for here. A class is picked by this text alone, so it must match the
// name the schema declares.
constexpr const char* kAdapter = "Brenik_Adapter";
constexpr const char* kPhyPort = "Brenik_PhysicalPort";

// A library text field has a fixed size and may fill it with no terminator. strnlen stops at the
// first NUL or at the size, whichever comes first, so an eight-byte field holding eight characters
// gives all eight and nothing of the next field.
std::string text_of(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }
// N comes from the array's own type, so the bound follows the field when its size changes. A
// pointer does not match this overload and needs the one above with an explicit size.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return text_of(field, N);
}

// The map points into outcome.instances: the outcome must be a named object that outlives the map
// and keeps its instances unchanged. Two instances with one InstanceID collapse into one entry,
// the later one, so a caller that must notice duplicates compares sizes. An instance has to carry
// InstanceID, as its text is read directly.
std::map<std::string, const cmpitest::Instance*> by_key(const cmpitest::Outcome& outcome) {
    std::map<std::string, const cmpitest::Instance*> found;
    for (const cmpitest::Instance& instance : outcome.instances)
        found[instance.property("InstanceID")->text] = &instance;
    return found;
}

// The BIValid word of the adapter's first FC or FCoE function, or 0.
std::uint32_t first_fc_bivalid(const _morix_adapter_t& adapter) {
    // Ports and their functions are taken in list order and the first match ends the search, so
    // later functions with another BIValid do not count. The comparison relies on the FC and FCoE
    // protocol types being the lowest values.
    for (const auto* port : apitest::entries<_morix_phy_port_t>(adapter.PhyPortList))
        for (const auto* function : apitest::entries<_morix_protocol_t>(port->ProtocolList))
            if (function->ProtocolType <= MORIX_PROTOCOL_FCOE)
                return function->FCInfo.Device.DeviceNodeProperty.BIValid;
    // An adapter with NIC functions only ends here, which is the BIValid of 0 expected of
    // BKN8020D0210 below.
    return 0;
}

// Works as a shared check for one adapter. A failed ASSERT leaves this helper but not the calling
// test, so the caller's loop still goes on to the next adapter.
void expect_adapter(const cmpitest::Instance& instance, const _morix_adapter_t& adapter) {
    const std::string serial = text_of(adapter.SerialNumber);
    SCOPED_TRACE(serial);
    // The expected values carry the CIM type as well as the number, as with uint16 for the three
    // id properties. PCIBusID is the bus number as decimal text, so bus 16 reads "16". Two
    // firmware versions are easily mixed up: the active one comes from FirmwareVersion, the
    // flashed one from FlashFirmwareVersion. An adapter without a port list counts 0 ports.
    const std::pair<const char*, Value> expected[] = {
        {"InstanceID", Value::string(serial)},
        {"SerialNumber", Value::string(serial)},
        {"PCIBusID", Value::string(std::to_string(adapter.PciBusNumber))},
        {"AdapterModel", Value::string(text_of(adapter.AdapterModel))},
        {"ChipRevision", Value::uint32(adapter.ChipRevision)},
        {"SubSystemID", Value::integer(CMPI_uint16, adapter.SubSystemID)},
        {"VendorID", Value::integer(CMPI_uint16, adapter.VendorID)},
        {"SubVendorID", Value::integer(CMPI_uint16, adapter.SubVendorID)},
        {"PhysicalPortCount", Value::uint32(adapter.PhyPortList == nullptr ? 0 : adapter.PhyPortList->Count)},
        {"PXEVersion", Value::string(text_of(adapter.PXEVersion))},
        {"FCodeVersion", Value::string(text_of(adapter.FCodeVersion))},
        {"FlashBIOSVersion", Value::string(text_of(adapter.FlashBIOSVersion))},
        {"EFIVersion", Value::string(text_of(adapter.EFIVersion))},
        {"FlashFirmwareVersion", Value::string(text_of(adapter.FlashFirmwareVersion))},
        {"ActiveFirmwareVersion", Value::string(text_of(adapter.FirmwareVersion))},
        {"FlashMultiBootVersion", Value::string(text_of(adapter.FlashMultiBootVersion))},
        {"BIValid", Value::uint32(first_fc_bivalid(adapter))},
    };
    for (const auto& [name, value] : expected) {
        const Value* got = instance.property(name);
        // ASSERT and not EXPECT, since the next step dereferences the pointer.
        ASSERT_NE(got, nullptr) << name;
        EXPECT_EQ(*got, value) << name;
    }
    const bool npar = adapter.npar_mgmt.NparCapable != 0;
    // Checked in both directions: an adapter that is capable must have all three properties, and
    // one that is not must have none of them, not even with a zero or empty value.
    for (const char* name : {"ManagementFunctionName", "FeatureMask", "ExclusivityMask"})
        EXPECT_EQ(instance.property(name) != nullptr, npar) << name;
    if (npar) {
        EXPECT_EQ(*instance.property("ManagementFunctionName"),
                  Value::string(text_of(adapter.npar_mgmt.MgmtFuncIfName)));
        EXPECT_EQ(*instance.property("FeatureMask"), Value::uint32(adapter.npar_mgmt.FeatureMask));
        EXPECT_EQ(*instance.property("ExclusivityMask"), Value::uint32(adapter.npar_mgmt.ExclusivityMask));
    }
}

TEST(Adapter, EveryAdapterOfTheBuiltInHost) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kAdapter);
        ASSERT_TRUE(names.status.ok()) << names.status.msg;
        const cmpitest::Outcome all = stand.instances(kAdapter);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        // The list is read in the same process that served the requests, so the answers are
        // compared with the very tree the library holds here and not with a second discovery.
        const auto adapters = apitest::entries<_morix_adapter_t>(MORIX_GetAdapterList());
        ASSERT_EQ(adapters.size(), 4u);
        ASSERT_EQ(names.paths.size(), adapters.size());
        // With the three sizes equal, one index can walk the names, the instances and the
        // library's list together. The loop therefore also checks that both enumerations keep the
        // library's order.
        ASSERT_EQ(all.instances.size(), adapters.size());
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            EXPECT_EQ(*names.paths[i].key("InstanceID"), Value::string(text_of(adapters[i]->SerialNumber)));
            expect_adapter(all.instances[i], *adapters[i]);
        }
        const auto found = by_key(all);
        // What the description says of them.
        const cmpitest::Instance& fc = *found.at("BKF2261A0412");
        // From here on the values are constants and not read from the tree, so an error shared by
        // the library's tree and the provider's answer would still show.
        EXPECT_EQ(fc.property("PhysicalPortCount")->bits, 2u);
        EXPECT_EQ(*fc.property("AdapterType"), Value::uint32(1));
        EXPECT_EQ(*fc.property("VendorID"), Value::integer(CMPI_uint16, 0x1E6B));
        EXPECT_NE(fc.property("BIValid")->bits, 0u);
        // An FC-only adapter has no NIC function for SR-IOV.
        EXPECT_EQ(*fc.property("SRIOVFieldsValid"), Value::integer(CMPI_sint32, 0));
        EXPECT_EQ(fc.property("SRIOVMaxVF"), nullptr);
        const cmpitest::Instance& nic = *found.at("BKN8020D0210");
        EXPECT_EQ(*nic.property("BIValid"), Value::uint32(0));
        EXPECT_EQ(*found.at("BKF2532B0077")->property("SubSystemID"), Value::integer(CMPI_uint16, 2));
        // The NIC stand-in's capability records carry no usable flags: no
        // SR-IOV property at all.
        for (const char* serial : {"BKN8020D0210", "BKC8031C0150"})
            for (const char* name : {"SRIOVFieldsValid", "SRIOVMaxVF", "SRIOVStatus", "SRIOV_VF"})
                EXPECT_EQ(found.at(serial)->property(name), nullptr) << serial << " " << name;
    });
}

// Compare with the built-in host's test: there the query for this same adapter succeeds without
// usable flags and SRIOVFieldsValid is absent. When the query itself fails, the property is
// present with the value 0. SRIOVMaxVF is absent in both cases.
TEST(Adapter, AFailingCapabilityQueryMakesTheFieldsInvalid) {
    in_child([] {
        Stand stand;
        bksim::inject_nic_status("cnaGetSRIOVCapabilities", {}, CNA_STATUS_INVALID_ARGUMENT, 100);
        const cmpitest::Outcome got = stand.get(stand.request(kAdapter, {{"InstanceID", "BKN8020D0210"}}));
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(*got.instances[0].property("SRIOVFieldsValid"), Value::integer(CMPI_sint32, 0));
        EXPECT_EQ(got.instances[0].property("SRIOVMaxVF"), nullptr);
    });
}

TEST(Adapter, GetFindsTheSerialInAnyCaseAndAnswersAnUnknownOne) {
    in_child(
        [] {
            Stand stand;
            const cmpitest::Outcome got = stand.get(stand.request(kAdapter, {{"InstanceID", "bkc8031c0150"}}));
            ASSERT_TRUE(got.status.ok()) << got.status.msg;
            ASSERT_EQ(got.instances.size(), 1u);
            // The answer carries the serial as the adapter spells it, not as the request did.
            EXPECT_EQ(*got.instances[0].property("InstanceID"), Value::string("BKC8031C0150"));

            const cmpitest::Outcome unknown = stand.get(stand.request(kAdapter, {{"InstanceID", "NOPE"}}));
            EXPECT_EQ(unknown.status.rc, CMPI_RC_ERR_NOT_FOUND);
            // The message is the bare key, without any text around it, which is also what the
            // query tool prints after the status.
            EXPECT_EQ(unknown.status.msg, "NOPE");
            EXPECT_TRUE(providertest::log_has("getInstance_Adapter: Error no matching instance found, KeyValue=NOPE!"));
        },
        providertest::kLogging);
}

TEST(Adapter, TheFunctionTypeGivesTheAdapterType) {
    // Device ids of function types 1, 2, 3 and 7: an FC adapter, and NIC
    // adapters whose NIC library reports the id.
    const std::pair<int, std::uint32_t> cases[] = {{0x2261, 1}, {0x0100, 0}, {0x4010, 2}, {0x8042, 3}};
    // T0 is built apart from the others because it is an FC adapter with a physical port. The
    // other three need a NIC function, and the loop below therefore starts at 1.
    bktest::json adapters = bktest::json::array({bktest::adapter(
        "T0", 0x2261,
        bktest::json::array({bktest::function(0x10, 0, 0, bktest::json::array({bktest::phys_port(1)}))}))});
    for (std::size_t i = 1; i < std::size(cases); ++i) {
        // Buses 0x11, 0x12 and 0x13 follow T0's 0x10, so no two adapters share a PCI address.
        const int bus = 0x10 + static_cast<int>(i);
        adapters.push_back(
            bktest::nic_adapter("T" + std::to_string(i), cases[i].first,
                                bktest::json::array({bktest::nic_function(bus, 0, 0, "vmnic" + std::to_string(i))})));
    }
    in_child(bktest::host(adapters), [&] {
        Stand stand;
        const cmpitest::Outcome all = stand.instances(kAdapter);
        const auto found = by_key(all);
        // The map drops duplicates, so four entries prove that the four serials T0 to T3 are
        // distinct and present. The lookups below depend on that.
        ASSERT_EQ(found.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(*found.at("T" + std::to_string(i))->property("AdapterType"), Value::uint32(cases[i].second))
                << cases[i].first;
    });
}

// ---- Physical ports ----

std::uint32_t protocol_mask(const _morix_phy_port_t& port) {
    // The protocol type is an index into bits, not a bit itself. Type 0 gives 2, so a port with FC
    // functions alone has the mask 2; types 1 and 2 together give 8 | 1 = 9, the converged port's
    // value below. The test for less than 4 keeps the index inside the table, and a higher type
    // adds nothing.
    std::uint32_t mask = 0;
    for (const auto* function : apitest::entries<_morix_protocol_t>(port.ProtocolList)) {
        const std::uint32_t bits[] = {2, 8, 1, 4};
        if (function->ProtocolType < 4) mask |= bits[function->ProtocolType];
    }
    return mask;
}

TEST(PhysicalPort, EveryPortOfEveryAdapter) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kPhyPort);
        const cmpitest::Outcome all = stand.instances(kPhyPort);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        // One counter runs over the ports of all adapters, since the provider lists them flat:
        // adapter by adapter, and port by port within each. It is raised where the instance is
        // taken, so the name at the same place has to be compared before that.
        std::size_t i = 0;
        for (const auto* adapter : apitest::entries<_morix_adapter_t>(MORIX_GetAdapterList())) {
            for (const auto* port : apitest::entries<_morix_phy_port_t>(adapter->PhyPortList)) {
                ASSERT_LT(i, all.instances.size());
                const std::string key = text_of(adapter->SerialNumber) + ";" + std::to_string(port->PortNumber);
                SCOPED_TRACE(key);
                EXPECT_EQ(*names.paths[i].key("InstanceID"), Value::string(key));
                const cmpitest::Instance& instance = all.instances[i++];
                EXPECT_EQ(*instance.property("InstanceID"), Value::string(key));
                EXPECT_EQ(*instance.property("SerialNumber"), Value::string(text_of(adapter->SerialNumber)));
                EXPECT_EQ(*instance.property("SupportedProtocolTypes"), Value::uint32(protocol_mask(*port)));
                EXPECT_EQ(*instance.property("PortNumber"), Value::integer(CMPI_uint8, port->PortNumber));
                EXPECT_EQ(*instance.property("BusNumber"), Value::integer(CMPI_uint8, port->BusNumber));
                EXPECT_EQ(*instance.property("DeviceNumber"), Value::integer(CMPI_uint8, port->DeviceNumber));
                EXPECT_EQ(instance.property("ManagementFunctionName") != nullptr, adapter->npar_mgmt.NparCapable != 0);
            }
        }
        // The loop only shows that each port of the tree has an instance. Equality here shows that
        // there are no instances beyond those.
        EXPECT_EQ(i, all.instances.size());
        const auto found = by_key(all);
        // The two-port FC adapter, numbered as the tree numbers them.
        EXPECT_EQ(*found.at("BKF2261A0412;1")->property("SupportedProtocolTypes"), Value::uint32(2));
        EXPECT_EQ(found.count("BKF2261A0412;2"), 1u);
        // The converged adapter's ports carry FCoE and NIC functions.
        EXPECT_EQ(*found.at("BKC8031C0150;1")->property("SupportedProtocolTypes"), Value::uint32(9));
    });
}

TEST(PhysicalPort, GetByKey) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome got = stand.get(stand.request(kPhyPort, {{"InstanceID", "bkf2261a0412;2"}}));
        ASSERT_TRUE(got.status.ok()) << got.status.msg;
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(*got.instances[0].property("InstanceID"), Value::string("BKF2261A0412;2"));
        // Keys that fail in different ways: a port the two-port adapter lacks, no separator, no
        // port after it, a port that is not a number, a very long serial, and unprintable bytes.
        // Each gets the same status with its whole key as the message, so even the key of 4098
        // characters comes back uncut.
        for (const std::string& key :
             std::vector<std::string>{"BKF2261A0412;7", "BKF2261A0412", "BKF2261A0412;", "BKF2261A0412;x",
                                      std::string(4096, 'K') + ";1", std::string("BKF\x01\x7f;1")}) {
            const cmpitest::Outcome missing = stand.get(stand.request(kPhyPort, {{"InstanceID", key}}));
            EXPECT_EQ(missing.status.rc, CMPI_RC_ERR_NOT_FOUND) << key;
            EXPECT_EQ(missing.status.msg, key);
            EXPECT_TRUE(missing.instances.empty());
        }
    });
}

}  // namespace
