// Converged port data and the FCoE engine entry over the simulated host.
#include "bk_test_host.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bktest;
using Bytes = std::vector<std::uint8_t>;

// Checks the port identity, DCBX, region version and engine information calls against a host with
// one converged adapter and one plain FC adapter. A test passes a description from converged_host
// to the fixture, then calls the library through port_data or engine_info, which fill in the
// arguments. Buffers are mostly prefilled with 0xEE, so a byte the library left alone can be told
// from one it wrote. Sizes, injected transfer statuses, bad arguments and an interface that fails
// to open are covered in turn.
constexpr std::uint64_t kFcoeHost = 1;
constexpr std::uint64_t kFcHost = 20;

// Emits the high nibble first, so 0x5A becomes "5a", the form the description's "hex" contents
// take.
std::string hex(const Bytes& b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t v : b) {
        out.push_back(kDigits[v >> 4]);
        out.push_back(kDigits[v & 0xF]);
    }
    return out;
}

// A one-image x86 boot area: the NIC boot code then carries only a BIOS
// version.
Bytes nic_bios_only() {
    // The ROM header gives a length of one 512-byte unit and points at offset 0x40, where the PCIR
    // structure starts. Its revision bytes are 0x05 then 0x02, which RegionVersions expects back
    // as version 2, 5. Code type 0 marks an x86 image and indicator 0x80 marks the last one, so a
    // walk over the images ends here.
    Bytes b(512, 0);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = 1;
    b[24] = 0x40;
    std::memcpy(b.data() + 0x40, "PCIR", 4);
    b[0x40 + 16] = 1;
    b[0x40 + 18] = 0x05;
    b[0x40 + 19] = 0x02;
    b[0x40 + 20] = 0;
    b[0x40 + 21] = 0x80;
    return b;
}

// An 0x8001 adapter whose versions are MPI and EDC running and NIC BIOS
// (fcoe_valid 0x13), and an FC adapter outside the FCoE set.
json converged_host(json cna = json::object()) {
    json port = phys_port(kFcoeHost);
    port["cna"] = std::move(cna);
    // Regions 0x40 and 0x45 are removed, yet RegionVersions still expects entries for both, with
    // location 1 instead of the 0 of the flash region 0x2E.
    const json flash = {{"regions", json::array({{{"code", 0x40}, {"remove", true}},
                                                 {{"code", 0x45}, {"remove", true}},
                                                 {{"code", 0x2E}, {"contents", {{"hex", hex(nic_bios_only())}}}}})}};
    json fcoe = adapter("C1", 0x8001, json::array({function(0x41, 0, 0, json::array({port}))}),
                        {{"flash", flash}, {"mpi_version", json::array({1, 2, 3})}});
    json fc = adapter("C2", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(kFcHost)}))}));
    // The order matters: fcoe() and fc() in the fixture pick ports 0 and 1 by position.
    return host(json::array({fcoe, fc}));
}

class CnaTest : public OpenHostTest {
protected:
    // Must run before fcoe() or fc(), which dereference ports_. The 2 matches the two ports
    // converged_host describes.
    void open(const json& description) { open_host(description, 2); }
    int fcoe() const { return (*ports_)[0]; }
    int fc() const { return (*ports_)[1]; }
};

// size is both input and output, and the real length of buf is not passed on, so a caller must
// keep size within buf.
SDStatusCode port_data(int h, SD_UINT32 op, Bytes& buf, SD_UINT32& size) {
    return SDGetCnaPortData(h, 0, op, buf.data(), &size);
}

// The operation goes in twice, in the structure and as an argument. count is separate from
// data.size(), so a test can claim 4095 bytes while holding 4096.
SDStatusCode engine_info(int h, SD_UINT16 op, Bytes& data, SD_UINT32 count) {
    SD_ORVEL_MGT mgt{};
    mgt.OrvelManageInfo.Operation = op;
    mgt.OrvelManageInfo.TotalByteCount = count;
    mgt.OrvelManageInfo.pDataBytes = data.data();
    return SDOrvelMgt(h, op, &mgt);
}

