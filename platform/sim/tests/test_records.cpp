// The driver's records, read back at the byte offsets of the record tables,
// and the values the driver derives from the host.
#include "sim_test_util.h"

using namespace simtest;

namespace {

// One row of an expected record: a field's label, its byte offset, its width in bytes and the
// number that must stand there. The tests below send a callback number and a host number to the
// simulated driver, get the whole record back in an Answer and check it by raw offset rather than
// through a struct, so a field that moves by one byte shows up as a wrong number. Numbers go
// through expect_numbers; addresses and text are compared as byte runs. The last fixture swaps in
// a host with 1600 remote ports to reach the limit of the summary record.
struct NumberAt {
    const char* field;
    std::size_t offset;
    std::size_t width;
    std::uint64_t expected;
};

// EXPECT_EQ does not end the test, so a mismatch is reported under its label and the remaining
// rows still run. One wrong offset and a wrong status can therefore show up in the same run.
void expect_numbers(const Answer& a, std::initializer_list<NumberAt> fields) {
    for (const NumberAt& f : fields) EXPECT_EQ(le(a.record, f.offset, f.width), f.expected) << f.field;
}

// Builds an eight-byte name in the order the records store it, first byte first. wwn(0x0a) gives
// 21 00 00 1e 6b 00 00 0a, the port name of host 10; first = 0x20 gives its node name, and second
// = 0x01 the node name of its virtual port 12.
std::vector<std::uint8_t> wwn(std::uint8_t last, std::uint8_t first = 0x21, std::uint8_t second = 0) {
    return {first, second, 0x00, 0x1e, 0x6b, 0x00, 0x00, last};
}

// Overrides nothing, so these tests run on the host description that SimTest supplies. The
// expected values mirror that description and have to change together with it.
class Records : public SimTest {};

TEST_F(Records, PortCountAndHostNumbersFollowEnumerationOrder) {
    const Answer count = call(16);
    ASSERT_EQ(count.transport, 0);
    EXPECT_EQ(le(count.record, 0, 8), 4u);
    EXPECT_EQ(le(count.record, 8, 4), 0u);

    // The order is that of enumeration and is not sorted: virtual port 12 comes straight after its
    // physical port 10 and before physical port 11. Code that looks up a host by index depends on
    // this.
    const std::uint64_t expected[] = {10, 12, 11, 20};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const Answer a = call(17, 0, 0, i);
        EXPECT_EQ(le(a.record, 0, 8), i) << "the index stays as given";
        EXPECT_EQ(le(a.record, 8, 8), expected[i]);
        EXPECT_EQ(le(a.record, 16, 4), 0u);
    }
    // Four ports use indexes 0 to 3, so 4 is the first one past the end. The refusal is in the
    // status word at 16, and the host number stays 0 rather than repeating an earlier answer.
    const Answer past = call(17, 0, 0, 4);
    EXPECT_EQ(le(past.record, 16, 4), 9u);
    EXPECT_EQ(le(past.record, 8, 8), 0u);
}

TEST_F(Records, NodeRecord) {
    const Answer a = call(18, 10);
    ASSERT_EQ(a.transport, 0);
    EXPECT_EQ(le(a.record, 0, 8), 10u);
    EXPECT_EQ(bytes_at(a.record, 8, 8), wwn(0x0a, 0x20));
    // Six text fields of 128 bytes follow one another from offset 16, so the numbers start at 16 +
    // 6 * 128 = 784. A change to the width of one string would move everything after it.
    EXPECT_EQ(text_at(a.record, 16, 128), "MAKER-A");
    EXPECT_EQ(text_at(a.record, 144, 128), "MODEL-A");
    EXPECT_EQ(text_at(a.record, 272, 128), "SER-A");
    EXPECT_EQ(text_at(a.record, 400, 128), "3.1.17.0");
    EXPECT_EQ(text_at(a.record, 528, 128), "9.8.7 (d0d5)");
    EXPECT_EQ(text_at(a.record, 656, 128), "3.63");
    // The flash versions use a different value in each byte, so a swapped byte order or a read
    // from the neighbouring field cannot give the expected number by chance.
    expect_numbers(a, {{"port_count: the adapter's physical FC ports", 784, 2, 2},
                       {"interface_type", 786, 2, 1},
                       {"flash_versions_valid", 788, 4, 0x31323334},
                       {"flash_fw_version", 792, 4, 0x04030201},
                       {"flash_bios_version", 796, 4, 0x08070605},
                       {"flash_fcode_version", 800, 4, 0x0c0b0a09},
                       {"flash_efi_version", 804, 4, 0x100f0e0d},
                       {"status", 808, 4, 0}});
}

