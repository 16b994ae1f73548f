/* The FC link settings of chip types 24 to 27 kept in the FC board
 * configuration region (0xBA; on chip type 27 also the second copy 0x10B):
 * forward error correction (FEC) and buffer-to-buffer credit recovery
 * (BBCR) per port, their displays and all-adapter commands, and the FEC
 * error counters of the firmware's private statistics. The records
 * (FecDataInfo, BBCreditInfo) are in "morix/brdcfg.h". Statuses are in
 * "morix/morix_status.h". */
#ifndef MORIX_FCBRDCFG_H
#define MORIX_FCBRDCFG_H

#include "morix/brdcfg.h"
#include "morix/morix_status.h"
#include "morix/morix_types.h"

#include "bksdm/sd_port.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _SDMDevice SDMDevice;

/* The two copies of the region and the places of its checksums. */
#define FCBRDCFG_PRIMARY_REGION 0xBAu
#define FCBRDCFG_SECONDARY_REGION 0x10Bu
#define FCBRDCFG_CHECKSUM_AT 8u
#define FCBRDCFG_SERDES_START 0x1200u
#define FCBRDCFG_SERDES_CHECKSUM_AT 0x1208u
#define FCBRDCFG_SERDES_END 0xEE00u
/* Port p's link-settings byte: 0x332 + 0x3C0 * (p - 1); its host FEC
 * support byte lies 4 above. */
#define FCBRDCFG_LINK_BYTE 0x332u
#define FCBRDCFG_PORT_STRIDE 0x3C0u

/* Zeroes the four bytes at iBrdCfgChkSumIdx, stores there the two's
 * complement of the little-endian word sum of [0, iBrdCfgDataLen), then the
 * same at iSerdesChkSumIdx for [iBrdCfgDataLen, iSerdesDataLen) (an end
 * offset), and returns the serdes checksum. When an index or span passes
 * `size` nothing is stored and the result is 0. */
MORIX_EXPORT uint32_t ComputeFCBoardConfigAreaChecksum(uint8_t *buffer, uint32_t size, uint32_t iBrdCfgChkSumIdx,
                                                       uint32_t iBrdCfgDataLen, uint32_t iSerdesChkSumIdx,
                                                       uint32_t iSerdesDataLen);

/* --- FEC settings ------------------------------------------------------ */

/* Reads the FEC setting of the port named by record->PortNumber (0 = every
 * port) from the active copy into FECPort1-FECPort4. 0; 8 no device; 121
 * chip type 23 or lower; else the region layer's or the template walk's
 * status. */
MORIX_EXPORT uint32_t GetAdapterFECSupportInfo(SDMDevice *device, FecDataInfo *record);
/* Writes the record's FEC settings (CmdType 1) into the inactive copy (chip
 * type 27, then made active) or region 0xBA, without resetting the adapter.
 * 0; 201 written, active after a reboot; 8; 121; 36 on chip type 27 when
 * the active copy is unknown (nothing read or written); 311 the write, the
 * switch or the lock failed, or the change would flip a configured BB_SC_N
 * (chip type 27); else the region layer's or the template walk's status. */
MORIX_EXPORT uint32_t ConfigureAdapterFECSupport(SDMDevice *device, FecDataInfo *record);
MORIX_EXPORT uint32_t XML_EmitDisplayAdapterFECInfo(SDMDevice *device, FecDataInfo *record, uint32_t mainHeader,
                                                    uint32_t adapterHeader);
MORIX_EXPORT uint32_t DisplayAdapterHostFECSupportInfo(SDMDevice *device, uint32_t allPorts, uint32_t mainHeader,
                                                       uint32_t adapterHeader);
MORIX_EXPORT uint32_t DisplayAllAdaptersHostFECSupportInfo(uint32_t allPorts);
/* fec: 0 disables, anything else enables. */
MORIX_EXPORT uint32_t ConfigureAdapterHostFECSupport(SDMDevice *device, int32_t fec, uint32_t allPorts);
MORIX_EXPORT uint32_t ConfigureAllAdaptersHostFECSupport(int32_t fec, uint32_t allPorts);

