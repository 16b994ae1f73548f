/* The FC tool's usage screens and help file. Every screen prints the version
 * banner, a title, "USAGE:" with the command forms (each beginning with the
 * program's word "trelwin"), its options and notes, line by line through the
 * tool core's console sink (zefxPrint). The program's help shows the screen
 * of the command the line named, or the help file. */
#ifndef MORIX_USAGE_H
#define MORIX_USAGE_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name of the help file in the tool's installation folder. */
#define MORIX_HELP_FILE_NAME "fc_contents.dat"

/* The help file of the installation folder (a path of at most 259
 * characters; a longer one is no file) through DisplayHelpFile. */
MORIX_EXPORT int DisplayUsage(int pause);
/* The banner, then the file's lines unchanged, up to 255 characters at a
 * time, each piece counted as a line; with `pause` non-zero the prompt
 * "\n\t\tPress <Enter> to continue: " (diagnostics sink) and a wait for Enter
 * after every 25th line. A null path prints only the banner; a file that
 * cannot be opened "Couldn't open file %s for reading.". Always 0. */
MORIX_EXPORT int DisplayHelpFile(const char *path, int pause);

/* The screens. */
MORIX_EXPORT void DisplaySysInfoUsage(void);
MORIX_EXPORT void DisplayHBAParameterSettingsInfoUsage(void);
MORIX_EXPORT void DisplayHBAGeneralInfoUsage(void);
MORIX_EXPORT void DisplayTargetInfoUsage(void);
MORIX_EXPORT void DisplayLunListInfoUsage(void);
MORIX_EXPORT void DisplaySetHBAParametersUsage(void);
MORIX_EXPORT void DisplayTargetPersistentBindingUsage(void);
MORIX_EXPORT void DisplayFirmwareUpdateUsage(void);
MORIX_EXPORT void DisplayNVRAMUpdateUsage(void);
MORIX_EXPORT void DisplayDriverUpdateUsage(void);
MORIX_EXPORT void DisplaySelectiveLunUsage(void);
MORIX_EXPORT void DisplayBootDeviceSelectionUsage(void);
MORIX_EXPORT void DisplayFlashAdapterLEDUsage(void);
MORIX_EXPORT void DisplayAllInformationUsage(void);
MORIX_EXPORT void DisplayDiagnosticsTestUsage(void);
MORIX_EXPORT void DisplayFeaturesSettingsUsage(void);
MORIX_EXPORT void DisplayHBAStatisticsUsage(void);
MORIX_EXPORT void DisplayLinkStatusUsage(void);
MORIX_EXPORT void DisplayTargetBeaconUsage(void);
MORIX_EXPORT void DisplayDriverOpUsage(void);
MORIX_EXPORT void DisplayCmdFileUsage(void);
MORIX_EXPORT void DisplayOutputToFileUsage(void);
MORIX_EXPORT void DisplayQuietModeUsage(void);
MORIX_EXPORT void DisplayProgramNVRAMUsage(void);
MORIX_EXPORT void DisplayDMIUsage(void);
MORIX_EXPORT void DisplayTopologyUsage(void);
MORIX_EXPORT void DisplaySetHBAAliasUsage(void);
MORIX_EXPORT void DisplaySetHBAPortAliasUsage(void);
MORIX_EXPORT void DisplayTargetLinkSpeedUsage(void);
MORIX_EXPORT void DisplayGetExitCodeUsage(void);
MORIX_EXPORT void DisplayVirtualPortUsage(void);
MORIX_EXPORT void DisplayOrvelUsage(void);
MORIX_EXPORT void DisplayFirmwareTableUsage(void);
MORIX_EXPORT void DisplayPersistentLunUDevUsage(void);
MORIX_EXPORT void DisplayFirmwareSerdesTableCmdUsage(void);
MORIX_EXPORT void DisplaySFPFirmwareUpdateUsage(void);
MORIX_EXPORT void DisplayDriverExtendedLoggingUsage(void);
MORIX_EXPORT void DisplayCNAUsage(void);
MORIX_EXPORT void DisplayHBAReadThermalTempUsage(void);
MORIX_EXPORT void DisplayHBAThermalTemperatureMonitoringUsage(void);
MORIX_EXPORT void DisplayPersonalityChangeUsage(void);
MORIX_EXPORT void DisplayGetFirmwareDumpUsage(void);
MORIX_EXPORT void DisplayGetFCTraceUsage(void);
MORIX_EXPORT void DisplayFabwerkOEMModeUsage(void);
MORIX_EXPORT void DisplayDiagnosticsFCPingUsage(void);
MORIX_EXPORT void DisplayDiagnosticsCTPingUsage(void);
MORIX_EXPORT void DisplayDiagnosticsCTFabricTracerouteUsage(void);
MORIX_EXPORT void DisplayGetAdapterFlashRegionVersionUsage(void);
MORIX_EXPORT void DisplayAdapterHostFECSupportsUsage(void);
MORIX_EXPORT void DisplayAdapterBBCreditsUsage(void);
MORIX_EXPORT void DisplayAdapterDuvBrdCfgUsage(void);
MORIX_EXPORT void DisplayGlenwickCmdLineUsage(void);
MORIX_EXPORT void DisplayAdapterDPortUsage(void);
MORIX_EXPORT void DisplayDiagnosticElsEchoPingUsage(void);
MORIX_EXPORT void DisplayAdapterRDPUsage(void);
MORIX_EXPORT void DisplayLunQoSUsage(void);
MORIX_EXPORT void DisplayNvmeUsage(void);
MORIX_EXPORT void DisplaySwitchPortBeaconUsage(void);
MORIX_EXPORT void DisplayAdapterScmUsage(void);
MORIX_EXPORT void DisplayEConfigUsage(void);
MORIX_EXPORT void DisplayGetAdapterMpiFwDumpUsage(void);
/* The QoS screen: its title and not-available line, then the NPIV QoS
 * section while "node.hba.virtual.qos.enable" is on and the virtual fabric
 * section while "node.hba.virtual.vf.enable" is on. */
MORIX_EXPORT void DisplayQoSUsage(void);
/* After the banner, one section per further FCoE engine feature, each only
 * while its own "node.orvel...." switch is on. */
MORIX_EXPORT void DisplayOrvelExtendedUsage(void);

#ifdef __cplusplus
}
#endif

#endif
