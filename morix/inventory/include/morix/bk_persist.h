/* The persistent binding stores of the failover layer: the new-form store
 * "/etc/<module>.conf" (mirrored into the driver's configuration module
 * object), the old-form "bk2xopts=" option on the driver's options line of
 * the modules configuration file, the load-balancing tokens that share the
 * new-form text, and the utilities they share.
 *
 * Every operation answers an SD status: 0, 0x20000064 invalid parameter (a
 * bad module name, a slot or list out of range), 0x20000067 the library lock
 * could not be had, 0x20000074 out of memory, 0x20000076 the old numeric
 * option form, 0x20000078 persistent data missing or unusable. */
#ifndef MORIX_BK_PERSIST_H
#define MORIX_BK_PERSIST_H

#include "morix/bkfoapi.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SD_ERR_OLD_OPTION_FORM 0x20000076u
#define SD_ERR_PERSIST_DATA 0x20000078u

/* A store text holds at most this many bytes; text buffers of the C entry
 * points hold that many and a terminator. */
#define BKAPI_STORE_TEXT_MAX 300000u
#define BKAPI_STORE_BUFFER_SIZE (BKAPI_STORE_TEXT_MAX + 1u)
/* An options line of the modules configuration file, its line end and its
 * terminator. */
#define BKAPI_OLD_LINE_SIZE 65536u

/* Where the targets of a written text come from. */
#define BKAPI_SOURCE_ADAPTERS_ONLY 0
#define BKAPI_SOURCE_PORT_SUMMARY 1
#define BKAPI_SOURCE_LUN_DATA 2

#pragma pack(push, 1)

/* One (target, load-balancing type) pair. */
typedef struct _LbTypeEntry {
    uint8_t tgtname[8];
    uint32_t lbtype;
    uint8_t Reserved12[12];
} LbTypeEntry;

/* Header of a load-balancing list; the entries follow it. */
typedef struct _LbTypeList {
    uint16_t instance;
    uint16_t count;
    uint8_t Reserved4[28];
    LbTypeEntry entry[1];
} LbTypeList;

#pragma pack(pop)

/* Room of the policy record of one adapter and of the list of all pairs. */
#define LB_POLICY_ENTRIES 256u
#define LB_ALL_ENTRIES 8192u
#define LB_LIST_SIZE(entries) (32u + 24u * (entries))

/* --- Utilities ----------------------------------------------------------- */

/* The store file "/etc/<module>.conf" into `buffer` (BKAPI_STORE_BUFFER_SIZE
 * bytes, terminated). */
MORIX_EXPORT uint32_t bkapi_get_opt_from_file(const char *module, char *buffer);
/* Saves `text` as the store file; the previous one stays as ".bak". */
MORIX_EXPORT uint32_t bkapi_save_line_to_file(const char *module, const char *text);
/* Puts ".bak" back in place of the store file: 0; non-zero (the store file
 * removed) without a backup. */
MORIX_EXPORT int bkapi_restore_config_file(const char *module);
/* *has_old_data 1 when the old modules file has "bk2xopts=" data on the
 * module's options line. */
MORIX_EXPORT uint32_t bkapi_read_old_conf_file(const char *module, uint8_t *has_old_data);
/* Marks the module's options line for the new store. */
MORIX_EXPORT uint32_t bkapi_update_old_conf_file(const char *module, uint32_t instance);

/* Mask texts: 64 hex digits for LUNs `top` down to `top` - 255. The writers
 * put the digits at text + *position and advance it by 64; text must hold
 * them and a terminator. The readers need 64 hex digits. */
MORIX_EXPORT uint32_t bkapi_write_default_preferred(char *text, const uint8_t *flags, uint32_t *position, uint32_t top);
MORIX_EXPORT void bkapi_write_default_disabled(char *text, const uint8_t *flags, uint32_t *position, uint32_t top);
MORIX_EXPORT uint32_t bkapi_read_default_preferred(const char *text, uint8_t *flags, uint32_t top);
MORIX_EXPORT uint32_t bkapi_read_default_disabled(const char *text, uint8_t *flags, uint32_t top);

/* Numbers the paths of every target 0, 1, 2, ... across the 32 slots. */
MORIX_EXPORT uint32_t bkapi_validate_portsummary_data(HbaDataList *list);

/* --- New-form store ------------------------------------------------------ */

/* 0 when both buffers of slots 0..n-1 were allocated and zeroed, 1 when an
 * allocation failed; free with bkapi_free_hbalist_databufs either way. */