/* --- Buffer-to-buffer credit recovery --------------------------------- */

/* The credit recovery bits of the record's ports in the region image
 * (CmdType 1 writes them and renews both checksums; else reads them).
 * `region` is not used. */
MORIX_EXPORT uint32_t AccessAdapterBBCRConfigData(SDMDevice *device, BBCreditInfo *record, uint8_t *buffer,
                                                  uint32_t size, uint32_t region);
MORIX_EXPORT uint32_t GetAdapterBBCRInfo(SDMDevice *device, BBCreditInfo *record, uint32_t allPorts);
MORIX_EXPORT uint32_t ConfigureAdapterBBCR(SDMDevice *device, BBCreditInfo *record);
MORIX_EXPORT uint32_t ConfigureAdapterBBCRSCN(SDMDevice *device, int32_t enable, uint8_t bbscn, uint32_t allPorts);
MORIX_EXPORT uint32_t ConfigureAllAdaptersBBCRSCN(int32_t enable, uint8_t bbscn, uint32_t allPorts);
MORIX_EXPORT uint32_t GetAdapterBBCreditInfo(SDMDevice *device, BBCRDATA *data);
MORIX_EXPORT uint32_t CopyBBCreditData(SDMDevice *device, const BBCRDATA *data, BBCreditInfo *record);
MORIX_EXPORT uint32_t GetAdapterBBCreditData(SDMDevice *device, BBCreditInfo *record, uint32_t allPorts);
/* The offline reason text, cut to `size` with its terminator; null (the
 * buffer untouched) without a buffer or for size 0. */
MORIX_EXPORT char *GetBBCreditOfflineReasonCodeString(uint8_t code, char *text, uint32_t size);
MORIX_EXPORT uint32_t DisplayAdapterBBCreditsInfo(SDMDevice *device, uint32_t allPorts, uint32_t runtime,
                                                  uint32_t mainHeader, uint32_t adapterHeader);
MORIX_EXPORT uint32_t XML_EmitDisplayAdapterBBCreditsInfo(SDMDevice *device, BBCreditInfo *record, uint32_t runtime,
                                                          uint32_t mainHeader, uint32_t adapterHeader);
MORIX_EXPORT uint32_t DisplayAllAdaptersBBCreditsInfo(uint32_t allPorts, uint32_t runtime);
MORIX_EXPORT uint32_t DisplayAdapterBBCreditsStats(SDMDevice *device, uint32_t unused, uint32_t mainHeader,
                                                   uint32_t adapterHeader);
MORIX_EXPORT uint32_t XML_EmitDisplayAdapterBBCreditsStats(SDMDevice *device, uint8_t state, uint32_t received,
                                                           uint32_t transmitted, uint32_t mainHeader,
                                                           uint32_t adapterHeader);
MORIX_EXPORT void PrintBBCrData(const BBCRDATA *data);

/* --- FEC error counters ------------------------------------------------ */

MORIX_EXPORT uint32_t ResetFECCounters(SDMDevice *device);
MORIX_EXPORT uint32_t ResetAdapterFECErrorCounters(SDMDevice *device, uint32_t allPorts, uint32_t mainHeader,
                                                   uint32_t adapterHeader);
/* `unused` is not consulted. */
MORIX_EXPORT uint32_t ResetAllAdaptersFECErrorCounters(SDMDevice *unused, uint32_t allPorts, uint32_t mainHeader,
                                                       uint32_t adapterHeader);
MORIX_EXPORT uint32_t DisplayAdapterFECErrorCounters(SDMDevice *device, uint32_t allPorts, uint32_t mainHeader,
                                                     uint32_t adapterHeader);
MORIX_EXPORT uint32_t XML_EmitDisplayAdapterRcvdFECErrorCounters(SDMDevice *device, uint32_t allPorts,
                                                                 uint32_t mainHeader, uint32_t adapterHeader,
                                                                 double corrected, double uncorrected);

#ifdef __cplusplus
}
#endif

#endif
