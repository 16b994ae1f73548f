/* Public records and entry points of NVRAM, VPD and online flash update. */
#ifndef BKSDM_SD_NVRAM_H
#define BKSDM_SD_NVRAM_H

#include "bksdm/sd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of NVRAM and online flash update. */
#define SD_ERR_SESSION_IN_PROGRESS 0x200000C0u
/* The session codes 0xC0 to 0xC2 are distinct, so a caller can tell a session already running from
   one that expired or one without a token. */
#define SD_ERR_SESSION_EXPIRED 0x200000C1u
#define SD_ERR_FLASH_UPDATE_TOKEN_NOT_SET 0x200000C2u
#define SD_ERR_NOT_ACTIVATED 0x20000100u
#define SD_ERR_INVALID_CONFIG 0x20000104u

/* The parameters of a port's 512-byte NVRAM image. */
typedef enum EnumNVRAMVar {
    /* These numbers are what callers pass to SDGetVariableValue and SDSetVariableValue, so
       existing ones must not be renumbered. They identify parameters and are not byte offsets:
       single bits and whole bytes alike take one number each. */
    NVRAMVarId = 0,
    NVRAMVarVersion = 1,
    NVRAMVarRiscVersion = 2,
    NVRAMVarRiscEnableHardLoopID = 3,
    NVRAMVarEnableFairness = 4,
    NVRAMVarEnableFullDuplex = 5,
    NVRAMVarEnableFastPosting = 6,
    NVRAMVarEnableTargetMode = 7,
    /* The sense is reversed against its neighbour NVRAMVarEnableTargetMode: a nonzero value here
       turns the function off. The other Disable parameters in this list read the same way. */
    NVRAMVarDisableInitiatorMode = 8,
    NVRAMVarEnableADISC = 9,
    NVRAMVarTargetInquiryData = 10,
    NVRAMVarEnablePDBCNotify = 11,
    NVRAMVarNonParticipatingLIP = 12,
    NVRAMVarDescendingSearchLoopID = 13,
    NVRAMVarAcquireLoopIDInLIPA = 14,
    NVRAMVarStopPortQOnFullStatus = 15,
    NVRAMVarFullLoginAfterLIP = 16,
    NVRAMVarNodeNameOption = 17,
    NVRAMVarExtIFWCBEnableBit = 18,
    NVRAMVarFramePayloadSize = 19,
    NVRAMVarMaxIocbAllocation = 20,
    NVRAMVarExecutionThrottle = 21,
    NVRAMVarRetryCount = 22,
    NVRAMVarRetryDelay = 23,
    /* An 8-byte name is split into eight parameters, one byte each, because a value is passed as a
       single SD_UINT32. Byte n of the port name is parameter 24 + n, so a full name takes eight
       calls. */
    NVRAMVarPortName0 = 24,
    NVRAMVarPortName1 = 25,
    NVRAMVarPortName2 = 26,
    NVRAMVarPortName3 = 27,
    NVRAMVarPortName4 = 28,
    NVRAMVarPortName5 = 29,
    NVRAMVarPortName6 = 30,
    NVRAMVarPortName7 = 31,
    NVRAMVarAdapterHardLoopID = 32,
    NVRAMVarInquiryData = 33,
    NVRAMVarLoginTimeout = 34,
    /* The node name follows the same scheme from 35, so byte 3 is parameter 38. The numbers 32 to
       34 between the two names are unrelated parameters, so a loop must not run across the gap. */
    NVRAMVarNodeName0 = 35,
    NVRAMVarNodeName1 = 36,
    NVRAMVarNodeName2 = 37,
    NVRAMVarNodeName3 = 38,
    NVRAMVarNodeName4 = 39,
    NVRAMVarNodeName5 = 40,
    NVRAMVarNodeName6 = 41,
    NVRAMVarNodeName7 = 42,
    NVRAMVarTimerOperationMode = 43,
    NVRAMVarInitConfigMode = 44,
    NVRAMVarEnableNonPartOnLIHAFailure = 45,
    NVRAMVarEnableClass2 = 46,
    NVRAMVarEnableAck0 = 47,
    NVRAMVarEnableFCTape = 48,
    NVRAMVarEnableFCConfirm = 49,
    NVRAMVarEnableCRN = 50,
    NVRAMVarNoLogoOnLinkDown = 51,
    NVRAMVarResponseAccumulationTimer = 52,
    NVRAMVarInterruptDelayTimer = 53,
    NVRAMVarEnableReadXfrRdy = 54,
    NVRAMVarFcpRspPayload = 55,
    NVRAMVarRecvOutOfOrderDataBit = 56,
    NVRAMVarDataRate = 57,
    NVRAMVarDisableBIOS = 58,
    NVRAMVarDisableLUNs = 59,
    NVRAMVarEnableSelectableBoot = 60,
    NVRAMVarDisableRISCCodeLoad = 61,
    NVRAMVarSetCacheLineSize1 = 62,
    NVRAMVarPCIParityDisable = 63,
    NVRAMVarEnableExtendedLogging = 64,
    NVRAMVarEnable64BitsAddressing = 65,
    NVRAMVarEnableLIPReset = 66,
    NVRAMVarEnableLIPFullLogin = 67,
    NVRAMVarEnableTargetReset = 68,
    NVRAMVarEnableDatabaseStorage = 69,
    NVRAMVarEnableCacheFlushRead = 70,
    NVRAMVarEnableDatabaseLoad = 71,
    /* The boot target's name bytes run from 72 to 79 and its LUN follows at 80, the same
       nine-number shape as the alternate boot entries below. */
    NVRAMVarBootNodeName0 = 72,
    NVRAMVarBootNodeName1 = 73,
    NVRAMVarBootNodeName2 = 74,
    NVRAMVarBootNodeName3 = 75,
    NVRAMVarBootNodeName4 = 76,
    NVRAMVarBootNodeName5 = 77,
    NVRAMVarBootNodeName6 = 78,
    NVRAMVarBootNodeName7 = 79,
    NVRAMVarBootLUNNumber = 80,
    NVRAMVarResetDelay = 81,
    NVRAMVarPortDownRetryCount = 82,
    NVRAMVarMaximumLUNsPerTarget = 83,
    /* This name has no LUN parameter after its eight bytes: 92 is already NVRAMVarSelectiveLogin.
       Code that steps through boot entries in nines must not include it. */
    NVRAMVarFcodeBootPortName0 = 84,
    NVRAMVarFcodeBootPortName1 = 85,
    NVRAMVarFcodeBootPortName2 = 86,
    NVRAMVarFcodeBootPortName3 = 87,
    NVRAMVarFcodeBootPortName4 = 88,
    NVRAMVarFcodeBootPortName5 = 89,
    NVRAMVarFcodeBootPortName6 = 90,
    NVRAMVarFcodeBootPortName7 = 91,
    NVRAMVarSelectiveLogin = 92,
    NVRAMVarEnableAltBootDevice = 93,
    NVRAMVarEnableBootOrderList = 94,
    NVRAMVarEnableSelectiveLUN = 95,
    NVRAMVarForceWorldLogin = 96,
    NVRAMVarLinkDownTimeout = 97,
    /* Alternates 1 to 3 are blocks of nine numbers: eight name bytes, then the LUN. Alternate k
       starts at 98 + 9 x (k - 1), so alternate 3 starts at 116 and its LUN is 116 + 8 = 124. */
    NVRAMVarAlt1BootPortName0 = 98,
    NVRAMVarAlt1BootPortName1 = 99,
    NVRAMVarAlt1BootPortName2 = 100,
    NVRAMVarAlt1BootPortName3 = 101,
    NVRAMVarAlt1BootPortName4 = 102,
    NVRAMVarAlt1BootPortName5 = 103,
    NVRAMVarAlt1BootPortName6 = 104,
    NVRAMVarAlt1BootPortName7 = 105,
    NVRAMVarAlt1BootLUNNumber = 106,
    NVRAMVarAlt2BootPortName0 = 107,
    NVRAMVarAlt2BootPortName1 = 108,
    NVRAMVarAlt2BootPortName2 = 109,
    NVRAMVarAlt2BootPortName3 = 110,
    NVRAMVarAlt2BootPortName4 = 111,
    NVRAMVarAlt2BootPortName5 = 112,
    NVRAMVarAlt2BootPortName6 = 113,
    NVRAMVarAlt2BootPortName7 = 114,
    NVRAMVarAlt2BootLUNNumber = 115,
    NVRAMVarAlt3BootPortName0 = 116,
    NVRAMVarAlt3BootPortName1 = 117,
    NVRAMVarAlt3BootPortName2 = 118,
    NVRAMVarAlt3BootPortName3 = 119,
    NVRAMVarAlt3BootPortName4 = 120,
    NVRAMVarAlt3BootPortName5 = 121,
    NVRAMVarAlt3BootPortName6 = 122,
    NVRAMVarAlt3BootPortName7 = 123,
    NVRAMVarAlt3BootLUNNumber = 124,
    /* The run of alternate boot entries breaks here. Applying the formula for alternates 1 to 3 to
       alternate 4 would give 125, which is this parameter, not a boot name byte. */
    NVRAMVarSubSystemVendorID0 = 125,
    NVRAMVarSubSystemDeviceID0 = 126,
    NVRAMVarSubSystemVendorID1 = 127,
    NVRAMVarSubSystemDeviceID1 = 128,
    NVRAMVarCheckSum = 129,
    NVRAMVarEnableFabricAssigWWPN = 130,
    NVRAMVarEnableFabricAssgBootLun = 131,
    NVRAMVarEnableDPort = 132,
    NVRAMVarExtBBCrd4LR = 133,
    NVRAMVarEnableDistanceSupport = 134,
    NVRAMVarMinSpeed = 135,
    NVRAMVarPreferFCP = 136,
    NVRAMVarDisableScm = 137,
    NVRAMVarScmrDriverDefault = 138,
    NVRAMVarScmrDefaultQueue = 139,
    NVRAMVarScmrDriverThrottling = 140,
    NVRAMVarScmrProfile = 141,
    NVRAMVarConsoleOutDisable = 142,
    NVRAMVarUefiBofm = 143,
    NVRAMVarActiveBofmTarget0 = 144,
    NVRAMVarActiveBofmTarget1 = 145,
    NVRAMVarBofmBootTarget = 146,
    NVRAMVarPortError = 147,
    NVRAMVarNVMeEnableBit = 148,
    /* Alternates 4 to 7 form a second run of nine-number blocks. Alternate k starts at 149 + 9 x
       (k - 4), so alternate 6 starts at 167 and has its LUN at 175. */
    NVRAMVarAlt4BootPortName0 = 149,
    NVRAMVarAlt4BootPortName1 = 150,
    NVRAMVarAlt4BootPortName2 = 151,
    NVRAMVarAlt4BootPortName3 = 152,
    NVRAMVarAlt4BootPortName4 = 153,
    NVRAMVarAlt4BootPortName5 = 154,
    NVRAMVarAlt4BootPortName6 = 155,
    NVRAMVarAlt4BootPortName7 = 156,
    NVRAMVarAlt4BootLUNNumber = 157,
    NVRAMVarAlt5BootPortName0 = 158,
    NVRAMVarAlt5BootPortName1 = 159,
    NVRAMVarAlt5BootPortName2 = 160,
    NVRAMVarAlt5BootPortName3 = 161,
    NVRAMVarAlt5BootPortName4 = 162,
    NVRAMVarAlt5BootPortName5 = 163,
    NVRAMVarAlt5BootPortName6 = 164,
    NVRAMVarAlt5BootPortName7 = 165,
    NVRAMVarAlt5BootLUNNumber = 166,
    NVRAMVarAlt6BootPortName0 = 167,
    NVRAMVarAlt6BootPortName1 = 168,
    NVRAMVarAlt6BootPortName2 = 169,
    NVRAMVarAlt6BootPortName3 = 170,
    NVRAMVarAlt6BootPortName4 = 171,
    NVRAMVarAlt6BootPortName5 = 172,
    NVRAMVarAlt6BootPortName6 = 173,
    NVRAMVarAlt6BootPortName7 = 174,
    NVRAMVarAlt6BootLUNNumber = 175,
    NVRAMVarAlt7BootPortName0 = 176,
    NVRAMVarAlt7BootPortName1 = 177,
    NVRAMVarAlt7BootPortName2 = 178,
    NVRAMVarAlt7BootPortName3 = 179,
    NVRAMVarAlt7BootPortName4 = 180,
    NVRAMVarAlt7BootPortName5 = 181,
    NVRAMVarAlt7BootPortName6 = 182,
    NVRAMVarAlt7BootPortName7 = 183,
    NVRAMVarAlt7BootLUNNumber = 184,
    NVRAMVarPortDisableState = 185,
    NVRAMVarEnableFabricPriority = 186,
    NVRAMVarEnableVirtualLane = 187,
    /* One past the last parameter, so valid numbers are 0 to 187. A new parameter takes 188 and
       moves this marker up; code that loops to NVRAMVarEnd then covers it after a rebuild. */
    NVRAMVarEnd = 188
} EnumNVRAMVar;

