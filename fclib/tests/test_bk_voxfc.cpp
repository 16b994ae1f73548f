// The OEM API as its consumer sees it: the library opened by the name the
// provider's QoS loader uses, the registration entry looked up with dlsym,
// and every call through the filled table, over the simulated host.
#include "bksdm/voxfc_api.h"

#include "bk_test_host.h"
#include "brenik/testing/child.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// Has no slash, so dlopen uses the dynamic linker's search rules and does not take it as a path.
constexpr char kLibraryName[] = "libbksdm_adapter_provider.so";

// These are the simulator's port ids, for use in bksim calls. The handles from phys(), vport() and
// other() have the same values in this host, but they come from the library and belong in calls
// through the table.
constexpr std::uint64_t kPhys = 1;  // 0x2532 at PCI 0x12:03.1, with virtual port kVport
constexpr std::uint64_t kVport = 2;
constexpr std::uint64_t kOther = 3;  // 0x2261: outside the NPIV QoS devices
// Same WWN as the remote port's "wwpn" in vox_host(); SCSI commands are addressed to it.
const std::array<std::uint8_t, 8> kTarget = bktest::wwn_bytes(0x50, 1);
// One character longer than the 31 that an adapter name keeps of the model.
const std::string kLongModel = "BK-MODEL-WITH-THIRTY-TWO-CHARS-X";  // 32 characters

// Callback ids as they appear in the simulator's journal. The tests count them to show which
// requests reached the driver.
constexpr std::uint64_t kCbFlashWrite = 22;
constexpr std::uint64_t kCbQos = 28;
constexpr std::uint64_t kCbScsi = 30;
constexpr std::uint64_t kCbVportList = 50;
constexpr std::uint64_t kCbNpivQos = 52;

constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpWriteBuffer = 0x3B;
constexpr std::uint8_t kOpReadBuffer = 0x3C;

// Gives three ports, listed as physical, virtual, other. The count in SetUp and the indexes in
// phys(), vport() and other() depend on that order. The target has LUNs 0 and 1, which leaves LUN
// 5 free as the absent one.
json vox_host() {
    using namespace bktest;
    json remote = json::array({{{"wwnn", wwn(0x40, 1)},
                                {"wwpn", wwn(0x50, 1)},
                                {"kind", "scsi_target"},
                                {"port_id", 0x010101},
                                {"luns", {0, 1}}}});
    return host(
        json::array({adapter("S1", 0x2532,
                             json::array({function(0x12, 3, 1,
                                                   json::array({phys_port(kPhys, {{"remote_ports", remote}}),
                                                                virt_port(kVport, 1,
                                                                          {{"slo_type", 2},
                                                                           {"slo_value", 40},
                                                                           {"input_megabytes", 1234},
                                                                           {"output_megabytes", 5678}})}))}),
                             {{"sub_system_id", 0x0175}}),
                     adapter("S2", 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(kOther)}))}),
                             {{"model", kLongModel}})}));
}

// The library opened by the loader's name and its table.
struct Library {
    // A failure leaves the remaining members null instead of throwing, so users must check handle
    // or register_library before calling through ep.
    Library() {
        // RTLD_NOW resolves undefined functions at once, so a library with a missing symbol gives
        // a null handle here and not a crash at a later call.
        handle = dlopen(kLibraryName, RTLD_NOW);
        if (handle == nullptr) return;
        register_library = reinterpret_cast<VOXFCRegisterLibraryFunc>(dlsym(handle, "VOXFC_RegisterLibrary"));
        if (register_library != nullptr) register_library(&ep);
    }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // The pointers in ep lead into the library and must not be used after this.
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle = nullptr;
    VOXFCRegisterLibraryFunc register_library = nullptr;
    VOXFC_ENTRYPOINTS ep{};
};

// Returns an empty string when the handler fails.
std::string adapter_name(const VOXFC_ENTRYPOINTS& ep, HBA_UINT32 index) {
    char name[64];
    // Filled with a nonzero byte so that a missing terminator shows up as trailing 0x7F
    // characters; strnlen keeps the read inside the buffer in that case.
    std::memset(name, 0x7F, sizeof name);
    if (ep.GetAdapterNameHandler(index, name) != HBA_STATUS_OK) return {};
    return std::string(name, strnlen(name, sizeof name));
}

HBA_WWN to_wwn(const std::array<std::uint8_t, 8>& bytes) {
    HBA_WWN w{};
    std::memcpy(w.wwn, bytes.data(), 8);
    return w;
}

// A port QoS record of `size` bytes whose checksum covers `length` bytes.
Bytes qos_record(std::size_t size, std::uint16_t length, std::uint8_t attributes, std::uint8_t seed) {
    // The header takes 16 bytes and is written in any case, so size must be at least 16, and
    // length must not exceed size because the checksum loop reads that far.
    Bytes r(size, 0);
    std::memcpy(r.data(), "VZOS", 4);
    r[4] = 1;
    // Multi-byte header values are stored low byte first.
    r[6] = static_cast<std::uint8_t>(length);
    r[7] = static_cast<std::uint8_t>(length >> 8);
    // Number of 32-byte entries behind the header: 48 bytes give 1, 80 bytes give 2.
    r[10] = static_cast<std::uint8_t>((size - 16) / 32);
    r[12] = 32;
    r[14] = attributes;
    // The seed varies the entry bytes from one record to another; with seed 3, byte 16 is 16 * 3 +
    // 1 = 49.
    for (std::size_t i = 16; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * seed + 1);
    std::uint16_t sum = 0;
    // Adds up little-endian 16-bit words while bytes 8 and 9, the checksum's own place, are still
    // zero. A length of 0 adds nothing, and an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < length; i += 2) sum = static_cast<std::uint16_t>(sum + (r[i] | (r[i + 1] << 8)));
    // The negated sum makes the covered words, checksum included, add up to 0 modulo 65536: a sum
    // of 0x1234 gives 0xEDCC.
    const auto checksum = static_cast<std::uint16_t>(-sum);
    r[8] = static_cast<std::uint8_t>(checksum);
    r[9] = static_cast<std::uint8_t>(checksum >> 8);
    return r;
}
// A view of the vector's own bytes, not a copy: what a handler writes appears in b, and resizing b
// would invalidate the pointer.
VJ_QOS_CONFIG* as_config(Bytes& b) { return reinterpret_cast<VJ_QOS_CONFIG*>(b.data()); }

