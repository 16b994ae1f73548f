// The library's globals: the port and PCI-function lists with their lock and
// handles, the driver's two management interfaces, and the port queries
// every area uses.
#pragma once

#include "bk_model.h"
#include "bk_records.h"
#include "vmkapi_mgmt.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

// The lists: position in bkfcapi_pdb is the SD instance number.
using bk_pdb_list = std::vector<std::unique_ptr<bk_priv_db>>;
using bk_hw_info_list = std::vector<std::unique_ptr<bk_hw_info>>;
// Never destroyed by the C++ run-time: the library's own teardown frees
// their records when it is unmapped, after every static destructor has run.
extern bk_pdb_list& bkfcapi_pdb;
extern bk_hw_info_list& bkfcapi_hw_info;
extern int load_library_done;
extern int bk_cna_callbacks_supported;

// The driver's two management interfaces and their open handles.
extern const vmk_MgmtApiSignature bk_fcapi_sig;
extern const vmk_MgmtApiSignature bk_cnaapi_sig;
extern const std::array<vmk_MgmtCallbackInfo, bk::kFcCallbackSizes.size()> bk_fcapi_callbacks;
extern const std::array<vmk_MgmtCallbackInfo, bk::kCnaCallbackSizes.size()> bk_cnaapi_callbacks;
extern vmk_MgmtUserHandle bk_fcapi_handle;
extern vmk_MgmtUserHandle bk_cnaapi_handle;

// Held exclusively by load, unload, open and close, and shared by every SD
// call for as long as it uses a port record.
std::shared_mutex& bkfcapi_list_lock();

// Resolves a handle under the shared list lock, which it keeps until the end
// of the SD call, so that a concurrent last close cannot free the record.
class bk_port_ref {
public:
    explicit bk_port_ref(std::uint32_t handle);
    bk_priv_db* get() const { return pdb_; }
    bk_priv_db* operator->() const { return pdb_; }
    explicit operator bool() const { return pdb_ != nullptr; }

private:
    std::shared_lock<std::shared_mutex> lock_;
    bk_priv_db* pdb_ = nullptr;
};

std::uint64_t bkfcapi_load_lib();
std::uint64_t bkfcapi_unload_lib();

bk_priv_db* bkfcapi_get_pdb_from_user_handle(std::uint32_t handle);
bk_priv_db* bkfcapi_get_pdb_from_user_instance(std::uint32_t instance);
int bkfcapi_get_instance_from_pdb(const bk_priv_db* pdb, std::uint32_t* instance);
bk_priv_db* bkfcapi_get_pdb_from_adaptername(const char* name);
int bkfcapi_open_adapter(bk_priv_db* pdb, std::uint32_t instance, std::uint32_t* handle);
int bkfcapi_close_adapter(bk_priv_db* pdb);
std::uint32_t bkfcapi_get_open_adapter_count();
bk_priv_db* bkfcapi_alloc_pdb();
void bkfcapi_free_pdb(bk_priv_db* pdb);
void bkfcapi_free_all_pdb();
bk_hw_info* bkfcapi_alloc_hw_info();
void bkfcapi_free_hw_info(bk_hw_info* hw);
void bkfcapi_free_all_hw_info();
bk_priv_db* bkfcapi_get_phy_pdb(const bk::bk_hba_chip& chip);
bk_priv_db* bkfcapi_get_vport_from_wwn(const bk_priv_db* ppdb, const std::uint8_t* wwnn, const std::uint8_t* wwpn);
bk_priv_db* bkfcapi_get_other_port_pdb_from_pdb(const bk_priv_db* pdb);
bk_priv_db* bkfcapi_get_quad_port_pdb_from_pdb(const bk_priv_db* pdb, std::uint8_t port_num);
std::uint32_t bkfcapi_is_new_speed_defs(const bk_priv_db* pdb);
void bkfcapi_chg_endian(std::uint8_t* buf, std::uint32_t size);
int bkfcapi_is_wwn_zero(const std::uint8_t* wwn);

// Driver wrappers of the port queries: each returns the driver status (0, or
// 7 and 8 where the query takes a short transfer as success), 17 when the
// record cannot be allocated, 1 when the channel did not deliver it.
std::uint32_t bkfcapi_query_hbanode(const bk_priv_db* pdb, bk::bk_hba_node* node);
std::uint32_t bkfcapi_query_hbaport(const bk_priv_db* pdb, bk::bk_hba_port* port);
std::uint32_t bkfcapi_query_hbachip(const bk_priv_db* pdb, bk::bk_hba_chip* chip);
std::uint32_t bkfcapi_query_hbaport_ex(const bk_priv_db* pdb, bk::bk_hba_port_ex* port);
std::uint32_t bkfcapi_query_hbanode_ex(const bk_priv_db* pdb, bk::bk_hba_node_ex* node);
std::uint32_t bkfcapi_query_driver(const bk_priv_db* pdb, bk::bk_query_driver_data* drv);
std::uint32_t bkfcapi_query_fw(const bk_priv_db* pdb, bk::bk_query_fw_data* fw);
std::uint32_t bkfcapi_query_discport(const bk_priv_db* pdb, std::uint16_t disc_port_idx, bk::bk_disc_port_op_data* out);
std::uint32_t bkfcapi_query_disctgt(const bk_priv_db* pdb, std::uint16_t disc_tgt_id, bk::bk_disc_target_op_data* out);
std::uint32_t bkfcapi_get_port_summary(const bk_priv_db* pdb, std::uint32_t* pdb_type,
                                       bk::bk_get_port_summary_data* out);
