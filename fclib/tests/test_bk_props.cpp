// Adapter, port, driver and firmware properties of an opened port, as the
// SD queries derive them from the driver's records.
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
using Bytes = std::vector<std::uint8_t>;

// Builds the simulated host that the tests below query. Each value is chosen to be recognisable in
// the record a query fills, so changing a number here means changing the matching expectation. The
// port list yields four ports in a fixed order: 1 and its virtual port 11 on the first adapter,
// then 3 and 5 on adapters of their own. Only the driver version is a parameter, because the
// supported speed conversion depends on it.
json props_host(const std::string& driver_version = "2.1.90.0") {
    // Two targets and one initiator let the port test tell its two counters apart: all three
    // entries count as discovered ports, but only two count as discovered targets.
    const json remotes = json::array({
        {{"kind", "scsi_target"},
         {"wwnn", bktest::wwn(0x50, 1)},
         {"wwpn", bktest::wwn(0x51, 1)},
         {"port_id", 0x010500}},
        {{"kind", "scsi_target"},
         {"wwnn", bktest::wwn(0x50, 2)},
         {"wwpn", bktest::wwn(0x51, 2)},
         {"port_id", 0x010600}},
        {{"kind", "initiator"}, {"wwnn", bktest::wwn(0x50, 3)}, {"wwpn", bktest::wwn(0x51, 3)}, {"port_id", 0x010700}},
    });
    // The port id has three different bytes, so a wrong byte order in PortID would show. The link
    // states are numbered after their fields, 11 for the first and 16 for the sixth, so that
    // swapped fields would show too.
    const json port1 = phys_port(1, {{"port_id", 0x0a1b2c},
                                     {"port_type", 2},
                                     {"topology", 2},
                                     {"supported_speed", 0x3a},
                                     {"speed", 0x20},
                                     {"link_state1", 11},
                                     {"link_state2", 12},
                                     {"link_state3", 13},
                                     {"link_state6", 16},
                                     {"remote_ports", remotes}});
    // Some values are wider than the field that receives them: 0x12345 must come out as 0x2345 in
    // 16 bits, and 0x102 as 0x02 in 8 bits. The interrupt level and both addresses are nonzero on
    // purpose, because the chip test expects zeros for them and could not otherwise tell "not
    // reported" from "reported as zero".
    const json function_a = function(0x41, 3, 1, json::array({port1, virt_port(11, 7)}),
                                     {{"domain", 2},
                                      {"chip_revision", 5},
                                      {"interrupt_level", 40},
                                      {"io_addr", 0x1000},
                                      {"mem_addr", 0xa5200000},
                                      {"pcie_link_cap", 0x12345},
                                      {"pcie_link_stat", 0x84},
                                      {"port_num", 0x102}});
    return bktest::host(
        json::array({
            adapter("SERIAL-A", 0x2261, json::array({function_a}),
                    {{"model", "BK2772"},
                     {"manufacturer", "Brenik"},
                     {"firmware_version", "9.10.2"},
                     {"bootcode_version", "3.63"},
                     {"flash_fw_version", {9, 10, 2, 0}},
                     {"flash_efi_version", {7, 40, 0, 0}},
                     {"flash_fcode_version", {4, 12, 0, 0}},
                     {"mpi_version", {3, 4, 2, 0}},
                     {"duv_version", {1, 2, 0, 0}},
                     {"vendor_id", 0x1e6b},
                     {"sub_vendor_id", 0x1e6c},
                     {"sub_system_id", 0x21}}),
            adapter("SERIAL-B", 0x2532, json::array({function(0x5e, 0, 0, json::array({phys_port(3)}))})),
            adapter("SERIAL-E", 0x2532,
                    json::array({function(0x71, 0, 0, json::array({phys_port(5, {{"interface_type", 4}})}))})),
        }),
        {{"version", driver_version},
         {"num_of_bus", 2},
         {"targets_per_bus", 512},
         {"luns_per_target", 128},
         {"max_transfer_len", 0x100000},
         {"max_data_segments", 256},
         {"dma_bit_addresses", 64},
         {"io_map_type", 1},
         {"attrib", 0x800000},
         {"internal_flags", {1, 2, 3, 4}}});
}

