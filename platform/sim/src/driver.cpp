// The management interfaces the simulated FC driver registers, and the entry
// points through which the channel reaches it.
#include "bksim/driver.h"

#include "callback_table.h"
#include "simulator.h"

#include <vector>

namespace bksim {
namespace {

constexpr std::string_view kVendor = "Brenik";
constexpr std::uint32_t kInterfaceVersion = 0x1000000;
// Parameter directions: the port count is out only, every other record in
// and out.
constexpr std::uint32_t kParamOut = 1;
constexpr std::uint32_t kParamInOut = 2;

std::vector<CallbackSpec> specs_of(const CallbackInterface& iface) {
    std::vector<CallbackSpec> out;
    for (const Callback& c : iface.callbacks)
        out.push_back({c.id, c.record.size, c.options.out_only ? kParamOut : kParamInOut});
    return out;
}

struct Registry {
    std::vector<CallbackSpec> fc = specs_of(fc_interface());
    std::vector<CallbackSpec> cna = specs_of(cna_interface());
    InterfaceSpec interfaces[2] = {
        {fc_interface().name, kVendor, kInterfaceVersion, fc},
        {cna_interface().name, kVendor, kInterfaceVersion, cna},
    };
};

}  // namespace

const InterfaceSpec* find_interface(std::string_view name) {
    static const Registry registry;
    for (const InterfaceSpec& spec : registry.interfaces)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::int32_t open_interface(std::string_view name) { return Simulator::instance().open(name); }

void close_interface(std::string_view name) { Simulator::instance().close(name); }

std::int32_t invoke(std::string_view interface_name, std::uint64_t callback_id, std::span<std::uint8_t> record) {
    return Simulator::instance().invoke(interface_name, callback_id, record);
}

}  // namespace bksim
