// The library's internal interface, by concern: the data model, the globals
// and port queries, the driver-call wrapper, the driver texts and the shape
// of a C entry point. Includers that need one concern may include its header.
#pragma once

#include "bk_dbg.h"
#include "bk_devices.h"
#include "bk_driver_call.h"
#include "bk_entry.h"
#include "bk_globals.h"
#include "bk_model.h"
#include "bk_records.h"
#include "bk_text.h"
#include "bksdm/sd_types.h"
#include "vmkapi_mgmt.h"