// Gives each test a fresh host with its ports open and no injected faults. The accessors index the
// ports by the order in which they were opened, so a port added to the host ahead of another would
// shift what they return.
class Props : public ::testing::Test {
protected:
    // The order matters: old injections go first so that they cannot disturb the opening, and the
    // host must be installed before OpenPorts looks for ports.
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(props_host());
        ports_ = std::make_unique<OpenPorts>();
        // The accessors use indexes 0 to 3 unchecked. A fatal failure here keeps the test body
        // from running, so no test indexes past the end.
        ASSERT_EQ(ports_->size(), 4u);
    }
    // The reset does nothing if a test has already dropped the ports itself, as UnknownHandles
    // does.
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
    }
    int physical() const { return (*ports_)[0]; }      // host 1, 0x2261
    int virtual_port() const { return (*ports_)[1]; }  // host 11, vp id 7
    int older() const { return (*ports_)[2]; }         // host 3, 0x2532
    int type4() const { return (*ports_)[3]; }         // host 5, no PCI function

    // Held by pointer so that a test can unload everything in its middle and then query with
    // nothing open.
    std::unique_ptr<OpenPorts> ports_;
};

// Returns a record with every byte set to a known pattern. After a query, a field that still shows
// the pattern was not written, while a field that reads zero was written with zero, which a zeroed
// record could not tell apart. Record must be a plain C struct, since memset would break a type
// with constructors or virtual functions.
template <class Record>
Record filled_with(std::uint8_t byte) {
    Record r;
    std::memset(&r, byte, sizeof r);
    return r;
}

TEST_F(Props, ChipPropertyComesFromThePciFunction) {
    auto chip = filled_with<CHIPPROPERTY>(0xAB);
    ASSERT_EQ(SDGetHbaDeviceChipProperty(physical(), &chip), SD_ERR_NONE);
    EXPECT_EQ(chip.VendorID, 0x1e6b);
    EXPECT_EQ(chip.DeviceID, 0x2261);
    EXPECT_EQ(chip.SubVendorID, 0x1e6c);
    EXPECT_EQ(chip.SubSystemID, 0x21);
    EXPECT_EQ(chip.PciBusNumber, 0x41);
    // Device and function are packed into one number, with the function in the low three bits: 3 *
    // 8 + 1 = 25.
    EXPECT_EQ(chip.PciSlotNumber, 25);  // device 3, function 1
    EXPECT_EQ(chip.DomainNr, 2);
    EXPECT_EQ(chip.ChipType, 5);
    EXPECT_EQ(chip.PcieLinkCap, 0x2345);  // low 16 bits of the driver's word
    EXPECT_EQ(chip.PcieLinkStat, 0x84);
    EXPECT_EQ(chip.PortNumber, 0x02);  // low 8 bits
    // Addresses and mailboxes are not reported.
    EXPECT_EQ(chip.IoAddress, 0u);
    // The record started as 0xAB bytes, so these zeros are written by the query and are not left
    // over from the caller.
    EXPECT_EQ(chip.MemoryAddress, 0u);
    EXPECT_EQ(chip.InterruptLevel, 0);
    for (const auto mbx : chip.OutMbx) EXPECT_EQ(mbx, 0);
    // The reserved words keep the caller's pattern, unlike the addresses and mailboxes, which are
    // zeroed.
    EXPECT_EQ(chip.Reserved[0], 0xABABABABu);
}