template <class Record>
Record npiv_record() {
    // Fields other than the signature and version start at zero. The caller adds the WWPN and WWNN
    // that select a virtual port.
    Record r{};
    std::memcpy(r.Signature, "VZVP", 4);
    r.Version = 1;
    return r;
}

std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    return static_cast<std::size_t>(
        std::count_if(journal.begin(), journal.end(), [&](const auto& e) { return e.callback_id == callback; }));
}

// The host loaded through the table, each port opened by its adapter name.
class Vox : public ::testing::Test {
protected:
    void SetUp() override {
        // Injected statuses and scripted replies live in the simulator, not in the fixture, so
        // leftovers of an earlier test are dropped first.
        bksim::clear_injections();
        bksim::clear_scripts();
        // The host has to be in place before LoadLibraryHandler, after which the port count is
        // expected to be 3.
        bktest::use_host(vox_host());
        // Fatal checks, because the calls below go through function pointers that are null if
        // loading or registration failed.
        ASSERT_NE(lib_.handle, nullptr) << dlerror();
        ASSERT_NE(lib_.register_library, nullptr);
        ASSERT_EQ(ep().LoadLibraryHandler(), HBA_STATUS_OK);
        ASSERT_EQ(ep().GetNumberOfAdaptersHandler(), 3u);
        for (HBA_UINT32 i = 0; i < 3; ++i) {
            std::string name = adapter_name(ep(), i);
            const HBA_HANDLE h = ep().OpenAdapterHandler(name.data());
            // Handles count from 1 in list order, which leaves 0 free to mean that the open
            // failed.
            ASSERT_EQ(h, i + 1) << name;
            handles_.push_back(h);
        }
    }
    void TearDown() override {
        // Closes what handles_ still lists. A test that closes a handle for good must take it out
        // of the list, as UnknownHandleInEveryHandler does.
        for (const HBA_HANDLE h : handles_) ep().CloseAdapterHandler(h);
        EXPECT_EQ(ep().FreeLibraryHandler(), HBA_STATUS_OK);
    }
    const VOXFC_ENTRYPOINTS& ep() const { return lib_.ep; }
    HBA_HANDLE phys() const { return handles_.at(0); }
    HBA_HANDLE vport() const { return handles_.at(1); }
    HBA_HANDLE other() const { return handles_.at(2); }

    // A command to LUN `lun` of the target.
    HBA_STATUS scsi(HBA_HANDLE h, std::uint16_t lun, std::uint8_t direction, std::initializer_list<std::uint8_t> cdb,
                    Bytes& data, HBA_UINT32& length, FCP_RSP& rsp) {
        FCP_CMD cmd{};
        // The LUN sits in the upper 16 bits of the word: LUN 1 becomes 0x00010000.
        cmd.FcpLunHigh = static_cast<HBA_UINT32>(lun) << 16;
        // 1 sends data to the target and 2 reads from it; InvalidDirectionSendsNothing passes 3
        // and expects a refusal.
        cmd.FcpCntl[3] = direction;
        // The rest of the command block stays zero. The list must not be longer than FcpCdb.
        std::copy(cdb.begin(), cdb.end(), cmd.FcpCdb);
        // An empty vector is passed as a null data pointer. The length goes by address because the
        // handler may change it.
        return ep().SendScsiCommandHandler(h, to_wwn(kTarget), &cmd, data.empty() ? nullptr : data.data(), &length,
                                           &rsp);
    }
    HBA_STATUS inquiry(std::uint16_t lun, Bytes& data, FCP_RSP& rsp) {
        // The buffer, the length variable and byte 4 of the command all say 96 and have to be
        // changed together. The 0xEE fill keeps untouched bytes from looking like a reply.
        data.assign(96, 0xEE);
        HBA_UINT32 length = 96;
        return scsi(phys(), lun, 2, {kOpInquiry, 0, 0, 0, 96, 0}, data, length, rsp);
    }

    // Destroyed after TearDown has run, so the library is still loaded while the handles are
    // closed.
    Library lib_;
    std::vector<HBA_HANDLE> handles_;
};

// ---------------------------------------------------------------------------
// Library, registration and adapters

TEST_F(Vox, LoaderNameIsTheSameInstanceAsTheLinkedLibrary) {
    EXPECT_EQ(lib_.register_library, &VOXFC_RegisterLibrary) << "a second copy would have its own port list";
    // Places one more pointer right behind the table, where a registration that filled too many
    // slots would write.
    struct {
        VOXFC_ENTRYPOINTS ep;
        void* slot26;
    } table;
    std::memset(&table, 0x5C, sizeof table);
    void* const sentinel = table.slot26;
    ASSERT_EQ(lib_.register_library(&table.ep), HBA_STATUS_OK);
    EXPECT_EQ(table.slot26, sentinel) << "the provider's table has 26 slots";
    EXPECT_EQ(table.ep.GetVersionHandler(), 2u);
}

TEST_F(Vox, AdapterNamesCutTheModelAndOpenTheirPort) {
    EXPECT_EQ(adapter_name(ep(), 0), "brenik-BK-S1-0");
    EXPECT_EQ(adapter_name(ep(), 1), "brenik-BK-S1-1");
    // The 32-character model loses its last character, and the suffix is the port's index in the
    // list.
    EXPECT_EQ(adapter_name(ep(), 2), "brenik-" + kLongModel.substr(0, 31) + "-2");
    char none[64] = {};
    // Index 3 is the first one past the list. It gives the general error, while a missing buffer
    // counts as a bad argument.
    EXPECT_EQ(ep().GetAdapterNameHandler(3, none), HBA_STATUS_ERROR);
    EXPECT_EQ(ep().GetAdapterNameHandler(0, nullptr), HBA_STATUS_ERROR_ARG);

    // The name with the uncut model is not in the list, so it must not open the port although it
    // describes the same one.
    std::string full = "brenik-" + kLongModel + "-2";
    EXPECT_EQ(ep().OpenAdapterHandler(full.data()), 0u) << "only the listed name opens";
    std::string unknown = "brenik-BK-S9-0";
    EXPECT_EQ(ep().OpenAdapterHandler(unknown.data()), 0u);
    EXPECT_EQ(ep().OpenAdapterHandler(nullptr), 0u);
}