MORIX_EXPORT uint32_t bkapi_alloc_hbalist_databufs(HbaDataList *list, uint32_t slots);
MORIX_EXPORT void bkapi_free_hbalist_databufs(HbaDataList *list, uint32_t slots);
MORIX_EXPORT uint32_t bkapi_get_data_from_line(const char *text, HbaDataList *list);
MORIX_EXPORT uint32_t bkapi_get_data_from_line_for_wwpn(const char *text, HbaDataList *list, const uint8_t *port_name);
/* Writes the store text into `output` (BKAPI_STORE_BUFFER_SIZE bytes). */
MORIX_EXPORT uint32_t bkapi_set_data_to_line(const HbaDataList *list, char *output, uint32_t source);
MORIX_EXPORT uint32_t bkapi_get_free_conf_inst(const HbaDataList *list, uint32_t *slot);
MORIX_EXPORT void update_new_targets_from_user(FoPortSummaryList *stored, const FoPortSummaryList *caller);
MORIX_EXPORT void update_new_luns_from_user(TGT_LUN_DATA_LIST *stored, const TGT_LUN_DATA_LIST *caller);
MORIX_EXPORT uint32_t FoGetDataFromPersistentStorage(uint32_t instance, TGT_LUN_DATA_LIST *lun_data,
                                                     FoPortSummaryList *port_summary, const FoAdapterKey *names);
MORIX_EXPORT uint32_t FoSetDataToPersistentStorage(uint32_t instance, const FoAdapterKey *names,
                                                   const TGT_LUN_DATA_LIST *lun_data,
                                                   const FoPortSummaryList *port_summary);

/* --- Old-form store ------------------------------------------------------ */

/* `line` is a BKAPI_OLD_LINE_SIZE buffer. */
MORIX_EXPORT uint32_t bkapi_get_optline_from_old_file(uint32_t instance, char *line);
MORIX_EXPORT uint32_t bkapi_set_optline_to_old_file(uint32_t instance, const char *line);
MORIX_EXPORT uint32_t bkapi_get_data_from_old_line(const char *line, HbaDataList *list);
MORIX_EXPORT uint32_t bkapi_set_data_to_old_line(char *line, const HbaDataList *list, uint32_t source);
/* `adapter` carries the adapter port name in bytes 8 to 15. */
MORIX_EXPORT uint32_t bkapi_get_data_from_old_persist_store(uint32_t instance, TGT_LUN_DATA_LIST *lun_data,
                                                            FoPortSummaryList *port_summary,
                                                            const FoAdapterKey *adapter);
MORIX_EXPORT uint32_t bkapi_set_data_to_old_persist_store(uint32_t instance, const FoAdapterKey *adapter,
                                                          const TGT_LUN_DATA_LIST *lun_data,
                                                          const FoPortSummaryList *port_summary);
MORIX_EXPORT uint32_t bkapi_get_old_persist_dev_entry_list(const char *module, HbaDataList *list);
MORIX_EXPORT uint32_t bkapi_get_old_persist_tgt_entry_list(const char *module, HbaDataList *list);
MORIX_EXPORT uint32_t bkapi_del_old_persist_dev_entry(const char *module, HbaDataList *list, uint8_t *deleted,
                                                      const uint8_t *port_name);
MORIX_EXPORT uint32_t bkapi_del_old_persist_tgt_entry(const char *module, HbaDataList *list, uint8_t *deleted,
                                                      const uint8_t *node_name);

/* --- Load-balancing types ------------------------------------------------ */

/* `list` is an LB_POLICY_ENTRIES list; set 0 reads, 1 applies and saves. */
MORIX_EXPORT uint32_t bkfoapi_get_set_lbtype(int handle, uint32_t index, LbTypeList *list, uint32_t set);
/* `content` is a BKAPI_STORE_BUFFER_SIZE text buffer. */
MORIX_EXPORT uint32_t bkfoapi_get_lbtype(uint32_t instance, LbTypeList *list, char *content, uint32_t capacity);
MORIX_EXPORT uint32_t bkfoapi_set_lbtype(uint32_t instance, const uint8_t *tgtname, uint32_t type, char *content,
                                         char *output, char *scratch);
MORIX_EXPORT uint32_t bkfoapi_get_lbtype_key(uint32_t type, uint32_t *key, char *content);
MORIX_EXPORT uint32_t bkfoapi_set_all_lbtype(const LbTypeList *list, const char *content);
/* `list` is an LB_ALL_ENTRIES list. */
MORIX_EXPORT uint32_t bkfoapi_get_all_lbtype(LbTypeList *list, const char *content);
MORIX_EXPORT uint32_t bkfoapi_get_data(uint32_t instance, char *content);
MORIX_EXPORT uint32_t bkfoapi_set_data(uint32_t instance, const char *content, uint32_t update_old);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(LbTypeEntry) == 24 && offsetof(LbTypeEntry, lbtype) == 8);
static_assert(offsetof(LbTypeList, count) == 2 && offsetof(LbTypeList, entry) == 32);
static_assert(LB_LIST_SIZE(LB_POLICY_ENTRIES) == 6176 && LB_LIST_SIZE(LB_ALL_ENTRIES) == 196640);
#endif

#endif
