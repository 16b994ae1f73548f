// Any transceiver image, of any length, through the detail view, the
// digital diagnostic values, the media information block and the
// diagnostics summary, in text and XML; and any saved transceiver file
// length through the saved-file display.
//
// What must hold:
// - nothing reads past the image (an exact-size heap copy, for ASan);
// - every status cell is -0.2, -0.1 or 0 and its text says the same; cells
//   outside the parameters and columns are 0;
// - a saved file is shown only when it holds exactly 512 bytes (0), any
//   other length is refused (6).
//
// Input: [flags][length, 2 bytes little-endian] then the image bytes.
// Flags bit 0 the XML mode, bit 1 the maker line, bit 2 the detail view
// of the saved file. The length is taken modulo 1025; bytes the input
// lacks are 0.
#include "morix/dmi.h"
#include "morix/sdmdevice.h"
#include "morix/sfp.h"
#include "morix/xml_report.h"

#include "fuzz_input.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::size_t kLongest = 1024;
constexpr std::uint16_t kPortDeviceId = 0x2261;  // a chip type with transceiver reads

bool status_agrees(int parameter) {
    const float number = getValueAt(DMI_COLUMN_STATUS, parameter);
    const std::string text = getDMIStatusAt(DMI_COLUMN_STATUS, parameter, "");
    if (number == DMI_STATUS_FAULT) return text == "Fault";
    if (number == DMI_STATUS_WARNING) return text == "Warning";
    return number == DMI_STATUS_NORMAL && text == "Normal";
}

void check_values(const std::uint8_t* image, std::uint16_t size) {
    CalculateDMIData(image, size);
    for (int parameter = DMI_PARAM_TEMPERATURE; parameter <= DMI_PARAM_RX_POWER; ++parameter) {
        FUZZ_REQUIRE(status_agrees(parameter));
        FUZZ_REQUIRE(std::string(getDMIStatusAt(DMI_COLUMN_HIGH_ALARM, parameter, "")) == "Normal");
    }
    for (int column = DMI_COLUMN_VALUE; column <= DMI_COLUMN_LOW_ALARM; ++column) {
        FUZZ_REQUIRE(getValueAt(column, 0) == 0.0f && getValueAt(column, 6) == 0.0f);
    }
}

// The saved-file display of `bytes` for a port record that asks no driver
// for its transceiver (the image comes from the file).
void check_saved_file(const std::vector<std::uint8_t>& bytes, bool details, bool xml) {
    char path[] = "/tmp/fuzz_sfp_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    const bool written = bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (written) {
        SDMDevice device{};
        device.DeviceChipProperty.DeviceID = kPortDeviceId;
        device.DeviceStatusFlags = 1;
        bXmlOutPut = xml ? 1 : 0;
        const std::uint32_t result = DisplayOpticalTransDiagCurrentHBA(&device, path, details ? 1 : 0, 1, 1);
        FUZZ_REQUIRE(result == (bytes.size() == DMI_IMAGE_SIZE ? 0u : 6u));
    }
    ::unlink(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t flags = read_u8(in);
    const std::size_t length = read_u16(in) % (kLongest + 1);
    std::vector<std::uint8_t> bytes = in.take(length);
    bytes.resize(length, 0);
    const bool xml = (flags & 1) != 0;
    const int maker = (flags & 2) != 0 ? 1 : 0;

    const auto image = std::make_unique<std::uint8_t[]>(length);
    if (length != 0) std::memcpy(image.get(), bytes.data(), length);
    const auto image_size = static_cast<std::uint16_t>(length);

    bXmlOutPut = xml ? 1 : 0;
    PrintSFP(image.get(), image_size);
    check_values(image.get(), image_size);
    if (xml)
        XML_PrintMediaInformation(image.get(), image_size, maker);
    else
        PrintMediaInformation(image.get(), image_size, maker);
    PrintSFPDMI(image.get(), image_size, maker);
    check_saved_file(bytes, (flags & 4) != 0, xml);
    bXmlOutPut = 0;
    return 0;
}
