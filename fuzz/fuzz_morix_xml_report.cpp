// The XML reports over records of any bytes: the reports of the frame,
// general information, HBA parameters, VPD, target and LUN, binding,
// selective-LUN and boot areas, and those of the version, test and
// statistics, monitoring and converged areas that take records or texts,
// run in both report formats, and each document they write must parse
// (libxml2, no recovery): no value may break or forge the markup, no line
// may be cut, and no field may be read past its end (the build runs under
// AddressSanitizer).
//
// Input: a family byte, a control byte, then the payload. The family picks
// what the payload fills: 0 the adapter's texts and the status messages;
// 1 a VPD image (the control byte picks the chip type); 2 target and LUN
// records; 3 a failover LUN-data entry; 4 an FC-NVMe boot block; 5 a
// driver feature list; 6 the exit-codes file's text; 7 the adapter list's
// and the version reports' texts (with control bit 1 the host's texts too);
// 8 a D-Port result; 9 test and statistics result records and lists; 10 a
// temperature sample and a DCBX record.
// Records take the payload cyclically, so a short input still fills whole
// fields (and leaves none terminated).
#include "morix/bootdeviceselection.h"
#include "morix/diagglobals.h"
#include "morix/bootdeviceutils.h"
#include "morix/discovery.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/tuvoprefs.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/xml_converged.h"
#include "morix/xml_diag.h"
#include "morix/xml_monitor.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "bksim/control.h"
#include "brenik/paths.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr const char* kSerial = "FZX";
constexpr std::size_t kHeader = 2;
constexpr std::size_t kMaxTargets = 4;
constexpr std::size_t kMaxLuns = 6;
constexpr std::size_t kMaxFeatures = 16;
constexpr std::size_t kMaxResults = 4;
constexpr std::uint16_t kVpdRegions[] = {0x14, 0x16};

// Chip types the VPD reports tell apart: 7 (no versions read past it), 12,
// 13 (versions), 24, 25 and 27.
constexpr std::uint16_t kVpdDeviceIds[] = {0x6322, 0x2532, 0x8432, 0x2031, 0x2261, 0x2281};

// A 0x2031 port (chip type 24) whose flash holds an FC-NVMe parameters
// region of two slots, with two SCSI targets.
std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZX", "model": "BK-FZX", "device_id": "0x2031",
      "flash": {"size": 16777216, "regions": [{"code": 33, "start": 14680064, "size": 8192,
                                              "contents": {"fill": 255}}]},
      "functions": [{"bus": 18, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "interface_type": 1, "remote_ports": [
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:01", "wwpn": "51:00:00:1e:6b:00:00:01",
            "port_id": "0x200101", "lun_count": 2},
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:02", "wwpn": "51:00:00:1e:6b:00:00:02",
            "port_id": "0x200102", "lun_count": 1}]}]}]}]})";
}

