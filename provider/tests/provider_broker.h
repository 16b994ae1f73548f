// The provider's static build linked into a test broker, on the provider's
// schema and over host facts a program chooses: what the provider's tests,
// fuzz targets and benchmarks share.
#pragma once

#include "class_handlers.h"
#include "dispatch.h"
#include "host_seam.h"
#include "nic_dump_block.h"
#include "polling.h"
#include "properties.h"
#include "provider_log.h"
#include "provider_object.h"
#include "provider_schema.h"
#include "server_class.h"

#include "cmpitest/broker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace providertest {

inline constexpr const char* kProvider = "Brenik_Adapter_Provider";

// What the host says of itself through the provider's host seam.
struct Host {
    std::string name = "esx-test";
    std::optional<std::vector<std::uint8_t>> address = std::vector<std::uint8_t>{10, 0, 0, 7};
    // A release whose provider consents to an unload.
    std::optional<provider::host::Kernel> kernel = provider::host::Kernel{"VMkernel", "5.1.0"};
};

inline void use_host(const Host& host) {
    provider::host::set_facts(
        {[host] { return host.kernel; },
         [host] { return std::optional<std::string>(host.name); },
         [host](std::string_view name) { return name == host.name ? host.address : std::nullopt; },
         {}});
}

// The provider's schema, with `extra` MOF text after it (classes a test
// calls the handlers of directly).
inline cmpitest::Schema schema(std::string_view extra = {}) {
    return cmpitest::Schema::parse(std::string(provider::kProviderMof) + "\n" + std::string(extra));
}

// Links the provider's factories, as the module exports them.
inline cmpitest::Status link_provider(cmpitest::Broker& broker) {
    return broker.link(kProvider,
                       {Brenik_Adapter_Provider_Create_InstanceMI, Brenik_Adapter_Provider_Create_MethodMI, nullptr},
                       {cmpitest::MIType::instance, cmpitest::MIType::method});
}

// For a broker that lives to the end of the program (a static one): waits
// for the provider's first inventory, then has the provider unloaded at
// exit before the statics the libraries made meanwhile are destroyed
// (they are destroyed before a static made earlier, such as the broker).
inline void unload_at_exit(cmpitest::Broker& broker) {
    static cmpitest::Broker* registered = nullptr;
    broker.enumerate_names(kProvider, {broker.path("Brenik_Server")});
    registered = &broker;
    std::atexit([] { registered->unload(kProvider); });
}

// The broker of a program that serves requests to its end (a fuzz target):
// the provider linked on its schema, with the host facts `host`, every
// schema violation a crash, unloaded at exit. Made at the first call.
inline cmpitest::Broker& program_broker(const Host& host) {
    static cmpitest::Broker* made = [&host] {
        use_host(host);
        // Kept for the process: the provider object lives across requests,
        // as under an object manager.
        static cmpitest::Broker b(schema());
        b.on_violation([](const std::string& violation) {
            std::fprintf(stderr, "schema violation: %s\n", violation.c_str());
            __builtin_trap();
        });
        if (!link_provider(b).ok()) __builtin_trap();
        unload_at_exit(b);
        return &b;
    }();
    return *made;
}

}  // namespace providertest
