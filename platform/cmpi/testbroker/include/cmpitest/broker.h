// An object manager in a library, for tests and the query tool: it loads a
// provider the way a CIM object manager does (lib<location>.so, then
// <name>_Create_<Type>MI per registered type) or takes the factories of a
// provider linked into the program, drives every request only through the
// provider's C tables, and serves the provider every broker and object
// table. What the provider returns is captured as values and checked
// against the schema: an undeclared class, property or argument, a value
// of another type than the declared one, or a missing key is a violation,
// which the violation handler receives (by default it is kept in
// violations()).
//
// Modes stand for object managers that leave slots NULL or say little of
// themselves. The default is the object manager the provider is run in
// (sfcb as measured): broker version 0, broker name "RequestHandler",
// capabilities 0x1bf, no memory table, and newCMPIError, openMessageFile,
// closeMessageFile and getMessage2 NULL. Its extended table is that object
// manager's too (joinThread, exitThread, cancelThread, threadSleep and
// signalCondition NULL); every call of an extended slot, and of the attach
// slots, is counted.
#pragma once

#include "cmpitest/schema.h"
#include "cmpitest/values.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmpitest {

enum class MIType { instance, method, association };

struct Registration {
    std::string name;      // the provider name of the factories
    std::string location;  // the module: lib<location>.so
    std::vector<MIType> types;
    // The classes it serves for up-calls of other providers; none: every
    // class of the schema.
    std::vector<std::string> classes;
};

// The factories of a provider linked into the program.
struct LinkedFactories {
    CMPIInstanceMIFactory instance = nullptr;
    CMPIMethodMIFactory method = nullptr;
    CMPIAssociationMIFactory association = nullptr;
};

struct Modes {
    bool version_zero = true;         // brokerVersion 0
    bool no_memory = true;            // the memory table (mft) NULL
    bool no_new_error = true;         // newCMPIError NULL
    bool no_message_files = true;     // openMessageFile, closeMessageFile, getMessage2 NULL
    bool no_property_origin = false;  // setPropertyWithOrigin NULL
    bool no_return_error = false;     // returnError NULL
    bool no_attach = false;           // prepareAttachThread, attachThread, detachThread NULL
    bool no_extended = false;         // every extended slot NULL
    bool failing_class_name = false;  // getClassName of a path fails
    // A broker of the current version with every slot set.
    static Modes every_slot() { return {false, false, false, false, false, false, false, false, false}; }
    // Version 0 and every slot above NULL at once.
    static Modes null_slots() { return {true, true, true, true, true, true, true, true, false}; }
};

// What the broker says of itself in its table.
inline constexpr const char* kBrokerName = "RequestHandler";
inline constexpr unsigned kBrokerCapabilities = 0x1bf;

struct Status {
    CMPIrc rc = CMPI_RC_OK;
    std::string msg;
    bool ok() const { return rc == CMPI_RC_OK; }
};

// A client's request: the path (class, namespace, keys), and as the
// operation needs them a property list (none: all properties), the
// instance of a create or modify, the method and its input arguments, the
// query, and context entries beside the broker's own.
struct Request {
    Path path;
    std::optional<std::vector<std::string>> properties;
    Instance instance;
    std::string method;
    std::vector<NamedValue> in;
    std::string query;
    std::string language;
    std::vector<NamedValue> context;
};

// What a request answered and what the provider returned through its
// result, in order.
struct Outcome {
    Status status;
    std::vector<Path> paths;
    std::vector<Instance> instances;
    std::vector<Value> data;
    std::vector<NamedValue> out;  // output arguments of a method
    unsigned done = 0;            // returnDone calls (a second one is recorded)
    unsigned returned_after_done = 0;
    std::vector<Status> errors;  // returnError calls
};

// The objects the broker makes for a request, as a provider's entry gets
// them.
struct RequestObjects {
    const CMPIContext* context;
    const CMPIResult* result;
    const CMPIObjectPath* path;
    const char** properties;
    const CMPIInstance* instance;
    const char* method;
    const CMPIArgs* in;
    CMPIArgs* out;
};

// What the broker counted of the provider's calls.
struct Counts {
    unsigned prepare_attach = 0;
    unsigned attach = 0;
    unsigned detach = 0;
    unsigned extended = 0;  // calls of any extended slot
    unsigned indications = 0;
};

// A loaded provider's MI records, as its factories returned them.
struct LoadedMIs {
    CMPIInstanceMI* instance = nullptr;
    CMPIMethodMI* method = nullptr;
    CMPIAssociationMI* association = nullptr;
};

class Broker {
public:
    explicit Broker(Schema schema, Modes modes = {});
    // Cleans every provider up (a forced termination); the modules stay
    // mapped, as at the end of an object manager's process.
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Loads the module with RTLD_NOW and makes each registered type; a
    // module that does not open, a missing factory or one that answers
    // null refuses the load (nothing of it stays).
    Status load(const Registration& registration);
    Status link(const std::string& name, const LinkedFactories& factories, const std::vector<MIType>& types,
                const std::vector<std::string>& classes = {});
    const LoadedMIs* provider(std::string_view name) const;
    // Cleans the provider's MIs up once no request is in flight; when each
    // consents it is unloaded (its module closed). The answers, one per MI.
    std::vector<Status> unload(std::string_view name);

    Outcome enumerate_names(std::string_view provider, const Request& request);
    Outcome enumerate(std::string_view provider, const Request& request);
    Outcome get(std::string_view provider, const Request& request);
    Outcome create(std::string_view provider, const Request& request);
    Outcome modify(std::string_view provider, const Request& request);
    Outcome remove(std::string_view provider, const Request& request);
    Outcome query(std::string_view provider, const Request& request);
    Outcome invoke(std::string_view provider, const Request& request);

    // Runs `call` on a request's objects in place of a provider's entry (a
    // handler a test calls directly): what it returns through the result is
    // captured and checked as a provider's answer is.
    Outcome direct(const Request& request, const std::function<Status(const RequestObjects&)>& call);

    // A path of a schema class in its namespace, keys given as strings.
    Path path(std::string_view class_name, const std::vector<std::pair<std::string, std::string>>& keys = {}) const;

    const Schema& schema() const;
    const Modes& modes() const;
    Counts counts() const;
    // The broker as a provider sees it (for calls made outside a request).
    const CMPIBroker* c_broker() const;

    using ViolationHandler = std::function<void(const std::string&)>;
    void on_violation(ViolationHandler handler);
    std::vector<std::string> violations() const;
    void clear_violations();

    struct Impl;

private:
    Outcome request(std::string_view provider, int operation, const Request& request);

    std::unique_ptr<Impl> impl_;
};

}  // namespace cmpitest
