// NVMe targets of a port (built at load from the port summary), their driver
// queries, and the SCSI commands answered for them from NVMe Identify data.
#pragma once

#include "bk_api.h"
#include "bk_scsi_records.h"
#include "bksdm/sd_types.h"

#include <cstdint>
#include <span>
#include <vector>

// Keys of bkfcapi_get_nvme_tgt.
inline constexpr std::uint8_t kNvmeKeyWwnn = 1;
inline constexpr std::uint8_t kNvmeKeyWwpn = 2;
inline constexpr std::uint8_t kNvmeKeyPortId = 3;
inline constexpr std::uint8_t kNvmeKeyTgtNo = 4;

// Lists. Targets, controllers and queue ids are freed with the port record.
bk_nvme_tgt* bkfcapi_alloc_nvme_tgt(bk_priv_db* pdb);
void bkfcapi_free_all_nvme_tgt(bk_priv_db* pdb);
bk_nvme_tgt* bkfcapi_get_nvme_tgt(bk_priv_db* pdb, std::uint8_t type, const void* id);
void bkfcapi_nvme_add_lun_in_list(bk_nvme_tgt* tgt, std::uint32_t lun);
int bkfcapi_is_nvme_lun_present(const bk_priv_db* pdb, const bk_nvme_tgt* tgt, std::uint32_t lun);
const bk_nvme_ctrl* bkfcapi_get_first_nvme_ctrl(const bk_priv_db* pdb, const bk_nvme_tgt* tgt);
const std::uint16_t* bkfcapi_get_first_nvme_qid(const bk_priv_db* pdb, const bk_nvme_tgt* tgt,
                                                const bk_nvme_ctrl* ctrl);

// Builders.
void bkfcapi_create_nvme_tgt_list(bk_priv_db* pdb, const bk::bk_get_port_summary_data& summary);
void bkfcapi_create_nvme_ctrl_list(bk_priv_db* pdb, bk_nvme_tgt* tgt, const bk::bk_nvme_ctrl_nums& nums);
void bkfcapi_create_nvme_qid_list(bk_nvme_ctrl* ctrl, const bk::bk_nvme_queue_ids& qids);

// Driver queries: the driver status (7 and 8 also count for the
// pass-through), 17 without memory, 1 when the channel failed; on success the
// caller's record is replaced by the answer.
std::uint32_t bkfcapi_get_nvme_ctrl_nums(const bk_priv_db* pdb, bk::bk_nvme_ctrl_nums* nums);
std::uint32_t bkfcapi_get_nvme_queue_ids(const bk_priv_db* pdb, bk::bk_nvme_queue_ids* qids);
std::uint32_t bkfcapi_send_nvme_passthru(const bk_priv_db* pdb, bk::bk_nvme_passthru* pt);
std::uint32_t bkfcapi_get_nvme_host_info(const bk_priv_db* pdb, bk::bk_nvme_host_info* info);
// 0 once the target's Identify Controller page is cached, else a status.
std::uint32_t bkfcapi_save_nvme_controller_info(const bk_priv_db* pdb, bk_nvme_tgt* tgt);

// Answers a SCSI command for an NVMe target (an SD status). Only CDB bytes 0
// to 2, the LUN and the response buffer are used; no sense is produced.
SDStatusCode bkfcapi_send_nvme_scsi_passthru_fc(const bk_priv_db* pdb, bk_nvme_tgt* nvme, std::uint16_t lun,
                                                const std::uint8_t* cdb, std::uint32_t cdb_len, void* resp,
                                                std::uint32_t resp_size);

namespace bk::nvme {

// Controller numbers of a CtrlNums answer: non-zero slots in order, at most
// `count` of them.
std::vector<std::uint16_t> controller_numbers(std::span<const std::uint16_t> slots, std::uint32_t count);
// Queue ids of a QID bitmap, lowest first, at most `count` of them.
std::vector<std::uint16_t> queue_ids(std::span<const std::uint64_t> bitmap, std::uint32_t count);
// Port summary entries that are NVMe targets (DeviceFlags 0x800), in order;
// `total` is bounded by the entries the buffer holds.
std::vector<EXT_DEVICEDATAENTRY> nvme_entries(const bk_get_port_summary_data& summary);

// The emulations from Identify pages (4096 bytes each; a shorter span is
// read as zero-padded). Each returns an SD status and writes only inside
// `resp`, nothing at all unless it returns 0.
SDStatusCode inquiry_standard(std::span<const std::uint8_t> ctrl, std::span<std::uint8_t> resp);
SDStatusCode inquiry_serial_page(std::span<const std::uint8_t> ctrl, std::span<std::uint8_t> resp);
SDStatusCode read_capacity10(std::span<const std::uint8_t> ns, std::span<std::uint8_t> resp);
SDStatusCode read_capacity16(std::span<const std::uint8_t> ns, std::span<std::uint8_t> resp);
// REPORT LUNS from an active namespace id list: fills `resp` and returns the
// namespace ids listed (as LUNs), or a status with nothing written.
struct LunReport {
    SDStatusCode status = 0;
    std::vector<std::uint32_t> luns;
};
LunReport report_luns(std::span<const std::uint8_t> id_list, std::span<std::uint8_t> resp);

}  // namespace bk::nvme
