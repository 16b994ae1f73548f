// Driver version texts through the inventory's driver-kind and speed
// questions: the inbox-driver tests on the text (at the very end of its
// allocation, so that a read past the terminator shows) and the record
// tests on a port whose 32-byte driver version field holds the text's
// first bytes, unterminated when it is full.
#include "morix/featurequery.h"
#include "morix/sdmdevice.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool is_bit(int answer) { return answer == 0 || answer == 1; }

constexpr int kSpeeds[] = {1, 2, 4, 8, 10, 16, 32, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* t = text.data();
    const std::string_view view(t);

    const int vmware = isVMwareSpecificInboxDriver(t);
    check(is_bit(vmware));
    const bool esx_text = view.find("-vm") != view.npos || view.find("vmw") != view.npos;
    if (!esx_text) check(vmware == 0);

    const int windows = isWindowsServer2k8InboxDriver(t);
    check(is_bit(windows));
    if (striscmp(t, "9.1.4.5") == 0 || striscmp(t, "9.1.4.6") == 0) check(windows == 1);

    // The first byte picks the chip (the device id of a table row) and the
    // supported-speed bits; the rest is the driver version.
    const auto device = std::make_unique<SDMDevice>();
    std::memset(device.get(), 0, sizeof *device);
    const std::uint8_t selector = size > 0 ? data[0] : 0;
    static constexpr std::uint16_t kDeviceIds[] = {0x2100, 0x2312, 0x2432, 0x2532, 0x8031, 0x2031, 0x2261, 0x2281};
    device->DeviceChipProperty.DeviceID = kDeviceIds[selector % std::size(kDeviceIds)];
    device->DevicePortProperty.SupportedSpeed = selector;
    auto& field = device->DeviceNodeProperty.DriverVersion;
    std::memcpy(field, t, std::min(view.size(), sizeof field));

    check(is_bit(isDriverWithSupportedSpeed(device.get())));
    const int speed = GetAdapterMaxSupportedSpeed(device.get());
    check(std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) != std::end(kSpeeds));
    for (const char* kind : {"-vm", "-k", ".k"}) check(is_bit(isCurrDriverType(device.get(), kind)));
    return 0;
}