// Checks the full node record. BIValid is both input and output: the query adds its bits to those
// already there, so a caller that wants only the query's bits has to clear the field first.
TEST_F(Props, NodePropertyOfPhysicalPort) {
    auto node = filled_with<DEVICENODEPROPERTY>(0);
    node.BIValid = 0x100;  // the caller's bits stay
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(physical(), &node), SD_ERR_NONE);
    const auto wwnn = bktest::wwn_bytes(0x20, 1);
    EXPECT_EQ(std::memcmp(node.WWN, wwnn.data(), 8), 0);
    EXPECT_STREQ(node.Manufacturer, "Brenik");
    EXPECT_STREQ(node.Model, "BK2772");
    EXPECT_STREQ(node.SerialNumber, "SERIAL-A");
    EXPECT_STREQ(node.DriverVersion, "2.1.90.0");
    EXPECT_STREQ(node.FirmwareVersion, "9.10.2");
    EXPECT_STREQ(node.OptionRomVersion, "3.63");
    EXPECT_EQ(node.NumberOfPorts, 1);
    EXPECT_EQ(node.InterfaceType, 1);
    // The default flash of this family also holds MPI and Duv firmware.
    EXPECT_EQ(node.BIValid, 0x100u | SD_BIVALID_BOOTCODE | SD_BIVALID_FLASH_FW | SD_BIVALID_FLASH_EFI |
                                SD_BIVALID_FLASH_FCODE | SD_BIVALID_FLASH_MPI | SD_BIVALID_FLASH_DUV);
    EXPECT_EQ(Bytes(node.BIFwVersion, node.BIFwVersion + 4), (Bytes{9, 10, 2, 0}));
    EXPECT_EQ(Bytes(node.BIEfiVersion, node.BIEfiVersion + 4), (Bytes{7, 40, 0, 0}));
    EXPECT_EQ(Bytes(node.BIFCodeVersion, node.BIFCodeVersion + 4), (Bytes{4, 12, 0, 0}));
    // A device of the congestion set also reports its MPI and Duv versions.
    EXPECT_EQ(Bytes(node.MpiFwVersion, node.MpiFwVersion + 4), (Bytes{3, 4, 2, 0}));
    EXPECT_EQ(Bytes(node.DuvFwVersion, node.DuvFwVersion + 4), (Bytes{1, 2, 0, 0}));
}

TEST_F(Props, NumberOfPortsIsOneForAPhysicalPortAndTheDriversCountOtherwise) {
    // The driver's answer for callback 18 on host 1 now claims four ports, yet the physical port
    // must still report 1. The virtual port is host 11, so the override does not reach it and it
    // reports its own 7.
    bksim::override_field(1, 18, "port_count", 4);
    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(physical(), &node), SD_ERR_NONE);
    EXPECT_EQ(node.NumberOfPorts, 1);
    // The same record is used again without clearing, so the 7 also shows that the count is
    // overwritten and not added to the earlier 1.
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(virtual_port(), &node), SD_ERR_NONE);
    EXPECT_EQ(node.NumberOfPorts, 7);  // the driver gives a virtual port's id here
    EXPECT_EQ(node.InterfaceType, 3);
    EXPECT_STREQ(node.SerialNumber, "SERIAL-A");
}

