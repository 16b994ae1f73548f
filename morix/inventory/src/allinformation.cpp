// The all-information report: everything the tool knows of one adapter
// port, one section after another, framed by time stamps; the commands that
// run it for every port, by port name and by instance; and the report of
// the FCoE engine of the first converged adapters. The sections are the
// engine's own views, called as they are: each runs its queries and
// refreshes its records though the console sink discards the text.
#include "morix/allinformation.h"

#include "allinformation_internal.h"
#include "field_text.h"
#include "targetmatch.h"
#include "targetrefresh.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/adapterviews.h"
#include "morix/api_services.h"
#include "morix/bindingsave.h"
#include "morix/bitutils.h"
#include "morix/bootdevicescreens.h"
#include "morix/chiptype.h"
#include "morix/cnadcbxparameters.h"
#include "morix/congestion.h"
#include "morix/discovery.h"
#include "morix/dmi.h"
#include "morix/driverparameters.h"
#include "morix/flashcomponents.h"
#include "morix/hbaparams.h"
#include "morix/host.h"
#include "morix/lunviews.h"
#include "morix/morix_status.h"
#include "morix/mpi.h"
#include "morix/mpiparams.h"
#include "morix/optionstate.h"
#include "morix/orvelfirmware.h"
#include "morix/orvellogs.h"
#include "morix/orvelmonitoring.h"
#include "morix/orvelparams.h"
#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "morix/sancongprofile.h"
#include "morix/selectiveluns.h"
#include "morix/targetviews.h"
#include "morix/tuvoprefs.h"
#include "morix/versionbanner.h"
#include "morix/vpd.h"
#include "morix/xml_allinfo.h"

#include "adapter_texts.h"
#include "brenik/timeseam.h"
#include "morix_boundary.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace {

using morix::inventory::for_each_target;
using morix::inventory::format_message;

const std::string kSeparator(80, '-');
const std::string kLunFrame(35, '-');

// The section headers, in the order of the report.
namespace header {
constexpr const char* kGeneral = "\nHBA General Information\n";
constexpr const char* kFlash = "\nHBA Flash Conponent Information \n";
constexpr const char* kVpd = "\nHBA VPD Information\n";
constexpr const char* kParameters = "\nHBA Parameters Information\n";
constexpr const char* kDriverSettings = "\nDriver Settings Information \n";
constexpr const char* kTargets = "\nTargets/LUNs Information\n";
constexpr const char* kBinding = "\nTarget Persistent Binding Information\n";
constexpr const char* kSelectiveLuns = "\nSelective LUN Mapping Information\n";
constexpr const char* kConverged = "\nCNA FCoE Information \n";
constexpr const char* kKplmConfiguration = "\nKPLM Configuration\n";
constexpr const char* kKplmPort = "\nKPLM Status - HBA port\n";
constexpr const char* kKplmDevices = "\nKPLM Status - Storage Devices\n";
// The FCoE engine report's.
constexpr const char* kEngineGeneral = "\nFCoE General Information\n";
constexpr const char* kEngineParameters = "\nFCoE Parameters Settings\n";
constexpr const char* kEngineStatistics = "\nFCoE Network Interface Stats\n";
constexpr const char* kEngineLog = "\nFCoE Log\n";
}  // namespace header

// The engine's two ports and the two logs its report shows.
constexpr int kEnginePorts[] = {0, 1};
constexpr uint32_t kEngineLogIds[] = {8, 9};

constexpr CoreYdqType kMpiTableChip = 15;

// A section header: a separator, the header text and, for most sections,
// a second separator.
enum class Closing { separated, open };

void section(const char* text, Closing closing = Closing::separated) {
    zefxPrint("%s\n", kSeparator.c_str());
    zefxPrint("%s", text);
    if (closing == Closing::separated) zefxPrint("%s\n", kSeparator.c_str());
}

// The local time in the standard text form, which ends with a line feed;
// both reports show the 24-hour clock alone.
std::string local_time_text(std::time_t when) {
    std::array<char, 64> text{};
    if (::ctime_r(&when, text.data()) == nullptr) return "\n";
    return text.data();
}

// Prints the opening stamp; the time the report started.
std::time_t print_time_and_date() {
    const std::time_t started = brenik::timeseam::now();
    zefxPrint("Time and date:\t\t\t%s", local_time_text(started).c_str());
    return started;
}

int seconds_since(std::time_t started) { return static_cast<int>(brenik::timeseam::now() - started); }

// The persistent binding list of the report, released when the report
// leaves it, whether or not it was loaded.
class PersistentList {
public:
    PersistentList() = default;
    PersistentList(const PersistentList&) = delete;
    PersistentList& operator=(const PersistentList&) = delete;
    ~PersistentList() { FreePersistentDeviceList(); }

