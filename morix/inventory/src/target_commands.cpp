// Commands and values that target and LUN discovery share.
#include "target_commands.h"

#include "morix/corestruc.h"
#include "ossimpl_internal.h"

#include <cstring>

namespace morix::inventory {

namespace {
constexpr char kNotAvailable[] = "N/A";
}  // namespace

Sense sense_of(const SenseBuffer& buffer) { return {buffer[2], buffer[12], buffer[13]}; }

DESTINATIONADDRESS port_name_destination(const SDMTarget& target, std::uint16_t lun) {
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(address.AddressUsing.PortWWN, target.DiscTargetProperty.PortWWN, sizeof address.AddressUsing.PortWWN);
    address.LunNumber = lun;
    return address;
}

SDStatusCode standard_inquiry(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun, InquiryData& data,
                              SenseBuffer& sense) {
    data.fill(0);
    sense.fill(0);
    DESTINATIONADDRESS address = port_name_destination(target, lun);
    return SDSendScsiInquiryCmdFC(device.DeviceHandle, &address, data.data(), static_cast<SD_UINT32>(data.size()),
                                  sense.data(), static_cast<SD_UINT32>(sense.size()));
}

void store_inquiry(SDMTarget& target, const InquiryData& data) {
    std::memcpy(target.TargetInquiryHeader, data.data(), sizeof target.TargetInquiryHeader);
    std::memcpy(target.TargetVendorId, data.data() + 8, sizeof target.TargetVendorId);
    std::memcpy(target.TargetProductId, data.data() + 16, sizeof target.TargetProductId);
    std::memcpy(target.TargetRevision, data.data() + 32, sizeof target.TargetRevision);
}

void store_inquiry(SDMLun& lun, const InquiryData& data) {
    std::memcpy(lun.LunInquiryHeader, data.data(), sizeof lun.LunInquiryHeader);
    std::memcpy(lun.LunVendorId, data.data() + 8, sizeof lun.LunVendorId);
    std::memcpy(lun.LunProductId, data.data() + 16, sizeof lun.LunProductId);
    std::memcpy(lun.LunRevision, data.data() + 32, sizeof lun.LunRevision);
}

void set_not_available_texts(SDMTarget& target) {
    std::memcpy(target.TargetVendorId, kNotAvailable, sizeof kNotAvailable);
    std::memcpy(target.TargetProductId, kNotAvailable, sizeof kNotAvailable);
    std::memcpy(target.TargetRevision, kNotAvailable, sizeof kNotAvailable);
}

SDStatusCode query_nvme_target(const SDMDevice& device, const SDMTarget& target, NVMETGTINFO& info) {
    std::memset(&info, 0, sizeof info);
    DESTINATIONADDRESS address = port_name_destination(target, 0);
    return SDGetNVMeTargetInfo(device.DeviceHandle, &address, &info);
}

bool read_target_beacon(const SDMDevice& device, SDMTarget& target) {
    char key[CORE_KEY_BUFFER_SIZE] = {};
    if (CoreBuildTargetBeaconKey(key, device.DeviceNumber, target.DiscTargetProperty.PortWWN) != 0) return false;
    int state = 0;
    if (CoreGetTargetBeaconState(key, &state) != 0) return false;
    target.TargetBeaconState = static_cast<std::uint32_t>(state);
    return true;
}

void pause_one_second() { OSSSleep(1); }

}  // namespace morix::inventory
