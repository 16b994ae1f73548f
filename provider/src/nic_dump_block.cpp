/*
 * Holds the one argument block that dump requests and thread share.
 */
#include "nic_dump_block.h"

GetOstrafeCoreDumpThreadArgs gGetOstrafeCoreDumpThreadArgs{};