TEST_F(CnaTest, PortIdentity) {
    open(converged_host({{"vlan_id", 1005}, {"mac", "0efc00010203"}}));
    Bytes buf(200, 0xEE);
    // This operation takes exactly 128 bytes; a larger buffer is refused too, unlike the DCBX and
    // region version calls.
    for (const SD_UINT32 bad : {127u, 129u}) {
        SD_UINT32 size = bad;
        EXPECT_EQ(port_data(fcoe(), SD_CNA_PORT_ID, buf, size), SD_ERR_INVALID_PARAMETER) << bad;
    }
    SD_UINT32 size = 128;
    ASSERT_EQ(port_data(fcoe(), SD_CNA_PORT_ID, buf, size), SD_ERR_NONE);
    CNAPORTPROPERTY p;
    std::memcpy(&p, buf.data(), sizeof p);
    EXPECT_EQ(p.VLanId, 1005);
    EXPECT_EQ(Bytes(p.VNPortMACAddress, p.VNPortMACAddress + 6), (Bytes{0x0E, 0xFC, 0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(p.FabricParam, 0x8000) << "driver flag clear";
    EXPECT_EQ(p.Reserved0, 0xEEEE);
    EXPECT_EQ(buf[127], 0xEE) << "reserved words are not written";
}

// With 0x0200 set in the description, the result is neither that value nor the 0x8000 seen in
// PortIdentity: the caller's 0x1234 stays in place.
TEST_F(CnaTest, FabricParamFlagKeepsTheCallersValue) {
    open(converged_host({{"fabric_param", 0x0200}}));
    Bytes buf(128, 0);
    CNAPORTPROPERTY p{};
    p.FabricParam = 0x1234;
    std::memcpy(buf.data(), &p, sizeof p);
    SD_UINT32 size = 128;
    ASSERT_EQ(port_data(fcoe(), SD_CNA_PORT_ID, buf, size), SD_ERR_NONE);
    std::memcpy(&p, buf.data(), sizeof p);
    EXPECT_EQ(p.FabricParam, 0x1234);
}

TEST_F(CnaTest, DcbxSizes) {
    open(converged_host());
    Bytes buf(8192, 0xEE);
    // One byte below the minimum: the call fails, reports the 64 bytes it needs through size and
    // leaves the buffer alone.
    SD_UINT32 size = 63;
    EXPECT_EQ(port_data(fcoe(), SD_CNA_DCBX_PARAMS, buf, size), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(buf[0], 0xEE);

    size = 100;
    ASSERT_EQ(port_data(fcoe(), SD_CNA_DCBX_PARAMS, buf, size), SD_ERR_NONE);
    EXPECT_EQ(size, 100u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buf[i], (i & 0xFF) ^ 0x3C) << i;
    EXPECT_EQ(buf[100], 0xEE);

    // A size above the 4096 bytes available is lowered to the amount written. The last byte is
    // 0xFF ^ 0x3C = 0xC3, and the byte after it keeps its fill.
    size = 8192;
    ASSERT_EQ(port_data(fcoe(), SD_CNA_DCBX_PARAMS, buf, size), SD_ERR_NONE);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(buf[4095], (4095 & 0xFF) ^ 0x3C);
    EXPECT_EQ(buf[4096], 0xEE);
}

TEST_F(CnaTest, RegionVersions) {
    open(converged_host());
    Bytes buf(200, 0xEE);
    // Three entries of 24 bytes after an 8-byte header make 80, so 79 is the largest size that
    // fails.
    SD_UINT32 size = 79;
    EXPECT_EQ(port_data(fcoe(), SD_CNA_REGION_VERSIONS, buf, size), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 80u);

    size = 100;
    ASSERT_EQ(port_data(fcoe(), SD_CNA_REGION_VERSIONS, buf, size), SD_ERR_NONE);
    EXPECT_EQ(size, 100u);
    std::uint32_t length = 0;
    std::memcpy(&length, buf.data(), 4);
    ASSERT_EQ(length, 3u);
    struct Want {
        std::uint16_t region, sub, location, length;
        Bytes version;
    };
    // The first version is the mpi_version set in converged_host and the third comes from the
    // revision bytes in nic_bios_only. The second, 2.1.0, is not set in this description, so it
    // depends on the simulator's default.
    const std::vector<Want> want{{0x40, 0, 1, 3, {1, 2, 3}}, {0x45, 0, 1, 3, {2, 1, 0}}, {0x2E, 0, 0, 2, {2, 5}}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        REGIONVERSION e;
        std::memcpy(&e, buf.data() + 8 + 24 * i, sizeof e);
        EXPECT_EQ(e.Region, want[i].region) << i;
        EXPECT_EQ(e.SubRegion, want[i].sub) << i;
        EXPECT_EQ(e.Location, want[i].location) << i;
        EXPECT_EQ(e.VersionLength, want[i].length) << i;
        // Padding the expected version with zeros to 8 bytes also checks that the unused tail of
        // the field was cleared, since the buffer started as 0xEE.
        Bytes version(8, 0);
        std::copy(want[i].version.begin(), want[i].version.end(), version.begin());
        EXPECT_EQ(Bytes(e.Version, e.Version + 8), version) << i;
    }
    EXPECT_EQ(Bytes(buf.begin() + 80, buf.begin() + 100), Bytes(20, 0)) << "the caller's size is cleared";
    EXPECT_EQ(buf[100], 0xEE);
}

TEST_F(CnaTest, EngineInformation) {
    open(converged_host());
    Bytes data(4096, 0xEE);
    EXPECT_EQ(engine_info(fcoe(), SD_ORVEL_GET_INFO, data, 4095), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(data[0], 0xEE);
    ASSERT_EQ(engine_info(fcoe(), SD_ORVEL_GET_INFO, data, 4096), SD_ERR_NONE);
    // The pattern wraps at a byte: index 51 gives 257, stored as 1.
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(data[i], (i * 5 + 2) & 0xFF) << i;

    EXPECT_EQ(engine_info(fcoe(), 3, data, 4096), SD_ERR_INVALID_PARAMETER);
    // A count of zero is reported as a bad parameter, whereas 4095 above is reported as too small
    // a buffer.
    EXPECT_EQ(engine_info(fcoe(), SD_ORVEL_GET_INFO, data, 0), SD_ERR_INVALID_PARAMETER);
    SD_ORVEL_MGT no_data{};
    // The count is valid here, so the null data pointer alone causes the refusal.
    no_data.OrvelManageInfo.TotalByteCount = 4096;
    EXPECT_EQ(SDOrvelMgt(fcoe(), SD_ORVEL_GET_INFO, &no_data), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDOrvelMgt(fcoe(), SD_ORVEL_GET_INFO, nullptr), SD_ERR_INVALID_PARAMETER);
}

TEST_F(CnaTest, ShortTransfersAreErrorsAndWriteNothing) {
    open(converged_host());
    struct Case {
        std::uint64_t callback;
        std::uint32_t status;
        SDStatusCode want;
    };
    // Callback 16 serves the port identity, 18 the DCBX data and 19 the engine information. For
    // all three, status 7 must come back as an overrun and 8 as an underrun.
    for (const Case c :
         {Case{16, 7, SD_ERR_DATA_OVERRUN}, Case{16, 8, SD_ERR_DATA_UNDERRUN}, Case{18, 7, SD_ERR_DATA_OVERRUN},
          Case{18, 8, SD_ERR_DATA_UNDERRUN}, Case{19, 7, SD_ERR_DATA_OVERRUN}, Case{19, 8, SD_ERR_DATA_UNDERRUN}}) {
        bksim::inject_cna_status(kFcoeHost, c.callback, c.status);
        Bytes buf(4096, 0xEE);
        SDStatusCode got = 0;
        if (c.callback == 19) {
            got = engine_info(fcoe(), SD_ORVEL_GET_INFO, buf, 4096);
        } else {
            // The port identity needs its exact 128 bytes, or the size check would answer with
            // SD_ERR_INVALID_PARAMETER and hide the injected status.
            SD_UINT32 size = c.callback == 16 ? 128 : 4096;
            got = port_data(fcoe(), c.callback == 16 ? SD_CNA_PORT_ID : SD_CNA_DCBX_PARAMS, buf, size);
            EXPECT_EQ(size, c.callback == 16 ? 128u : 4096u);
        }
        EXPECT_EQ(got, c.want) << c.callback << "/" << c.status;
        EXPECT_EQ(buf, Bytes(4096, 0xEE)) << c.callback << "/" << c.status;
    }
    // Status 6 maps to SD_ERR_INVALID_PARAMETER, the same code a wrong size gives, so the size is
    // kept at a valid 128.
    bksim::inject_cna_status(kFcoeHost, 16, 6);
    Bytes buf(128, 0);
    SD_UINT32 size = 128;
    EXPECT_EQ(port_data(fcoe(), SD_CNA_PORT_ID, buf, size), SD_ERR_INVALID_PARAMETER);
}

TEST_F(CnaTest, ArgumentsHandlesAndDevices) {
    open(converged_host());
    Bytes buf(4096, 0);
    SD_UINT32 size = 4096;
    EXPECT_EQ(SDGetCnaPortData(fcoe(), 0, SD_CNA_DCBX_PARAMS, nullptr, &size), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetCnaPortData(fcoe(), 0, SD_CNA_DCBX_PARAMS, buf.data(), nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port_data(fcoe(), 5, buf, size), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(port_data(9999, SD_CNA_DCBX_PARAMS, buf, size), SD_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(engine_info(9999, SD_ORVEL_GET_INFO, buf, 4096), SD_ERR_DEVICE_NOT_FOUND);
    for (const SD_UINT32 op : {SD_CNA_PORT_ID, SD_CNA_DCBX_PARAMS, SD_CNA_REGION_VERSIONS}) {
        // A valid size for the operation leaves the adapter type as the reason for the refusal.
        size = op == SD_CNA_PORT_ID ? 128 : 4096;
        EXPECT_EQ(port_data(fc(), op, buf, size), SD_ERR_NOT_SUPPORTED) << op;
    }
    EXPECT_EQ(engine_info(fc(), SD_ORVEL_GET_INFO, buf, 4096), SD_ERR_NOT_SUPPORTED);
}

TEST_F(CnaTest, ClosedConvergedInterfaceAnswersBeforeTheHandle) {
    ports_.reset();
    bksim::clear_injections();
    bksim::reset_state();
    use_host(converged_host());
    // The failure is armed after the clearing and reset calls and before OpenPorts, because it has
    // to be in place when the interfaces are opened. This is why the test does not go through
    // open().
    bksim::fail_interface_open("bknativefc_cna", 1);
    ports_ = std::make_unique<OpenPorts>();
    // Both ports still open; losing the converged interface affects only the calls that need it.
    ASSERT_EQ(ports_->size(), 2u);
    Bytes buf(4096, 0);
    // The unknown handle 9999 gets the same SD_ERR_INVALID_REQUEST as the open port, not the
    // SD_ERR_DEVICE_NOT_FOUND of the test above, which shows that the interface is checked first.
    for (const int h : {fcoe(), 9999}) {
        SD_UINT32 size = 4096;
        EXPECT_EQ(port_data(h, SD_CNA_DCBX_PARAMS, buf, size), SD_ERR_INVALID_REQUEST) << h;
        EXPECT_EQ(engine_info(h, SD_ORVEL_GET_INFO, buf, 4096), SD_ERR_INVALID_REQUEST) << h;
    }
}

}  // namespace
