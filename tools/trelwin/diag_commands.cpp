// The program's diagnostics and monitoring commands: the tests, the target
// and switch-port beacons, the console monitors, SAN congestion management,
// buffer-credit recovery, forward error correction and SAN management, each
// row calling the engine operation that runs it. The tests and monitors
// are the engine's console loops, run on the program's thread: they end at
// their count or at the abort key typed on standard input.
#include "commands.h"
#include "ports.h"

#include <morix/bandwidth.h>
#include <morix/congestion.h>
#include <morix/corefeature.h>
#include <morix/diagelsecho.h>
#include <morix/diagnostics.h>
#include <morix/diagoptions.h>
#include <morix/diagparams.h>
#include <morix/diagping.h>
#include <morix/diagrwbuffer.h>
#include <morix/diagswitch.h>
#include <morix/dporttest.h>
#include <morix/fabricmgmt.h>
#include <morix/fcbrdcfg.h>
#include <morix/fwprivstats.h>
#include <morix/hba.h>
#include <morix/hbatemperature.h>
#include <morix/linkstatus.h>
#include <morix/optionstate.h>
#include <morix/portoptions.h>
#include <morix/sancongestion.h>
#include <morix/sancongprofile.h>
#include <morix/targetbeacon.h>
#include <morix/targetviews.h>

#include <cstdint>