// The payload handed out cyclically; zeros when it is empty.
class Filler {
public:
    explicit Filler(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t b = bytes_[at_ % bytes_.size()];
        ++at_;
        return b;
    }
    void fill(void* target, std::size_t size) {
        auto* out = static_cast<std::uint8_t*>(target);
        for (std::size_t i = 0; i < size; ++i) out[i] = byte();
    }
    template <class T>
    void fill(T& record) {
        static_assert(std::is_trivially_copyable_v<T>);
        fill(&record, sizeof record);
    }
    // A text of the payload's bytes (no zero byte inside), up to `limit`.
    std::string text(std::size_t limit) {
        std::string out;
        const std::size_t n = bytes_.empty() ? 0 : std::min<std::size_t>(limit, 1 + byte());
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = byte();
            out += static_cast<char>(b == 0 ? ' ' : b);
        }
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

std::string& captured() {
    static std::string text;
    return text;
}
void capture(int, const char* text) { captured() += text; }

void ignore_parser_message(void*, const char*, ...) {}

// The captured output must be well formed: a document as it stands, other
// lines inside a root of their own.
void check_parses(const char* what) {
    const std::string& text = captured();
    if (text.empty()) return;
    const bool document = text.rfind("<?xml", 0) == 0;
    const std::string whole =
        document ? text : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Fragment>\n" + text + "</Fragment>\n";
    xmlDoc* doc = xmlReadMemory(whole.data(), static_cast<int>(whole.size()), "report.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        std::fprintf(stderr, "%s wrote a malformed report:\n%s\n", what, whole.c_str());
        std::abort();
    }
    xmlFreeDoc(doc);
}

// Runs a report in both formats; a document the report opened and did not
// close gets the status footer that closes it (the reports without footer
// leave that to their callers).
void in_both_formats(const char* what, const std::function<void()>& report) {
    for (const int format : {1, 2}) {
        captured().clear();
        bXmlOutPut2 = format == 2 ? 1 : 0;
        report();
        const std::string& text = captured();
        if (text.rfind("<?xml", 0) == 0 && (text.size() < 10 || text.compare(text.size() - 10, 10, "</Brenik>\n") != 0))
            XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        bXmlOutPut2 = 0;
        check_parses(what);
    }
}

SDMDevice& port() {
    if (GetDeviceList()->Head == nullptr) CoreInitializeDevices();
    SDMDevice* first = GetDeviceList()->Head;
    if (first == nullptr) std::abort();
    return *first;
}

// A copy of the port's record (its handle and identity) without targets.
SDMDevice port_copy() {
    SDMDevice d = port();
    d.DeviceTargetList = {};
    d.Next = nullptr;
    d.Prev = nullptr;
    return d;
}

template <std::size_t N>
void fill_text(Filler& f, char (&field)[N]) {
    f.fill(field, N);
}

// ---- 0: adapter texts and messages ----------------------------------------------

void adapter_texts(Filler& f, std::uint8_t control) {
    SDMDevice d = port_copy();
    DEVICENODEPROPERTY& node = d.DeviceNodeProperty;
    fill_text(f, node.Manufacturer);
    fill_text(f, node.Model);
    fill_text(f, node.SerialNumber);
    fill_text(f, node.DriverVersion);
    fill_text(f, node.FirmwareVersion);
    fill_text(f, node.OptionRomVersion);
    if ((control & 0x01) != 0) node.InterfaceType = 3;                           // a virtual port
    d.DeviceChipProperty.SubSystemID = (control & 0x02) != 0 ? 0x0170 : 0x0001;  // the OEM's "-S"
    SDMTarget target{};
    f.fill(target.DiscTargetProperty);
    target.TargetFlags = (control & 0x04) != 0 ? 0x800 : 0;
    const std::string message = f.text(600);
    const int reboot = static_cast<int>(control >> 4) - 1;
    HBAParamsInfo params{};
    f.fill(params);

    in_both_formats("status footer", [&] { XML_EmitStatusMessage(1, message.c_str(), reboot, 1, 1); });
    in_both_formats("compact footer", [&] { XML_EmitStatusMessageNoRebootOption(-1, message.c_str(), 1, 1); });
    in_both_formats("Ex footer", [&] { XML_EmitStatusMessageEx(2, message.c_str(), reboot, 1, 1); });
    in_both_formats("adapter header", [&] {
        XML_EmitMainHeader();
        XML_EmitHBAHeader(&d);
        XML_EmitHBAFooter(&d);
        XML_EmitHBAHeaderFooter(&d, 1, 1);
        XML_EmitTargetHeader(&target);
        XML_EmitTargetFooter();
    });
    in_both_formats("error report", [&] { XML_EmitErrorMessage(&d, &target, 1, message.c_str(), reboot); });
    in_both_formats("build information", [] { XML_EmitAppBuildInfo(1); });
    in_both_formats("general information", [&] {
        SDMDevice copy = d;
        XML_EmitHBAGenInfo(&copy, 1, 1);
    });
    in_both_formats("HBA information", [&] {
        SDMDevice copy = d;
        XML_EmitHBAInformation(&copy, 1, 1);
    });
    in_both_formats("HBA parameters", [&] { XML_EmitHbaParametersSettingInfo(&d, &params, 1, 1, 1); });
    in_both_formats("alias", [&] { XML_EmitAliasInfo(&d, 1, control & 1); });
}

// ---- 1: VPD image -----------------------------------------------------------

void vpd_image(Filler& f, std::uint8_t control) {
    std::vector<std::uint8_t> image(XML_VPD_IMAGE_SIZE);
    f.fill(image.data(), image.size());
    SDMDevice d = port_copy();
    d.DeviceChipProperty.DeviceID = kVpdDeviceIds[control % std::size(kVpdDeviceIds)];
    in_both_formats("VPD attribute lines", [&] {
        XML_EmitMainHeader();
        morix::xml::write_line("<VPD>");
        PrintVdpXML(&d, image.data());
        morix::xml::write_line("/>");
        morix::xml::write_line("</VPD>");
    });
    // The same image as the adapter's own, read by the reports.
    for (const std::uint16_t region : kVpdRegions) {
        if (const auto place = bksim::flash_region(kSerial, region)) {
            const std::size_t n = std::min<std::size_t>(place->size, image.size());
            bksim::flash_write(kSerial, place->start, std::span<const std::uint8_t>(image.data(), n));
        }
    }
    in_both_formats("port VPD", [&] { XML_EmitHbaVPDInfo(&d, 1, 1); });
    if ((control & 0x80) != 0) in_both_formats("all adapters' VPD", [] { XML_EmitAllHBAsVPDData(); });
}

// `count` records linked through their last field, `Next`, the fields
// before it of the payload's bytes.
template <class Record>
std::vector<Record> record_list(Filler& f, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<Record>);
    static_assert(offsetof(Record, Next) + sizeof(Record*) == sizeof(Record));
    std::vector<Record> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        f.fill(&records[i], offsetof(Record, Next));
        records[i].Next = i + 1 < count ? &records[i + 1] : nullptr;
    }
    return records;
}

