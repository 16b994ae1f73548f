// The program's commands: for each command flag and operation the parse
// chose, the engine function that runs it, on every port or on the port
// (and target and LUN) the command line named.
#include "commands.h"
#include "ports.h"

#include <morix/adapterstatus.h>
#include <morix/adapterviews.h>
#include <morix/allinformation.h>
#include <morix/api_services.h>
#include <morix/bitutils.h>
#include <morix/bootdevicecommands.h>
#include <morix/dmi.h>
#include <morix/fabricmgmt.h>
#include <morix/flashcomponents.h>
#include <morix/flashwizard.h>
#include <morix/fwdump.h>
#include <morix/fwtable.h>
#include <morix/hbalockdown.h>
#include <morix/hbatemperature.h>
#include <morix/hbaparams.h>
#include <morix/host.h>
#include <morix/lunviews.h>
#include <morix/novramprog.h>
#include <morix/nvramcommit.h>
#include <morix/nvramdefaults.h>
#include <morix/nvramfiles.h>
#include <morix/nvramoverlay.h>
#include <morix/optionromupdate.h>
#include <morix/optionstate.h>
#include <morix/payloadfiles.h>
#include <morix/personality.h>
#include <morix/preloadtable.h>
#include <morix/print.h>
#include <morix/regionversions.h>
#include <morix/savenvram.h>
#include <morix/sdmdevice.h>
#include <morix/serdestable.h>
#include <morix/sfpcheck.h>
#include <morix/stdbios.h>
#include <morix/targetviews.h>
#include <morix/topology.h>
#include <morix/tuvoprefs.h>
#include <morix/versionbanner.h>
#include <morix/vpd.h>
#include <morix/xml_report.h>

#include <cstdio>
#include <iterator>
#include <vector>

// The EDif configuration requests.
#include <morix/edifcommands.h>
#include <morix/edifdisplay.h>
// Targets, binding, link speed and virtual ports.
#include <morix/autobinding.h>
#include <morix/bindingsave.h>
#include <morix/identifiers.h>
#include <morix/lunnames.h>
#include <morix/npivcli.h>
#include <morix/selectiveluns.h>
#include <morix/targetlinkspeed.h>
// Binding set and removal, LUN selections, target speeds, QoS, LUN QoS,
// LUN names and driver features.
#include <morix/discovery.h>
#include <morix/driverparameters.h>
#include <morix/qos.h>
#include <morix/qosupdate.h>
#include <morix/unbinding.h>
#include <morix/vsan.h>
// Beaconing, statistics and link status.
#include <morix/diagparams.h>
#include <morix/flashadapterled.h>
#include <morix/hba.h>
#include <morix/linkstatus.h>
// Converged adapters, the FCoE engine and the transceiver EDC firmware.
#include <morix/brdcfgupdate.h>
#include <morix/cnadcbxparameters.h>
#include <morix/cnamonitoring.h>
#include <morix/dcbxchange.h>
#include <morix/edcoptions.h>
#include <morix/fcfvlan.h>
#include <morix/iscsiupdates.h>
#include <morix/mpi.h>
#include <morix/mpiparams.h>
#include <morix/orvelfirmware.h>
#include <morix/orvellogs.h>
#include <morix/orvelmemory.h>
#include <morix/orvelmonitoring.h>
#include <morix/orvelpaniclog.h>
#include <morix/orvelparams.h>
#include <morix/portoptions.h>
#include <morix/sfpupd.h>

namespace trelwin {

// Sends a message out in the form the user asked for: as an XML status message when XML output is
// on, else as a plain line. Going through "%s\n" lets a percent sign in the text print unchanged.
void say(const char* text) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(1, text, 0, 1, 1);
    else
        zefxPrint("%s\n", text);
}

// The port the command line named, or null (named by the engine's text).
SDMDevice* named_port() {
    // Large enough for both messages below: the WWPN text takes 49 characters, and the instance
    // text 57 with a ten-digit number.
    char text[96];
    // A WWPN on the command line takes precedence over the instance number, which is then not
    // looked at.
    if (bSearchByDevWWPN != 0) {
        if (SDMDevice* device = FindDeviceInDeviceListByDeviceWWPN(deviceWWPortName); device != nullptr) return device;
        const uint8_t* b = deviceWWPortName;
        std::snprintf(text, sizeof text, "Adapter not found (WWPN=%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X)!", b[0], b[1],
                      b[2], b[3], b[4], b[5], b[6], b[7]);
    } else {
        const auto instance = static_cast<uint32_t>(deviceNumber);
        if (SDMDevice* device = FindDeviceInDeviceListByDeviceNumber(instance); device != nullptr) return device;
        std::snprintf(text, sizeof text, "Unable to locate the specified HBA (Instance %u)!", instance);
    }
    // Reached when the lookup found nothing. The message is already out when the caller gets null,
    // so the caller need not report the missing port again.
    say(text);
    return nullptr;
}

