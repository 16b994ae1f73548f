// White-box tests of the channel table, the port list and its helpers, and
// what the load records in each port and PCI-function record.
#include "bk_api.h"
#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::OpenPorts;
using bktest::phys_port;
using bktest::virt_port;

TEST(Channel, CallbackTablesMatchTheDriverFrame) {
    EXPECT_STREQ(bk_fcapi_sig.name, "bknativefc");
    EXPECT_STREQ(bk_fcapi_sig.vendor, "Brenik");
    EXPECT_EQ(bk_fcapi_sig.version, 0x1000000u);
    EXPECT_EQ(bk_fcapi_sig.numCallbacks, 65u);
    EXPECT_STREQ(bk_cnaapi_sig.name, "bknativefc_cna");
    EXPECT_EQ(bk_cnaapi_sig.numCallbacks, 5u);
    // The driver's callback ids start at 16, so the 65 entries run from 16 to 80 and entry `i` has
    // id 16 + `i`. The first takes a parameter of type 1, the others one of type 2.
    for (std::uint32_t i = 0; i < 65; ++i) {
        const auto& cb = bk_fcapi_callbacks[i];
        EXPECT_EQ(cb.callbackId, 16 + i);
        EXPECT_EQ(cb.location, 1u);
        EXPECT_EQ(cb.callback, nullptr);
        EXPECT_EQ(cb.synchronous, 1u);
        EXPECT_EQ(cb.numParams, 1u);
        EXPECT_EQ(cb.paramTypes[0], i == 0 ? 1u : 2u) << "callback " << cb.callbackId;
    }
    const std::pair<int, std::uint32_t> sizes[] = {{16, 12},      {21, 2097196}, {36, 262158}, {43, 262168},
                                                   {46, 1058832}, {66, 13},      {80, 524}};
    // The list is by callback id, so 16 is taken off to get the index: id 21 is entry 5, and id 80
    // is entry 64, the last one.
    for (const auto& [id, size] : sizes) EXPECT_EQ(bk_fcapi_callbacks[id - 16].paramSizes[0], size) << id;
    const std::uint32_t cna_sizes[] = {140, 92, 4108, 4108, 22};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bk_cnaapi_callbacks[i].callbackId, 16u + i);
        EXPECT_EQ(bk_cnaapi_callbacks[i].paramSizes[0], cna_sizes[i]);
        EXPECT_EQ(bk_cnaapi_callbacks[i].paramTypes[0], 2u);
    }
}

// The two sets are separate: 0x2532 is supported but not a congestion device. Near misses such as
// 0x2534 and 0x2B61 show that ids are matched exactly.
TEST(DeviceSets, SupportedAndCongestionIds) {
    EXPECT_TRUE(bk::is_supported_device(0x2532));
    EXPECT_FALSE(bk::is_supported_device(0x2534));
    EXPECT_TRUE(bk::is_supported_device(0x8432));
    EXPECT_FALSE(bk::is_supported_device(0));
    EXPECT_TRUE(bk::is_congestion_device(0x2A61));
    EXPECT_TRUE(bk::is_congestion_device(0x2071));
    EXPECT_FALSE(bk::is_congestion_device(0x2532));
    EXPECT_FALSE(bk::is_congestion_device(0x2B61));
}

TEST(SpeedDefinitions, NewerCodesByDriverVersion) {
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"2.1.81.0", 13},
        {"2.1.82.0", 0},
        {"3.0.5.0", 13},
        {"3.1.17.0", 0},
        {"4.0.0.0", 0},
        {"3.1.16.9", 13},
        {"3.2.0.0", 0},
        {"2.2", 0},
        {"2", 13},
        {"", 13},
        {"1.9.99.99", 13},
        {"garbage", 13},
        {"3.1", 13},
        {"4", 0},
        {"2.1.82", 0},
        {"2.0.99.0", 13},
        {"99999999999999999999.1", 13},
        {"2.1.90.0-vmw", 0},
    };
    for (const auto& [version, expected] : cases) {
        bk_priv_db pdb;
        std::strncpy(pdb.driver_version, version.c_str(), sizeof pdb.driver_version - 1);
        EXPECT_EQ(bkfcapi_is_new_speed_defs(&pdb), expected) << version;
    }
    bk_priv_db unterminated;
    // The field is filled to its last byte with no terminator, as a driver could hand it over. The
    // parser must stop at the end of the field, and the oversized number then gives 13.
    std::memset(unterminated.driver_version, '9', sizeof unterminated.driver_version);
    EXPECT_EQ(bkfcapi_is_new_speed_defs(&unterminated), 13u);
}

