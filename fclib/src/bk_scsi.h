// SCSI pass-through to LUNs behind a port, by SCSI address or by remote port
// WWN, and the driver's target/LUN helpers.
#pragma once

#include "bk_api.h"
#include "bk_scsi_records.h"

#include <cstdint>

// By SCSI address: the driver status (0, 7, 8 completed; 15 with the SCSI
// status in *pscsi_stat), 6 for a bad request, 17 without memory, 1 when the
// channel failed. *presp_buf_size returns the bytes read, *psense_buf_size
// the sense bytes copied on CHECK CONDITION.
std::uint32_t bkfcapi_send_scsipt_n(const bk_priv_db* pdb, const bk::EXT_SCSI_ADDR* pscsi_addr,
                                    const std::uint8_t* pcdb, std::uint32_t cdb_len, const void* preq_buf,
                                    std::uint32_t req_buf_size, void* presp_buf, std::uint32_t* presp_buf_size,
                                    std::uint8_t* psense_buf, std::uint32_t* psense_buf_size, std::uint8_t* pscsi_stat);
// By FC address (WWPN and Lun of the address): statuses as above;
// *scsi_stat receives the SCSI status, *SenseBufSize the sense length on
// CHECK CONDITION.
std::uint32_t bkfcapi_send_fc_scsipt_n(const bk_priv_db* pdb, const bk::EXT_FC_SCSI_ADDR* pDestAddr,
                                       const std::uint8_t* pCdbBuf, std::uint32_t ValidCdbLen, const void* pReqBuf,
                                       std::uint32_t ReqBufSize, void* pRespBuf, std::uint32_t RespBufSize,
                                       std::uint8_t* pSenseBuf, std::uint32_t* SenseBufSize, std::uint32_t* scsi_stat);

// The LUN number of the first addressing level; 0xFFFFFFFF for the extended
// method.
std::uint32_t bkfcapi_get_lun_addr(const bk::lun_8byte_t* lun);
// Callback 46 into the caller's list of `lun_data_list_len` bytes.
std::uint32_t bkfcapi_get_tgt_lun_data_list(const bk_priv_db* pdb, void* plun_data_list,
                                            std::uint32_t lun_data_list_len);
// Callback 47: the SCSI address of a remote port WWN (at most 8 bytes read).
std::uint32_t bkfcapi_wwpn_to_scsiaddr(const bk_priv_db* pdb, const std::uint8_t* pwwpn_buf, std::uint32_t buf_len,
                                       bk::EXT_SCSI_ADDR* pscsi_addr);