namespace {

// The engine's own copy of the parameters the NVRAM commands read.
constexpr uint32_t kCurrentNvram = 0;
// The view that targets() asks for. show_link_speeds() calls the same two display functions with
// TARGET_VIEW_LINK_SPEED instead.
constexpr int kTargetView = 0;
// Together with kPortAlias, the type that alias() and show_alias() hand to the engine; the same
// pair of values serves for writing and for displaying.
constexpr int kAdapterAlias = 0;
constexpr int kPortAlias = 1;
// The status unserved() returns after its message. It differs from 0, by which unserved_command()
// says that no command flag was set.
constexpr int kUnserved = 137;

// A display with an all-ports, a by-WWPN and a by-instance form.
template <typename All, typename ByWwpn, typename ByNumber>
int by_selection(All all, ByWwpn by_wwpn, ByNumber by_number) {
    // The all-ports flag is tested first, then the WWPN, and the instance number is the fallback.
    // With both bAllHBA and bSearchByDevWWPN set, the all-ports form runs and the WWPN is ignored.
    // The casts bring the engine's differing result types to the int that a command returns.
    if (bAllHBA != 0) return static_cast<int>(all());
    if (bSearchByDevWWPN != 0) return static_cast<int>(by_wwpn(deviceWWPortName));
    return static_cast<int>(by_number(static_cast<uint32_t>(deviceNumber)));
}

// The instance number in the unsigned form the by-number engine calls are given; used by the
// target and LUN displays, which choose between WWPN and number themselves.
uint32_t instance() { return static_cast<uint32_t>(deviceNumber); }

// ---- information ----------------------------------------------------------------

int host_information() {
    // No status is taken from this call, so the command reports 0 whatever was shown.
    ShowHostInfo();
    return 0;
}
int hba_parameters() {
    // The engine has a form for each way of naming a port here, so by_selection does the choosing
    // and on_ports is not involved.
    return by_selection(DisplayAllHBAParamsInfo, DisplayHBAParamsInfoByDevWWPN, DisplayHBAParamsInfoByDevNum);
}
int general_information() {
    return by_selection(DisplayAllHBAGeneralInfo, DisplayHBAGeneralInfoByDevWWPN, DisplayHBAGeneralInfoByDevNum);
}
int vpd_information() {
    // The pattern of many commands below: one engine call covers the all-ports case, and otherwise
    // on_ports is given a function that handles a single port. A new command of this kind needs
    // both branches to return the engine's status.
    if (bAllHBA != 0) return GetAllHBAsVPDData();
    return on_ports([](SDMDevice* device) { return GetHBAVPDData(device); });
}
int pci_functions() {
    if (bAllHBA != 0) return DisplayAllAdaptersPCIFunction();
    return on_ports(DisplayAdapterPCIFunction);
}
int sfp_modules() {
    if (bAllHBA != 0) return static_cast<int>(CheckAllAdaptersSFPModule(1, 1));
    return on_ports([](SDMDevice* device) { return CheckAdapterSFPModule(device, 1, 1); });
}
int flash_components() {
    if (bAllHBA != 0) return DisplayAllAdaptersFlashComponentsVersion();
    return on_ports([](SDMDevice* device) { return DisplayAdapterFlashComponentsVersion(device, 0, 1); });
}

// Narrows step by step: all ports, then one target named by WWPN, then one named by port ID, then
// the targets of one port. The first flag found set decides, so a target WWPN wins over a target
// port ID when both are given.
int targets() {
    // Tested before the target flags, so a target named together with all ports has no effect on
    // this display.
    if (bAllHBA != 0) return DisplayAllHBATargetInfo(kTargetView);
    // Fixes once how the port is named; each target form below exists in a by-WWPN and a by-number
    // variant.
    const bool by_wwpn = bSearchByDevWWPN != 0;
    if (bSearchByTargetWWPN != 0)
        return by_wwpn ? DisplaySingleTargetInformationByDevWWPNAndTargetWWPN(deviceWWPortName, targetWWPortName)
                       : DisplaySingleTargetInformationByDevNumAndTargetWWPN(instance(), targetWWPortName);
    if (bSearchByTargetPortID != 0)
        return by_wwpn ? DisplaySingleTargetInformationByDevWWPNAndTargetPortID(deviceWWPortName, targetPortID)
                       : DisplaySingleTargetInformationByDevNumAndTargetPortID(instance(), targetPortID);
    return by_wwpn ? DisplayHBATargetInfoByDevWWPN(deviceWWPortName, kTargetView)
                   : DisplayHBATargetInfoByDevNum(instance(), kTargetView);
}

int luns_of_target_wwpn(bool by_wwpn) {
    // With the all-LUNs flag, lunID is not passed on; without it, just the LUN in lunID is shown.
    if (bAllLun != 0)
        return by_wwpn ? DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetWWPN(deviceWWPortName, targetWWPortName)
                       : DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetWWPN(instance(), targetWWPortName);
    return by_wwpn ? DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(deviceWWPortName, targetWWPortName,
                                                                                    lunID)
                   : DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(instance(), targetWWPortName, lunID);
}

// The counterpart of luns_of_target_wwpn for a target known by its port ID. The two must be kept
// in step, as luns() picks one of them purely by how the target was named.
int luns_of_target_port_id(bool by_wwpn) {
    if (bAllLun != 0)
        return by_wwpn ? DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(deviceWWPortName, targetPortID)
                       : DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetPortID(instance(), targetPortID);
    return by_wwpn ? DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(deviceWWPortName, targetPortID,
                                                                                      lunID)
                   : DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(instance(), targetPortID, lunID);
}

// Works on one port, named by WWPN or by instance number, and does not look at bAllHBA as
// targets() does.
int luns() {
    const bool by_wwpn = bSearchByDevWWPN != 0;
    if (bSearchByTargetWWPN != 0) return luns_of_target_wwpn(by_wwpn);
    if (bSearchByTargetPortID != 0) return luns_of_target_port_id(by_wwpn);
    // With no target named, all LUNs of the port are shown, and neither bAllLun nor lunID is read.
    return by_wwpn ? DisplaySingleHBAAllLunsByWWPN(deviceWWPortName) : DisplaySingleHBAAllLunsByDevNum(instance());
}

int all_information() {
    return by_selection(DisplayAllInformation, DisplayAllInformationByDevWWPN, DisplayAllInformationByDevNum);
}
// Calls the engine directly, since listing exit codes involves no port.
int exit_codes() { return DisplayAppExitCodes(); }
int dmi_general() { return on_ports([](SDMDevice* device) { return DisplayDMIGenHBA(device, 1, 1); }); }
int dmi_details() { return on_ports([](SDMDevice* device) { return DisplayDMIDetailsHBA(device, 1, 1); }); }
// FileName is a global that many commands here share: as the output path for those that save, and
// as the input path for those that load.
int dmi_save() { return on_ports([](SDMDevice* device) { return SaveSFPDataToFile(device, FileName); }); }
int topology() { return ShowHostTopology(nullptr); }
int serdes_parameters() { return on_ports(DisplayAdapterSerdesParams); }
// Shared by two commands that differ just in the kind they pass: operation 43 passes 0 and
// operation 44 passes 1.
int firmware_dump(uint32_t kind) {
    // Captures kind by value, so the function object carries its own copy when on_ports calls it.
    return on_ports([kind](SDMDevice* device) { return GetAdapterFirmwareDump(device, kind, FileName); });
}
int raw_firmware_dump() { return firmware_dump(0); }
int temperature() { return on_ports([](SDMDevice* device) { return DisplayAdapterBoardTemperatureInfo(device, 1, 1); }); }
int force_mpi_dump() { return on_ports([](SDMDevice* device) { return ForceAdapterMpiFwDump(device); }); }
int save_mpi_dump() { return on_ports([](SDMDevice* device) { return GetAdapterMpiFwDump(device, FileName); }); }
int text_firmware_dump() { return firmware_dump(1); }
int fce_trace() { return on_ports([](SDMDevice* device) { return GetAdapterFCTrace(device, FileName); }); }

// ---- NVRAM, aliases and boot devices --------------------------------------------

int update_parameters() {
    // Both branches name the same parameter source, so that one port and all ports are updated
    // from the same values.
    if (bAllHBA != 0) return static_cast<int>(SetAllAdapterNVRAM(kCurrentNvram));
    return on_ports([](SDMDevice* device) { return SetAdapterNVRAM(device, kCurrentNvram); });
}
int parameter_defaults() {
    if (bAllHBA != 0) return static_cast<int>(RestoreNVRAMDefaultAllHBAs());
    return on_ports(RestoreDefaultNVRAM);
}
int nvram_template() {
    // The OEM type is passed in both branches; dropping it from one would make the template load
    // differ between one port and all ports.
    if (bAllHBA != 0) return static_cast<int>(LoadHBAParametersFromTemplateFileAllHBAs(g_OEMType));
    return on_ports([](SDMDevice* device) { return LoadHBAParametersFromTemplateFile(device, g_OEMType); });
}
int save_nvram() { return on_ports([](SDMDevice* device) { return SaveSingleAdapterNVRAMToFile(device, FileName); }); }
// Serves two flags, bUpdateRawNVRAM and bLoadHBANVRAMForce. Nothing here tells them apart: both
// rows lead to the same engine calls with the same arguments.
int load_raw_nvram() {
    if (bAllHBA != 0) return static_cast<int>(DoRawNVRAMUpdateAll(FileName));
    return on_ports([](SDMDevice* device) { return UpdateAdapterNVRAMFromFile(device, FileName); });
}
// Has its own flag, bUpdateGlobalNVRAM, which update_flash() also tests in order to turn its own
// form down.
int global_nvram() {
    if (bAllHBA != 0) return static_cast<int>(DoGlobalNVRAMUpdateAll(FileName));
    return on_ports([](SDMDevice* device) { return UpdateAdapterGlobalNVRAMFromFile(device, FileName); });
}
// The second argument is the shared FileName global, as in the file commands, and the type says
// which of the two aliases to write.
int alias(int type) {
    return on_ports([type](SDMDevice* device) { return UpdateAdapterAlias(device, FileName, type); });
}
int adapter_alias() { return alias(kAdapterAlias); }
int port_alias() { return alias(kPortAlias); }
// The reading side of alias(): the type is the same, but FileName is not needed.
int show_alias(int type) {
    return on_ports([type](SDMDevice* device) { return DisplayAdapterAlias(device, type); });
}
int adapter_alias_display() { return show_alias(kAdapterAlias); }
int port_alias_display() { return show_alias(kPortAlias); }
// One function for the ten operations 230 to 239. The operation is not passed along here, so
// adding another needs a row in kRows and support in the engine call.
int boot_devices() { return on_ports(SetAdapterBootDevices); }
// The options and serial number the command stored, on the named port.
int program_nvram() {
    // The force switch goes along as an argument; the values to write are not passed here.
    return on_ports([](SDMDevice* device) { return programAdapterNOVRAM(device, g_ForceUpdate); });
}

// ---- flash --------------------------------------------------------------------------

int unserved();

int update_flash() {
    // The flash form with a global NVRAM file names no image of its own.
    if (bUpdateGlobalNVRAM != 0) return unserved();
    // bAllPorts reaches both the all-adapters and the single-adapter call, so the choice of ports
    // on an adapter does not depend on which branch runs.
    if (bAllHBA != 0) return static_cast<int>(updateOptionROMAllHBAs(FileName, bAllPorts, 0));
    return on_ports([](SDMDevice* device) {
        // The engine call wants a place for a count. It starts at 0 for each port and is dropped
        // afterwards, so no total is kept between ports.
        uint16_t count = 0;
        return updateOptionROMSingleHBA(device, FileName, &count, bAllPorts, 0);
    });
}
// The flash version file decides per port whether and from which image.
int flash_wizard() {
    // No file name is passed in either branch, unlike in update_flash().
    if (bAllHBA != 0) return static_cast<int>(updateFlashWizardAllHBAs());
    return on_ports(updateFlashWizardSingleHBA);
}
int save_flash() { return on_ports([](SDMDevice* device) { return SaveFlashToFile(device, FileName); }); }
int load_serdes_table() {
    // Loading has an all-ports form, while save_serdes_table() below goes through on_ports alone.
    if (bAllHBA != 0) return static_cast<int>(UpdateSerdesTableToAllHBAsFromFile(FileName));
    return on_ports([](SDMDevice* device) { return UpdateAdapterSerdesRegionFromFile(device, FileName); });
}
int save_serdes_table() {
    return on_ports([](SDMDevice* device) { return SaveAdapterSerdesRegionToFile(device, FileName); });
}
int serdes_table_version() { return on_ports(DisplayAdapterSerdesTablesVersion); }
int preload_table_version() { return on_ports(DisplayAdapterFwPreloadTablesVersion); }
int load_preload_table() {
    return on_ports([](SDMDevice* device) { return UpdateAdapterFirmwareTableFromFile(device, FileName); });
}
int save_preload_table() {
    return on_ports([](SDMDevice* device) { return SaveAdapterFirmwareTableToFile(device, FileName); });
}
// Reads the version from the image file, so no port is needed; adapter_multiboot_version() beside
// it asks the adapter.
int image_multiboot_version() { return static_cast<int>(DisplayMBImageVersionFromFile(FileName)); }
int adapter_multiboot_version() { return on_ports(DisplayMBImageVersionFromAdapter); }
int crbinit_version() { return on_ports(DisplayCRBInitVersionFromAdapter); }
int varnick_version() { return on_ports(DisplayVarnickVersionFromAdapter); }
int family_firmware_version() {
    return on_ports([](SDMDevice* device) { return DisplayFFVVersionFromAdapter(device, 0); });
}
int board_config_version() { return on_ports(DisplayDUVBrdCfgVersionFromAdapter); }
// The on-board processor's board configuration (HBA type 7), written when
// the file's version is newer or the force switch is on; port option 0
// lets the port of a board that updates its flash write it.
constexpr uint32_t kDuvBoardConfig = 7;
// Goes to the engine in the single-port branch alone; the all-ports call in load_board_config()
// takes no port option.
constexpr uint32_t kFlashPortOption = 0;
// The all-ports and the single-port call both get kDuvBoardConfig, so they address the same type
// of board.
int load_board_config() {
    if (bAllHBA != 0) return static_cast<int>(UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(FileName, kDuvBoardConfig));
    return on_ports([](SDMDevice* device) {
        return UpdateAdapterDuvBoardConfigFromFile(device, FileName, kFlashPortOption, kDuvBoardConfig);
    });
}

int personality_information() {
    if (bAllHBA != 0) return static_cast<int>(DisplayAllAdapterActiveFeatureConfig());
    return on_ports([](SDMDevice* device) { return DisplayAdapterActiveFeatureConfig(device, 1, 1); });
}
// The two change commands meet here: personality_fc passes 0 and personality_cna passes 1. The
// request has to reach both branches unchanged, or one port and all ports would be switched to
// different settings.
int personality_change(int request) {
    if (bAllHBA != 0) return static_cast<int>(ChangeAllAdaptersActiveFeatureConfig(request));
    return on_ports([request](SDMDevice* device) { return ChangeAdapterActiveFeatureConfig(device, request, 1, 1); });
}
int personality_fc() { return personality_change(0); }
int personality_cna() { return personality_change(1); }

// ---- targets, binding, link speed and virtual ports --------------------------------

int view_bindings() {
    // The all-ports case uses the same engine function as the single-port case, with null in place
    // of a device.
    if (bAllHBA != 0) return DisplayTargetPersistBinding(nullptr);
    return on_ports([](SDMDevice* device) { return DisplayTargetPersistBinding(device); });
}
int automatic_bindings() {
    if (bAllHBA != 0) return AutoConfigureTargetPersistentBindingAllHBAs();
    return on_ports([](SDMDevice* device) { return AutoConfigureTargetPersistentBinding(device); });
}
int set_link_speeds() {
    // The target flag is tested before the port flag. Selected targets therefore go through
    // on_ports even when bAllHBA is set, and the all-ports call is used just when both flags are
    // set.
    if (bAllTarget == 0) return on_ports([](SDMDevice* device) { return SetFCTargetLinkSpeedSelectedTargets(device); });
    if (bAllHBA != 0) return SetFCTargetLinkSpeedAllTargetsAllHBAs();
    return on_ports([](SDMDevice* device) { return SetFCTargetLinkSpeedAllTargets(device); });
}
// Displays what select_all_luns() and select_lun_targets() save; the whole port's LUN data is
// read, with no target or LUN passed.
int view_lun_selections() { return on_ports([](SDMDevice* device) { return retrieveLunDataAll(device); }); }
int view_lun_names() { return on_ports([](SDMDevice* device) { return DisplayLinuxUDevLunNamePerHBA(device); }); }
int set_lun_names() { return on_ports([](SDMDevice* device) { return SetUDevPersistentLunName(device); }); }
// The binding requests of the command line moved into the port's list
// (by port name unless the port binds by port ID), then saved.
int set_bindings() {
    return on_ports([](SDMDevice* device) {
        // Binding by port name is the default, which holds unless the engine reports the port's
        // own setting.
        uint32_t by_port_name = 1;
        // A nonzero result means the setting could not be read. The value is set again because the
        // call may have written to it before failing.
        if (isBindByPortName(device, &by_port_name) != 0) by_port_name = 1;
        const int moved = updateBindingEntriesFromCmdLine(device, by_port_name);
        // Saving depends on the move having worked. With moved at 0 the result is that of
        // saveTargetData; with another value, that value is returned and nothing is saved for this
        // port.
        return moved != 0 ? moved : saveTargetData(device);
    });
}
int remove_bindings() {
    // A single target is unbound by its node name, not by the port name that most target commands
    // here use.
    if (bAllTarget == 0) return on_ports([](SDMDevice* device) { return UnbindSingleTarget(device, targetWWNodeName); });
    if (bAllHBA != 0) return UnbindAllTargetsAllHBAs(0);
    return on_ports([](SDMDevice* device) { return UnbindAllTargetsSpecificHBA(device, 0); });
}
// Selection 1 selects and 0 unselects, as the wrappers below pass it. The target is given by both
// its node name and its port name.
int select_lun_targets(uint32_t selection) {
    return on_ports([selection](SDMDevice* device) {
        return saveLunDataSpecificTarget(device, targetWWNodeName, targetWWPortName, selection);
    });
}
// The whole-port counterpart of select_lun_targets, with the same meaning of 1 and 0 but no target
// names.
int select_all_luns(uint32_t selection) {
    return on_ports([selection](SDMDevice* device) { return saveLunDataAll(device, selection); });
}
int select_luns_all() { return select_all_luns(1); }
int unselect_luns_all() { return select_all_luns(0); }
int select_luns_of_target() { return select_lun_targets(1); }
int unselect_luns_of_target() { return select_lun_targets(0); }
// No target or LUN is passed here, unlike in select_lun_targets(); the engine function receives
// the port alone.
int select_luns_by_list() { return on_ports(saveLunDataSpecificTargetSpecificLun); }
int view_lun_selection() {
    return on_ports([](SDMDevice* device) {
        // Reads back the selection of one LUN, so it needs lunID besides the two target names.
        return retrieveLunDataSpecificTargetSpecificLun(device, targetWWNodeName, targetWWPortName, lunID);
    });
}
int show_link_speeds() {
    // Without the all-targets flag, just the target in targetWWPortName is shown, on the ports
    // that on_ports supplies.
    if (bAllTarget == 0)
        return on_ports([](SDMDevice* device) {
            return DisplaySpecificTargetInfo(device, targetWWPortName, 1, TARGET_VIEW_LINK_SPEED);
        });
    // From here on the display covers all targets: first of all ports, else of the port named by
    // WWPN, else of the one named by number.
    if (bAllHBA != 0) return DisplayAllFCTargetLinkSpeedsAllHBAs();
    // Borrows the display functions of targets() and changes the view argument alone, so a change
    // to those functions affects both commands.
    if (bSearchByDevWWPN != 0) return DisplayHBATargetInfoByDevWWPN(deviceWWPortName, TARGET_VIEW_LINK_SPEED);
    return DisplayHBATargetInfoByDevNum(instance(), TARGET_VIEW_LINK_SPEED);
}
// Concerns fabrics, not ports, so on_ports is not used: either all of them are listed or the one
// whose number is in g_vSANNumber is shown.
int show_fabric_qos() { return bAllVF != 0 ? ListAllvSANs() : DisplayUservSANInfo(static_cast<uint32_t>(g_vSANNumber)); }
int update_vport_qos() { return on_ports(UpdateVirtualPorts); }
int update_fabric_qos() { return on_ports(UpdateVirtualFabrics); }
int show_lun_qos() {
    // The target is identified by port name alone, here and in set_lun_qos() below; save_lun_qos()
    // passes no target.
    return on_ports([](SDMDevice* device) { return DisplayTargetLunQoSConfig(device, targetWWPortName); });
}
int set_lun_qos() { return on_ports([](SDMDevice* device) { return SetTargetLunQoSConfig(device, targetWWPortName); }); }
int save_lun_qos() { return on_ports(SaveTargetLunQoSConfig); }
// The requests name the LUNs; the call's IDs are not read.
int view_requested_lun_names() {
    return on_ports([](SDMDevice* device) { return DisplayUDevPersistentLunName(device, 0, 0); });
}
int delete_lun_name() {
    return on_ports([](SDMDevice* device) {
        // Takes the head of the request list alone, so further requests in the list are not read
        // here. An empty list passes a null name on to the engine. The list is read again for each
        // port, inside the function given to on_ports.
        const UDevTargetLunItem* request = g_udevtargetlunlist;
        return DeleteUDevPersistentLunName(device, request != nullptr ? request->UdevName : nullptr);
    });
}
int get_features() { return on_ports(GetHBAFeatureList); }
int set_features() { return on_ports(SetHBAFeatureList); }

// The three virtual port commands, operations 100 to 102, pass just the physical port; what to
// create or delete is not an argument here.
int list_vports() { return on_ports([](SDMDevice* device) { return CmdLineListVirtualPortsHBA(device); }); }
int create_vports() { return on_ports([](SDMDevice* device) { return CmdLineCreateVirtualPortsHBA(device); }); }
int delete_vports() { return on_ports([](SDMDevice* device) { return CmdLineDeleteVirtualPortHBA(device); }); }

// ---- beaconing, statistics and link status -----------------------------------------

int switch_adapter_led() { return on_ports([](SDMDevice* device) { return SetAdapterBeacon(device); }); }
int show_adapter_led() { return on_ports([](SDMDevice* device) { return DisplayBeaconStatusOfSingleHBA(device); }); }
int reset_statistics() { return on_ports([](SDMDevice* device) { return StartResetHBAStatistics(device); }); }
int reset_link_status() { return on_ports([](SDMDevice* device) { return ResetLinkStatus(device); }); }

// ---- converged adapters, the FCoE engine and the transceiver EDC firmware -----------

uint32_t access_port() { return static_cast<uint32_t>(g_OrvelPortNo); }

int cna_information() { return on_ports([](SDMDevice* device) { return DisplayCNAGeneralInfo(device, 1, 1); }); }
// Loads the configuration from the file that cna_save_mpi() below writes to, both through
// FileName.
int cna_update_mpi() {
    return on_ports([](SDMDevice* device) { return UpdateAdapterMpiCfgFromDatFile(device, FileName); });
}
int cna_save_mpi() { return on_ports([](SDMDevice* device) { return SaveAdapterMpiCfgToDatFile(device, FileName); }); }
int cna_show_dcb() {
    return on_ports([](SDMDevice* device) { return DisplayNicMpiParameters(device, access_port(), 1, 1); });
}
// Must pass the same port number as cna_show_dcb(), so that a setting can be checked on the port
// where it was made.
int cna_set_dcb() {
    return on_ports([](SDMDevice* device) { return SetCNADataCenterBridgingParameters(device, access_port()); });
}
int cna_statistics() { return on_ports(StartGetCnaStatisticsData); }
// Operations 24 and 25 share this function: raw is 0 for the detailed form and 1 for the raw form,
// and the rest of the call is identical.
int cna_tlv(int raw) {
    return on_ports([raw](SDMDevice* device) { return GetCnaDcbxParametersInfo(device, raw, 1, 1); });
}
int cna_tlv_detail() { return cna_tlv(0); }
int cna_tlv_raw() { return cna_tlv(1); }
int cna_update_board_config() {
    return on_ports([](SDMDevice* device) { return UpdateAdapterBrdCfgFromDatFile(device, FileName); });
}
int cna_save_board_config() {
    return on_ports([](SDMDevice* device) { return SaveAdapterBrdCfgToDatFile(device, FileName); });
}
// Differs from cna_update_iscsi_defaults() below just in the engine function: this one updates the
// parameters, that one the factory defaults, and both read FileName.
int cna_update_iscsi_parameters() {
    return on_ports([](SDMDevice* device) { return UpdateAdapterIscsiParametersFromDatFile(device, FileName); });
}
int cna_update_iscsi_defaults() {
    return on_ports([](SDMDevice* device) { return UpdateAdapterIscsiFactoryDefaultsFromDatFile(device, FileName); });
}
int cna_show_fcf() {
    return on_ports([](SDMDevice* device) { return DisplayFCFPrimaryVLanIdSettings(device, 1, 1); });
}
int cna_set_fcf() { return on_ports(SetFCFPrimaryVLanIdSettings); }

// The FCoE engine's operations (g_OrvelOperation), on the named port.
uint32_t orvel_memory(SDMDevice* device, int modify) {
    // The address and the size come from the parsed user settings under the keys "AD" and "DS".
    // The cast keeps the bits of a negative result, so -2147483648 becomes address 0x80000000.
    const auto address = static_cast<uint32_t>(RetrieveValueFromUserConfig("AD"));
    const int32_t size = RetrieveValueFromUserConfig("DS");
    // One parameter covers reading and writing: the table passes -1 to read, and 0 or 1 to write,
    // in which case the value goes on to the engine as its last argument.
    if (modify < 0) return static_cast<uint32_t>(OrvelReadMemory(device, address, size));
    return static_cast<uint32_t>(OrvelWriteMemoryCmdLine(device, address, size, modify));
}
// Pairs an operation number with the function for one port. `run` is a plain function pointer, so
// the lambdas in the table cannot capture anything; they read globals such as g_OrvelPortNo and
// FileName when they run, not when the table is built.
struct OrvelRow {
    int32_t operation;
    uint32_t (*run)(SDMDevice*);
};
// Operations 5 and 18 have no row, so fcoe_engine() reports them as unsupported. Rows 8 to 11 run
// through the four combinations of two 0 or 1 arguments, and rows 12 to 15 do the same for FC:
// operation 10 passes 1 and 0, operation 13 passes 0 and 1.
constexpr OrvelRow kOrvelRows[] = {
    {0, DisplayOrvelGeneralInfo},
    {1, [](SDMDevice* device) { return DisplayOrvelParameters(device, g_OrvelPortNo); }},
    {2, [](SDMDevice* device) { return SetOrvelParameters(device, g_OrvelPortNo); }},
    {3, ResetOrvelChip},
    {4, [](SDMDevice* device) { return OrvelFirmwareUpdate(device, FileName); }},
    {6, GetOrvelStatisticsASIC},
    {7, GetOrvelStatisticsCPU},
    {8, [](SDMDevice* device) { return GetOrvelStatisticsEthernet(device, 0, 0); }},
    {9, [](SDMDevice* device) { return GetOrvelStatisticsEthernet(device, 0, 1); }},
    {10, [](SDMDevice* device) { return GetOrvelStatisticsEthernet(device, 1, 0); }},
    {11, [](SDMDevice* device) { return GetOrvelStatisticsEthernet(device, 1, 1); }},
    {12, [](SDMDevice* device) { return GetOrvelStatisticsFC(device, 0, 0); }},
    {13, [](SDMDevice* device) { return GetOrvelStatisticsFC(device, 0, 1); }},
    {14, [](SDMDevice* device) { return GetOrvelStatisticsFC(device, 1, 0); }},
    {15, [](SDMDevice* device) { return GetOrvelStatisticsFC(device, 1, 1); }},
    {16, [](SDMDevice* device) { return GetOrvelStatisticsNSL(device, 0); }},
    {17, [](SDMDevice* device) { return GetOrvelStatisticsNSL(device, 1); }},
    {19, ListOrvelLogEntryLayOut},
    {20, [](SDMDevice* device) { return DisplayOrvelLogDataPerLogID(device, static_cast<uint32_t>(g_OrvelLogID)); }},
    {21, [](SDMDevice* device) { return orvel_memory(device, -1); }},
    {22, [](SDMDevice* device) { return orvel_memory(device, 0); }},
    {23, [](SDMDevice* device) { return orvel_memory(device, 1); }},
    {24, DisplayOrvelPanicLogData},
};
// A second dispatch below the command table: the single row for bOrvelDevice leads here, and
// g_OrvelOperation picks the function. No operation number occurs twice, so the order of the rows
// does not matter.
int fcoe_engine() {
    for (const OrvelRow& row : kOrvelRows)
        if (row.operation == g_OrvelOperation) return on_ports(row.run);
    // Reached when no row has the operation, so an unknown number gives the same message and
    // status as an unsupported command.
    return unserved();
}

// The transceiver EDC operation of the command line's EDC options.
int transceiver_edc() {
    const EdcOptions* options = GetUserEdcInputs();
    // Without EDC options there is no operation to choose, so the command ends before the pointer
    // is used.
    if (options == nullptr) return unserved();
    // Copied out so that the functions for version and status need to capture just this number and
    // not the options.
    const uint16_t address = options->DeviceAddress;
    switch (options->Operation) {
    case EDC_OPERATION_LOAD:
        if (bAllHBA != 0) return static_cast<int>(UpdateEDCChipsetAllHBAs());
        // The options are captured as a pointer, so they must stay valid while on_ports runs. The
        // all-ports call above takes no arguments, whereas this one passes the address, file name
        // and size explicitly.
        return on_ports([options, address](SDMDevice* device) {
            return UpdateAdapterEDCChipset(device, address, options->FileName, options->FileSize);
        });
    case EDC_OPERATION_VERSION:
        if (bAllHBA != 0) return static_cast<int>(DisplayEDCChipsetVersiontAllHBAs());
        return on_ports([address](SDMDevice* device) { return DisplayAdapterEDCChipsetVersion(device, address); });
    case EDC_OPERATION_STATUS:
        if (bAllHBA != 0) return static_cast<int>(DisplayEDCChipsetStatusAllHBAs());
        return on_ports([address](SDMDevice* device) { return DisplayAdapterEDCChipsetStatus(device, address); });
    case EDC_OPERATION_CONFIG:
        if (bAllHBA != 0) return static_cast<int>(DisplayAllAdapterEDCSettings());
        // The settings display takes no device address, unlike the version and status calls above.
        return on_ports([](SDMDevice* device) { return DisplayAdapterEDCSettings(device, 1, 1); });
    default: return unserved();
    }
}

// ---- EDif configuration -----------------------------------------------------------

int edif_list_group() { return DisplayEConfigAllRemoteGroups(); }
int edif_list_key() { return CmdLineDisplayEDifRemoteGroup(); }
int edif_set() { return CmdLineModifyEDifCfg(); }
int edif_add_remote() { return CmdLineAddEDifRemoteGroup(); }
int edif_delete_remote() { return CmdLineDeleteEDifRemoteGroup(); }
int edif_add_shared_secret() { return CmdLineAddEDifSharedSecretGroup(); }

// A command that no engine function serves.
int unserved() {
    // One message and one status for several cases: update_flash() with a global NVRAM file, FCoE
    // engine and EDC operations without a handler, and flags reported by unserved_command().
    say("Unsupported command line option!");
    return kUnserved;
}

// In the order they are tried: the update of "-b" before its save flag,
// which every "-b" form sets; the alias displays before the alias writes.
constexpr CommandRow kRows[] = {
    {&bHostInfo, CLI_NO_OPERATION, host_information},
    {&bHBAParams, CLI_NO_OPERATION, hba_parameters},
    {&bHBAGenInfo, 110, general_information},
    {&bHBAGenInfo, 111, vpd_information},
    {&bHBAGenInfo, 112, pci_functions},
    {&bHBAGenInfo, 162, flash_components},
    {&bHBAGenInfo, 180, sfp_modules},
    {&bHBATargetInfo, CLI_NO_OPERATION, targets},
    {&bHBALunInfo, CLI_NO_OPERATION, luns},
    {&bAllInformation, CLI_NO_OPERATION, all_information},
    {&bGetExitCode, CLI_NO_OPERATION, exit_codes},
    {&bGetDMIGenInfo, 36, dmi_general},
    {&bGetDMIGenInfo, 37, dmi_details},
    {&bGetDMIGenInfo, 38, dmi_save},
    {&bGetTopology, CLI_NO_OPERATION, topology},
    {&bGetFwDump, 43, raw_firmware_dump},
    {&bGetFwDump, 44, text_firmware_dump},
    {&bGetFCETrace, 149, fce_trace},
    {&bAsicTempareature, 114, temperature},
    {&bMpiFw, 216, force_mpi_dump},
    {&bMpiFw, 217, save_mpi_dump},
    {&bUpdateHBAParam, CLI_NO_OPERATION, update_parameters},
    {&bLoadHBAParamDefault, CLI_NO_OPERATION, parameter_defaults},
    {&bLoadNVRAMTemplate, CLI_NO_OPERATION, nvram_template},
    {&bSaveNVRAMToFile, CLI_NO_OPERATION, save_nvram},
    {&bUpdateRawNVRAM, CLI_NO_OPERATION, load_raw_nvram},
    {&bLoadHBANVRAMForce, CLI_NO_OPERATION, load_raw_nvram},
    {&bGetHBAAlias, CLI_NO_OPERATION, adapter_alias_display},
    {&bGetHBAPortAlias, CLI_NO_OPERATION, port_alias_display},
    {&bSetHBAAlias, CLI_NO_OPERATION, adapter_alias},
    {&bSetHBAPortAlias, CLI_NO_OPERATION, port_alias},
    {&bProgramNVRAM, CLI_NO_OPERATION, program_nvram},
    {&bBootDeviceSelection, 230, boot_devices},
    {&bBootDeviceSelection, 231, boot_devices},
    {&bBootDeviceSelection, 232, boot_devices},
    {&bBootDeviceSelection, 233, boot_devices},
    {&bBootDeviceSelection, 234, boot_devices},
    {&bBootDeviceSelection, 235, boot_devices},
    {&bBootDeviceSelection, 236, boot_devices},
    {&bBootDeviceSelection, 237, boot_devices},
    {&bBootDeviceSelection, 238, boot_devices},
    {&bBootDeviceSelection, 239, boot_devices},
    {&bUpdateOptionROM, CLI_NO_OPERATION, update_flash},
    {&bSaveFlashToFile, CLI_NO_OPERATION, save_flash},
    {&bUpdateFlashByCfgFile, CLI_NO_OPERATION, flash_wizard},
    {&bUpdateGlobalNVRAM, CLI_NO_OPERATION, global_nvram},
    {&bSerdesParams, 26, serdes_parameters},
    {&bOptRomSerdesParams, 4, load_serdes_table},
    {&bOptRomSerdesParams, 5, save_serdes_table},
    {&bOptRomSerdesParams, 49, serdes_table_version},
    {&bOptRomFwPreloadParams, 50, preload_table_version},
    {&bOptRomFwPreloadParams, 7, load_preload_table},
    {&bOptRomFwPreloadParams, 6, save_preload_table},
    {&bGetMBIVesionInfo, 46, adapter_multiboot_version},
    {&bGetMBIVesionInfo, 48, image_multiboot_version},
    {&bGetMBIVesionInfo, 122, crbinit_version},
    {&bGetMBIVesionInfo, 218, varnick_version},
    {&bGetMBIVesionInfo, 144, family_firmware_version},
    {&bDuvCfg, 135, board_config_version},
    {&bDuvCfg, 137, load_board_config},
    {&bPersonalityChange, 33, personality_information},
    {&bPersonalityChange, 34, personality_fc},
    {&bPersonalityChange, 35, personality_cna},

    // Targets, binding, link speed and virtual ports.
    {&bViewPersistentBinding, CLI_NO_OPERATION, view_bindings},
    {&bAutoSetPersistentBinding, CLI_NO_OPERATION, automatic_bindings},
    {&bSetTargetLinkSpeed, CLI_NO_OPERATION, set_link_speeds},
    {&bViewSelectiveAllLUN, CLI_NO_OPERATION, view_lun_selections},
    {&bUdevDeviceName, 0, view_lun_names},
    {&bUdevDeviceName, CLI_UDEV_SET, set_lun_names},
    {&bSetPersistentBinding, CLI_NO_OPERATION, set_bindings},
    {&bRemovePersistentBinding, CLI_NO_OPERATION, remove_bindings},
    {&bSelectiveAllLUN, CLI_NO_OPERATION, select_luns_all},
    {&bUnSelectiveAllLUN, CLI_NO_OPERATION, unselect_luns_all},
    {&bSelectiveTargetLUN, CLI_NO_OPERATION, select_luns_of_target},
    {&bUnSelectiveTargetLUN, CLI_NO_OPERATION, unselect_luns_of_target},
    {&bSelectiveLUNByList, CLI_NO_OPERATION, select_luns_by_list},
    {&bViewSelectiveOneLUN, CLI_NO_OPERATION, view_lun_selection},
    {&bGetTargetLinkSpeed, CLI_NO_OPERATION, show_link_speeds},
    {&bListQoSVirtualFabric, CLI_NO_OPERATION, show_fabric_qos},
    {&bUpdateQoSVirtualPort, CLI_NO_OPERATION, update_vport_qos},
    {&bUpdateQoSVirtualFabric, CLI_NO_OPERATION, update_fabric_qos},
    {&bGlenwickQoS, 152, show_lun_qos},
    {&bGlenwickQoS, 153, set_lun_qos},
    {&bGlenwickQoS, 154, save_lun_qos},
    {&bUdevDeviceName, 1, view_requested_lun_names},
    {&bUdevDeviceName, 3, delete_lun_name},
    {&bGetFeatures, CLI_NO_OPERATION, get_features},
    {&bSetFeatures, CLI_NO_OPERATION, set_features},
    {&bVirtualPortOption, 100, list_vports},
    {&bVirtualPortOption, 101, create_vports},
    {&bVirtualPortOption, 102, delete_vports},

    // Beaconing, statistics and link status.
    {&bSetAdapterLEDState, CLI_NO_OPERATION, switch_adapter_led},
    {&bGetAdapterLEDState, CLI_NO_OPERATION, show_adapter_led},
    {&bResetHBAStatistics, CLI_NO_OPERATION, reset_statistics},
    {&bResetLinkStatus, CLI_NO_OPERATION, reset_link_status},

    // Converged adapters, the FCoE engine and the transceiver EDC firmware.
    {&bOrvelDevice, CLI_NO_OPERATION, fcoe_engine},
    {&bFirmwareOptionSFP, CLI_NO_OPERATION, transceiver_edc},
    {&bDervaanCmdOp, 18, cna_information},
    {&bDervaanCmdOp, 19, cna_update_mpi},
    {&bDervaanCmdOp, 20, cna_save_mpi},
    {&bDervaanCmdOp, 21, cna_show_dcb},
    {&bDervaanCmdOp, 22, cna_set_dcb},
    {&bDervaanCmdOp, 23, cna_statistics},
    {&bDervaanCmdOp, 24, cna_tlv_detail},
    {&bDervaanCmdOp, 25, cna_tlv_raw},
    {&bDervaanCmdOp, 27, cna_update_board_config},
    {&bDervaanCmdOp, 28, cna_save_board_config},
    {&bDervaanCmdOp, 29, cna_update_iscsi_parameters},
    {&bDervaanCmdOp, 31, cna_update_iscsi_defaults},
    {&bDervaanCmdOp, 116, cna_show_fcf},
    {&bDervaanCmdOp, 117, cna_set_fcf},

    // EDif configuration requests.
    {&bEConf, 210, edif_list_group},
    {&bEConf, 211, edif_list_key},
    {&bEConf, 212, edif_set},
    {&bEConf, 213, edif_add_remote},
    {&bEConf, 214, edif_delete_remote},
    {&bEConf, 215, edif_add_shared_secret},
};

// Every flag a command of the command line sets: one of them set with no
// row that serves its operation is a command the program cannot run.
const std::int32_t* const kCommandFlags[] = {
    &bHostInfo,        &bHBAParams,           &bHBAGenInfo,       &bHBATargetInfo,     &bHBALunInfo,
    &bAllInformation,  &bGetExitCode,         &bGetDMIGenInfo,    &bGetTopology,       &bAsicTempareature,
    &bGetFwDump,       &bGetFCETrace,         &bMpiFw,            &bUpdateHBAParam,    &bLoadHBAParamDefault,
    &bLoadNVRAMTemplate, &bUpdateRawNVRAM,    &bSaveNVRAMToFile,  &bLoadHBANVRAMForce, &bUpdateGlobalNVRAM,
    &bProgramNVRAM,    &bSetHBAAlias,         &bSetHBAPortAlias,  &bBootDeviceSelection, &bSaveFlashToFile,
    &bUpdateOptionROM, &bUpdateFlashByCfgFile, &bOptRomFwPreloadParams, &bOptRomSerdesParams, &bDuvCfg,
    &bSerdesParams,    &bGetMBIVesionInfo,    &bPersonalityChange, &bFabwerkUpdate,
    // EDif configuration requests.
    &bEConf,
    // Targets, LUNs, binding, virtual ports and QoS.
    &bPersistentBinding, &bSelectiveLUN, &bTargetLinkSpeed, &bVirtualPortOption, &bQoS, &bGlenwickQoS,
    &bUdevDeviceName,    &bGetFeatures,  &bSetFeatures,
    // Diagnostics, beaconing, statistics and monitoring.
    &bAdapterLED, &bLoopBackTest, &bReadWriteBufferTest, &bFCPingTest, &bCTPingTest, &bCTFTRTest, &bEchoPingTest,
    &bRDP,        &bDPort,        &bTargetBeacon,        &bLCB,        &bHBAStatistics, &bLinkStatus, &bSCM,
    &bBBCR,       &bCfgHostFEC,   &bGlenwick,
    // Converged adapters, the FCoE engine and the transceiver EDC firmware.
    &bOrvelDevice, &bDervaanCmdOp, &bFirmwareOptionSFP,
};

}  // namespace