// ---- 2: target and LUN records -------------------------------------------------

// The records below take the payload in their fields apart from their list
// links, which come after them.
static_assert(offsetof(SDMTarget, TargetLunList) + sizeof(SDMLunList) <= offsetof(SDMTarget, Next));
static_assert(offsetof(SDMLun, Next) + 2 * sizeof(SDMLun*) == sizeof(SDMLun));

// Targets and LUNs of the payload's bytes, owned by the device's list.
struct TargetList {
    SDMDevice device = port_copy();
    TargetList(Filler& f, std::uint8_t control) {
        const std::size_t targets = 1 + control % kMaxTargets;
        for (std::size_t t = 0; t < targets; ++t) {
            SDMTarget* target = CreateNewTarget();
            if (target == nullptr) return;
            f.fill(reinterpret_cast<std::uint8_t*>(target), offsetof(SDMTarget, TargetLunList));
            const std::size_t after = offsetof(SDMTarget, TargetLunList) + sizeof(SDMLunList);
            f.fill(reinterpret_cast<std::uint8_t*>(target) + after, offsetof(SDMTarget, Next) - after);
            target->TargetLunList = {};
            const std::size_t luns = f.byte() % (kMaxLuns + 1);
            for (std::size_t l = 0; l < luns; ++l) {
                SDMLun* lun = CreateNewLun();
                if (lun == nullptr) break;
                f.fill(lun, offsetof(SDMLun, Next));
                if (AddLunToLunList(target, lun) != 0) DeleteLun(lun);
            }
            if (AddTargetToTargetList(&device, target) != 0) DeleteTarget(target);
        }
    }
    ~TargetList() { RemoveAllTargetsFromTargetList(&device); }
    TargetList(const TargetList&) = delete;
    TargetList& operator=(const TargetList&) = delete;
};