// The two bytes at 784 change meaning with interface_type. On physical port 10 (type 1) they hold
// 2, a number of ports; on virtual port 12 (type 3) they hold 7, its VP id. A reader has to look
// at the type first.
TEST_F(Records, VirtualPortReportsItsVpIdAsPortCount) {
    const Answer a = call(18, 12);
    EXPECT_EQ(bytes_at(a.record, 8, 8), wwn(0x0a, 0x20, 0x01));
    expect_numbers(a, {{"port_count", 784, 2, 7}, {"interface_type", 786, 2, 3}, {"status", 808, 4, 0}});
}

TEST_F(Records, PortRecord) {
    const Answer a = call(19, 10);
    EXPECT_EQ(bytes_at(a.record, 8, 8), wwn(0x0a));
    // The port id takes four bytes here, a zero byte followed by the three id bytes 0a 0b 0c. The
    // summary record of callback 43 stores just the three.
    EXPECT_EQ(bytes_at(a.record, 16, 4), (std::vector<std::uint8_t>{0x00, 0x0a, 0x0b, 0x0c}));
    EXPECT_EQ(bytes_at(a.record, 34, 8), (std::vector<std::uint8_t>{0x10, 0, 0, 0x05, 0x1e, 0, 0, 0x01}));
    // The record is packed: four-byte fields sit at 42, 46, 50 and 58, none of them a multiple of
    // four, so a naturally aligned struct would not match it. The counts differ by one because the
    // initiator among the five remote ports is not a target. The status at 58 ends the record at
    // 62 bytes.
    expect_numbers(a, {{"port_type", 20, 2, 2},
                       {"port_state", 22, 2, 0},
                       {"topology", 24, 2, 8},
                       {"disc_port_cnt", 26, 2, 5},
                       {"disc_tgt_cnt: SCSI and NVMe targets", 28, 2, 4},
                       {"disc_port_name_type", 30, 2, 0x3132},
                       {"port_supported_fc4_types", 32, 1, 0x33},
                       {"port_active_fc4_types", 33, 1, 0x34},
                       {"port_supported_speed", 42, 4, 0x35363738},
                       {"port_speed", 46, 4, 0x393a3b3c},
                       {"os_device_name", 50, 4, 0x3d3e3f40},
                       {"link_state2", 54, 2, 0x4344},
                       {"link_state3", 56, 2, 0x4546},
                       {"status", 58, 4, 0}});
}

// Host 20 keeps status 0 although its link is down: the query itself succeeds, and the down state
// appears as port_state 5, where a working port has 0. Its link states are 0 in both records that
// carry them, callbacks 19 and 55.
TEST_F(Records, PortDescribedDownReportsItsStateAndZeroLinkStates) {
    const Answer a = call(19, 20);
    expect_numbers(a, {{"port_state", 22, 2, 5}, {"link_state2", 54, 2, 0}, {"link_state3", 56, 2, 0}});
    const Answer ex = call(55, 20);
    expect_numbers(ex, {{"link_state1", 8, 2, 0}, {"link_state6", 10, 2, 0}, {"status", 72, 4, 0}});
}

