// Port and node property bytes through the adapter views' formatters: the
// status, PCI and chip-revision texts, the transceiver check's status step,
// the congestion block and the general information's lines. Text fields are
// filled to their last byte when the input runs that far, so a read past a
// field shows; every line stays within the bounds its fields give.
#include "adapterstatus_internal.h"
#include "adapterviews_internal.h"
#include "morix/chiptype.h"
#include "congestion_internal.h"
#include "morix/sdmdevice.h"
#include "sfpcheck_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Takes bytes from the input front to back; zeros once it is used up.
class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    void fill(void *target, std::size_t n) {
        auto *out = static_cast<std::uint8_t *>(target);
        const std::size_t take = std::min(n, size_ - used_);
        std::memcpy(out, data_ + used_, take);
        std::memset(out + take, 0, n - take);
        used_ += take;
    }
    std::uint8_t byte() {
        std::uint8_t b = 0;
        fill(&b, 1);
        return b;
    }
    std::string text(std::size_t max) {
        std::string t(max, '\0');
        fill(t.data(), max);
        t.resize(std::strlen(t.c_str()));
        return t;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// Device ids of every chip-type family the views tell apart.
constexpr std::uint16_t kDeviceIds[] = {0x2100, 0x2312, 0x5422, 0x2432, 0x2532, 0x8432, 0x8001, 0x8021,
                                        0x8031, 0x8032, 0x2031, 0x2261, 0x2071, 0x8044, 0x2281, 0x2089};

constexpr std::size_t kLineLimit = 255;
// A labelled line: the 31-character label column, ": ", and the longest
// value the input gives (an alias of up to 257 bytes, the 256-byte NQN).
constexpr std::size_t kLabelledLineLimit = 31 + 2 + 257;

void check_lines(const std::vector<std::string> &lines, std::size_t limit = kLineLimit) {
    for (const std::string &line : lines) check(line.size() <= limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Reader in(data, size);
    const auto device = std::make_unique<SDMDevice>();
    std::memset(device.get(), 0, sizeof *device);
    const std::uint8_t selector = in.byte();
    in.fill(&device->DeviceChipProperty, sizeof device->DeviceChipProperty);
    device->DeviceChipProperty.DeviceID = kDeviceIds[selector % std::size(kDeviceIds)];
    in.fill(&device->DeviceNodeProperty, sizeof device->DeviceNodeProperty);
    in.fill(&device->DevicePortProperty, sizeof device->DevicePortProperty);
    in.fill(&device->DeviceNVMeHostInfo, sizeof device->DeviceNVMeHostInfo);
    in.fill(device->DeviceCurrentNVRAM, sizeof device->DeviceCurrentNVRAM);
    device->DeviceStatusFlags = in.byte();
    const CoreYdqType chip = CoreGetYDQType(device.get());
    const DEVICEPORTPROPERTY &port = device->DevicePortProperty;
    const CHIPPROPERTY &pci = device->DeviceChipProperty;

    // Status texts.
    char text[32];
    check(GetLinkState2String(port.LinkState2, text, sizeof text) == 0 && strnlen(text, sizeof text) < sizeof text);
    check(GetPCIWidthString(static_cast<std::uint16_t>((pci.PcieLinkCap >> 4) & 0x3F), text, sizeof text) == 0);
    check(GetPCISpeedString(static_cast<std::uint16_t>(pci.PcieLinkStat & 0xF), text, sizeof text) == 0);
    check(std::strlen(GetFCChipVersionMappingStr(pci.ChipType, chip)) < ADAPTER_CHIP_REVISION_TEXT_SIZE);

    // The transceiver check's status step.
    const morix::SfpStatus sfp =
        morix::sfp_status(port.LinkState2, port.LinkState3, port.PortState, device->DeviceStatusFlags, chip);
    const std::vector<std::string> sfp_lines = morix::sfp_status_lines(sfp);
    check(sfp_lines.size() <= 2);
    for (const std::string &line : sfp_lines) check(line.size() <= kLineLimit + 1 && line.back() == '\n');

    // The congestion block of both driver interfaces.
    const std::uint8_t flags = in.byte();
    for (const bool v2 : {false, true}) {
        check_lines(morix::congestion_block_lines(port, flags, v2));
        check_lines(morix::congestion_state_lines(port, v2));
    }

    // The general information, with query answers from the input.
    morix::GeneralInfoFacts facts;
    facts.host_name = in.text(64);
    facts.description = in.text(128);
    facts.adapter_alias = in.text(257);
    facts.port_alias = in.text(257);
    facts.serial_number = in.text(33);
    facts.status = in.text(32);
    facts.ia64_host = (selector & 0x10) != 0;
    facts.subsystem_display = (selector & 0x20) != 0;
    in.fill(&facts.temperature_result, sizeof facts.temperature_result);
    in.fill(&facts.temperature, sizeof facts.temperature);
    in.fill(facts.lockdown_result.data(), sizeof facts.lockdown_result);
    in.fill(facts.lockdown_enabled.data(), sizeof facts.lockdown_enabled);
    const morix::GeneralInfoLines lines = morix::general_info_lines(*device, facts);
    check(!lines.before_congestion.empty() && lines.after_congestion.size() == 4);
    check_lines(lines.before_congestion, kLabelledLineLimit);
    check_lines(lines.after_congestion, kLabelledLineLimit);

    // The shared texts stay within their fields.
    check(morix::view_model_text(*device).size() <= sizeof device->DeviceNodeProperty.Model + 2);
    check(morix::cleaned_field_text(device->DeviceNodeProperty.DriverVersion,
                                    sizeof device->DeviceNodeProperty.DriverVersion)
              .size() <= sizeof device->DeviceNodeProperty.DriverVersion);
    check(morix::host_nqn_text(device->DeviceNVMeHostInfo).size() <= sizeof device->DeviceNVMeHostInfo.HostNQN);
    check(morix::host_id_text(device->DeviceNVMeHostInfo).size() == 32);
    const std::string speeds = morix::supported_speeds_text(*device);
    check(speeds.size() <= std::strlen("1 2 10 4 8 16 32 64 Gbps"));
    check(std::strlen(morix::port_speed_text(port.PortSpeed, true)) <= 8);
    return 0;
}