void target_records(Filler& f, std::uint8_t control) {
    TargetList list(f, control);
    SDMDevice& d = list.device;
    SDMTarget* first = d.DeviceTargetList.Head;
    SDMLun* lun = first != nullptr ? first->TargetLunList.Head : nullptr;
    const int detail = (control & 0x10) != 0 ? 1 : 0;
    in_both_formats("single target", [&] { XML_EmitSingleTargetInfo(&d, first, 1, 1, 1, detail); });
    in_both_formats("targets", [&] { XML_EmitTargetInfo(&d, nullptr, 1, 1, 0, detail); });
    in_both_formats("LUNs", [&] { XML_EmitLunInfo(&d, nullptr, nullptr, 1, 1, 1); });
    in_both_formats("one LUN", [&] { XML_EmitSpecificLunInfo(&d, first, lun, 1, 1, 1); });
    in_both_formats("udev LUNs", [&] { XML_EmitUdevLunInfo(&d, nullptr, nullptr, 1, 1, 1); });
    in_both_formats("error report", [&] { XML_EmitErrorMessage(&d, first, 1, "LUN", 0); });
    if ((control & 0x20) != 0)
        in_both_formats("refreshed targets", [&] { XML_EmitDeviceTargetInfo(&d, nullptr, 1, 1, 0, 1, detail); });
}

// ---- 3: failover LUN data ------------------------------------------------------

void failover_entry(Filler& f, std::uint8_t control) {
    TargetList list(f, 0);
    SDMDevice& d = list.device;
    TGT_LUN_DATA_ENTRY entry{};
    f.fill(entry);
    const auto lun = static_cast<std::uint16_t>(f.byte() | (f.byte() << 8));
    const int status = static_cast<int>(control & 0x03);
    in_both_formats("selected LUN",
                    [&] { XML_EmitSelectiveSingleLunInfo(&d, d.DeviceTargetList.Head, &entry, lun, 1, 1, 1, status); });
    in_both_formats("unselected LUN", [&] {
        XML_EmitUnSelectiveSingleLunInfo(&d, d.DeviceTargetList.Head, &entry, lun, 1, 1, 1, status);
    });
}

// ---- 4: FC-NVMe boot block ------------------------------------------------------

// Makes the block's first Length bytes add up to 0 as 32-bit words.
void fix_checksum(FcNVMeBootParams& block) {
    block.Signature = NVME_BOOT_SIGNATURE;
    block.Length = std::min<std::uint32_t>(NVME_BOOT_BLOCK_SIZE, std::max<std::uint32_t>(16, block.Length & ~3u));
    block.Checksum = 0;
    std::uint32_t sum = 0;
    const auto* words = reinterpret_cast<const std::uint8_t*>(&block);
    for (std::uint32_t i = 0; i < block.Length; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, words + i, 4);
        sum += w;
    }
    block.Checksum = 0u - sum;
}

void nvme_block(Filler& f, std::uint8_t control) {
    FcNVMeBootParams block{};
    f.fill(block);
    if ((control & 0x01) != 0) fix_checksum(block);
    (void)CheckNVMeBootParametersAndDriveMapping(&block);
    if (const auto place = bksim::flash_region(kSerial, NVME_PARAMS_REGION)) {
        const std::size_t n = std::min<std::size_t>(place->size, sizeof block);
        bksim::flash_write(kSerial, place->start, std::span(reinterpret_cast<const std::uint8_t*>(&block), n));
    }
    SDMDevice d = port_copy();
    HBAParamsInfo params{};
    f.fill(params);
    SetBfsConfigMode(static_cast<std::uint32_t>(control >> 1) & 0x07);
    in_both_formats("NVMe boot", [&] { XML_PrintNVMeBootFromSANParametersAndDriveMapping(&d, &params, 1, 1); });
    in_both_formats("UEFI boot", [&] { XML_PrintBootFromSANParametersAndDriveMapping(&d, &params, 1, 1); });
    in_both_formats("BIOS boot", [&] { XML_PrintBootDeviceInfo(&d, &params, 0, 1, 1); });
    const std::string message = f.text(300);
    in_both_formats("boot unsupported", [&] { XML_PrintBootDeviceUnsupport(&d, 1, 1, message.c_str(), control & 1); });
    SetBfsConfigMode(1);
}

