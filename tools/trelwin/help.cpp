// The program's help: for each command flag the usage screen that documents
// it. The parse stops at "-h" with only the command's flag set, and a
// refused command keeps its flag, so the flag chooses the screen for both.
#include "help.h"

#include <morix/api_services.h>
#include <morix/bitutils.h>
#include <morix/diagparams.h>
#include <morix/optionstate.h>
#include <morix/usage.h>

#include <cstdint>

namespace trelwin {

namespace {

// Must equal the number g_CmdOperation holds for the monitoring command; if the two drift apart,
// that command's help falls back to the plain temperature screen without an error.
constexpr std::int32_t kTemperatureMonitor = 160;

// The flag bAsicTempareature alone cannot tell its two screens apart, so its table row points here
// and the operation number decides: 160 gives the monitoring screen, any other value the read
// screen.
void temperature_screen() {
    if (g_CmdOperation == kTemperatureMonitor)
        DisplayHBAThermalTemperatureMonitoringUsage();
    else
        DisplayHBAReadThermalTempUsage();
}

// Holds the flag's address, not its value: the table is constexpr, while the flags change at run
// time when the command line is parsed. The screen function takes no arguments, so a command that
// must choose between screens needs a wrapper, as temperature_screen is.
struct HelpRow {
    const std::int32_t* flag;
    void (*screen)();
};

// In the order they are tried: the first set flag chooses.
constexpr HelpRow kHelpRows[] = {
    {&bHostInfo, DisplaySysInfoUsage},
    {&bHBAParams, DisplayHBAParameterSettingsInfoUsage},
    {&bHBAGenInfo, DisplayHBAGeneralInfoUsage},
    {&bHBATargetInfo, DisplayTargetInfoUsage},
    {&bHBALunInfo, DisplayLunListInfoUsage},
    {&bUpdateHBAParam, DisplaySetHBAParametersUsage},
    {&bLoadHBAParamDefault, DisplaySetHBAParametersUsage},
    {&bLoadNVRAMTemplate, DisplaySetHBAParametersUsage},
    {&bPersistentBinding, DisplayTargetPersistentBindingUsage},
    {&bSaveFlashToFile, DisplayFirmwareUpdateUsage},
    {&bUpdateOptionROM, DisplayFirmwareUpdateUsage},
    {&bUpdateFlashByCfgFile, DisplayFirmwareUpdateUsage},
    {&bUpdateRawNVRAM, DisplayNVRAMUpdateUsage},
    {&bSaveNVRAMToFile, DisplayNVRAMUpdateUsage},
    {&bLoadHBANVRAMForce, DisplayNVRAMUpdateUsage},
    {&bUpdateGlobalNVRAM, DisplayNVRAMUpdateUsage},
    {&bSelectiveLUN, DisplaySelectiveLunUsage},
    {&bBootDeviceSelection, DisplayBootDeviceSelectionUsage},
    {&bAllInformation, DisplayAllInformationUsage},
    {&bAdapterLED, DisplayFlashAdapterLEDUsage},
    {&bLoopBackTest, DisplayDiagnosticsTestUsage},
    {&bReadWriteBufferTest, DisplayDiagnosticsTestUsage},
    {&bGetFeatures, DisplayFeaturesSettingsUsage},
    {&bSetFeatures, DisplayFeaturesSettingsUsage},
    {&bHBAStatistics, DisplayHBAStatisticsUsage},
    {&bLinkStatus, DisplayLinkStatusUsage},
    {&bAsicTempareature, temperature_screen},
    {&bTargetBeacon, DisplayTargetBeaconUsage},
    {&bProgramNVRAM, DisplayProgramNVRAMUsage},
    {&bSetHBAAlias, DisplaySetHBAAliasUsage},
    {&bGetHBAAlias, DisplaySetHBAAliasUsage},
    {&bSetHBAPortAlias, DisplaySetHBAPortAliasUsage},
    {&bGetHBAPortAlias, DisplaySetHBAPortAliasUsage},
    {&bGetDMIGenInfo, DisplayDMIUsage},
    {&bGetTopology, DisplayTopologyUsage},
    {&bTargetLinkSpeed, DisplayTargetLinkSpeedUsage},
    {&bGetExitCode, DisplayGetExitCodeUsage},
    {&bVirtualPortOption, DisplayVirtualPortUsage},
    {&bOptRomFwPreloadParams, DisplayFirmwareTableUsage},
    {&bOptRomSerdesParams, DisplayFirmwareSerdesTableCmdUsage},
    {&bFirmwareOptionSFP, DisplaySFPFirmwareUpdateUsage},
    {&bDuvCfg, DisplayAdapterDuvBrdCfgUsage},
    {&bOrvelDevice, DisplayOrvelUsage},
    {&bQoS, DisplayQoSUsage},
    {&bUdevDeviceName, DisplayPersistentLunUDevUsage},
    {&bDervaanCmdOp, DisplayCNAUsage},
    {&bPersonalityChange, DisplayPersonalityChangeUsage},
    {&bGetMBIVesionInfo, DisplayGetAdapterFlashRegionVersionUsage},
    {&bGetFwDump, DisplayGetFirmwareDumpUsage},
    {&bGetFCETrace, DisplayGetFCTraceUsage},
    {&bFCPingTest, DisplayDiagnosticsFCPingUsage},
    {&bCTPingTest, DisplayDiagnosticsCTPingUsage},
    {&bCTFTRTest, DisplayDiagnosticsCTFabricTracerouteUsage},
    {&bCfgHostFEC, DisplayAdapterHostFECSupportsUsage},
    {&bBBCR, DisplayAdapterBBCreditsUsage},
    {&bGlenwick, DisplayGlenwickCmdLineUsage},
    {&bDPort, DisplayAdapterDPortUsage},
    {&bEchoPingTest, DisplayDiagnosticElsEchoPingUsage},
    {&bRDP, DisplayAdapterRDPUsage},
    {&bGlenwickQoS, DisplayLunQoSUsage},
    {&bLCB, DisplaySwitchPortBeaconUsage},
    {&bSCM, DisplayAdapterScmUsage},
    {&bMpiFw, DisplayGetAdapterMpiFwDumpUsage},
    {&bFabwerkUpdate, DisplayFabwerkOEMModeUsage},
    {&bEConf, DisplayEConfigUsage},
};

}  // namespace

// Depends on the parse having run, because it reads the flags as they stand at the call. At most
// one screen is shown: with bHostInfo and bQoS both set, the bHostInfo row comes first and the
// bQoS row is never reached.
bool show_command_screen() {
    for (const HelpRow& row : kHelpRows) {
        // Any nonzero value counts as set, a negative one too.
        if (*row.flag == 0) continue;
        row.screen();
        return true;
    }
    // Nothing has been printed at this point, so the caller decides what to show instead.
    return false;
}

// The bParseErr test has to come before the table walk, since a command's flag may still be set
// after a refusal and its screen would then follow the error text.
int show_help() {
    // Help refused with another switch stands as its refusal alone.
    if (bParseErr != 0) return 0;
    // A true result means the screen is already printed. With "-vp -h" the virtual port row
    // matches and the general help is skipped; with "-h" alone no row matches and DisplayUsage
    // shows the help file.
    if (!show_command_screen()) DisplayUsage(0);
    return 0;
}

}  // namespace trelwin