TEST_F(Records, ChipRecord) {
    const Answer a = call(20, 10);
    expect_numbers(a, {{"host_no", 0, 8, 10},
                       {"vendor_id", 8, 2, 0x1e6b},
                       {"device_id", 10, 2, 0x2281},
                       {"sub_vendor_id", 12, 2, 0x7172},
                       {"sub_system_id", 14, 2, 0x7374},
                       {"pci_domain_num", 16, 2, 0x0102},
                       {"pci_bus_num", 18, 2, 0x0304},
                       {"pci_slot_num", 20, 2, 0x0506},
                       {"pci_dev_func: device 3 function 1", 22, 2, 25},
                       {"io_addr", 24, 4, 0x11121314},
                       {"io_addr_len", 28, 4, 0x15161718},
                       {"mem_addr", 32, 4, 0x191a1b1c},
                       {"mem_addr_len", 36, 4, 0x1d1e1f20},
                       {"chip_revision", 40, 2, 0x2122},
                       {"interrupt_level", 42, 2, 0x2324},
                       {"pcie_link_cap", 44, 4, 0x25262728},
                       {"pcie_link_stat", 48, 2, 0x292a},
                       {"flash_block_size", 50, 4, 0x2b2c2d2e},
                       {"port_num: first port of the board", 54, 4, 1},
                       {"status", 72, 4, 0}});
    // port_num ends at 54 + 4 = 58 and the status starts at 72, which leaves 14 bytes that must
    // stay zero.
    EXPECT_EQ(bytes_at(a.record, 58, 14), std::vector<std::uint8_t>(14, 0)) << "reserved";

    // pci_dev_func packs the device number above three function bits: 3 * 8 + 2 = 26 here and 3 *
    // 8 + 1 = 25 for host 10. port_num counts the ports of the board from 1.
    const Answer second = call(20, 11);
    expect_numbers(second, {{"pci_dev_func: device 3 function 2", 22, 2, 26}, {"port_num", 54, 4, 2}});
}

TEST_F(Records, VirtualPortAnswersItsPhysicalPortsChipRecord) {
    Answer physical = call(20, 10);
    Answer virt = call(20, 12);
    EXPECT_EQ(le(virt.record, 0, 8), 12u);
    // The record echoes the host number that was asked for, so 12 is replaced by 10 before the
    // comparison. After that the two records must agree in every byte, including the reserved
    // ones.
    put_le(virt.record, 0, 8, 10);
    EXPECT_EQ(virt.record, physical.record);
}

TEST_F(Records, DriverRecord) {
    const Answer a = call(44, 11);
    EXPECT_EQ(text_at(a.record, 8, 128), "3.1.17.0");
    // MaxTransferLen sits at 142 and the four InternalFlags words at 158, 162, 166 and 170, again
    // without alignment padding.
    expect_numbers(a, {{"NumOfBus", 136, 2, 2},
                       {"TargetsPerBus", 138, 2, 0x0203},
                       {"LunsPerTarget", 140, 2, 0x0405},
                       {"MaxTransferLen", 142, 4, 0x06070809},
                       {"MaxDataSegments", 146, 4, 0x0a0b0c0d},
                       {"DmaBitAddresses", 150, 2, 0x0e0f},
                       {"IoMapType", 152, 2, 0x1011},
                       {"Attrib", 154, 4, 0x12131415},
                       {"InternalFlags[0]", 158, 4, 0x16171819},
                       {"InternalFlags[1]", 162, 4, 0x1a1b1c1d},
                       {"InternalFlags[2]", 166, 4, 0x1e1f2021},
                       {"InternalFlags[3]", 170, 4, 0x22232425},
                       {"status", 206, 4, 0}});
    // The last flags word ends at 170 + 4 = 174, and the 32 bytes up to the status at 206 are
    // unused.
    EXPECT_EQ(bytes_at(a.record, 174, 32), std::vector<std::uint8_t>(32, 0)) << "reserved";
}

TEST_F(Records, FirmwareRecordCarriesTheRunningVersionNumbers) {
    const Answer a = call(45, 10);
    // The version is stored as binary numbers, not as text: 9.8.7, which the node record spells
    // out at offset 528, becomes the bytes 9, 8, 7. Comparing all 128 bytes also rejects any text
    // left behind them.
    std::vector<std::uint8_t> version(128, 0);
    version[0] = 9;
    version[1] = 8;
    version[2] = 7;
    EXPECT_EQ(bytes_at(a.record, 8, 128), version);
    expect_numbers(a, {{"Attrib", 136, 4, 0x41424344}, {"status", 206, 4, 0}});
}