/* Bytes of an NVRAM image. */
#define SD_NVRAM_IMAGE_SIZE 512u

/* NVRAM and VPD. Port-number and Mode arguments are not used. */
SD_EXPORT SDStatusCode SDGetNVRam(int Device, SD_UINT16 HbaDevPortNum, SD_UINT32 Mode, SD_UINT8 *pBuffer,
                                  SD_UINT32 BufferSize);
/* The second argument is DisableReset, where SDGetNVRam has a port number. Both are SD_UINT16, so
   the compiler does not notice if a port number is passed here by mistake. The image is
   SD_NVRAM_IMAGE_SIZE bytes. */
SD_EXPORT SDStatusCode SDUpdateNVRam(int Device, SD_UINT16 DisableReset, SD_UINT32 Mode, SD_UINT8 *pBuffer,
                                     SD_UINT32 BufferSize);
/* The size goes by pointer, unlike in SDGetNVRam, so the caller needs a variable that the call may
   change. */
SD_EXPORT SDStatusCode SDGetVpd(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8 *pBuffer, SD_UINT32 *pBufferSize);
/* Takes its size by pointer as well, even though the data goes towards the adapter; a constant
   cannot be passed directly. */
SD_EXPORT SDStatusCode SDUpdateVpd(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8 *pBuffer, SD_UINT32 *pBufferSize);
/* The parameter's value in the caller's 512-byte image (0 for an unknown or
 * absent parameter); 0x2000006D when the handle is unknown. */