TEST_F(Props, MpiAndDuvVersionsOnlyForTheCongestionSet) {
    auto node = filled_with<DEVICENODEPROPERTY>(0xEE);
    // Cleared because the query keeps bits that are already set, and the 0xEE pattern would
    // otherwise count as valid bits.
    node.BIValid = 0;
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(older(), &node), SD_ERR_NONE);
    // For this device the query leaves the version bytes alone instead of zeroing them, so a
    // caller must not read them without having set them beforehand.
    EXPECT_EQ(Bytes(node.MpiFwVersion, node.MpiFwVersion + 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_STREQ(node.SerialNumber, "SERIAL-B");
}

// Pins which parts of each version decide its valid bit. The flash firmware counts even if only
// its fourth byte is set. EFI {0, 0, 5, 5} does not count but {0, 1, 0, 0} does, and FCode {0, 0,
// 0, 9} does not count but {0, 0, 1, 0} does. For the boot code, a nonzero digit somewhere in the
// text is not enough: "3.63" sets the bit and "v10.00" does not.
TEST_F(Props, BootImageValidBits) {
    struct Case {
        const char* bootcode;
        Bytes fw, efi, fcode;
        // Only the bits this case adds. The caller's marker bit and the two bits that are set in
        // each case are joined in at the comparison.
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"0.00", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"3.63", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, SD_BIVALID_BOOTCODE},
        {"v10.00", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"0.00", {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, SD_BIVALID_FLASH_FW},
        {"0.00", {0, 0, 0, 0}, {0, 0, 5, 5}, {0, 0, 0, 0}, 0},
        {"0.00", {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, SD_BIVALID_FLASH_EFI},
        {"0.00", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 9}, 0},
        {"0.00", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, SD_BIVALID_FLASH_FCODE},
    };
    for (const Case& c : cases) {
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the case number. With a copy this subtraction would be meaningless.
        SCOPED_TRACE(std::string(c.bootcode) + " case " + std::to_string(&c - cases));
        const std::string boot(c.bootcode);
        // All four fields are overridden in each case because the host's own values are nonzero
        // and would set their bits as well.
        bksim::override_bytes(1, 18, "running_bootcode_version", Bytes(boot.begin(), boot.end()));
        bksim::override_bytes(1, 18, "flash_fw_version", c.fw);
        bksim::override_bytes(1, 18, "flash_efi_version", c.efi);
        bksim::override_bytes(1, 18, "flash_fcode_version", c.fcode);
        DEVICENODEPROPERTY node{};
        // A bit outside the expected set, to show that the caller's bits survive in each case.
        node.BIValid = 0x10000;
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(physical(), &node), SD_ERR_NONE);
        // The MPI and Duv bits come from the flash of this family, not from 18.
        EXPECT_EQ(node.BIValid, 0x10000u | SD_BIVALID_FLASH_MPI | SD_BIVALID_FLASH_DUV | c.expected);
        bksim::clear_injections();
    }
}

// Feeds texts of 128 characters, longer than any of the four fields. Model is cut to 31 characters
// and keeps its terminating zero. The other three are filled to the last byte and then have no
// terminator, so code that prints them must limit the length itself.
TEST_F(Props, LongDriverTextsAreCutToTheirFields) {
    bksim::override_bytes(1, 18, "model", Bytes(128, 'M'));
    bksim::override_bytes(1, 18, "manufacturer", Bytes(128, 'X'));
    bksim::override_bytes(1, 18, "driver_version", Bytes(128, '7'));
    bksim::override_bytes(1, 18, "running_fw_version", Bytes(128, 'F'));
    DEVICENODEPROPERTY node{};
    ASSERT_EQ(SDGetHbaDeviceNodeProperty(physical(), &node), SD_ERR_NONE);
    EXPECT_EQ(std::string(node.Model), std::string(31, 'M'));
    // Read with an explicit size, because a plain C string read would run on past the full field.
    EXPECT_EQ(std::string(node.Manufacturer, sizeof node.Manufacturer), std::string(80, 'X'));
    EXPECT_EQ(std::string(node.DriverVersion, sizeof node.DriverVersion), std::string(32, '7'));
    EXPECT_EQ(std::string(node.FirmwareVersion, sizeof node.FirmwareVersion), std::string(32, 'F'));
    EXPECT_EQ(node.NumberOfPorts, 1);
}