TEST(SmallHelpers, EndianSwapAndZeroWwn) {
    std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    // The odd length leaves the middle byte in place, and a length of 0 changes nothing.
    bkfcapi_chg_endian(bytes, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5), (std::vector<std::uint8_t>{5, 4, 3, 2, 1}));
    bkfcapi_chg_endian(bytes, 0);
    EXPECT_EQ(bytes[0], 5);
    const std::uint8_t zero[8] = {};
    const std::uint8_t last[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(bkfcapi_is_wwn_zero(zero), 1);
    EXPECT_EQ(bkfcapi_is_wwn_zero(last), 0);
}

// Two 0x2261 functions of one device (ports 1 and 2, port numbers 1 and 2)
// with a virtual port on port 1, a second adapter, and a type-4 port.
json helper_host(json driver = json::object()) {
    // The list after loading follows this order: index 0 is port 1, 1 is virtual port 11, 2 is
    // port 2, 3 is port 3 and 4 is the type-4 port 5. The tests below use these indexes, and a
    // handle is the index plus 1.
    return bktest::host(
        json::array({
            adapter("A", 0x2261,
                    json::array({function(0x41, 2, 0, json::array({phys_port(1), virt_port(11, 1)})),
                                 function(0x41, 2, 1, json::array({phys_port(2)}))}),
                    {{"model", "BK2772"}}),
            adapter("B", 0x2532, json::array({function(0x5e, 0, 0, json::array({phys_port(3)}))}),
                    {{"model", "BK2562"}}),
            adapter("E", 0x2532,
                    json::array({function(0x71, 0, 0, json::array({phys_port(5, {{"interface_type", 4}})}))})),
        }),
        std::move(driver));
}

// Loads the library on the helper host for each test. The host must be chosen before `OpenPorts`
// opens the ports, because the load reads it then. Closing them in TearDown unloads the library,
// so the next test starts with empty lists.
class Loaded : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(helper_host());
        ports_ = std::make_unique<OpenPorts>();
        ASSERT_EQ(bkfcapi_pdb.size(), 5u);
    }
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
    }
    bk_priv_db* at(std::uint32_t i) { return bkfcapi_get_pdb_from_user_instance(i); }
    std::unique_ptr<OpenPorts> ports_;
};

TEST_F(Loaded, RecordsOfTheLoad) {
    bk_priv_db* p1 = at(0);
    bk_priv_db* v11 = at(1);
    EXPECT_EQ(p1->host_no, 1u);
    EXPECT_EQ(p1->interface_type, 1);
    EXPECT_EQ(p1->parent, nullptr);
    ASSERT_NE(p1->hw_info, nullptr);
    EXPECT_EQ(p1->hw_info->device_id, 0x2261);
    EXPECT_EQ(p1->hw_info->pci_dev_num, 2);
    EXPECT_EQ(p1->hw_info->pci_func_num, 0);
    EXPECT_EQ(p1->hw_info->port_num, 1);
    EXPECT_STREQ(p1->hw_info->model, "BK2772");
    EXPECT_STREQ(p1->driver_version, "2.1.90.0");
    EXPECT_EQ(v11->interface_type, 3);
    // A virtual port points at its physical port and shares that port's function record instead of
    // having a copy, so a change to the record shows through both.
    EXPECT_EQ(v11->parent, p1);
    EXPECT_EQ(v11->hw_info, p1->hw_info);
    EXPECT_EQ(at(2)->hw_info->port_num, 2);
    EXPECT_EQ(at(4)->interface_type, 4);
    EXPECT_EQ(at(4)->hw_info, nullptr);
    // Four ports are physical or virtual with a function: three functions.
    EXPECT_EQ(bkfcapi_hw_info.size(), 3u);
    EXPECT_EQ(load_library_done, 1);
}