SD_EXPORT SD_UINT32 SDGetVariableValue(int Device, void *pNVRam, EnumNVRAMVar parmNumber);
/* Changes the caller's 512-byte image in memory only. */
SD_EXPORT SDStatusCode SDSetVariableValue(int Device, void *pNVRam, EnumNVRAMVar parmNumber, SD_UINT32 dwSetValue);
/* Acts through the handle alone and takes no image. Edits made with SDSetVariableValue exist only
   in the caller's buffer until SDUpdateNVRam is given that buffer. */
SD_EXPORT SDStatusCode SDReloadNvramAndInitFw(int Device, SD_UINT16 HbaDevPortNum);

/* Online flash update. */
SD_EXPORT SDStatusCode SDGetFlashUpdateCapabilities(int Device, SD_UINT16 HbaDevPortNum, SD_UINT64 *pCapabilities);
/* Attributes is a 64-bit mask like the one SDGetFlashUpdateCapabilities returns, so keep it in an
   SD_UINT64; a 32-bit variable would lose the upper half. */
SD_EXPORT SDStatusCode SDSendFlashUpdateFWAttributes(int Device, SD_UINT16 HbaDevPortNum, SD_UINT64 Attributes,
                                                     SD_UINT32 OutageDuration);
/* Opens an update session and hands its token back through pToken. Keep the token for as long as
   the session lasts, because SDEndFlashUpdate asks for it. */
SD_EXPORT SDStatusCode SDStartFlashUpdate(int Device, SD_UINT16 HbaDevPortNum, int32_t *pToken);
/* Token is the value SDStartFlashUpdate stored, passed by value this time. It is a signed int32_t
   in both calls, so do not narrow it or treat a negative value as an error. */
SD_EXPORT SDStatusCode SDEndFlashUpdate(int Device, SD_UINT16 HbaDevPortNum, int32_t Token);
/* Takes neither a port number nor a token, only the handle. SD_FLASH_UPDATE_CAP_ONLINE is the bit
   to look for in the capabilities before relying on online update. */
SD_EXPORT SDStatusCode SDOnlineActivateFlashUpdate(int Device);

/* The online-update capability bit SDGetFlashUpdateCapabilities sets. */
#define SD_FLASH_UPDATE_CAP_ONLINE 0x4u

#ifdef __cplusplus
}
#endif

#endif