namespace trelwin {

namespace {

// Either value reaches the engine through a set_ helper. The D_Port and congestion helpers take it
// as uint32_t, the credit-recovery, FEC and SAN management ones as int32_t; 1 and 0 convert to
// both unchanged.
constexpr int kEnable = 1;
constexpr int kDisable = 0;
// The displays' report frame and adapter heading, both shown.
constexpr uint32_t kWithHeaders = 1;
// The credit-recovery display with its run-time lines.
constexpr uint32_t kWithRunTime = 1;
// The slow-device view of the congestion check: every storage device.
constexpr uint8_t kAllSlowDevices = 1;
// The congestion option display's full form.
constexpr int kOptionDetails = 1;

// A function rather than a constant, so that bAllPorts is read when a command runs and not when
// the program is built. The credit-recovery and FEC calls take the flag through this cast; the
// D_Port and congestion calls that need it pass bAllPorts as it is.
uint32_t all_ports() { return static_cast<uint32_t>(bAllPorts); }

// ---- tests --------------------------------------------------------------------------

int loopback_test() { return on_ports(DiagnosticsLoopbackTest); }
// The engine function goes to on_ports by name because the device is its only argument. A lambda
// is needed only where a call takes further arguments or, as in congestion_monitor, where the
// device decides which function runs.
int buffer_test() { return on_ports(RunDiagnosticsReadWriteBufferTest); }
int fc_ping() { return on_ports(RunFCPingTest); }
int ct_ping() { return on_ports(RunCTPingTest); }
int trace_route() { return on_ports(RunCTFabricTraceRouteTest); }
int echo_test() { return on_ports(RunEchoPingTest); }
int read_diagnostic_parameters() { return on_ports(SendRDPFromAdapterToSwitch); }

// The lambda captures nothing: bAllPorts is not a local, so it is read when the lambda is called.
int dport_option() {
    return on_ports([](SDMDevice* device) { return DisplayAdapterDPortCfgInfo(device, bAllPorts); });
}
// The value is a parameter of this function, so the lambda must capture it, and does so by copy.
// Operation 140, for example, goes through enable_dport and ends in
// ConfigureAdapterDPortSettings(device, 1, bAllPorts).
int set_dport_option(uint32_t value) {
    return on_ports([value](SDMDevice* device) { return ConfigureAdapterDPortSettings(device, value, bAllPorts); });
}
// CommandRow::run takes no arguments, so a row cannot carry the value to set. Each switch
// therefore needs a pair of wrappers like this one and the next, which fix the value and leave the
// work to the shared helper.
int enable_dport() { return set_dport_option(kEnable); }
int disable_dport() { return set_dport_option(kDisable); }
int dport_test() { return on_ports(RunDPortDiagnosticTest); }

// ---- beacons --------------------------------------------------------------------------

int target_beacon() { return on_ports(StartQueryTargetBeacon); }
int switch_port_beacon() { return on_ports(SendLinkCableBeaconFromAdapterToSwitch); }

// ---- monitors ---------------------------------------------------------------------------

int statistics_monitor() { return on_ports(StartQueryHBAStatistics); }
int link_status_monitor() { return on_ports(StartGetLinkStatus); }
// on_adapters is handed two callables: the first takes no device and stands for all adapters at
// once, the second works on the one device it is given. Both must do the same job, so a change to
// one form usually belongs in the other as well.
int temperature_monitor() {
    return on_adapters(StartMonitoringTemperatureForAllHBAs, StartMonitoringAdapterTemperaturel);
}

// ---- SAN congestion management ------------------------------------------------------------

int congestion_status() { return on_ports(DisplayAdapterSanCongMgmtStatus); }
int congestion_check() {
    return on_ports([](SDMDevice* device) { return ListAdapterSanCongMgmtSlowDevices(device, kAllSlowDevices); });
}
int congestion_option() {
    return on_ports([](SDMDevice* device) { return DisplayAdapterSANCongMgmtOption(device, kOptionDetails); });
}
int set_congestion_option(uint32_t value) {
    return on_ports([value](SDMDevice* device) { return ConfigureAdapterSANCongMgmtOption(device, value, bAllPorts); });
}
int enable_congestion() { return set_congestion_option(kEnable); }
int disable_congestion() { return set_congestion_option(kDisable); }
int clear_congestion() { return on_ports(SANCongMgmtResetStatistics); }
// The monitor of the driver's generation of congestion counters.
int congestion_monitor() {
    // The driver is asked inside the lambda, so the choice follows the device passed in and is not
    // made once for the whole command. A nonzero answer picks the V2 counters, zero the earlier
    // ones.
    return on_ports([](SDMDevice* device) {
        return CoreIsDriverWithSanCongMgmtV2Support(device) != 0 ? SANCongMgmtV2Statistics(device)
                                                                 : SANCongMgmtStatistics(device);
    });
}
int target_congestion_monitor() { return on_ports(SANCongMgmtV2TargetStatistics); }
// The one command here that goes through neither on_ports nor on_adapters: the engine call takes
// no device, and its result is returned directly.
int bandwidth_monitor() { return StartMonitoringBandwidthAllHBAs(); }
int congestion_profile() {
    return on_ports([](SDMDevice* device) { return ConfigureAdapterSCMRProfile(device, bAllPorts); });
}

// ---- buffer-credit recovery -------------------------------------------------------------

int credit_recovery_information() {
    return on_adapters([] { return DisplayAllAdaptersBBCreditsInfo(all_ports(), kWithRunTime); },
                       [](SDMDevice* device) {
                           // The run-time and header switches are all uint32_t with the value 1,
                           // so the compiler would not notice them in the wrong order. Keep the
                           // order if one of the constants ever changes.
                           return DisplayAdapterBBCreditsInfo(device, all_ports(), kWithRunTime, kWithHeaders,
                                                              kWithHeaders);
                       });
}
// The BB_SC_N value the command line checked goes with either switch.
int set_credit_recovery(int32_t enable) {
    // GetBBCRSCNSetting is called inside the lambda, so the setting is read when the engine call
    // is made. Operation 129 passes enable as 0 and still sends the setting along.
    return on_adapters([enable] { return ConfigureAllAdaptersBBCRSCN(enable, GetBBCRSCNSetting(), all_ports()); },
                       [enable](SDMDevice* device) {
                           return ConfigureAdapterBBCRSCN(device, enable, GetBBCRSCNSetting(), all_ports());
                       });
}
int enable_credit_recovery() { return set_credit_recovery(kEnable); }
int disable_credit_recovery() { return set_credit_recovery(kDisable); }
int credit_recovery_monitor() { return on_ports(StartAdapterGetBBCRStats); }

// ---- forward error correction -----------------------------------------------------------

int fec_information() {
    return on_adapters([] { return DisplayAllAdaptersHostFECSupportInfo(all_ports()); },
                       [](SDMDevice* device) {
                           return DisplayAdapterHostFECSupportInfo(device, all_ports(), kWithHeaders, kWithHeaders);
                       });
}
// Operation 125 arrives here with 1 and operation 126 with 0; both forms then send that value with
// the port flag, the all-adapters form without a device.
int set_fec(int32_t fec) {
    return on_adapters([fec] { return ConfigureAllAdaptersHostFECSupport(fec, all_ports()); },
                       [fec](SDMDevice* device) { return ConfigureAdapterHostFECSupport(device, fec, all_ports()); });
}
int enable_fec() { return set_fec(kEnable); }
int disable_fec() { return set_fec(kDisable); }
// Unlike the other FEC commands, this one has no all-adapters form and goes through on_ports, so
// the engine function is called with a device.
int fec_counters() {
    return on_ports([](SDMDevice* device) {
        return DisplayAdapterFECErrorCounters(device, all_ports(), kWithHeaders, kWithHeaders);
    });
}
int clear_fec_counters() {
    // This all-adapters call takes the header switches too, which the other all-adapters calls
    // here do not, and a leading argument that is passed as nullptr.
    return on_adapters(
        [] { return ResetAllAdaptersFECErrorCounters(nullptr, all_ports(), kWithHeaders, kWithHeaders); },
        [](SDMDevice* device) {
            return ResetAdapterFECErrorCounters(device, all_ports(), kWithHeaders, kWithHeaders);
        });
}

// ---- SAN management ---------------------------------------------------------------------

int san_management_status() {
    return on_adapters(GetGlenwickStatusFCAllAdapters,
                       [](SDMDevice* device) { return GetGlenwickStatusFC(device, kWithHeaders, kWithHeaders); });
}
// The port flag is not passed on in this group: the engine gets the value alone, or the device and
// the value.
int set_san_management(int32_t value) {
    return on_adapters([value] { return ConfigureGlenwickFCAllAdapters(value); },
                       [value](SDMDevice* device) { return ConfigureGlenwickFC(device, value); });
}
int enable_san_management() { return set_san_management(kEnable); }
int disable_san_management() { return set_san_management(kDisable); }

// A row holds the address of its flag, not its value, so the table can be constant while the parse
// sets the flags later. Rows that share a flag are told apart by the operation: bDPort with 141
// leads to disable_dport and so to set_dport_option(0). Each pair of flag and operation occurs
// once; keep it so, or the order of the rows decides between them. CLI_NO_OPERATION marks commands
// that have a flag but no numbered operation.
constexpr CommandRow kRows[] = {
    // Tests.
    {&bLoopBackTest, CLI_NO_OPERATION, loopback_test},
    {&bReadWriteBufferTest, CLI_NO_OPERATION, buffer_test},
    {&bFCPingTest, CLI_NO_OPERATION, fc_ping},
    {&bCTPingTest, CLI_NO_OPERATION, ct_ping},
    {&bCTFTRTest, CLI_NO_OPERATION, trace_route},
    {&bEchoPingTest, CLI_NO_OPERATION, echo_test},
    {&bRDP, 150, read_diagnostic_parameters},
    {&bDPort, 139, dport_option},
    {&bDPort, 140, enable_dport},
    {&bDPort, 141, disable_dport},
    {&bDPort, 142, dport_test},
    // Beacons.
    {&bTargetBeacon, CLI_NO_OPERATION, target_beacon},
    {&bLCB, CLI_NO_OPERATION, switch_port_beacon},
    // Monitors.
    {&bViewHBAStatistics, CLI_NO_OPERATION, statistics_monitor},
    {&bViewLinkStatus, CLI_NO_OPERATION, link_status_monitor},
    {&bAsicTempareature, 160, temperature_monitor},
    // SAN congestion management.
    {&bSCM, 163, congestion_check},
    {&bSCM, 164, congestion_option},
    {&bSCM, 165, enable_congestion},
    {&bSCM, 166, disable_congestion},
    {&bSCM, 167, congestion_monitor},
    {&bSCM, 168, target_congestion_monitor},
    {&bSCM, 169, congestion_status},
    {&bSCM, 170, clear_congestion},
    {&bSCM, 171, congestion_profile},
    {&bSCM, 183, bandwidth_monitor},
    // Buffer-credit recovery.
    {&bBBCR, 127, credit_recovery_information},
    {&bBBCR, 128, enable_credit_recovery},
    {&bBBCR, 129, disable_credit_recovery},
    {&bBBCR, 130, credit_recovery_monitor},
    // Forward error correction.
    {&bCfgHostFEC, 124, fec_information},
    {&bCfgHostFEC, 125, enable_fec},
    {&bCfgHostFEC, 126, disable_fec},
    {&bCfgHostFEC, 143, fec_counters},
    {&bCfgHostFEC, 148, clear_fec_counters},
    // SAN management.
    {&bGlenwick, 131, san_management_status},
    {&bGlenwick, 132, enable_san_management},
    {&bGlenwick, 133, disable_san_management},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. It stays valid
// after the return because kRows lives as long as the program.
std::span<const CommandRow> diagnostics_commands() { return kRows; }

}  // namespace trelwin