TEST_F(Loaded, HandleAndInstanceLookups) {
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(1), at(0));
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(5), at(4));
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(0), nullptr);
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(6), nullptr);
    EXPECT_EQ(bkfcapi_get_pdb_from_user_instance(5), nullptr);
    std::uint32_t instance = 99;
    EXPECT_EQ(bkfcapi_get_instance_from_pdb(at(3), &instance), 0);
    EXPECT_EQ(instance, 3u);
    // A record outside the list is not an error here: the call still returns 0, and only the
    // instance, equal to the list's length, tells the caller that nothing was found.
    bk_priv_db stranger;
    EXPECT_EQ(bkfcapi_get_instance_from_pdb(&stranger, &instance), 0);
    EXPECT_EQ(instance, 5u);  // the list length for a record not in the list
    EXPECT_EQ(bkfcapi_get_open_adapter_count(), 5u);
}

TEST_F(Loaded, AdapterNamesSkipPortsWithoutFunction) {
    // The number at the end is the port's index in the whole list, not its place on the adapter,
    // and the model must fit that very port. "brenik-BK2562-0" finds nothing because index 0 is a
    // BK2772.
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername("brenik-BK2772-0"), at(0));
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername("brenik-BK2772-1"), at(1));
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername("brenik-BK2562-3"), at(3));
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername("brenik-BK2562-0"), nullptr);
    // Port 4 has no function record and so no model; a name with the model left empty must not
    // find it.
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername("brenik--4"), nullptr);
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername(nullptr), nullptr);
}

TEST_F(Loaded, RelationLookups) {
    bk_priv_db* p1 = at(0);
    bk_priv_db* v11 = at(1);
    bk_priv_db* p2 = at(2);
    bk::bk_hba_chip chip{};
    chip.pci_bus_num = 0x41;
    // Device and function share one value, device * 8 + function: 2 * 8 + 1 = 17 is function 1 of
    // device 2, which is port 2.
    chip.pci_dev_func = 2 * 8 + 1;
    EXPECT_EQ(bkfcapi_get_phy_pdb(chip), p2);
    chip.pci_dev_func = 2 * 8 + 3;
    EXPECT_EQ(bkfcapi_get_phy_pdb(chip), nullptr);
    chip.pci_dev_func = 0xff00 | (2 * 8);  // only the device and function bits count
    EXPECT_EQ(bkfcapi_get_phy_pdb(chip), p1);

    EXPECT_EQ(bkfcapi_get_vport_from_wwn(p1, v11->wwnn, v11->wwpn), v11);
    EXPECT_EQ(bkfcapi_get_vport_from_wwn(p2, v11->wwnn, v11->wwpn), nullptr);
    EXPECT_EQ(bkfcapi_get_vport_from_wwn(p1, v11->wwnn, p1->wwpn), nullptr);

    EXPECT_EQ(bkfcapi_get_other_port_pdb_from_pdb(p1), p2);
    // A virtual port is looked up through the function it shares with port 1, so its other port is
    // port 2 as well.
    EXPECT_EQ(bkfcapi_get_other_port_pdb_from_pdb(v11), p2);
    EXPECT_EQ(bkfcapi_get_other_port_pdb_from_pdb(p2), p1);
    EXPECT_EQ(bkfcapi_get_other_port_pdb_from_pdb(at(3)), nullptr);
    EXPECT_EQ(bkfcapi_get_other_port_pdb_from_pdb(at(4)), nullptr);
    EXPECT_EQ(bkfcapi_get_quad_port_pdb_from_pdb(p1, 2), p2);
    EXPECT_EQ(bkfcapi_get_quad_port_pdb_from_pdb(p1, 3), nullptr);
}