// The link states are split over two callbacks: 55 carries states 1 and 6, while 19 carries states
// 2 and 3. The status offset differs per record, 72 for callback 55 and 136 for callback 57.
TEST_F(Records, ExtendedPortAndNodeRecords) {
    const Answer port = call(55, 10);
    expect_numbers(port, {{"link_state1", 8, 2, 0x4142}, {"link_state6", 10, 2, 0x4748}, {"status", 72, 4, 0}});
    const Answer node = call(57, 10);
    expect_numbers(node,
                   {{"mpi_version", 8, 4, 0x54535251}, {"duv_version", 12, 4, 0x64636261}, {"status", 136, 4, 0}});
}

TEST_F(Records, DiscoveredPortsByIndex) {
    // The index of the remote port goes in at offset 8 and comes back there as inst. Valid indexes
    // for host 10 are 0 to 4, and initiators are counted too.
    const Answer first = call(33, 10, 8, 0);
    EXPECT_EQ(bytes_at(first.record, 16, 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0, 0x01, 0x00}));
    EXPECT_EQ(bytes_at(first.record, 24, 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0, 0x01, 0x01}));
    EXPECT_EQ(bytes_at(first.record, 32, 4), (std::vector<std::uint8_t>{0x00, 0x0a, 0x0d, 0x01}));
    expect_numbers(first, {{"inst", 8, 8, 0},
                           {"type: not an NVMe target, fabric or not", 36, 2, 2},
                           {"port status", 38, 2, 0},
                           {"target_type: SCSI", 45, 1, 1},
                           {"loop_id", 46, 2, 0x81},
                           {"status", 76, 4, 0}});

    // target_type tells the roles apart: 0 for an initiator, 1 for SCSI, 2 for NVMe. The type
    // field at 36 is a separate code, 1 for NVMe and 2 for the other kinds, so it cannot tell a
    // fabric port from a loop port.
    expect_numbers(call(33, 10, 8, 1), {{"initiator: target_type", 45, 1, 0}});
    expect_numbers(call(33, 10, 8, 2), {{"NVMe: type", 36, 2, 1}, {"NVMe: target_type", 45, 1, 2}});
    const Answer loop = call(33, 10, 8, 3);
    EXPECT_EQ(bytes_at(loop.record, 32, 4), std::vector<std::uint8_t>(4, 0)) << "left for the host to fill in";
    expect_numbers(loop, {{"loop port: type", 36, 2, 2}, {"loop_id", 46, 2, 1}});

    // Remote port 4 reports 0x1234 and 0x5678 where the others report small codes, so a reader
    // must not assume that type or port status stays within the values seen above.
    const Answer raw = call(33, 10, 8, 4);
    expect_numbers(raw, {{"type", 36, 2, 0x1234},
                         {"port status", 38, 2, 0x5678},
                         {"bus", 40, 2, 0x0102},
                         {"target_id", 42, 2, 0x0304},
                         {"local", 44, 1, 1},
                         {"target_type", 45, 1, 1},
                         {"loop_id", 46, 2, 0x0506}});
    EXPECT_EQ(bytes_at(raw.record, 48, 28), std::vector<std::uint8_t>(28, 0)) << "reserved";

    // Index 5 is one past the last remote port. A port with no remote ports gives the same status
    // 9 at index 0, so a caller that counts up until 9 ends correctly in both cases.
    EXPECT_EQ(call(33, 10, 8, 5).status(), 9u) << "past the last remote port";
    EXPECT_EQ(call(33, 11, 8, 0).status(), 9u) << "a port without remote ports";
}

