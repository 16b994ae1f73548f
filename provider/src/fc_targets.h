// The remote ports (targets) the host's FC ports have discovered
// (Brenik_FCPort_Target) and the logical units behind them
// (Brenik_FCPort_Target_LUN): read from the target and LUN records the
// unified API keeps in each FC port's device record, in port-list order.
// A target is keyed by its port WWN and its FC port; its methods refresh
// its discovered-target data and read or set its iIDMA link speed.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"

#include <cstdint>
#include <string>

// ---- Targets ----

// The security state of a target's connection, as three texts.
struct SecureConnectionTexts {
    const char* RemoteType;
    const char* SessionState;
    const char* SecureMode;
};
// The texts of a target's secure-port entry; `belongs` tells whether the
// entry names the target (port name and port id).
SecureConnectionTexts SecureConnection(bool belongs, std::uint8_t remoteType, std::uint8_t remoteState,
                                       std::uint8_t authState);
SecureConnectionTexts SecureConnection(const MORIX_SDMTarget& target);
// 2 logged in over a path that is up, 1 a passive path, 3 otherwise.
CMPISint32 TargetPortState(const MORIX_SDMTarget& target);
// The failure text of a SetTargetLinkSpeed status.
const char* TargetLinkSpeedFailure(std::uint32_t status);

CmpiObjectPath makePath_FCPort_Target(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                      std::uint32_t portIndex, const MORIX_SDMTarget& target);
CmpiInstance makeInstance_FCPort_Target(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                        const char** properties, std::uint32_t portIndex,
                                        const MORIX_SDMTarget& target);

CmpiStatus enumInstanceNames_FCPort_Target(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                           const CmpiObjectPath& path);
CmpiStatus enumInstances_FCPort_Target(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                       const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FCPort_Target(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                     const CmpiObjectPath& path, const char** properties, bool returnInstance);
CmpiStatus invokeMethod_FCPort_Target(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                      const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                      CmpiArgs& out);

// ---- LUNs ----

// The low five bits of an INQUIRY's first byte.
int getDeviceType(int inquiryByte);
// The peripheral device type's text (the type masked to five bits).
const char* getDeviceTypeString(int type);
// The LUN's world-wide name as lower-case hex pairs joined by ":".
std::string LunNameText(const MORIX_SDMLun& lun);

CmpiObjectPath makePath_FCPort_Target_LUN(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                          std::uint32_t portIndex, const MORIX_SDMTarget& target,
                                          const MORIX_SDMLun& lun);
CmpiInstance makeInstance_FCPort_Target_LUN(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                            const char** properties, std::uint32_t portIndex,
                                            const MORIX_SDMTarget& target, const MORIX_SDMLun& lun);

CmpiStatus enumInstanceNames_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext& context,
                                               CmpiResult& result, const CmpiObjectPath& path);
CmpiStatus enumInstances_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                           const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties, bool returnInstance);
