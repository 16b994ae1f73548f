// Any DCBX buffer through the DCBX decoder, and any converged-port record
// and region version list through the FCoE general information.
//
// What must hold:
// - the decoder reads no byte past the buffer (an exact-size heap copy,
//   for ASan) in console, XML and raw mode;
// - every bit field of every row is within its width, and the fields of a
//   row put together give back the row's value;
// - the general information takes the VLAN, fabric parameter and MAC of
//   the record as they stand, and the MPI and EDC versions only from
//   running entries of their regions (at most three numbers, each a byte),
//   whatever the list's length; both displays run over what it took.
//
// Input: [flags][size][record, 128 bytes][entry count][list bytes...]
// then the DCBX bytes. Flags bit 0 the XML mode, bit 1 raw mode. The size
// byte is the DCBX buffer's length (modulo 129); bytes the input lacks are
// 0.
#include "cnadcbxparameters_internal.h"
#include "morix/cnadcbxparameters.h"
#include "morix/sdmdevice.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"

#include "bksdm/sd_cna.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzz_input::read_u8;
using fuzz_input::Reader;
using morix::monitoring::FcoeGeneralInfo;

// Every row's bit fields within their widths, making up its value.
void check_bit_fields(const std::uint8_t* buffer, std::uint32_t size) {
    for (const StatFieldTable& row : DCBXParametersTable) {
        if (row.BitField == 0 || row.Offset + row.Width > size) continue;
        const std::uint32_t value = row.Width == 1 ? buffer[row.Offset] : fuzz_input::le16(buffer + row.Offset);
        std::uint32_t rebuilt = 0;
        std::uint32_t shift = 0;
        for (std::uint32_t i = 0; i < row.BitFieldCount; ++i) {
            const std::uint32_t field = row.Width == 1 ? CNA_GetByteFieldData(&row, buffer, 1, i)
                                                       : CNA_GetTwoByteFieldData(&row, buffer, 2, i);
            FUZZ_REQUIRE(field < (1u << row.BitLengths[i]));
            rebuilt |= field << shift;
            shift += row.BitLengths[i];
        }
        FUZZ_REQUIRE(rebuilt == value);
        FUZZ_REQUIRE(CNA_GetByteFieldData(&row, buffer, 1, row.BitFieldCount) == 0);
    }
}

void check_general_info(const std::vector<std::uint8_t>& record, std::uint32_t entries,
                        const std::vector<std::uint8_t>& list, bool xml) {
    FcoeGeneralInfo info;
    morix::monitoring::take_port_identity(record, info);
    CNAPORTPROPERTY property{};
    std::memcpy(&property, record.data(), std::min(record.size(), sizeof property));
    FUZZ_REQUIRE(info.vlan == property.VLanId && info.fabric == property.FabricParam);
    FUZZ_REQUIRE(std::equal(info.mac.begin(), info.mac.end(), property.VNPortMACAddress));

    morix::monitoring::take_running_versions(list, entries, info);
    // The versions the list's running MPI and EDC entries give, the last of
    // each winning.
    std::array<std::uint16_t, 3> mpi{};
    std::array<std::uint16_t, 3> edc{};
    const std::size_t held = std::min<std::size_t>(entries, list.size() / sizeof(REGIONVERSION));
    for (std::size_t i = 0; i < held; ++i) {
        REGIONVERSION entry{};
        std::memcpy(&entry, list.data() + i * sizeof entry, sizeof entry);
        if (entry.Location == 0 || (entry.Region != 0x40 && entry.Region != 0x45)) continue;
        std::array<std::uint16_t, 3>& version = entry.Region == 0x40 ? mpi : edc;
        version = {};
        for (std::size_t k = 0; k < std::min<std::size_t>(entry.VersionLength, 3); ++k) version[k] = entry.Version[k];
    }
    FUZZ_REQUIRE(info.mpi == mpi && info.edc == edc);
    for (const std::uint16_t part : info.mpi) FUZZ_REQUIRE(part <= 0xFF);

    // A record that is no port of a host: its status word says so, so the
    // display asks no driver.
    SDMDevice device{};
    device.DeviceStatusFlags = 1;
    if (xml)
        XML_EmitPrintFCoEGenInfo(&device, info.vlan, info.fabric, info.mac.data(), info.mpi.data(), info.edc.data(), 0,
                                 0);
    else
        PrintFCoEGenInfo(&device, info.vlan, info.fabric, info.mac.data(), info.mpi.data(), info.edc.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t flags = read_u8(in);
    const std::uint32_t dcbx_size = read_u8(in) % (DCBX_READ_SIZE + 1);
    std::vector<std::uint8_t> record = in.take(sizeof(CNAPORTPROPERTY));
    record.resize(sizeof(CNAPORTPROPERTY), 0);
    const std::uint32_t entries = read_u8(in) % 16;
    const std::vector<std::uint8_t> list = in.take(read_u8(in) * 4u);
    const std::vector<std::uint8_t> rest = in.take(in.left());

    const auto buffer = std::make_unique<std::uint8_t[]>(dcbx_size);
    if (!rest.empty()) std::memcpy(buffer.get(), rest.data(), std::min<std::size_t>(rest.size(), dcbx_size));
    bXmlOutPut = flags & 1;
    if ((flags & 2) != 0)
        PrintRawHexData(buffer.get(), dcbx_size);
    else
        PrintDcbxParams(buffer.get(), dcbx_size, DCBXParametersTable);
    check_bit_fields(buffer.get(), dcbx_size);
    check_general_info(record, entries, list, (flags & 1) != 0);
    bXmlOutPut = 0;
    return 0;
}