TEST_F(Records, DiscoveredTargetsByNumberSkipInitiators) {
    // Targets: remote ports 0, 2, 3, 4 (port 1 is an initiator).
    const Answer nvme = call(34, 10, 8, 1);
    EXPECT_EQ(bytes_at(nvme.record, 24, 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0, 0x03, 0x01}));
    EXPECT_EQ(bytes_at(nvme.record, 32, 4), (std::vector<std::uint8_t>{0x00, 0x0a, 0x0d, 0x03}));
    // The front of this record matches callback 33, but lun_count at 44 pushes the later fields
    // back by two bytes: local moves from 44 to 46, target_type from 45 to 47 and loop_id from 46
    // to 48.
    expect_numbers(nvme, {{"inst", 8, 8, 1},
                          {"target status", 38, 2, 0},
                          {"target_id: the target number", 42, 2, 1},
                          {"lun_count", 44, 2, 2},
                          {"target_type", 47, 1, 2},
                          {"status", 76, 4, 0}});

    // Target number 3 is remote port 4. Its target_id is 0x0304 and not 3, so the number used to
    // ask for a target is not always the id it reports.
    const Answer raw = call(34, 10, 8, 3);
    expect_numbers(raw, {{"type", 36, 2, 0x1234},
                         {"target status", 38, 2, 0x5678},
                         {"bus", 40, 2, 0x0102},
                         {"target_id", 42, 2, 0x0304},
                         {"lun_count", 44, 2, 0x0708},
                         {"local", 46, 1, 1},
                         {"target_type", 47, 1, 1},
                         {"loop_id", 48, 2, 0x0506}});
    EXPECT_EQ(bytes_at(raw.record, 50, 26), std::vector<std::uint8_t>(26, 0)) << "reserved";
}

TEST_F(Records, UnknownTargetNumberAnswersStatusZeroWithNoTargetBits) {
    // The targets are numbered 0 to 3, so 4 is the first unknown one and 65535 the largest number
    // that fits 16 bits.
    for (const std::uint64_t number : {4ull, 5ull, 65535ull}) {
        const Answer a = call(34, 10, 8, number);
        EXPECT_EQ(a.status(), 0u) << number;
        // Since the status word is 0 here as well, the low two bits of the target status decide: 1
        // means no such target, while known targets have 0 there, even the one with 0x5678. A
        // caller that looks at the status alone would accept an all-zero name.
        EXPECT_EQ(le(a.record, 38, 2) & 0x3, 0x1u) << number;
        EXPECT_EQ(bytes_at(a.record, 16, 8), std::vector<std::uint8_t>(8, 0)) << number;
    }
}

TEST_F(Records, PortSummaryListsEveryRemotePort) {
    const Answer a = call(43, 10);
    // response_length counts the entries without the 20-byte header, 5 * 164 = 820. The status
    // stays at a fixed offset behind the full entry area and does not move up when the list is
    // short.
    expect_numbers(a, {{"TotalDevices", 8, 4, 5},
                       {"ReturnListEntryCount", 12, 4, 5},
                       {"response_length", 16, 4, 5 * 164},
                       {"status", 262164, 4, 0}});
    // Entries follow the 20-byte header without gaps; entry 2, for example, starts at 20 + 2 * 164
    // = 348.
    auto entry = [&](std::size_t i) { return std::size_t{20} + i * 164; };
    EXPECT_EQ(bytes_at(a.record, entry(0), 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0, 0x01, 0x00}));
    EXPECT_EQ(bytes_at(a.record, entry(0) + 8, 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0, 0x01, 0x01}));
    EXPECT_EQ(bytes_at(a.record, entry(0) + 16, 3), (std::vector<std::uint8_t>{0x0a, 0x0d, 0x01}));
    // Like NumberAt, but with an entry number, because the offset is relative to the start of an
    // entry.
    struct EntryField {
        std::size_t entry;
        const char* field;
        std::size_t offset;
        std::size_t width;
        std::uint64_t expected;
    };
    // Target is the number that callback 34 uses and not the entry index: the NVMe port is entry 2
    // but target 1, since the initiator in entry 1 gets no number. NVMe is marked in DeviceFlags
    // with 0x800, and fabric attachment in ControlFlags with 0x8.
    const EntryField fields[] = {
        {0, "ControlFlags: fabric device", 19, 1, 0x8},
        {0, "Target", 22, 2, 0},
        {0, "DeviceFlags", 28, 4, 0},
        {0, "LoopID", 32, 2, 0x81},
        {2, "DeviceFlags: NVMe", 28, 4, 0x800},
        {2, "Target", 22, 2, 1},
        {3, "ControlFlags: loop device", 19, 1, 0},
        {3, "PortID", 16, 3, 0},
        {3, "LoopID", 32, 2, 1},
        {4, "ControlFlags", 19, 1, 0x9a},
        {4, "Bus", 20, 2, 0x0102},
        {4, "Target", 22, 2, 0x0304},
        {4, "Lun", 24, 2, 0},
        {4, "DeviceFlags", 28, 4, 0xbcdef012},
        {4, "LoopID", 32, 2, 0x0506},
        {4, "BaseLunNumber", 34, 2, 0x3456},
    };
    for (const EntryField& f : fields)
        EXPECT_EQ(le(a.record, entry(f.entry) + f.offset, f.width), f.expected)
            << "entry " << f.entry << " " << f.field;
    EXPECT_EQ(bytes_at(a.record, entry(5), 164), std::vector<std::uint8_t>(164, 0)) << "nothing past the last entry";
}