// ---- 5: driver feature list -----------------------------------------------------

void feature_list(Filler& f, std::uint8_t control) {
    std::vector<GetFeatureResultList> records = record_list<GetFeatureResultList>(f, 1 + control % kMaxFeatures);
    // Mostly the features the report knows.
    for (GetFeatureResultList& r : records)
        if ((r.FeatureId & 0x100) == 0) r.FeatureId &= 0x0F;
    GetFeatureResultList* head = (control & 0x80) != 0 ? nullptr : records.data();
    SDMDevice d = port_copy();
    in_both_formats("feature list", [&] { XML_EmitHBAFeatureList(&d, &head, 1, 1); });
}

// ---- 6: exit-codes file -----------------------------------------------------------

void exit_codes(Filler& f, std::uint8_t control) {
    std::string text;
    const std::size_t lines = 1 + control % 8;
    for (std::size_t i = 0; i < lines; ++i) text += f.text(400) + ((control & 0x80) != 0 ? "\r\n" : "\n");
    std::ofstream(std::string(TUVOGetExitCodesFileName()), std::ios::binary | std::ios::trunc) << text;
    in_both_formats("exit codes", [] { XML_DisplayAppExitCodes(); });
}

// ---- 7: adapter list and version texts ---------------------------------------------

// The host's name, system, release and machine texts, taken in by the OS
// layer's start as the host would report them (no distribution file).
void use_host_texts(Filler& f) {
    morix::seams::HostFacts facts{f.text(80), f.text(80), f.text(80), f.text(80)};
    morix::seams::set_host_facts_source([facts] { return std::optional(facts); });
    char program[] = "fuzz";
    char no_library[] = "-z";
    char* argv[] = {program, no_library, nullptr};
    OSSInitialize(2, argv);
    g_bOperateInQuietMode = 1;
}

