/*
 * Serves the data center bridging settings of FC ports as CIM instances, asking the unified API
 * afresh on each request. A handler takes its names from the object path, walks the port list or
 * looks one entry up, and lets mpi_params decide whether that entry has an instance. A table of
 * names and readers supplies the plain properties; a second API call supplies the raw block, which
 * is left out when there is none. The shared port list is indexed directly, so it must not be
 * rebuilt while a handler runs.
 */
#include "fc_dcb_class.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "fc_port_list.h"
#include "fc_port_methods.h"
#include "fc_stats_class.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

namespace {

using Log = Brenik_NIC_Utils;
using Params = MORIX_DataCenterBridgingParams;

// Ends in a null pointer because the CMPI property filter takes the key list without a length.
const char* kDcbKeys[] = {"InstanceID", nullptr};

// One property: its CIM name and the function that reads its value. A plain function pointer is
// enough, since the readers capture nothing.
struct DcbProperty {
    const char* name;
    CmpiData (*value)(const Params&);
};

// One function is made per member pointer. The CIM type follows from the field's C++ type, so
// changing a field's type in the parameter structure also changes what clients receive.
template <auto Field>
CmpiData field(const Params& p) {
    return CmpiData(p.*Field);
}

// The size is written out and must match the rows. One row too many does not compile, but a size
// too large leaves rows with null pointers, which the loop over the table would call.
const std::array<DcbProperty, 21> kDcbProperties{{
    {"PortAccessNo", field<&Params::PortAccessNo>},
    {"DCBXEnable", field<&Params::DCBXEnable>},
    {"SANPriorityCoS", field<&Params::SANPriorityCoS>},
    {"FCPriorityCoS", field<&Params::FCPriorityCoS>},
    {"PortPauseType", field<&Params::PortPauseType>},
    {"FrameSize", field<&Params::FrameSize>},
    {"AddressingMode", field<&Params::AddressingMode>},
    {"PriorityTxtMode", field<&Params::PriorityTxtMode>},
    {"SANBandwidthPerc", field<&Params::SANBandwidthPerc>},
    {"SANUnusedBwToLAN", field<&Params::SANUnusedBwToLAN>},
    {"LANUnusedBwToSAN", field<&Params::LANUnusedBwToSAN>},
    {"Willing", field<&Params::Willing>},
    {"BwPercDcbxGroup0", field<&Params::BwPercDcbxGroup0>},
    {"BwPercDcbxGroup1", field<&Params::BwPercDcbxGroup1>},
    {"BwPercDcbxGroup2", field<&Params::BwPercDcbxGroup2>},
    {"BwPercDcbxGroup3", field<&Params::BwPercDcbxGroup3>},
    {"BwPercDcbxGroup4", field<&Params::BwPercDcbxGroup4>},
    {"BwPercDcbxGroup5", field<&Params::BwPercDcbxGroup5>},
    {"BwPercDcbxGroup6", field<&Params::BwPercDcbxGroup6>},
    {"BwPercDcbxGroup7", field<&Params::BwPercDcbxGroup7>},
    {"iSCSIPriorityCoS", field<&Params::iSCSIPriorityCoS>},
}};

// The port's MPI table parameters; nullopt when the unified API has none.
std::optional<Params> mpi_params(std::uint32_t index) {
    // Zeroed first, so a field the call leaves alone reads as 0. Every nonzero status counts as
    // "no parameters", so a failed read and a port without the table look the same to the callers.
    Params params{};
    if (MORIX_GetMpiConfigTableParams(g_FCPortList.entries[index].pDevice, &params) != 0) return std::nullopt;
    return params;
}

CmpiObjectPath makePath_FCPort_DCBParams(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                         std::uint32_t index) {
    // The index is not checked here and must be below the list's count. The instance takes its
    // InstanceID from the same entry, so path and property agree.
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(g_FCPortList.entries[index].InstanceID));
    return path;
}