// An empty list is a normal answer here, with zero counts, although callback 33 answers 9 for the
// same port.
TEST_F(Records, PortWithoutRemotePortsHasAnEmptySummary) {
    const Answer a = call(43, 11);
    expect_numbers(a, {{"TotalDevices", 8, 4, 0}, {"ReturnListEntryCount", 12, 4, 0}, {"response_length", 16, 4, 0}});
}

TEST_F(Records, PortsThatDoNotExistAnswerStatusNine) {
    for (const std::uint64_t id : {18, 19, 20, 33, 34, 35, 36, 43, 44, 45, 55, 57, 21, 80}) {
        const Answer a = call(id, 99);
        // Two results are kept apart: transport is 0 because the call reached the driver and was
        // answered, and the missing port 99 is reported inside the record.
        EXPECT_EQ(a.transport, 0) << id;
        EXPECT_EQ(a.status(), 9u) << "callback " << id;
    }
}

TEST_F(Records, ConvergedPortDataOutsideTheFcoeSetAnswersNotSupportedAtTheStatusWord) {
    ASSERT_EQ(bksim::open_interface(kCna), 0);
    struct Case {
        std::uint64_t id;
        std::size_t status_offset;
    };
    const Case cases[] = {{16, 136}, {18, 4104}, {19, 4104}};
    for (const Case& c : cases) {
        Answer a;
        // The record must have the exact size for its callback, since invoke refuses other sizes.
        a.record.assign(record_size(kCna, c.id), 0);
        put_le(a.record, 0, 8, 10);
        a.transport = bksim::invoke(kCna, c.id, a.record);
        EXPECT_EQ(a.transport, 0) << c.id;
        EXPECT_EQ(le(a.record, c.status_offset, 4), 27u) << "callback " << c.id;
        std::vector<std::uint8_t> rest = a.record;
        // The status and the host number are cleared in a copy, so anything else the driver wrote
        // leaves a non-zero byte in the comparison.
        put_le(rest, c.status_offset, 4, 0);
        put_le(rest, 0, 8, 0);
        EXPECT_EQ(rest, std::vector<std::uint8_t>(rest.size(), 0)) << "callback " << c.id << " wrote more";
    }
    // The checks in the loop do not return early, so the interface is closed again even after a
    // mismatch.
    bksim::close_interface(kCna);
}

TEST_F(Records, ConvergedCallbacksNotBuiltAnswerNotSupported) {
    ASSERT_EQ(bksim::open_interface(kCna), 0);
    // Every record of this interface starts with the port's host_no.
    auto converged = [](std::uint64_t id, std::uint64_t host_no) {
        Answer a;
        a.record.assign(record_size(kCna, id), 0);
        put_le(a.record, 0, 8, host_no);
        a.transport = bksim::invoke(kCna, id, a.record);
        return a;
    };
    for (const std::uint64_t id : {16, 18, 19}) {
        const Answer a = converged(id, 10);
        EXPECT_EQ(a.transport, 0) << id;
        EXPECT_EQ(a.status(), 27u) << "converged callback " << id;
        // The port is looked up before the callback is found to be unsupported: host 99 gives 9
        // and not 27. Swapping the two checks in the driver would fail here.
        EXPECT_EQ(converged(id, 99).status(), 9u) << "converged callback " << id << " on no port";
    }
    bksim::close_interface(kCna);
}

