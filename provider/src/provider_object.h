// The provider object: the one Brenik_Adapter_Provider that both factories
// of the module hand out (an instance and a method interface over one
// object with its use count), and the requests it routes to its class
// handlers. For now it serves Brenik_Server, in any letter case; every
// other class answers CMPI_RC_ERR_NOT_SUPPORTED.
#pragma once

#include "server_class.h"

#include "cmpiwrap/mi.h"

#include <mutex>

class Brenik_Adapter_Provider : public CmpiInstanceMI, public CmpiMethodMI {
public:
    // Records the host's identity.
    Brenik_Adapter_Provider(const CmpiBroker& broker, const CmpiContext& context);

    CmpiStatus enumInstanceNames(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path) override;
    CmpiStatus enumInstances(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                             const char** properties) override;
    CmpiStatus getInstance(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                           const char** properties) override;
    CmpiStatus invokeMethod(const CmpiContext& context, CmpiResult& result, const CmpiObjectPath& path,
                            const char* method, const CmpiArgs& in, CmpiArgs& out) override;

    // The last use of the object ends: what the provider started of the
    // unified adapter API is stopped.
    CmpiStatus cleanup(CmpiContext& context) override;

private:
    bool is_server(const CmpiObjectPath& path) const;
    void cleanupAgent();

    // One request at a time: the handlers share the library's adapter
    // tree, which a refresh replaces.
    std::mutex provider_lock;
    ServerClass server_;
};

// The module's provider base: its one object and the use count both
// factories share.
extern CmpiProviderBase baseBrenik_Adapter_Provider;

CMPI_EXTERN_C CMPIInstanceMI* Brenik_Adapter_Provider_Create_InstanceMI(const CMPIBroker* broker,
                                                                        const CMPIContext* context, CMPIStatus* rc);
CMPI_EXTERN_C CMPIMethodMI* Brenik_Adapter_Provider_Create_MethodMI(const CMPIBroker* broker,
                                                                    const CMPIContext* context, CMPIStatus* rc);