// Starts from a 0x5A pattern to separate the fields the query writes from the two names it leaves
// alone. The record is put together from two driver calls, callbacks 19 and 55; LinkState6, for
// one, comes from the second.
TEST_F(Props, PortPropertyFields) {
    auto port = filled_with<DEVICEPORTPROPERTY>(0x5A);
    ASSERT_EQ(SDGetHbaDevicePortProperty(physical(), 0, &port), SD_ERR_NONE);
    const auto wwpn = bktest::wwn_bytes(0x21, 1);
    EXPECT_EQ(std::memcmp(port.WWN, wwpn.data(), 8), 0);
    // The port id 0x0a1b2c is stored with its highest byte first, whatever the byte order of the
    // machine.
    EXPECT_EQ(Bytes(port.PortID, port.PortID + 3), (Bytes{0x0a, 0x1b, 0x2c}));
    EXPECT_EQ(port.PortType, 2);
    EXPECT_EQ(port.PortState, 1);
    // The driver's topology 2 becomes connection mode 1; the mapping test below covers the other
    // codes.
    EXPECT_EQ(port.ConnectionMode, 1);
    EXPECT_EQ(port.DiscPortCount, 3);
    EXPECT_EQ(port.DiscTargetCount, 2);
    EXPECT_EQ(port.PortSpeed, 0x20u);
    EXPECT_EQ(port.LinkState1, 11);
    EXPECT_EQ(port.LinkState2, 12);
    EXPECT_EQ(port.LinkState3, 13);
    EXPECT_EQ(port.LinkState6, 16);
    EXPECT_EQ(port.SupportedSpeed, 0x3a);  // newer speed codes: taken as they are
    // Not filled.
    EXPECT_EQ(port.DeviceName[0], 0x5A);
    EXPECT_EQ(port.PrincipalFabricWWN[0], 0x5A);
}

// Driver codes are translated and not copied. An unlisted port state such as 5 falls back to 2,
// while an unlisted topology or port type leaves the caller's byte untouched. Topology is compared
// as a whole value and not bit by bit: 1 and 2 are both known, but 3, which has both bits, matches
// neither.
TEST_F(Props, PortStateTypeAndConnectionModeMapping) {
    struct Case {
        const char* field;
        std::uint64_t driver_value;
        // A pointer to member lets one table check three different fields of the record.
        std::uint8_t DEVICEPORTPROPERTY::*member;
        std::uint8_t expected;  // 0x77: the caller's value stays
    };
    const Case cases[] = {
        {"port_state", 0, &DEVICEPORTPROPERTY::PortState, 1},
        {"port_state", 1, &DEVICEPORTPROPERTY::PortState, 2},
        {"port_state", 2, &DEVICEPORTPROPERTY::PortState, 3},
        {"port_state", 5, &DEVICEPORTPROPERTY::PortState, 2},
        {"topology", 1, &DEVICEPORTPROPERTY::ConnectionMode, 2},
        {"topology", 4, &DEVICEPORTPROPERTY::ConnectionMode, 2},
        {"topology", 2, &DEVICEPORTPROPERTY::ConnectionMode, 1},
        {"topology", 8, &DEVICEPORTPROPERTY::ConnectionMode, 1},
        {"topology", 0, &DEVICEPORTPROPERTY::ConnectionMode, 0x77},
        {"topology", 3, &DEVICEPORTPROPERTY::ConnectionMode, 0x77},
        {"port_type", 1, &DEVICEPORTPROPERTY::PortType, 1},
        {"port_type", 2, &DEVICEPORTPROPERTY::PortType, 2},
        {"port_type", 3, &DEVICEPORTPROPERTY::PortType, 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + std::to_string(c.driver_value));
        bksim::override_field(1, 19, c.field, c.driver_value, 1);
        // A fresh pattern for each case, so that a value written by an earlier case cannot pass
        // for this one's result. 0x77 is not a result of any mapping in the table.
        auto port = filled_with<DEVICEPORTPROPERTY>(0x77);
        ASSERT_EQ(SDGetHbaDevicePortProperty(physical(), 0, &port), SD_ERR_NONE);
        EXPECT_EQ(port.*c.member, c.expected);
    }
}

