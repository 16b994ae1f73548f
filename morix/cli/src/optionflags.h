// The flags of the option state that this folder defines: one list for
// their definitions and for the reset.
#pragma once

// The caller passes a macro as X, and it is applied to each name in turn. No separators stand
// between the entries, so X must supply its own: the reset passes one that expands bMenu to
// "&bMenu," and so builds an array of addresses. The names must all be int32_t variables, as the
// reset writes through int32_t pointers. A flag added here is cleared at every reset without
// further work, while one defined elsewhere keeps its old value unless kEngineFlags lists it. A
// name must appear once, or its definition would be repeated. Each line but the last needs its
// closing backslash.
#define MORIX_CLI_OWN_FLAGS(X)                                                                                     \
    X(bMenu) X(bHelp) X(bCmdFile) X(bParseErr) X(bOptionEnable) X(bGetAppVersion) X(bGetExitCode) X(bEnableWenna) \
    X(bEnableK4X) X(bEnableGav) X(bEnableDrusa) X(bEnablePelko) X(bEnableVint) X(bAllPorts) X(bAllHBA)            \
    X(bAllTarget) X(bAllLun) X(bAllvPort) X(bSearchByDevWWPN) X(bSearchByDevNumber) X(bSearchByTargetWWPN)         \
    X(bSearchByTargetWWNN) X(bSearchByTargetPortID) X(bHBAParams) X(bHBAGenInfo) X(bHBATargetInfo) X(bHBALunInfo) \
    X(bUpdateHBAParam) X(bUpdateOptionROM) X(bUpdateDriver) X(bViewPersistentBinding) X(bRemovePersistentBinding) \
    X(bSetPersistentBinding) X(bAutoSetPersistentBinding) X(bPersistentBinding) X(bViewSelectiveAllLUN)           \
    X(bViewSelectiveOneLUN) X(bSelectiveAllLUN) X(bUnSelectiveAllLUN) X(bUnSelectiveTargetLUN)                     \
    X(bSelectiveTargetLUN) X(bSelectiveLUNByList) X(bSelectiveLUN) X(bBootDeviceSelection) X(bUpdateRawNVRAM)      \
    X(bAllInformation) X(bAdapterLED) X(bGetAdapterLEDState) X(bSetAdapterLEDState) X(bDiagnosticsTest)            \
    X(bLoopBackTest) X(bReadWriteBufferTest) X(bSaveNVRAMToFile) X(bSaveFlashToFile) X(bGetMBIVesionInfo)          \
    X(bGetFeatures) X(bSetFeatures) X(bNewDrvBindOpt) X(bHBAStatistics) X(bViewHBAStatistics)                      \
    X(bResetHBAStatistics) X(bLinkStatus) X(bViewLinkStatus) X(bResetLinkStatus) X(bTargetBeacon)                 \
    X(bLoadHBAParamDefault) X(bLoadHBANVRAMForce) X(bProgramNVRAM) X(bGetHBAAlias) X(bSetHBAAlias)                 \
    X(bGetHBAPortAlias) X(bSetHBAPortAlias) X(bGetDMIGenInfo) X(bTargetLinkSpeed) X(bGetTargetLinkSpeed)           \
    X(bSetTargetLinkSpeed) X(bGetTopology) X(bLoadNVRAMTemplate) X(bVirtualPortOption) X(bOptRomFwPreloadParams)   \
    X(bUpdateFlashByCfgFile) X(bQoS) X(bListQoSVirtualPort) X(bListQoSVirtualFabric) X(bUpdateQoSVirtualPort)      \
    X(bUpdateQoSVirtualFabric) X(bUdevDeviceName) X(bAsicTempareature) X(bOptRomSerdesParams)                      \
    X(bFirmwareOptionSFP) X(bDervaanCmdOp) X(bSerdesParams) X(bPersonalityChange) X(bGetFwDump) X(bGetFCETrace)    \
    X(bFabwerkUpdate) X(bCfgHostFEC) X(bBBCR) X(bDPort) X(bGlenwick) X(bNvme) X(bEnableBBCr) X(bDuvCfg) X(bRDP)    \
    X(bGlenwickQoS) X(bLCB) X(bSCM) X(bEConf) X(bMpiFw)