// Adds the raw block if the port gives one. A failed call or an empty block just leaves the
// property unset, and the instance is still returned with its table settings.
void set_dcbx_buffer(const CmpiBroker& broker, CmpiInstance& instance, const FCPortListEntry& entry) {
    std::uint8_t* block = nullptr;
    std::uint32_t length = 0;
    const MorixStatus r = MORIX_GetDCBXParams(entry.pDevice, &block, &length);
    // Takes charge of the block before the status is tested, so that the early return and the
    // throw below are both covered.
    const provider::fcport::LibraryBuffer<std::uint8_t> held(block);
    if (r != 0 || length == 0 || block == nullptr) return;
    Log::DebugPrint("****** Successfully fetched DCBX Params for HBA[%u]", static_cast<unsigned>(entry.DeviceNumber));
    Log::DebugPrint("uBufferSize = %u", length);
    Log::DebugPrint("makeInstance_FCPort_DCBParams: Saving the content to DcbxParamsBuffer buffer...");
    try {
        // The reported length is capped at the block size: 300 would publish 256 bytes, while 40
        // publishes 40.
        const std::span<const std::uint8_t> bytes(block, std::min(length, kDcbxBlockBytes));
        instance.setProperty("DcbxParamsBuffer", CmpiData(provider::diag::array_of(broker, bytes, CMPI_uint8)));
    } catch (const CmpiStatus&) {
        // The caught status is replaced by a general failure with a fixed text. It is thrown on
        // through the handler, so during an enumeration the remaining ports are not visited.
        constexpr const char* kText = "Caught an exception while saving data to DcbxParamsBuffer!";
        Log::LogError("makeInstance_FCPort_DCBParams: Error: %s", kText);
        throw CmpiStatus(CMPI_RC_ERR_FAILED, kText);
    }
}

CmpiInstance makeInstance_FCPort_DCBParams(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                           const char** properties, std::uint32_t index, const Params* params) {
    const FCPortListEntry& entry = g_FCPortList.entries[index];
    CmpiInstance instance = broker.newInstance(makePath_FCPort_DCBParams(broker, className, nameSpace, index));
    // Must come before the properties are set, because CMPI applies the filter to the setProperty
    // calls that follow it.
    if (properties != nullptr) instance.setPropertyFilter(properties, kDcbKeys);
    instance.setProperty("InstanceID", CmpiData(field_text(entry.InstanceID)));
    // Without parameters the instance carries only its key. The handlers below pass a pointer only
    // after mpi_params succeeded, so they do not take this way.
    if (params == nullptr) {
        Log::LogError("makeInstance_FCPort_DCBParams: pNicMpiParams is NULL");
        return instance;
    }
    for (const DcbProperty& property : kDcbProperties) instance.setProperty(property.name, property.value(*params));
    set_dcbx_buffer(broker, instance, entry);
    return instance;
}

}  // namespace

CmpiStatus enumInstanceNames_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path) {
    Log::DebugPrint("Entering enumInstanceNames_FCPort_DCBParams");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstanceNames_FCPort_DCBParams", path, failed);
    if (!names) return failed;
    // The parameters are read only to decide whether the port is listed. This keeps the names in
    // step with the instances enumerated below, at the price of one API call per port.
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        if (mpi_params(i))
            result.returnData(
                makePath_FCPort_DCBParams(broker, names->class_name.c_str(), names->name_space.c_str(), i));
    Log::DebugPrint("Exiting  enumInstanceNames_FCPort_DCBParams");
    return CmpiStatus();
}

CmpiStatus enumInstances_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties) {
    Log::DebugPrint("Entering enumInstances_FCPort_DCBParams");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstances_FCPort_DCBParams", path, failed);
    if (!names) return failed;
    // The parameters live as long as the if statement, so the pointer handed on stays valid for
    // the whole call.
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        if (const auto params = mpi_params(i))
            result.returnData(makeInstance_FCPort_DCBParams(broker, names->class_name.c_str(),
                                                            names->name_space.c_str(), properties, i, &*params));
    Log::DebugPrint("Exiting  enumInstances_FCPort_DCBParams");
    return CmpiStatus();
}

CmpiStatus getInstance_FCPort_DCBParams(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    Log::DebugPrint("Entering getInstance_FCPort_DCBParams");
    CmpiStatus failed;
    const auto key = provider::read_handler_key("getInstance_FCPort_DCBParams", path, "InstanceID", failed);
    if (!key) return failed;
    const auto found = find_valid_port("getInstance_FCPort_DCBParams", *key);
    if (!found) {
        Log::LogError("getInstance_FCPort_DCBParams: Error no matching instance found, KeyValue=%s!", key->c_str());
        // An unknown port is thrown, with the key as its message, while a failed read of the key
        // or names is returned. Callers must be ready for both.
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = provider::read_handler_names("getInstance_FCPort_DCBParams", path, failed);
    if (!names) return failed;
    // Once the port is found the call succeeds. A port without table parameters gives OK with no
    // data, as does a false returnInstance.
    if (returnInstance)
        if (const auto params = mpi_params(*found))
            result.returnData(makeInstance_FCPort_DCBParams(broker, names->class_name.c_str(),
                                                            names->name_space.c_str(), properties, *found, &*params));
    Log::DebugPrint("Exiting  getInstance_FCPort_DCBParams");
    return CmpiStatus();
}
