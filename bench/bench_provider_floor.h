// The provider benchmarks' plain provider ("Floor"): an instance table of C
// entries over the test broker, linked beside the provider, for the broker's
// own cost.
#pragma once

#include "provider_broker.h"

#include <cmpi/cmpimacs.h>

#include <cstdint>
#include <vector>

namespace benchfloor {

// An enumInstances or getInstance entry of the table.
using InstanceEntry = CMPIStatus (*)(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                     const char**);

inline const CMPIBroker* g_broker = nullptr;

inline CMPIStatus floor_cleanup(CMPIInstanceMI*, const CMPIContext*, CMPIBoolean) {
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

inline CMPIInstanceMIFT g_floor_table{};
inline CMPIInstanceMI g_floor_record{nullptr, &g_floor_table};

inline CMPIInstanceMI* floor_factory(const CMPIBroker* broker, const CMPIContext*, CMPIStatus* rc) {
    g_broker = broker;
    if (rc != nullptr) *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return &g_floor_record;
}

// The table of the given entries (either may be null).
inline void make_floor_table(InstanceEntry enum_instances, InstanceEntry get_instance) {
    g_floor_table = CMPIInstanceMIFT{CMPICurrentVersion,
                                     CMPICurrentVersion,
                                     "instanceFloor",
                                     floor_cleanup,
                                     nullptr,
                                     enum_instances,
                                     get_instance,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
}

// The broker of the benchmark host, with the provider and the floor of the
// given entries linked, made on the first call.
inline cmpitest::Broker& floor_broker(InstanceEntry enum_instances, InstanceEntry get_instance) {
    static cmpitest::Broker* made = [&] {
        providertest::use_host({"bench-host", std::vector<std::uint8_t>{10, 0, 0, 7}});
        static cmpitest::Broker b(providertest::schema());
        providertest::link_provider(b);
        providertest::unload_at_exit(b);
        make_floor_table(enum_instances, get_instance);
        b.link("Floor", {floor_factory, nullptr, nullptr}, {cmpitest::MIType::instance});
        return &b;
    }();
    return *made;
}

}  // namespace benchfloor