// `OpenPorts` has already opened each port once, so the open here brings the count to 2 and it
// takes two closes to reach 0. Only then is the handle cleared and the number of open adapters
// drops from 5 to 4. One more close returns 0 and must not take the count below zero.
TEST_F(Loaded, OpenAndCloseCounts) {
    bk_priv_db* p = at(2);
    std::uint32_t handle = 0;
    EXPECT_EQ(bkfcapi_open_adapter(p, 2, &handle), 0);
    EXPECT_EQ(handle, 3u);
    EXPECT_EQ(p->open_cnt, 2u);
    EXPECT_EQ(bkfcapi_close_adapter(p), 0);
    EXPECT_EQ(bkfcapi_close_adapter(p), 0);
    EXPECT_EQ(p->open_cnt, 0u);
    EXPECT_EQ(p->apihandle, 0u);
    EXPECT_EQ(bkfcapi_close_adapter(p), 0);  // nothing left to close
    EXPECT_EQ(p->open_cnt, 0u);
    EXPECT_EQ(bkfcapi_get_open_adapter_count(), 4u);
    EXPECT_EQ(bkfcapi_open_adapter(p, 2, &handle), 0);  // for the fixture's close
}

TEST_F(Loaded, FirmwareAttributesComeFromTheFunctionRecord) {
    // The 64-bit value is split in two: the low half, 0xA3C, becomes `Attributes`, and the high
    // half, 1, becomes `AttributesExtended`.
    at(0)->hw_info->running_fw_attributes = (std::uint64_t{1} << 32) | 0xA3C;
    FIRMWAREPROPERTY fw{};
    ASSERT_EQ(SDGetHbaDeviceFirmwareProperty((*ports_)[0], &fw), SD_ERR_NONE);
    EXPECT_EQ(fw.Attributes, 0xA3Cu);
    EXPECT_EQ(fw.AttributesExtended, 1u);
    // The virtual port shares the record.
    ASSERT_EQ(SDGetHbaDeviceFirmwareProperty((*ports_)[1], &fw), SD_ERR_NONE);
    EXPECT_EQ(fw.AttributesExtended, 1u);
}

TEST_F(Loaded, UnloadAtLastCloseEmptiesBothLists) {
    // Closing the last port unloads the library. From then on lookups return null, while the calls
    // that take a record return 1 instead of using the null pointer given here.
    ports_.reset();
    EXPECT_EQ(load_library_done, 0);
    EXPECT_TRUE(bkfcapi_pdb.empty());
    EXPECT_TRUE(bkfcapi_hw_info.empty());
    EXPECT_EQ(bk_cna_callbacks_supported, 0);
    EXPECT_EQ(bkfcapi_get_open_adapter_count(), 0u);
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(1), nullptr);
    std::uint32_t instance = 0;
    EXPECT_EQ(bkfcapi_get_instance_from_pdb(nullptr, &instance), 1);
    EXPECT_EQ(bkfcapi_open_adapter(nullptr, 0, &instance), 1);
    EXPECT_EQ(bkfcapi_unload_lib(), 0u);  // already unloaded
}

TEST(LoadRecords, FeatureBitsFromDriverAttributes) {
    struct Case {
        std::uint32_t attrib;
        std::uint32_t features;
    };
    // Attribute bits 23, 25, 26, 28 and 29 become feature bits 1 to 5. The value 0x3F800001 also
    // sets bits 0, 24 and 27, which add nothing, so the result is 0x3E.
    const Case cases[] = {{0, 0},
                          {0x800000, 0x2},
                          {0x2000000, 0x4},
                          {0x4000000, 0x8},
                          {0x10000000, 0x10},
                          {0x20000000, 0x20},
                          {0x3F800001, 0x3E},
                          {0x007FFFFF, 0}};
    bksim::clear_injections();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrib);
        bktest::use_host(helper_host({{"attrib", c.attrib}}));
        // The ports close at the end of each round, which unloads the library, so the next round
        // loads again with its own attributes.
        const OpenPorts ports;
        ASSERT_EQ(bkfcapi_pdb.size(), 5u);
        for (const auto& pdb : bkfcapi_pdb) EXPECT_EQ(pdb->features, c.features);
    }
}