void adapter_list_texts(Filler& f, std::uint8_t control) {
    SDMDevice* head = GetMyDeviceList()->Head;
    if (head == nullptr) return;
    const DEVICENODEPROPERTY saved = head->DeviceNodeProperty;
    fill_text(f, head->DeviceNodeProperty.Model);
    fill_text(f, head->DeviceNodeProperty.SerialNumber);
    const std::string version = f.text(300);
    const std::string file = f.text(300);
    if ((control & 0x02) != 0) use_host_texts(f);  // a restart costs as much as the reports
    in_both_formats("adapter list", [] {
        XML_EmitMainHeader();
        XML_EmitDisplayBrenikAdapters();
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
    in_both_formats("system information", [] { XML_EmitSysGenInfo(1); });
    in_both_formats("multi-boot version", [&] { XML_EmitDisplayHbaMultibootVersion(head, version.c_str(), 1, 1); });
    in_both_formats("CRBInit version", [&] { XML_EmitDisplayHbaCRBInitVersion(head, version.c_str(), 1, 0); });
    in_both_formats("image version", [&] {
        XML_EmitDisplayImageMultibootVersion((control & 1) != 0 ? nullptr : file.c_str(), version.c_str(), 1);
    });
    in_both_formats("flash components", [&] { XML_EmitHbaFlashComponentsVersion(head, 1, 1); });
    in_both_formats("SFP module", [&] { XML_EmitCheckAdapterSFPModule(head, 1, 1); });
    head->DeviceNodeProperty = saved;
}

// ---- 8: D-Port result -------------------------------------------------------------

void dport_result(Filler& f, std::uint8_t control) {
    DPortTestResult result{};
    f.fill(result);
    if ((control & 0x01) != 0) result.Mbx1 = 0x4005;  // the refused test and its reasons
    SDMDevice d = port_copy();
    in_both_formats("D-Port result", [&] { XML_EmitDiagnosticsDPortTestResult(&d, &result, 1, 1); });
}

// ---- 9: test and statistics results ----------------------------------------------

void result_records(Filler& f, std::uint8_t control) {
    SDMDevice d = port_copy();
    LoopbackTestResult loopback{};
    f.fill(loopback);
    const std::size_t count = 1 + control % kMaxResults;
    const auto buffers = record_list<MORIX_ReadWriteBufferTestResult>(f, count);
    HBAStatisticsResult statistics{};
    f.fill(statistics);
    const HBAStatisticsResult* stats = (control & 0x80) != 0 ? nullptr : &statistics;
    const auto links = record_list<MORIX_LinkStatus>(f, count);
    const auto congestion = record_list<MORIX_SANCONGTMGMTV2>(f, count);
    const int kind = static_cast<int>(control >> 4) % 6;  // the four kinds and two others
    g_iDiagTotalErrors = 0;
    in_both_formats("loopback", [&] { XML_EmitHBALoopbackTestResult(&d, &loopback, 1, 1); });
    in_both_formats("read/write buffer", [&] { XML_EmitHBAReadWriteBufferTestResult(&d, buffers.data(), kind, 1, 1); });
    in_both_formats("statistics", [&] { XML_EmitHBAStatisticsResult(&d, stats, 1, 1); });
    in_both_formats("link status", [&] { XML_EmitLinkStatusResult(&d, links.data(), 1, 1); });
    in_both_formats("FCoE link status", [&] { XML_EmitFCoELinkStatusResult(&d, links.data(), 1, 1); });
    in_both_formats("congestion statistics", [&] { XML_EmitSANCongestionV2StatsResult(&d, congestion.data(), 1, 1); });
}

// ---- 10: temperature sample and DCBX record ----------------------------------------

void monitor_records(Filler& f, std::uint8_t control) {
    SDMDevice d = port_copy();
    OnChipTemperatureRecord sample{};
    f.fill(sample);
    const OnChipTemperatureRecord* temperature = (control & 0x80) != 0 ? nullptr : &sample;
    MORIX_DataCenterBridgingParams dcbx{};
    f.fill(dcbx);
    in_both_formats("temperature", [&] { XML_EmitHBAThermalTempInfo(&d, temperature, 1, 1); });
    in_both_formats("DCBX", [&] { XML_EmitNicMpiParams(&d, &dcbx, 0, 1, 1); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-xml-report-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    bksim::use_description(fuzz_host());
    // The core log stays quiet: writing it is most of an input's time.
    g_bOperateInQuietMode = 1;
    xmlSetGenericErrorFunc(nullptr, ignore_parser_message);
    port();
    TUVOReinitializeDevices();
    // The OS layer restarts with each input's host texts; no distribution
    // file of this machine may stand in for them.
    morix::seams::set_root_check([] { return true; });
    const std::string no_release = brenik::paths::resolve("/no-release");
    if (brenik::paths::make_dirs(no_release, false)) morix::seams::set_release_root(no_release);
    // The installation directory that holds the exit-codes file.
    const std::string dir = brenik::paths::resolve("/opt/fuzz-kelvo");
    if (brenik::paths::make_dirs(dir, false)) {
        std::ofstream(dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME) << "x=1\n";
        SetAppPath(dir.c_str());
    }
    zefxSetCaptureHook(capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    Filler f(std::span<const std::uint8_t>(data + kHeader, size - kHeader));
    const std::uint8_t control = data[1];
    bksim::clear_injections();
    switch (data[0] % 11) {
    case 0: adapter_texts(f, control); break;
    case 1: vpd_image(f, control); break;
    case 2: target_records(f, control); break;
    case 3: failover_entry(f, control); break;
    case 4: nvme_block(f, control); break;
    case 5: feature_list(f, control); break;
    case 6: exit_codes(f, control); break;
    case 7: adapter_list_texts(f, control); break;
    case 8: dport_result(f, control); break;
    case 9: result_records(f, control); break;
    default: monitor_records(f, control); break;
    }
    bXmlOutPut2 = 0;
    return 0;
}