TEST_F(Records, ChannelMisuseIsRefusedByTheDriver) {
    std::vector<std::uint8_t> short_record(61, 0);
    EXPECT_NE(bksim::invoke(kFc, 19, short_record), 0) << "record size off the table";
    // 62 bytes is the right size for callback 19, so the refusals of that callback below come from
    // the interface name or its closed state and not from the length.
    std::vector<std::uint8_t> record(62, 0);
    EXPECT_NE(bksim::invoke(kFc, 81, record), 0) << "callback not registered";
    EXPECT_NE(bksim::invoke("bknativefc_other", 19, record), 0) << "no such interface";
    bksim::close_interface(kFc);
    EXPECT_NE(bksim::invoke(kFc, 19, record), 0) << "interface not open";
    // The other tests call this interface without opening it themselves, so it is put back in the
    // open state in which this test found it.
    ASSERT_EQ(bksim::open_interface(kFc), 0);
}

// A port summary holds at most 1598 entries, whatever the number of remote
// ports.
class LargeSummary : public SimTest {
protected:
    std::string description() const override {
        std::string remotes;
        // The index is split over the last two bytes of both names, high byte first, so an entry
        // can be recognised by its name: 1597 is 0x063d and ends in 06:3d.
        for (int i = 0; i < 1600; ++i) {
            // The longest entry is 105 characters with its leading comma, well within the buffer.
            // A longer format would be cut by snprintf and leave broken JSON.
            char entry[200];
            std::snprintf(entry, sizeof entry,
                          "%s{\"kind\":\"scsi_target\",\"wwnn\":\"50:00:00:00:00:00:%02x:%02x\","
                          "\"wwpn\":\"50:00:00:00:00:01:%02x:%02x\",\"port_id\":%d}",
                          i == 0 ? "" : ",", i >> 8, i & 0xff, i >> 8, i & 0xff, 0x010000 + i);
            remotes += entry;
        }
        return R"({"adapters":[{"serial":"S","model":"M","device_id":"0x2261","functions":[{"bus":1,"device":0,)"
               R"("function":0,"ports":[{"host_no":1,"wwnn":"20:00:00:00:00:00:00:01",)"
               R"("wwpn":"21:00:00:00:00:00:00:01","port_id":"0x010001","remote_ports":[)" +
               remotes + "]}]}]}]}";
    }
};

TEST_F(LargeSummary, CapsTheEntriesAndSaysHowManyThereAre) {
    const Answer a = call(43, 1);
    EXPECT_EQ(le(a.record, 8, 4), 1600u);
    EXPECT_EQ(le(a.record, 12, 4), 1598u);
    // The entry area runs from 20 to the status at 262164, which is 262144 bytes. Divided by 164
    // that gives 1598 whole entries, 262072 bytes, with 72 bytes to spare.
    EXPECT_EQ(le(a.record, 16, 4), 1598u * 164);
    // The last entry has index 1597 and starts at 20 + 1597 * 164 = 261928. Its port name, 8 bytes
    // in, proves that the list is cut at the end and keeps its order.
    const std::size_t last = 20 + 1597 * 164;
    EXPECT_EQ(bytes_at(a.record, last + 8, 8), (std::vector<std::uint8_t>{0x50, 0, 0, 0, 0, 0x01, 0x06, 0x3d}));
    EXPECT_EQ(le(a.record, 262164, 4), 0u);
    const Answer port = call(19, 1);
    // The limit belongs to the summary alone; the 16-bit counts of the port record still give all
    // 1600.
    EXPECT_EQ(le(port.record, 26, 2), 1600u);
    EXPECT_EQ(le(port.record, 28, 2), 1600u);
}

}  // namespace