TEST_F(Vox, SecondOpenKeepsTheHandleUntilTheSecondClose) {
    std::string name = adapter_name(ep(), 0);
    // Opening an open port returns the same handle, and each open needs its own close. After the
    // single close below the handle must still work; TearDown does the second.
    ASSERT_EQ(ep().OpenAdapterHandler(name.data()), phys());
    ep().CloseAdapterHandler(phys());
    VOXFC_PORTATTRIBUTES attrs{};
    EXPECT_EQ(ep().GetAdapterPortAttributesHandler(phys(), 0, &attrs), HBA_STATUS_OK);
}

TEST_F(Vox, FreeWithHandlesOpenKeepsTheList) {
    // Reports success, yet the three handles from SetUp keep the port list in place, so the calls
    // below still work.
    EXPECT_EQ(ep().FreeLibraryHandler(), HBA_STATUS_OK);
    EXPECT_EQ(ep().GetNumberOfAdaptersHandler(), 3u);
    VOXFC_PORTATTRIBUTES attrs{};
    EXPECT_EQ(ep().GetAdapterPortAttributesHandler(phys(), 0, &attrs), HBA_STATUS_OK);
    EXPECT_EQ(ep().LoadLibraryHandler(), HBA_STATUS_OK) << "already loaded";
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(Vox, AdapterAttributesCarryThePciIdentity) {
    VOXFC_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(ep().GetAdapterAttributesHandler(phys(), &a), HBA_STATUS_OK);
    // The vendor id fills the lower 16 bits and the device id the upper: 0x25321E6B. The subsystem
    // id below is packed the same way.
    EXPECT_EQ(a.VendorSpecificID, 0x1E6Bu | (0x2532u << 16));
    EXPECT_EQ(a.SubsystemID, 0x1E6Bu | (0x0175u << 16));
    EXPECT_EQ(a.BusID, 0x12);
    // PCI packs device and function into one byte: 3 << 3 | 1 = 0x19.
    EXPECT_EQ(a.DevFuncID, 0x19) << "device 3, function 1";
    EXPECT_EQ(a.DomainID, 0);
    EXPECT_EQ(a.NumberOfPorts, 1u);
    EXPECT_STREQ(a.DriverName, "bknativefc");
    EXPECT_EQ(std::memcmp(a.NodeWWN.wwn, bktest::wwn_bytes(0x20, kPhys).data(), 8), 0);

    VOXFC_ADAPTERATTRIBUTES v{};
    ASSERT_EQ(ep().GetAdapterAttributesHandler(vport(), &v), HBA_STATUS_OK);
    EXPECT_EQ(v.DevFuncID, 0x19) << "a virtual port shares its function";
}

TEST_F(Vox, AdapterAttributes2EqualsAdapterAttributes) {
    VOXFC_ADAPTERATTRIBUTES a, b;
    // Equal fills make bytes that neither handler writes compare equal, so a mismatch means that
    // the two handlers wrote different things.
    std::memset(&a, 0x33, sizeof a);
    std::memset(&b, 0x33, sizeof b);
    ASSERT_EQ(ep().GetAdapterAttributesHandler(phys(), &a), HBA_STATUS_OK);
    ASSERT_EQ(ep().GetAdapterAttributes2Handler(phys(), &b), HBA_STATUS_OK);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST_F(Vox, PortAndDiscoveredPortAttributes) {
    VOXFC_PORTATTRIBUTES p{};
    // There is no port with index 7 on this adapter; the handle alone selects the port.
    ASSERT_EQ(ep().GetAdapterPortAttributesHandler(phys(), 7, &p), HBA_STATUS_OK) << "port index ignored";
    EXPECT_EQ(std::memcmp(p.PortWWN.wwn, bktest::wwn_bytes(0x21, kPhys).data(), 8), 0);
    EXPECT_EQ(p.NumberofDiscoveredPorts, 1u);
    EXPECT_EQ(p.PortFcId, 0x010100u) << "domain << 16 | area << 8 | AL_PA";

    // A virtual port's driver record carries a byte outside the address.
    bksim::override_bytes(kVport, 19, "port_id", {0x01, 0x01, 0x02, 0x00});
    VOXFC_PORTATTRIBUTES v{};
    ASSERT_EQ(ep().GetAdapterPortAttributesHandler(vport(), 0, &v), HBA_STATUS_OK);
    // Of the four bytes 01 01 02 00 the first is dropped, and the remaining three give 0x010200.
    EXPECT_EQ(v.PortFcId, 0x010200u);

    VOXFC_PORTATTRIBUTES d{};
    // The 7 is again the ignored port index. The argument after it selects the discovered port and
    // is checked, as the next two calls show.
    ASSERT_EQ(ep().GetDiscoveredPortAttributesHandler(phys(), 7, 0, &d), HBA_STATUS_OK);
    EXPECT_EQ(std::memcmp(d.PortWWN.wwn, kTarget.data(), 8), 0);
    EXPECT_EQ(d.PortFcId, 0x010101u);
    EXPECT_EQ(ep().GetDiscoveredPortAttributesHandler(phys(), 0, 1, &d), HBA_STATUS_ERROR_ILLEGAL_INDEX)
        << "driver status 9 for an index past the end";
    EXPECT_EQ(ep().GetDiscoveredPortAttributesHandler(phys(), 0, 0x10000, &d), HBA_STATUS_ERROR_ILLEGAL_INDEX)
        << "an index above 16 bits does not wrap onto port 0";
}

TEST_F(Vox, AttributeQueriesTranslateDriverStatuses) {
    VOXFC_PORTATTRIBUTES p{};
    // Callback 19 serves the port attributes, 33 the discovered ports and 18 the adapter
    // attributes. Status 2 becomes busy, 6 a bad argument, and 8 still counts as success.
    bksim::inject_status(kPhys, 19, 2);
    EXPECT_EQ(ep().GetAdapterPortAttributesHandler(phys(), 0, &p), HBA_STATUS_ERROR_BUSY);
    bksim::inject_status(kPhys, 19, 8);
    EXPECT_EQ(ep().GetAdapterPortAttributesHandler(phys(), 0, &p), HBA_STATUS_OK) << "underrun still fills";
    bksim::inject_status(kPhys, 33, 8);
    EXPECT_EQ(ep().GetDiscoveredPortAttributesHandler(phys(), 0, 0, &p), HBA_STATUS_OK);
    bksim::inject_status(kPhys, 18, 6);
    VOXFC_ADAPTERATTRIBUTES a{};
    EXPECT_EQ(ep().GetAdapterAttributesHandler(phys(), &a), HBA_STATUS_ERROR_ARG);
}

// ---------------------------------------------------------------------------
// FCP command

TEST_F(Vox, ReadCommandReachesTheLunOfTheUpperBits) {
    Bytes data;
    FCP_RSP rsp;
    // A nonzero fill, so that the comparison with a zeroed response shows that the handler cleared
    // it.
    std::memset(&rsp, 0x77, sizeof rsp);
    ASSERT_EQ(inquiry(1, data, rsp), HBA_STATUS_OK);
    EXPECT_EQ(data[0], 0x00) << "LUN 1 is there";
    // Standard INQUIRY data carries the vendor name from byte 8 on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[8]), 6), "BRENIK");
    const FCP_RSP cleared{};
    EXPECT_EQ(std::memcmp(&rsp, &cleared, sizeof rsp), 0) << "the response is cleared";
    // The command itself succeeds even for an absent LUN. The target reports the absence in the
    // first data byte, so the status alone does not tell whether a LUN exists.
    ASSERT_EQ(inquiry(5, data, rsp), HBA_STATUS_OK);
    EXPECT_EQ(data[0], 0x7F) << "LUN 5 is not";
}

TEST_F(Vox, WriteCommandSendsTheCallersData) {
    Bytes out(64);
    // Gives 64 different values, 0xA0 to 0xDF, so shifted or repeated bytes would show when the
    // data is read back.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
    HBA_UINT32 length = 64;
    FCP_RSP rsp{};
    // Byte 1 of the command selects mode 2, plain data, and byte 8 is the length of 64. The read
    // below uses the same layout with the direction reversed.
    ASSERT_EQ(scsi(phys(), 0, 1, {kOpWriteBuffer, 2, 0, 0, 0, 0, 0, 0, 64, 0}, out, length, rsp), HBA_STATUS_OK);
    Bytes back(64, 0);
    // Set again because the first command may have changed it.
    length = 64;
    ASSERT_EQ(scsi(phys(), 0, 2, {kOpReadBuffer, 2, 0, 0, 0, 0, 0, 0, 64, 0}, back, length, rsp), HBA_STATUS_OK);
    EXPECT_EQ(back, out);
}

TEST_F(Vox, InvalidDirectionSendsNothing) {
    Bytes data(16);
    HBA_UINT32 length = 16;
    FCP_RSP rsp{};
    bksim::start_journal();
    // 3 combines the bits for write and read, and a command may go one way only.
    EXPECT_EQ(scsi(phys(), 0, 3, {kOpInquiry, 0, 0, 0, 16, 0}, data, length, rsp), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(calls_of(bksim::stop_journal(), kCbScsi), 0u);
}

TEST_F(Vox, CommandOutcomes) {
    // Longer than the 128 bytes of sense data that the response can hold, to see it cut. Values
    // start at 1 so that a zeroed byte stands out.
    Bytes sense200(200);
    for (std::size_t i = 0; i < sense200.size(); ++i) sense200[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        const char* what;
        bksim::ScsiReply reply;
        HBA_STATUS expected;
        std::uint8_t flags;        // rspStatus[2]
        std::uint8_t scsi_status;  // rspStatus[3]
        HBA_UINT32 sense_len;
    };
    // In the expected flags 0x08 marks an underrun, 0x04 an overrun and 0x02 valid sense data. A
    // reservation conflict or check condition counts as a completed command: the handler returns
    // HBA_STATUS_OK and the caller finds the SCSI status in rspStatus[3]. Busy is returned as an
    // error with that byte left at 0.
    const Case cases[] = {
        {"underrun", {8, 0, {}, Bytes(10, 1)}, VOXFC_STATUS_UNDERRUN, 0x08, 0, 0},
        {"overrun", {7, 0, {}, Bytes(10, 1)}, VOXFC_STATUS_OVERRUN, 0x04, 0, 0},
        {"busy", bksim::scsi_busy(), HBA_STATUS_ERROR_BUSY, 0, 0, 0},
        {"reservation conflict", bksim::scsi_reservation_conflict(), HBA_STATUS_OK, 0, 0x18, 0},
        {"check condition, 200 sense bytes", {15, 2, sense200, std::nullopt}, HBA_STATUS_OK, 0x02, 0x02, 128},
        {"check condition, 18 sense bytes", bksim::scsi_check_condition(5, 0x24, 0), HBA_STATUS_OK, 0x02, 0x02, 18},
    };
    for (const Case& c : cases) {
        bksim::script_scsi(kPhys, kTarget, 0, kOpInquiry, c.reply);
        Bytes data;
        FCP_RSP rsp;
        // With stale 0x77 bytes in the response, the zeros expected below must have been written
        // by the handler.
        std::memset(&rsp, 0x77, sizeof rsp);
        EXPECT_EQ(inquiry(0, data, rsp), c.expected) << c.what;
        EXPECT_EQ(rsp.rspStatus[2], c.flags) << c.what;
        EXPECT_EQ(rsp.rspStatus[3], c.scsi_status) << c.what;
        EXPECT_EQ(rsp.rspSenseLen, c.sense_len) << c.what;
        EXPECT_EQ(rsp.rspResid, 0u) << c.what;
        // Checks that the first 128 of the 200 bytes are kept, not the last.
        if (c.sense_len == 128) {
            EXPECT_EQ(std::memcmp(rsp.snsInfo, sense200.data(), 128), 0) << c.what;
        }
    }
}

TEST_F(Vox, FailedCommandClearsTheLength) {
    // For a SCSI command status 6 becomes the general error, unlike the attribute and QoS calls,
    // where it means a bad argument.
    bksim::script_scsi(kPhys, kTarget, 0, kOpInquiry, {6, 0, {}, std::nullopt});
    Bytes data(32);
    HBA_UINT32 length = 32;
    FCP_RSP rsp{};
    EXPECT_EQ(scsi(phys(), 0, 2, {kOpInquiry, 0, 0, 0, 32, 0}, data, length, rsp), HBA_STATUS_ERROR);
    // Tells the caller that no data arrived; the 32 passed in would otherwise look like the number
    // of bytes read.
    EXPECT_EQ(length, 0u);
}

// ---------------------------------------------------------------------------
// Port QoS

TEST_F(Vox, QosThroughTheDriverCacheRoundTrips) {
    // 16 + 2 * 32 = 80 bytes, all covered by the checksum. Attribute 0 sends the record through
    // the driver and not to flash.
    Bytes set = qos_record(16 + 2 * 32, 16 + 2 * 32, 0, 3);
    ASSERT_EQ(ep().QosSetConfigHandler(phys(), static_cast<HBA_UINT32>(set.size()), as_config(set)), HBA_STATUS_OK);
    EXPECT_EQ(bksim::port_qos(kPhys).config, set);
    Bytes got(set.size(), 0xEE);
    // A read needs the signature in the caller's buffer; without it the handler answers
    // HBA_STATUS_ERROR_ARG.
    std::memcpy(got.data(), "VZOS", 4);
    // The attribute byte also selects the source of a read, and the 0xEE fill would leave stray
    // bits in it.
    got[14] = 0;
    bksim::start_journal();
    ASSERT_EQ(ep().QosGetConfigHandler(phys(), static_cast<HBA_UINT32>(got.size()), as_config(got)), HBA_STATUS_OK);
    const auto journal = bksim::stop_journal();
    // The fill was 0xEE, so equality means that the whole record came back, header and checksum
    // included.
    EXPECT_EQ(got, set);
    EXPECT_EQ(calls_of(journal, kCbQos), 1u);

    ASSERT_EQ(ep().QosEnableHandler(phys()), HBA_STATUS_OK);
    EXPECT_TRUE(bksim::port_qos(kPhys).enabled);
    ASSERT_EQ(ep().QosDisableHandler(phys()), HBA_STATUS_OK);
    EXPECT_FALSE(bksim::port_qos(kPhys).enabled);
}

TEST_F(Vox, QosRecordsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        Bytes record;
        // The size passed to the handler, kept apart from the buffer: the "size 8" case passes 8
        // with a 48-byte record behind it.
        HBA_UINT32 size;
    };
    // Length 16 limits the checksum to the header. Flipping one bit of the stored checksum then
    // makes the sum wrong.
    Bytes bad_checksum = qos_record(48, 16, VJ_QOS_ATTR_FLASH, 5);
    bad_checksum[8] ^= 1;
    Bytes bad_version = qos_record(48, 48, VJ_QOS_ATTR_FLASH, 5);
    bad_version[4] = 2;
    // Claims 64 covered bytes in a 48-byte record, which would take the checksum past the buffer
    // if it were believed.
    Bytes long_length = qos_record(48, 48, VJ_QOS_ATTR_FLASH, 5);
    long_length[6] = 64;
    const Case cases[] = {
        {"Length 16, wrong checksum", bad_checksum, 48},
        {"version 2", bad_version, 48},
        {"Length over size", long_length, 48},
        {"size 8", qos_record(48, 0, VJ_QOS_ATTR_FLASH, 5), 8},
        {"size 32769", qos_record(32769, 16, VJ_QOS_ATTR_FLASH, 5), 32769},
    };
    // Copied because as_config() needs bytes that can be modified, and the table is const.
    for (Case c : cases) {
        bksim::start_journal();
        EXPECT_EQ(ep().QosSetConfigHandler(phys(), c.size, as_config(c.record)), HBA_STATUS_ERROR_ARG) << c.what;
        const auto journal = bksim::stop_journal();
        // The records ask for flash, so a late refusal could show up as a flash write as well as a
        // QoS call. Both are counted.
        EXPECT_EQ(calls_of(journal, kCbQos) + calls_of(journal, kCbFlashWrite), 0u) << c.what;
    }
    for (const HBA_UINT32 size : {0u, 8u, 32769u}) {
        // As large as the largest size tried, so the buffer covers whatever size is claimed.
        Bytes r = qos_record(32769, 16, 0, 5);
        EXPECT_EQ(ep().QosGetConfigHandler(phys(), size, as_config(r)), HBA_STATUS_ERROR_ARG) << size;
    }
    Bytes unsigned_record = qos_record(48, 48, 0, 5);
    unsigned_record[0] = 'Z';
    EXPECT_EQ(ep().QosGetConfigHandler(phys(), 48, as_config(unsigned_record)), HBA_STATUS_ERROR_ARG);
}

TEST_F(Vox, QosIsRefusedOnAVirtualPort) {
    // The record itself is valid: the next test passes an identical one to the physical port and
    // gets as far as the driver. The refusal is therefore due to the virtual port's handle.
    Bytes r = qos_record(48, 48, 0, 5);
    EXPECT_EQ(ep().QosSetConfigHandler(vport(), 48, as_config(r)), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().QosGetConfigHandler(vport(), 48, as_config(r)), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().QosEnableHandler(vport()), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().QosDisableHandler(vport()), HBA_STATUS_ERROR_ARG);
}

TEST_F(Vox, QosDriverFailuresAreTranslated) {
    Bytes r = qos_record(48, 48, 0, 5);
    // The QoS calls use the same status mapping as the attribute queries: 2 is busy and 6 a bad
    // argument.
    bksim::inject_status(kPhys, kCbQos, 2);
    EXPECT_EQ(ep().QosSetConfigHandler(phys(), 48, as_config(r)), HBA_STATUS_ERROR_BUSY);
    bksim::inject_status(kPhys, kCbQos, 6);
    EXPECT_EQ(ep().QosEnableHandler(phys()), HBA_STATUS_ERROR_ARG);
}

// The flash copy outlives the process that wrote it.
TEST(VoxFlash, QosSetWithFlashIsReadBackInANewProcess) {
    // Does without the Vox fixture, because each child process has to load the library and open
    // the port itself.
    bksim::clear_injections();
    bksim::reset_state();
    bktest::use_host(vox_host());
    const Bytes record = qos_record(16 + 3 * 32, 16 + 3 * 32, VJ_QOS_ATTR_FLASH, 9);
    // Wraps a test body in a complete session of load, open, close and free, for use as a child's
    // main function. Codes 90 and 91 mean that the session could not be set up; other codes come
    // from the body.
    const auto with_port = [](const std::function<int(const VOXFC_ENTRYPOINTS&, HBA_HANDLE)>& body) {
        // Captures body by value, because the parameter is gone by the time the returned function
        // runs.
        return [body] {
            const Library lib;
            if (lib.register_library == nullptr || lib.ep.LoadLibraryHandler() != HBA_STATUS_OK) return 90;
            std::string name = adapter_name(lib.ep, 0);
            const HBA_HANDLE h = lib.ep.OpenAdapterHandler(name.data());
            if (h == 0) return 91;
            const int rc = body(lib.ep, h);
            lib.ep.CloseAdapterHandler(h);
            lib.ep.FreeLibraryHandler();
            return rc;
        };
    };
    const auto set = brenik::testing::run_in_child(with_port([&](const VOXFC_ENTRYPOINTS& ep, HBA_HANDLE h) {
        Bytes r = record;
        // The status serves as the exit code, so HBA_STATUS_OK gives the 0 that the parent
        // expects.
        return static_cast<int>(ep.QosSetConfigHandler(h, static_cast<HBA_UINT32>(r.size()), as_config(r)));
    }));
    ASSERT_EQ(set.exit_code, 0) << set.stderr_text;
    const auto get = brenik::testing::run_in_child(with_port([&](const VOXFC_ENTRYPOINTS& ep, HBA_HANDLE h) {
        Bytes r(record.size(), 0);
        std::memcpy(r.data(), "VZOS", 4);
        // Asks for the flash copy. With attribute 0 the read would go to the driver, which in this
        // new process has not been given the record.
        r[14] = VJ_QOS_ATTR_FLASH;
        if (const HBA_STATUS st = ep.QosGetConfigHandler(h, static_cast<HBA_UINT32>(r.size()), as_config(r)); st != 0)
            return static_cast<int>(st);
        // Guards the test itself: if this process's driver held the record, a correct read would
        // prove nothing about flash. Code 81 below means that the data differs.
        if (bksim::port_qos(kPhys).config == record) return 80;  // this process's driver never saw it
        return r == record ? 0 : 81;
    }));
    EXPECT_EQ(get.exit_code, 0) << get.stderr_text;
}

// ---------------------------------------------------------------------------
// NPIV QoS

TEST_F(Vox, IdentityRecordsComeFromTheVirtualPort) {
    VJ_NPIV_QOS_PROP prop;
    // Nonzero fill, so the zeros expected in ErrorCode and Reserved must be written by the
    // handler. It also shows that this call needs no signature from the caller, but writes its
    // own.
    std::memset(&prop, 0x44, sizeof prop);
    ASSERT_EQ(ep().NpivQosCompRegisterHandler(vport(), &prop), HBA_STATUS_OK);
    EXPECT_EQ(std::memcmp(prop.Signature, "VZVP", 4), 0);
    EXPECT_EQ(prop.Version, 1);
    EXPECT_EQ(prop.ErrorCode, 0);
    EXPECT_EQ(prop.CompType, 1);
    EXPECT_EQ(prop.VendorId, 0x1E6B);
    // The virtual port reports the device id of the adapter it lives on.
    EXPECT_EQ(prop.DeviceId, 0x2532);
    EXPECT_EQ(prop.Reserved[3], 0);

    VJ_NPIV_QOS_CAP cap;
    std::memset(&cap, 0x44, sizeof cap);
    ASSERT_EQ(ep().NpivQosGetCapHandler(vport(), &cap), HBA_STATUS_OK);
    EXPECT_EQ(cap.NumOfCap, 1);
    EXPECT_EQ(cap.Cap[0], 1);
    EXPECT_EQ(cap.Cap[1], 0);
    EXPECT_EQ(cap.NumOfVps, 0);

    // These two calls accept the virtual port's handle and refuse the physical one, the reverse of
    // the parameter calls in the next test.
    EXPECT_EQ(ep().NpivQosCompRegisterHandler(phys(), &prop), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().NpivQosGetCapHandler(phys(), &cap), HBA_STATUS_ERROR_ARG);
}

TEST_F(Vox, VirtualPortParametersThroughThePhysicalPort) {
    // The handle is the physical port's, and the WWPN and WWNN in the record pick the virtual port
    // behind it.
    auto param = npiv_record<VJ_NPIV_QOS_PARAM>();
    const auto vwwpn = bktest::wwn_bytes(0x21, kVport);
    const auto vwwnn = bktest::wwn_bytes(0x20, kVport);
    std::memcpy(param.WWPN, vwwpn.data(), 8);
    std::memcpy(param.WWNN, vwwnn.data(), 8);
    ASSERT_EQ(ep().NpivGetQosHandler(phys(), &param), HBA_STATUS_OK);
    // 2 and 40 are the "slo_type" and "slo_value" that vox_host() gives the virtual port.
    EXPECT_EQ(param.SloType, 2);
    EXPECT_EQ(param.SloValue, 40);

    param.SloType = 1;
    param.SloValue = 75;
    ASSERT_EQ(ep().NpivSetQosHandler(phys(), &param), HBA_STATUS_OK);
    // Tuning changes the value from 75 to 76 and sends the same type, so the read below must show
    // type 1 with 76.
    param.SloValue = 76;
    ASSERT_EQ(ep().NpivQosTuneSloHandler(phys(), &param), HBA_STATUS_OK);
    // A fresh record with zeroed values, so the numbers checked below cannot be left over from
    // param.
    auto read = npiv_record<VJ_NPIV_QOS_PARAM>();
    std::memcpy(read.WWPN, vwwpn.data(), 8);
    std::memcpy(read.WWNN, vwwnn.data(), 8);
    ASSERT_EQ(ep().NpivGetQosHandler(phys(), &read), HBA_STATUS_OK);
    EXPECT_EQ(read.SloType, 1);
    EXPECT_EQ(read.SloValue, 76);

    auto perf = npiv_record<VJ_NPIV_QOS_PERF>();
    std::memcpy(perf.WWPN, vwwpn.data(), 8);
    std::memcpy(perf.WWNN, vwwnn.data(), 8);
    ASSERT_EQ(ep().NpivQosGetPerfHandler(phys(), &perf), HBA_STATUS_OK);
    EXPECT_EQ(perf.InputMegaBytes, 1234u);
    EXPECT_EQ(perf.OutputMegaBytes, 5678u);

    ASSERT_EQ(ep().NpivEnableQosHandler(phys()), HBA_STATUS_OK);
    // Kept apart from the enabled flag of the port's own QoS, which QosEnableHandler sets.
    EXPECT_TRUE(bksim::port_qos(kPhys).npiv_enabled);
    ASSERT_EQ(ep().NpivDisableQosHandler(phys()), HBA_STATUS_OK);
    EXPECT_FALSE(bksim::port_qos(kPhys).npiv_enabled);
}

TEST_F(Vox, VirtualPortOperationsRefused) {
    const auto vwwpn = bktest::wwn_bytes(0x21, kVport);
    auto param = npiv_record<VJ_NPIV_QOS_PARAM>();
    std::memcpy(param.WWPN, vwwpn.data(), 8);
    // Combines the virtual port's WWPN with the physical port's WWNN. Both names exist, so the
    // refusal shows that they must belong together.
    std::memcpy(param.WWNN, bktest::wwn_bytes(0x20, kPhys).data(), 8);  // the pair names no virtual port
    bksim::start_journal();
    EXPECT_EQ(ep().NpivGetQosHandler(phys(), &param), HBA_STATUS_ERROR_ARG) << "wrong pair";
    // Restores the matching pair, so the refusals that follow are due to the handle or the device.
    std::memcpy(param.WWNN, bktest::wwn_bytes(0x20, kVport).data(), 8);
    EXPECT_EQ(ep().NpivGetQosHandler(vport(), &param), HBA_STATUS_ERROR_ARG) << "on the virtual port";
    EXPECT_EQ(ep().NpivEnableQosHandler(vport()), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().NpivGetQosHandler(other(), &param), HBA_STATUS_ERROR_NOT_SUPPORTED) << "device outside the set";
    EXPECT_EQ(ep().NpivEnableQosHandler(other()), HBA_STATUS_ERROR_NOT_SUPPORTED);
    VJ_NPIV_QOS_PROP prop{};
    // This handle is also a physical port, which on a supported device gives HBA_STATUS_ERROR_ARG.
    // Getting "not supported" shows that the device decides first.
    EXPECT_EQ(ep().NpivQosCompRegisterHandler(other(), &prop), HBA_STATUS_ERROR_NOT_SUPPORTED);
    param.Version = 2;
    EXPECT_EQ(ep().NpivSetQosHandler(phys(), &param), HBA_STATUS_ERROR_ARG);
    // The version is put right again before the signature is broken, so each call has a single
    // defect.
    param.Version = 1;
    param.Signature[3] = 'Q';
    EXPECT_EQ(ep().NpivSetQosHandler(phys(), &param), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(calls_of(bksim::stop_journal(), kCbNpivQos), 0u);
}

TEST_F(Vox, VirtualPortList) {
    // Room for an 8-byte header and four 32-byte entries.
    std::vector<std::uint8_t> storage(8 + 4 * 32, 0xEE);
    auto* list = reinterpret_cast<VJ_NPIV_QOS_LIST*>(storage.data());
    std::memcpy(list->Signature, "VZVP", 4);
    list->Version = 1;
    // On entry the number of entries the caller has room for, on return the number of ports filled
    // in.
    list->NumOfEntries = 4;
    ASSERT_EQ(ep().NpivQosGetListHandler(phys(), list), HBA_STATUS_OK);
    ASSERT_EQ(list->NumOfEntries, 1);
    EXPECT_EQ(std::memcmp(list->VP[0].WWPN, bktest::wwn_bytes(0x21, kVport).data(), 8), 0);
    EXPECT_EQ(std::memcmp(list->VP[0].WWNN, bktest::wwn_bytes(0x20, kVport).data(), 8), 0);

    // A driver count above the capacity is cut to it.
    list->NumOfEntries = 1;
    bksim::override_field(kPhys, kCbVportList, "NumOfEntries", 300, 1);
    ASSERT_EQ(ep().NpivQosGetListHandler(phys(), list), HBA_STATUS_OK);
    EXPECT_EQ(list->NumOfEntries, 1);
    // Byte 40 is the first byte of the second entry. It still holds the fill, although the driver
    // claimed 300 entries.
    EXPECT_EQ(storage[8 + 32], 0xEE) << "nothing past the caller's capacity";

    bksim::start_journal();
    // Values just outside the accepted range; 257 is one more than 256. Neither may lead to a list
    // request.
    for (const HBA_UINT16 n : {0, 257}) {
        list->NumOfEntries = n;
        EXPECT_EQ(ep().NpivQosGetListHandler(phys(), list), HBA_STATUS_ERROR_ARG) << n;
    }
    EXPECT_EQ(calls_of(bksim::stop_journal(), kCbVportList), 0u);
    // A valid capacity again, so the last two refusals come from the handles.
    list->NumOfEntries = 1;
    EXPECT_EQ(ep().NpivQosGetListHandler(vport(), list), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(ep().NpivQosGetListHandler(other(), list), HBA_STATUS_ERROR_NOT_SUPPORTED);
}

// ---------------------------------------------------------------------------
// Bad input

TEST_F(Vox, UnknownHandleInEveryHandler) {
    // The arguments are prepared as for a working call, so that a bad handle is what the handlers
    // have to object to.
    Bytes qos = qos_record(48, 48, 0, 1);
    auto param = npiv_record<VJ_NPIV_QOS_PARAM>();
    auto perf = npiv_record<VJ_NPIV_QOS_PERF>();
    VJ_NPIV_QOS_PROP prop{};
    VJ_NPIV_QOS_CAP cap{};
    // Exactly one list entry: 8 + 32 bytes.
    std::vector<std::uint8_t> storage(40, 0);
    auto* list = reinterpret_cast<VJ_NPIV_QOS_LIST*>(storage.data());
    std::memcpy(list->Signature, "VZVP", 4);
    list->Version = 1;
    list->NumOfEntries = 1;
    VOXFC_ADAPTERATTRIBUTES a{};
    VOXFC_PORTATTRIBUTES p{};
    FCP_CMD cmd{};
    FCP_RSP rsp{};
    HBA_UINT32 length = 0;
    const auto& e = ep();
    // Wraps the handlers that take a handle and return a status, so one loop can try the same bad
    // handles on them. A new handler of that kind belongs in this list.
    const std::vector<std::pair<const char*, std::function<HBA_STATUS(HBA_HANDLE)>>> handlers = {
        {"GetAdapterAttributes", [&](HBA_HANDLE h) { return e.GetAdapterAttributesHandler(h, &a); }},
        {"GetAdapterAttributes2", [&](HBA_HANDLE h) { return e.GetAdapterAttributes2Handler(h, &a); }},
        {"GetAdapterPortAttributes", [&](HBA_HANDLE h) { return e.GetAdapterPortAttributesHandler(h, 0, &p); }},
        {"GetDiscoveredPortAttributes",
         [&](HBA_HANDLE h) { return e.GetDiscoveredPortAttributesHandler(h, 0, 0, &p); }},
        {"SendScsiCommand",
         [&](HBA_HANDLE h) { return e.SendScsiCommandHandler(h, to_wwn(kTarget), &cmd, nullptr, &length, &rsp); }},
        {"QosEnable", [&](HBA_HANDLE h) { return e.QosEnableHandler(h); }},
        {"QosDisable", [&](HBA_HANDLE h) { return e.QosDisableHandler(h); }},
        {"QosGetConfig", [&](HBA_HANDLE h) { return e.QosGetConfigHandler(h, 48, as_config(qos)); }},
        {"QosSetConfig", [&](HBA_HANDLE h) { return e.QosSetConfigHandler(h, 48, as_config(qos)); }},
        {"NpivQosCompRegister", [&](HBA_HANDLE h) { return e.NpivQosCompRegisterHandler(h, &prop); }},
        {"NpivQosGetCap", [&](HBA_HANDLE h) { return e.NpivQosGetCapHandler(h, &cap); }},
        {"NpivSetQos", [&](HBA_HANDLE h) { return e.NpivSetQosHandler(h, &param); }},
        {"NpivGetQos", [&](HBA_HANDLE h) { return e.NpivGetQosHandler(h, &param); }},
        {"NpivEnableQos", [&](HBA_HANDLE h) { return e.NpivEnableQosHandler(h); }},
        {"NpivDisableQos", [&](HBA_HANDLE h) { return e.NpivDisableQosHandler(h); }},
        {"NpivQosGetPerf", [&](HBA_HANDLE h) { return e.NpivQosGetPerfHandler(h, &perf); }},
        {"NpivQosTuneSlo", [&](HBA_HANDLE h) { return e.NpivQosTuneSloHandler(h, &param); }},
        {"NpivQosGetList", [&](HBA_HANDLE h) { return e.NpivQosGetListHandler(h, list); }},
    };
    // Handle 0, a handle past the list, and a listed port that is not open.
    ep().CloseAdapterHandler(other());
    // Removed so that TearDown does not close the handle a second time. Handle 3 in the loop below
    // is this port, still listed but no longer open.
    handles_.pop_back();
    for (const HBA_HANDLE h : {0u, 99u, 3u})
        for (const auto& [name, call] : handlers)
            EXPECT_EQ(call(h), HBA_STATUS_ERROR_INVALID_HANDLE) << name << " handle " << h;
    ep().CloseAdapterHandler(99);  // traced, nothing else
}

TEST_F(Vox, NullArgumentsAreBadArguments) {
    Bytes data(8);
    HBA_UINT32 length = 8;
    // Goes with the null data pointer: 8 bytes announced and no buffer. Kept apart from length,
    // which the earlier calls in the list receive and could change.
    HBA_UINT32 nonzero = 8;
    FCP_CMD cmd{};
    FCP_RSP rsp{};
    const auto& e = ep();
    const HBA_WWN target = to_wwn(kTarget);
    const HBA_HANDLE h = phys();
    // NpivQosCompRegister and NpivQosGetCap use the virtual port's handle, because a physical one
    // is refused with the same status and would hide a missing null check.
    const std::vector<std::pair<const char*, std::function<HBA_STATUS()>>> calls = {
        {"GetAdapterAttributes", [&] { return e.GetAdapterAttributesHandler(h, nullptr); }},
        {"GetAdapterAttributes2", [&] { return e.GetAdapterAttributes2Handler(h, nullptr); }},
        {"GetAdapterPortAttributes", [&] { return e.GetAdapterPortAttributesHandler(h, 0, nullptr); }},
        {"GetDiscoveredPortAttributes", [&] { return e.GetDiscoveredPortAttributesHandler(h, 0, 0, nullptr); }},
        {"SendScsiCommand cmd",
         [&] { return e.SendScsiCommandHandler(h, target, nullptr, data.data(), &length, &rsp); }},
        {"SendScsiCommand rsp",
         [&] { return e.SendScsiCommandHandler(h, target, &cmd, data.data(), &length, nullptr); }},
        {"SendScsiCommand length",
         [&] { return e.SendScsiCommandHandler(h, target, &cmd, data.data(), nullptr, &rsp); }},
        {"SendScsiCommand data", [&] { return e.SendScsiCommandHandler(h, target, &cmd, nullptr, &nonzero, &rsp); }},
        {"QosGetConfig", [&] { return e.QosGetConfigHandler(h, 48, nullptr); }},
        {"QosSetConfig", [&] { return e.QosSetConfigHandler(h, 48, nullptr); }},
        {"NpivQosCompRegister", [&] { return e.NpivQosCompRegisterHandler(vport(), nullptr); }},
        {"NpivQosGetCap", [&] { return e.NpivQosGetCapHandler(vport(), nullptr); }},
        {"NpivSetQos", [&] { return e.NpivSetQosHandler(h, nullptr); }},
        {"NpivGetQos", [&] { return e.NpivGetQosHandler(h, nullptr); }},
        {"NpivQosGetPerf", [&] { return e.NpivQosGetPerfHandler(h, nullptr); }},
        {"NpivQosTuneSlo", [&] { return e.NpivQosTuneSloHandler(h, nullptr); }},
        {"NpivQosGetList", [&] { return e.NpivQosGetListHandler(h, nullptr); }},
        {"GetAdapterName", [&] { return e.GetAdapterNameHandler(0, nullptr); }},
    };
    // Started after SetUp has loaded the library and opened the ports, so the driver calls made
    // there are not counted.
    bksim::start_journal();
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), HBA_STATUS_ERROR_ARG) << name;
    // Requires an empty journal instead of counting one callback, so a driver call of another kind
    // would fail the test too.
    EXPECT_TRUE(bksim::stop_journal().empty()) << "nothing reached the driver";
}

}  // namespace
