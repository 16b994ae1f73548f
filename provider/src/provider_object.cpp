#include "provider_object.h"

#include "morix/morix_api.h"

CmpiProviderBase baseBrenik_Adapter_Provider;

namespace {

CMPIInstanceMI g_instance_record{nullptr, nullptr};
CMPIMethodMI g_method_record{nullptr, nullptr};
constexpr CMPIInstanceMIFT kInstanceTable = CmpiInstanceMI::table("instanceBrenik_Adapter_Provider");
constexpr CMPIMethodMIFT kMethodTable = CmpiMethodMI::table("methodBrenik_Adapter_Provider");

// Runs a handler of an enumeration or get and finishes the result, also
// when the handler throws its answer.
template <class Handler>
CmpiStatus finished(CmpiResult& result, Handler&& handler) {
    CmpiStatus status;
    try {
        status = handler();
    } catch (const CmpiStatus&) {
        result.returnDone();
        throw;
    }
    result.returnDone();
    return status;
}

CmpiStatus not_served() { return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED); }

}  // namespace

Brenik_Adapter_Provider::Brenik_Adapter_Provider(const CmpiBroker& broker, const CmpiContext& context)
    : CmpiBaseMI(broker, context), CmpiInstanceMI(broker, context), CmpiMethodMI(broker, context), server_(broker) {
    buildComputerSystem(hostName_ComputerSystem, hostNameType_ComputerSystem);
}

bool Brenik_Adapter_Provider::is_server(const CmpiObjectPath& path) const {
    return broker().classPathIsA(path, "Brenik_Server");
}

CmpiStatus Brenik_Adapter_Provider::enumInstanceNames(const CmpiContext& context, CmpiResult& result,
                                                      const CmpiObjectPath& path) {
    const std::lock_guard lock(provider_lock);
    if (!is_server(path)) return not_served();
    return finished(result, [&] { return server_.enumInstanceNames_Server(context, result, path); });
}

CmpiStatus Brenik_Adapter_Provider::enumInstances(const CmpiContext& context, CmpiResult& result,
                                                  const CmpiObjectPath& path, const char** properties) {
    const std::lock_guard lock(provider_lock);
    if (!is_server(path)) return not_served();
    return finished(result, [&] { return server_.enumInstances_Server(context, result, path, properties); });
}

CmpiStatus Brenik_Adapter_Provider::getInstance(const CmpiContext& context, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties) {
    const std::lock_guard lock(provider_lock);
    if (!is_server(path)) return not_served();
    return finished(result, [&] { return server_.getInstance_Server(context, result, path, properties, true); });
}

CmpiStatus Brenik_Adapter_Provider::invokeMethod(const CmpiContext& context, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                 CmpiArgs& out) {
    const std::lock_guard lock(provider_lock);
    if (!is_server(path)) return not_served();
    return server_.invokeMethod_Server(context, result, path, method, in, out);
}

CmpiStatus Brenik_Adapter_Provider::cleanup(CmpiContext&) {
    cleanupAgent();
    return CmpiStatus();
}

// Until the provider starts the library itself, a client's refresh is what
// starts it.
void Brenik_Adapter_Provider::cleanupAgent() {
    const std::lock_guard lock(provider_lock);
    if (server_.library_started()) MORIX_Uninitialize();
}

CMPIInstanceMI* Brenik_Adapter_Provider_Create_InstanceMI(const CMPIBroker* broker, const CMPIContext* context,
                                                          CMPIStatus* rc) {
    return cmpiwrap::create_mi<Brenik_Adapter_Provider>(baseBrenik_Adapter_Provider, g_instance_record, kInstanceTable,
                                                        broker, context, rc);
}

CMPIMethodMI* Brenik_Adapter_Provider_Create_MethodMI(const CMPIBroker* broker, const CMPIContext* context,
                                                      CMPIStatus* rc) {
    return cmpiwrap::create_mi<Brenik_Adapter_Provider>(baseBrenik_Adapter_Provider, g_method_record, kMethodTable,
                                                        broker, context, rc);
}
