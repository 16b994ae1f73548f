// Request dispatch by CIM class: one table of the classes served, with the
// order in which each operation tests them (a path of a subclass matches
// too) and the handlers of each class. A row without the operation's
// handler counts as no match. The five operations run under the
// provider's locks, which the provider object holds around them.
#pragma once

#include "cmpiwrap/broker.h"

#include <cstdint>
#include <span>
#include <vector>

namespace provider::dispatch {

// Every handler gets the provider's broker (the object factories need it).
using NamesHandler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&);
using InstancesHandler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                        const char** properties);
// With `returnInstance` false the handler only checks that the instance
// exists; the dispatcher passes true.
using GetHandler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                  const char** properties, bool returnInstance);
using SetHandler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                  const CmpiInstance&, const char** properties);
using MethodHandler = CmpiStatus (*)(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                     const char* method, const CmpiArgs& in, CmpiArgs& out);

// Which handlers of a class start threads through the broker of their own
// and take it as their first argument by design: none, the set and method
// handlers, or all of them.
enum class BrokerFirst { none, method, all };

struct Row {
    const char* class_name;
    // The row's place in each operation's order, from 1; 0: not tested.
    std::uint8_t names_order;
    std::uint8_t instances_order;  // enumInstances and getInstance
    std::uint8_t set_order;
    std::uint8_t method_order;
    const char* suffix;  // of the handlers' names
    BrokerFirst broker_first;
    NamesHandler names = nullptr;
    InstancesHandler instances = nullptr;
    GetHandler get = nullptr;
    SetHandler set = nullptr;
    MethodHandler method = nullptr;
};

std::span<const Row> class_table();

// Rows a test adds after the table's, in the order given (each still
// needs its operation's order number to be tested by it). Set them before
// any request.
void set_test_rows(std::vector<Row> rows);

CmpiStatus enumInstanceNames(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                             const CmpiObjectPath& path);
CmpiStatus enumInstances(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                         const CmpiObjectPath& path, const char** properties);
CmpiStatus getInstance(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const char** properties);
CmpiStatus setInstance(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                       const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties);
CmpiStatus invokeMethod(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                        const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);

}  // namespace provider::dispatch