// Gives the whole command table, first this file's rows and then the diagnostics rows. The span
// refers to a static vector, so callers may keep it for as long as the program runs.
std::span<const CommandRow> commands() {
    // Built once, on the first call, and constant from then on. Because it is a local static,
    // diagnostics_commands() is not called during start-up, where the order of initialization
    // between source files would matter.
    static const std::vector<CommandRow> rows = [] {
        std::vector<CommandRow> all(std::begin(kRows), std::end(kRows));
        const std::span<const CommandRow> diagnostics = diagnostics_commands();
        // Appended at the end, so in a search from the front a row of kRows wins over a
        // diagnostics row with the same flag and operation.
        all.insert(all.end(), diagnostics.begin(), diagnostics.end());
        return all;
    }();
    // The vector is const and never grows after this, which keeps the pointers inside the span
    // valid.
    return rows;
}

// Meant for the point where no row has matched. It looks at the flags alone and not at operations
// or rows, so calling it after a command has run would report that command as unsupported. It
// returns 0 when no listed flag is set.
int unserved_command() {
    // Stops at the first flag that is set, so the message appears once even with several set. The
    // list can name another flag than the rows do: it holds bAdapterLED, while the rows test
    // bSetAdapterLEDState and bGetAdapterLEDState. A new command flag has to be added here too, or
    // its unsupported operations would pass silently as 0.
    for (const std::int32_t* flag : kCommandFlags)
        if (*flag != 0) return unserved();
    return 0;
}

}  // namespace trelwin