// Statuses 7 and 8 are accepted from both calls behind the port query, and the record must then be
// complete. Other statuses are translated to SD codes, and 17 in the table ends as SD_ERR_UNKNOWN.
// The leniency belongs to this query: the node query reports status 7 as a data overrun, as
// DriverFailuresAreTranslated shows.
TEST_F(Props, ShortTransfersCountAsSuccessOtherStatusesFail) {
    struct Case {
        std::uint64_t callback;
        std::uint32_t status;
        SDStatusCode expected;
    };
    const Case cases[] = {
        {19, 7, SD_ERR_NONE},
        {19, 8, SD_ERR_NONE},
        {55, 7, SD_ERR_NONE},
        {55, 8, SD_ERR_NONE},
        {19, 2, SD_ERR_DEVICE_BUSY},
        {55, 6, SD_ERR_INVALID_PARAMETER},
        {19, 9, SD_ERR_DEVICE_NOT_FOUND},
        {55, 17, SD_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("callback " + std::to_string(c.callback) + " status " + std::to_string(c.status));
        bksim::override_field(1, c.callback, "status", c.status, 1);
        DEVICEPORTPROPERTY port{};
        EXPECT_EQ(SDGetHbaDevicePortProperty(physical(), 0, &port), c.expected);
        if (c.expected == SD_ERR_NONE) {
            // One field from each call: PortSpeed comes with callback 19 and LinkState6 with
            // callback 55, so both answers are seen to be used.
            EXPECT_EQ(port.PortSpeed, 0x20u);
            EXPECT_EQ(port.LinkState6, 16);
        }
    }
    // Only the second call fails here. The query returns an error but does not undo the first
    // call's work, so a record may be half filled after a failure.
    bksim::inject_transport_failure(1, 55);
    DEVICEPORTPROPERTY port{};
    EXPECT_EQ(SDGetHbaDevicePortProperty(physical(), 0, &port), SD_ERR_UNKNOWN);
    // The fields of the port record were filled before the second call failed.
    EXPECT_EQ(port.PortSpeed, 0x20u);
    EXPECT_EQ(port.LinkState6, 0);
}

TEST_F(Props, DriverProperty) {
    auto drv = filled_with<DRIVERPROPERTY>(0x33);
    ASSERT_EQ(SDGetHbaDeviceDriverProperty(physical(), &drv), SD_ERR_NONE);
    EXPECT_STREQ(drv.Version, "2.1.90.0");
    EXPECT_EQ(drv.NumberOfBus, 2);
    EXPECT_EQ(drv.TargetsPerBus, 512);
    EXPECT_EQ(drv.LunsPerTarget, 128);
    EXPECT_EQ(drv.MaximumTransferLen, 0x100000u);
    EXPECT_EQ(drv.MaximumDataSegments, 256u);
    EXPECT_EQ(drv.DmaBitAddresses, 64);
    EXPECT_EQ(drv.IoMapType, 1);
    EXPECT_EQ(drv.Attributes, 0x800000u);
    EXPECT_EQ(drv.InternalFlags[0], 1u);
    EXPECT_EQ(drv.InternalFlags[3], 4u);
    // The reserved words are not written and keep the 0x33 pattern.
    EXPECT_EQ(drv.Reserved[0], 0x33333333u);
}

TEST_F(Props, FirmwarePropertyTakesTheVersionNumbersOnly) {
    auto fw = filled_with<FIRMWAREPROPERTY>(0xCC);
    ASSERT_EQ(SDGetHbaDeviceFirmwareProperty(physical(), &fw), SD_ERR_NONE);
    // Only three version bytes are written. The fourth and fifth keep the caller's 0xCC, so a
    // caller that shows them should clear the record first.
    EXPECT_EQ(Bytes(fw.Version, fw.Version + 5), (Bytes{9, 10, 2, 0xCC, 0xCC}));
    // The online-update capabilities the driver reported at load.
    EXPECT_EQ(fw.Attributes, 1u);
    // The record began as 0xCC bytes, so this zero is written by the query.
    EXPECT_EQ(fw.AttributesExtended, 0u);
}

// Each case makes one driver call fail and checks the code the caller sees. A transport failure,
// where no driver status exists, becomes SD_ERR_UNKNOWN; a driver status goes through the
// translation, for example 2 to busy and 16 to buffer too small. The node query makes two calls,
// 18 and then 57, and a failure of either one fails the query.
TEST_F(Props, DriverFailuresAreTranslated) {
    struct Case {
        const char* query;
        std::uint64_t callback;
        std::uint32_t status;  // 0: a transport failure
        SDStatusCode expected;
    };
    const Case cases[] = {
        {"node", 18, 2, SD_ERR_DEVICE_BUSY},    {"node", 18, 0, SD_ERR_UNKNOWN},
        {"node", 57, 27, SD_ERR_NOT_SUPPORTED}, {"driver", 44, 6, SD_ERR_INVALID_PARAMETER},
        {"driver", 44, 0, SD_ERR_UNKNOWN},      {"firmware", 45, 16, SD_ERR_BUFFER_TOO_SMALL},
        {"firmware", 45, 0, SD_ERR_UNKNOWN},    {"node", 18, 7, SD_ERR_DATA_OVERRUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " callback " + std::to_string(c.callback));
        // Zero marks the transport failures in the table, so a case with a driver status of 0
        // cannot be written here.
        if (c.status == 0)
            bksim::inject_transport_failure(1, c.callback);
        else
            bksim::inject_status(1, c.callback, c.status);
        SDStatusCode st = 0;
        DEVICENODEPROPERTY node{};
        DRIVERPROPERTY drv{};
        FIRMWAREPROPERTY fw{};
        if (std::string(c.query) == "node") st = SDGetHbaDeviceNodeProperty(physical(), &node);
        if (std::string(c.query) == "driver") st = SDGetHbaDeviceDriverProperty(physical(), &drv);
        if (std::string(c.query) == "firmware") st = SDGetHbaDeviceFirmwareProperty(physical(), &fw);
        EXPECT_EQ(st, c.expected);
        // A failed extended node read leaves what the node read filled.
        if (c.callback == 57) {
            EXPECT_STREQ(node.SerialNumber, "SERIAL-A");
        }
        // Removes the failure before the next case, which may use the same callback with a
        // different outcome.
        bksim::clear_injections();
    }
}

TEST_F(Props, PortWithoutPciFunctionAnswersNotSupportedBeforeAskingTheDriver) {
    // These failures act as a tripwire. If the node or firmware query asked the driver before
    // checking for a PCI function, it would return the error of a failed transport,
    // SD_ERR_UNKNOWN, and not SD_ERR_NOT_SUPPORTED.
    bksim::inject_transport_failure(5, 18, 5);
    bksim::inject_transport_failure(5, 45, 5);
    CHIPPROPERTY chip{};
    DEVICENODEPROPERTY node{};
    FIRMWAREPROPERTY fw{};
    EXPECT_EQ(SDGetHbaDeviceChipProperty(type4(), &chip), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(type4(), &node), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetHbaDeviceFirmwareProperty(type4(), &fw), SD_ERR_NOT_SUPPORTED);
}

// Each query answers an unknown handle with its own code.
TEST_F(Props, UnknownHandles) {
    using Query = SDStatusCode (*)(int);
    // The lambdas capture nothing and so convert to plain function pointers, which gives queries
    // with different records and arguments one common signature. Two codes are in use: the node,
    // port and disc port queries answer SD_ERR_INVALID_HANDLE and the other five
    // SD_ERR_DEVICE_NOT_FOUND. A caller cannot test for just one of them.
    struct Case {
        const char* name;
        Query query;
        SDStatusCode expected;
    };
    const Case cases[] = {
        {"chip",
         [](int h) {
             CHIPPROPERTY r{};
             return SDGetHbaDeviceChipProperty(h, &r);
         },
         SD_ERR_DEVICE_NOT_FOUND},
        {"node",
         [](int h) {
             DEVICENODEPROPERTY r{};
             return SDGetHbaDeviceNodeProperty(h, &r);
         },
         SD_ERR_INVALID_HANDLE},
        {"port",
         [](int h) {
             DEVICEPORTPROPERTY r{};
             return SDGetHbaDevicePortProperty(h, 0, &r);
         },
         SD_ERR_INVALID_HANDLE},
        {"driver",
         [](int h) {
             DRIVERPROPERTY r{};
             return SDGetHbaDeviceDriverProperty(h, &r);
         },
         SD_ERR_DEVICE_NOT_FOUND},
        {"firmware",
         [](int h) {
             FIRMWAREPROPERTY r{};
             return SDGetHbaDeviceFirmwareProperty(h, &r);
         },
         SD_ERR_DEVICE_NOT_FOUND},
        {"disc port",
         [](int h) {
             DISCPORTPROPERTY r{};
             return SDGetDiscPortProperty(h, 0, 0, 0, &r);
         },
         SD_ERR_INVALID_HANDLE},
        {"disc target",
         [](int h) {
             DISCTARGETPROPERTY r{};
             return SDGetDiscTargetProperty(h, 0, 0, 0, &r);
         },
         SD_ERR_DEVICE_NOT_FOUND},
        {"port database",
         [](int h) {
             DEVICEINFO r{};
             return SDGetPortDatabase(h, 0, &r, sizeof r);
         },
         SD_ERR_DEVICE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero, a number beyond the open ports and a negative number must all be refused alike,
        // before the handle is used to look anything up.
        EXPECT_EQ(c.query(0), c.expected);
        EXPECT_EQ(c.query(99), c.expected);
        EXPECT_EQ(c.query(-1), c.expected);
    }
    // Nothing loaded at all.
    ports_.reset();
    // With the ports gone, even handle 1 must give the same code as a handle that never existed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " unloaded");
        EXPECT_EQ(c.query(1), c.expected);
    }
}

// The handle is a valid one in each call, so the refusal can only be due to the null record.
TEST_F(Props, NullRecordsAreRefused) {
    EXPECT_EQ(SDGetHbaDeviceChipProperty(physical(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(physical(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetHbaDevicePortProperty(physical(), 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetHbaDeviceDriverProperty(physical(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetHbaDeviceFirmwareProperty(physical(), nullptr), SD_ERR_INVALID_PARAMETER);
}

// The older speed codes of drivers before 2.1.82 are converted; newer
// drivers' codes are taken as they are.
TEST(SupportedSpeed, CodesByDriverVersion) {
    struct Case {
        const char* version;
        std::uint32_t driver_code;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"2.1.50.0", 0x3A, 0x70},  {"2.1.90.0", 0x3A, 0x3A}, {"2.1.50.0", 0x64, 0xE0}, {"2.1.50.0", 0x7E, 0xE0},
        {"2.1.50.0", 0x16, 0x38},  {"2.1.50.0", 0x10, 0x04}, {"2.1.50.0", 0x18, 0x1A}, {"2.1.50.0", 0x0C, 0x1A},
        {"2.1.50.0", 0x04, 0x0B},  {"2.1.50.0", 0x02, 0x03}, {"2.1.50.0", 0x01, 0x01}, {"2.1.50.0", 0x20, 0x00},
        {"2.1.82.0", 0x1FF, 0xFF}, {"3.1.16.0", 0x02, 0x03},
    };
    // This test has no fixture, so it must itself clear what an earlier test may have left behind.
    bksim::clear_injections();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " code " + std::to_string(c.driver_code));
        bktest::use_host(props_host(c.version));
        // The ports live for one pass of the loop only, so they are gone before the next case
        // installs a host with another driver version.
        const OpenPorts ports;
        // The query below uses index 0, so an empty list has to end the test here.
        ASSERT_GE(ports.size(), 1u);
        bksim::override_field(1, 19, "port_supported_speed", c.driver_code, 1);
        DEVICEPORTPROPERTY port{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(ports[0], 0, &port), SD_ERR_NONE);
        EXPECT_EQ(port.SupportedSpeed, c.expected);
        bksim::clear_injections();
    }
}

}  // namespace
