// The iSCSI port configuration class (BrenikiSCSI_Port_Config): one
// instance per iSCSI function, keyed as the iSCSI port class, with its 31
// session and TCP settings. The unified API of this system builds no
// iSCSI entries, so on it the class has no instances.
#pragma once

#include "cmpiwrap/broker.h"
#include "nic_class_pattern.h"

CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Port_Config)
// Writes the listed settings with their bits only (code 6 on a failure).
CmpiStatus setInstance_iSCSI_Port_Config(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const CmpiInstance& instance,
                                         const char** properties);