    // Loads the port's bindings keyed as the adapter binds: by port id
    // unless its feature list says port name; a feature list that cannot be
    // read means port name.
    void load(SDMDevice& device) {
        uint32_t by_port_name = 0;
        if (isBindByPortName(&device, &by_port_name) != SD_ERR_NONE) by_port_name = 1;
        by_port_name_ = by_port_name != 0;
        GetPersistentDeviceListSpecificHBA(&device, by_port_name_ ? 1 : 0);
        PrintPersistentDeviceList();
    }

    bool holds(const SDMTarget& target) const {
        const DISCTARGETPROPERTY& disc = target.DiscTargetProperty;
        if (by_port_name_)
            return SearchPersistentDeviceInPersistentDeviceListByWWPN(disc.PortWWN, disc.NodeWWN) != nullptr;
        return SearchPersistentDeviceInPersistentDeviceListByPortId(disc.PortID) != nullptr;
    }

private:
    bool by_port_name_ = false;
};

void print_parameters(SDMDevice& device) {
    if (isYDQ4GbExcludedChip(&device) != 0) return;
    section(header::kParameters);
    HBAParamsInfo record{};
    // The section shows what the record holds whatever the read answers.
    morix::inventory::read_current_parameters(device, record);
    PrintHBAParamsInfo(&device, &record, 1);
}

void print_luns(SDMDevice& device, SDMTarget& target) {
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next) {
        zefxPrint("%s\n", kLunFrame.c_str());
        zefxPrint("LUN %d\n", static_cast<int>(lun->LunID));
        zefxPrint("%s\n", kLunFrame.c_str());
        DisplayLunList(&device, &target, lun);
    }
}

// Every target once, refreshed from one read of the driver's table by its
// own identity (the table and the list need not line up by position);
// `bindings` marks each target bound or not.
void print_targets(SDMDevice& device, const PersistentList* bindings) {
    section(header::kTargets);
    if (device.DeviceTargetList.Head == nullptr) {
        zefxPrint("No fabric attached devices on selected HBA %u!\n", device.DeviceNumber);
        return;
    }
    morix::inventory::refresh_targets_by_identity(device);
    for_each_target(device, [&](SDMTarget& target) {
        PrintHBAHeader(&device);
        if (bindings != nullptr) target.TargetBindingState = bindings->holds(target) ? 0 : 1;
        PrintSingleTargetInformation(&device, &target, 1);
        print_luns(device, target);
    });
}

void print_bindings_and_selective_luns(SDMDevice& device) {
    section(header::kBinding, Closing::open);
    DisplayTargetPersistBinding(&device);
    section(header::kSelectiveLuns, Closing::open);
    for_each_target(device, [&](SDMTarget& target) { DisplaySelectiveLunsThisOneTarget(&device, &target); });
}

// The version of the adapter's MPI configuration table, shown when it can
// be read; the version record is released either way.
void print_mpi_table_version(SDMDevice& device) {
    if (GetMpiCfgVersionFromAdapter(&device) == 0) {
        if (const SMpiCfgVersion* version = GetMpiCfgVersion())
            zefxPrint("MPI Config TableVersion        : v%02d.%02d\n", version->AdapterVersion[0],
                      version->AdapterVersion[1]);
        else
            zefxPrint("MPI Config TableVersion        : N/A\n");
    }
    FreeMpiCfgVersion();
}

void print_converged(SDMDevice& device, CoreYdqType chip) {
    if (isFCoECNA(&device) == 0) return;
    // The converged views number the ports from 0.
    const auto port_index = static_cast<uint32_t>(GetPortIndex(&device) - 1);
    section(header::kConverged);
    DisplayCNAGeneralInfo(&device, 0, 0);
    if (chip == kMpiTableChip) print_mpi_table_version(device);
    DisplayNicMpiParameters(&device, port_index, 0, 0);
    GetCnaDcbxParametersInfo(&device, 0, 0, 0);
}

void print_congestion(SDMDevice& device) {
    section(header::kKplmConfiguration, Closing::open);
    DisplayAdapterSANCongMgmtOption(&device, 1);
    section(header::kKplmPort, Closing::open);
    DisplayAdapterSanCongMgmtStatus(&device);
    section(header::kKplmDevices, Closing::open);
    ListAdapterSanCongMgmtSlowDevices(&device, 1);
}

