// Target and LUN records of any bytes through the text views, and any
// driver text through the LUN persistent-name list. The records' pointers
// (list links, the LUN list's head and tail) are set here, never taken from
// the input; every other byte is the input's, the LUN count too, which may
// name more LUNs than the list holds. Every line a view writes stays within
// what the records' widest fields allow.
//
// Input: a control byte (bit 0 the adapter: chip type 25 or 9; bits 1-2 the
// LUNs linked, 0 to 3; bit 3 the name text is null), the target record's
// bytes, three LUN records' bytes, a QoS level byte, then the driver's name
// text (at most 252 bytes, terminated here as the driver's buffer is).
#include "morix/lunnames.h"
#include "morix/lunviews.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/targetviews.h"
#include "morix/xml_report.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kSerial25[] = "FZV25";
constexpr char kSerial9[] = "FZV9";
constexpr std::size_t kLunRecords = 3;
constexpr std::uint8_t kAdapterBit = 0x01;
constexpr std::uint8_t kLunCountShift = 1;
constexpr std::uint8_t kLunCountMask = 0x03;
constexpr std::uint8_t kNullTextBit = 0x08;
// The driver's buffer of one LUN's names, terminator included.
constexpr std::size_t kNameBuffer = UDEV_LUN_NAME_BUFFER_SIZE;
// The longest line the records allow: the label column and ": " before the
// widest field (the 256-byte OS device name or NQN), with room for a row
// of several shorter fields.
constexpr std::size_t kLineLimit = 400;

SDMDevice* g_devices[2];

// A port of chip type 25 and one of chip type 9, each reaching one SCSI
// target; the driver reports both congestion interfaces.
std::string fuzz_host() {
    const std::string target =
        R"("remote_ports": [{"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:01",
            "wwpn": "51:00:00:1e:6b:00:00:01", "port_id": "0x200101", "lun_count": 2, "link_speed": "0x16"}])";
    return fuzz_sim_host::host_json({fuzz_sim_host::adapter_json_with(kSerial25, "0x2261", 1, "", target),
                                     fuzz_sim_host::adapter_json_with(kSerial9, "0x5432", 2, "", target)},
                                    R"("driver": {"attrib": "0x4800000"})");
}

// Every captured text, line by line, within the limit.
void check_capture(int, const char* text) {
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        FUZZ_REQUIRE(end <= kLineLimit);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

// The target and its LUNs from the input, linked here.
struct Records {
    SDMTarget target;
    std::array<SDMLun, kLunRecords> luns;
};

void read_records(fuzz_input::Reader& in, Records& r, std::size_t linked) {
    fuzz_input::fill(in, &r.target, sizeof r.target);
    for (SDMLun& lun : r.luns) fuzz_input::fill(in, &lun, sizeof lun);
    r.target.Next = nullptr;
    r.target.Prev = nullptr;
    for (std::size_t i = 0; i < kLunRecords; ++i) {
        r.luns[i].Prev = i > 0 && i < linked ? &r.luns[i - 1] : nullptr;
        r.luns[i].Next = i + 1 < linked ? &r.luns[i + 1] : nullptr;
    }
    r.target.TargetLunList.Head = linked > 0 ? &r.luns[0] : nullptr;
    r.target.TargetLunList.Tail = linked > 0 ? &r.luns[linked - 1] : nullptr;
}

void target_views(SDMDevice* device, Records& r) {
    PrintTargetHeader(device, &r.target);
    PrintSingleTargetInformation(device, &r.target, TARGET_VIEW_DETAIL);
    PrintSingleTargetInformation(device, &r.target, TARGET_VIEW_LINK_SPEED);
    SANCongestionTargetInfo(device, &r.target, 1);
}

void lun_views(Records& r, int qos_level) {
    DisplayTargetLUNHeader(&r.target);
    for (const SDMLun& lun : r.luns) {
        DisplayLunInfo(&lun, 0);
        DisplayLunInfo(&lun, 1);
        DisplayLunQoSInfo(&lun, qos_level);
    }
}

// The driver's text into the name list: every name within its node.
void name_list(const Records& r, const char* text) {
    BuildUDevNameList(r.target.DiscTargetProperty.TargetID, r.luns[0].LunID, text);
    std::size_t nodes = 0;
    for (const UDevNameItem* item = GetUdevNameList(); item != nullptr; item = item->Next) {
        FUZZ_REQUIRE(fuzz_input::terminated(item->UdevName, sizeof item->UdevName));
        FUZZ_REQUIRE(item->UdevName[0] != '\0');
        ++nodes;
    }
    // Names are at least one character with a separator between them: at
    // most 126 in 252 characters.
    FUZZ_REQUIRE(nodes <= kNameBuffer / 2);
    PrintUdevNameList();
    FreeUdevNameList();
    FUZZ_REQUIRE(GetUdevNameList() == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-target-views-XXXXXX";
    // A busy driver is asked again after a wait: virtual, so runs stay quick.
    brenik::timeseam::enable_virtual();
    fuzz_sim_host::start(root, fuzz_host());
    g_devices[0] = fuzz_sim_host::device_of(kSerial25);
    g_devices[1] = fuzz_sim_host::device_of(kSerial9);
    bMenu = 0;
    bXmlOutPut = 0;
    zefxSetCaptureHook(check_capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const std::uint8_t flags = fuzz_input::read_u8(in);
    SDMDevice* device = g_devices[(flags & kAdapterBit) != 0 ? 1 : 0];
    const std::size_t linked = (flags >> kLunCountShift) & kLunCountMask;

    static Records records;
    read_records(in, records, linked);
    const std::uint8_t qos = fuzz_input::read_u8(in);
    target_views(device, records);
    lun_views(records, qos);

    std::array<char, kNameBuffer> text{};
    const auto driver_text = in.take(kNameBuffer - 1);
    if (!driver_text.empty()) std::memcpy(text.data(), driver_text.data(), driver_text.size());
    name_list(records, (flags & kNullTextBit) != 0 ? nullptr : text.data());
    return 0;
}
