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

// What the channel is told of each interface of the callback tables, in
// registration order.
struct Registry {
    Registry() {
        const auto tables = callback_interfaces();
        callbacks.reserve(tables.size());  // the specs' spans point into it
        for (const CallbackInterface* table : tables) {
            callbacks.push_back(specs_of(*table));
            specs.push_back({table->name, kVendor, kInterfaceVersion, callbacks.back()});
        }
    }

    std::vector<std::vector<CallbackSpec>> callbacks;
    std::vector<InterfaceSpec> specs;
};

}  // namespace

const InterfaceSpec* find_interface(std::string_view name) {
    static const Registry registry;
    for (const InterfaceSpec& spec : registry.specs)
        if (spec.name == name) return &spec;
    return nullptr;
}

std::int32_t open_interface(std::string_view name) { return Simulator::instance().open(name); }

void close_interface(std::string_view name) { Simulator::instance().close(name); }

std::int32_t invoke(std::string_view interface_name, std::uint64_t callback_id, std::span<std::uint8_t> record) {
    return Simulator::instance().invoke(interface_name, callback_id, record);
}

}  // namespace bksim