TEST(LoadRecords, UntrustedFieldsAreBounded) {
    bksim::clear_injections();
    bktest::use_host(helper_host());
    // The three texts fill 128 bytes with no terminator. The records must keep 127 characters and
    // end them themselves.
    bksim::override_bytes(1, 18, "serial_num", std::vector<std::uint8_t>(128, 'S'));
    bksim::override_bytes(1, 18, "model", std::vector<std::uint8_t>(128, 'M'));
    bksim::override_bytes(1, 18, "driver_version", std::vector<std::uint8_t>(128, 'V'));
    // These values are wider than what the record keeps: 0x1234 is cut to 0x34, the PCI value
    // 0xFFFF gives device 0x1f and function 7, and the link capability keeps its low 16 bits,
    // 0x1234.
    bksim::override_field(1, 20, "port_num", 0x1234);
    bksim::override_field(1, 20, "pci_dev_func", 0xFFFF);
    bksim::override_field(1, 20, "pcie_link_cap", 0xABCD1234);
    const OpenPorts ports;
    // The load has already copied the values into the records, so the injections can go now; they
    // would otherwise carry over into later tests.
    bksim::clear_injections();
    ASSERT_FALSE(bkfcapi_pdb.empty());
    const bk_priv_db* p1 = bkfcapi_pdb.front().get();
    ASSERT_EQ(p1->host_no, 1u);
    EXPECT_EQ(std::string(p1->hw_info->serial_num), std::string(127, 'S'));
    EXPECT_EQ(std::string(p1->hw_info->model), std::string(127, 'M'));
    EXPECT_EQ(std::string(p1->driver_version), std::string(127, 'V'));
    EXPECT_EQ(p1->hw_info->port_num, 0x34);
    EXPECT_EQ(p1->hw_info->pci_dev_num, 0x1f);
    EXPECT_EQ(p1->hw_info->pci_func_num, 7);
    EXPECT_EQ(p1->hw_info->pcie_link_cap, 0x1234);
    // Names carry the model cut to 31 characters, so a long model still
    // names its port.
    const std::string name = "brenik-" + std::string(31, 'M') + "-0";
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername(name.c_str()), p1);
    const std::string uncut = "brenik-" + std::string(127, 'M') + "-0";
    EXPECT_EQ(bkfcapi_get_pdb_from_adaptername(uncut.c_str()), nullptr);
}

TEST(LoadRecords, ListHelpersOnAnEmptyList) {
    // The lists are global, so this also fails if an earlier test left the library loaded.
    ASSERT_TRUE(bkfcapi_pdb.empty());
    EXPECT_EQ(bkfcapi_get_pdb_from_user_handle(1), nullptr);
    EXPECT_EQ(bkfcapi_get_open_adapter_count(), 0u);
    // Both allocators put the new record into its global list, as the sizes checked below show. A
    // port and its function are freed separately, and each has to be freed here, or the next test
    // would start with lists that are not empty.
    bk_priv_db* pdb = bkfcapi_alloc_pdb();
    bk_hw_info* hw = bkfcapi_alloc_hw_info();
    ASSERT_NE(pdb, nullptr);
    ASSERT_NE(hw, nullptr);
    pdb->hw_info = hw;
    bk_priv_db absent;
    bkfcapi_free_pdb(&absent);  // not in the list: nothing changes
    EXPECT_EQ(bkfcapi_pdb.size(), 1u);
    bkfcapi_free_pdb(pdb);
    EXPECT_TRUE(bkfcapi_pdb.empty());
    EXPECT_EQ(bkfcapi_hw_info.size(), 1u);  // a port never frees its function
    bkfcapi_free_hw_info(hw);
    EXPECT_TRUE(bkfcapi_hw_info.empty());
}

}  // namespace