// The report of one port; what the driver-type test leaves out is left out.
void report_port(SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    const std::time_t started = print_time_and_date();
    const bool full = !morix::inventory::is_ioctl_vmware_driver(device);
    {
        PersistentList bindings;
        if (full) bindings.load(device);
        section(header::kGeneral);
        PrintHBAGenInfos(&device);
        section(header::kFlash);
        DisplayAdapterFlashComponentsVersion(&device, 0, 0);
        section(header::kVpd);
        GetHBAVPDData(&device);
        print_parameters(device);
        if (full) {
            section(header::kDriverSettings);
            GetHBAFeatureList(&device);
        }
        print_targets(device, full ? &bindings : nullptr);
        if (full) print_bindings_and_selective_luns(device);
        ViewSingleAdapterBootDevices(&device);
        DisplayDMIGenHBA(&device, 0, 0);
        DisplayDMIDetailsHBA(&device, 0, 0);
        print_converged(device, chip);
    }
    print_congestion(device);
    zefxPrint("Elapsed Time: %d seconds...\n", seconds_since(started));
}

void pause_in_menu() {
    if (bMenu == 0) return;
    zefxDiagnosticsPrint("\n\t\tPress <Enter> to continue: ");
    ZEFX_GetEnterKeystroke();
}

void report_every_port() {
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
        if (isFCOeHBA(device) != 0) continue;
        report_port(*device);
        pause_in_menu();
    }
}

// The report of a port a command named: XML, or the banner, the host, the
// adapter list and the port's report.
int report_found(SDMDevice* device, const std::string& not_found) {
    if (device == nullptr) {
        morix::xml::status_or_line(1, not_found);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (bXmlOutPut != 0) {
        XML_EmitAllInfo(device, 1);
        return 0;
    }
    DisplayVersion();
    ShowHostInfo();
    DisplayBrenikDevices();
    AllInfoForThisOneDevice(device);
    return 0;
}

void report_engine(SDMDevice& device) {
    const std::time_t started = print_time_and_date();
    section(header::kEngineGeneral);
    DisplayOrvelGeneralInfo(&device);
    section(header::kEngineParameters);
    for (const int port : kEnginePorts) DisplayOrvelParameters(&device, port);
    section(header::kEngineStatistics);
    for (const int port : kEnginePorts) GetOrvelStatisticsNSL(&device, port);
    section(header::kEngineLog);
    for (const uint32_t id : kEngineLogIds) DisplayOrvelLogDataPerLogID(&device, id);
    zefxPrint("Finish in %d second(s)...\n", seconds_since(started));
}

void print_adapter_not_found() { zefxPrint("%s\n", morix::kAdapterNotFoundText); }

}  // namespace

namespace morix::inventory {

bool is_ioctl_vmware_driver(const SDMDevice& device) {
    const auto is = [&](const char* kind) { return isCurrDriverType(&device, kind) != 0; };
    return is("ioctl") && (is("-k") || is(".k")) && (is("-vm") || is("vmw"));
}

std::uint32_t read_current_parameters(SDMDevice& device, HBAParamsInfo& record) {
    std::array<uint8_t, HBA_PARAMS_WORK_BUFFER_SIZE> work{};
    return GetHBAParamsInfo(&device, &record, work.data(), 1);
}

}  // namespace morix::inventory

extern "C" {

void AllInfo(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        ShowHostInfo();
        DisplayBrenikDevices();
        if (device == nullptr) {
            report_every_port();
            return;
        }
        if (isFCOeHBA(device) == 0) report_port(*device);
    });
}

void AllInfoForThisOneDevice(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (device == nullptr) {
            print_adapter_not_found();
            return;
        }
        report_port(*device);
    });
}

int DisplayAllInformation(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const SDMDeviceList* list = GetMyDeviceList();
        if (list->Count == 0 || list->Head == nullptr) {
            morix::xml::status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (bXmlOutPut != 0)
            XML_EmitAllInfo(nullptr, 1);
        else
            AllInfo(nullptr);
        return 0;
    });
}

int DisplayAllInformationByDevWWPN(const uint8_t* portName) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const uint8_t none[8] = {};
        const std::string not_found = format_message("Adapter not found (WWPN=%s)!",
                                                     morix::colon_wwn(portName != nullptr ? portName : none).data());
        return report_found(portName != nullptr ? FindDeviceInDeviceListByDeviceWWPN(portName) : nullptr, not_found);
    });
}

int DisplayAllInformationByDevNum(uint32_t instance) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        return report_found(FindDeviceInDeviceListByDeviceNumber(instance),
                            format_message("Unable to locate the specified HBA (Instance %u)!", instance));
    });
}

void AllInfoForThisFCoEDevice(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (device == nullptr) {
            print_adapter_not_found();
            return;
        }
        report_engine(*device);
    });
}

}  // extern "C"
