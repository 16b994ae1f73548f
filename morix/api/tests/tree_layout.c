/* The adapter tree's records as a C compiler lays them out: the public
 * header asserts their sizes and key offsets here too, and the test
 * compares the sizes with the C++ build's. */
#include "morix/common2.h"
#include "morix/iscsi_records.h"

#include <stddef.h>

_Static_assert(offsetof(_morix_protocol_t, FCInfo) == 0 && offsetof(_morix_protocol_t, NICInfo) == 0 &&
                   offsetof(_morix_protocol_t, iSCSIInfo) == 0,
               "the views share the entry's first bytes");
_Static_assert(offsetof(_morix_fc_info_t, Device) == 16, "FC device copy");
_Static_assert(offsetof(_morix_adapter_t, Next) == 736, "adapter next");

size_t c_tree_record_size(int which) {
    switch (which) {
    case 0: return sizeof(_morix_list_t);
    case 1: return sizeof(_morix_adapter_t);
    case 2: return sizeof(_morix_phy_port_t);
    case 3: return sizeof(_morix_protocol_t);
    case 4: return sizeof(MORIX_SDMDevice);
    case 5: return sizeof(MORIX_SDMTarget);
    case 6: return sizeof(MORIX_SDMLun);
    case 7: return sizeof(_morix_npar_mgmt_t);
    case 8: return sizeof(MORIX_ISCSI_PORT_CONFIG);
    case 9: return sizeof(MORIX_ISCSI_HBA_PARAMS);
    default: return 0;
    }
}
