// Inside the test broker: its encapsulated objects, the arenas that own
// them, and the broker's state. Every object is a plain record whose first
// member is the C object (handle and table), so the C pointer a provider
// hands back is the record; a table pointer names its kind, and an object
// whose table is not the broker's is refused as an invalid handle.
#pragma once

#include "cmpitest/broker.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace cmpitest::detail {

struct Header {
    Broker::Impl* broker = nullptr;
    bool released = false;
};

struct StringObject {
    CMPIString c;
    Header h;
    std::string text;
};

struct DateTimeObject {
    CMPIDateTime c;
    Header h;
    DateTime value;
};

struct ArrayObject {
    CMPIArray c;
    Header h;
    CMPIType element = CMPI_null;
    std::vector<Value> elements;
};

struct PathObject {
    CMPIObjectPath c;
    Header h;
    Path path;
};

struct InstanceObject {
    CMPIInstance c;
    Header h;
    Instance instance;
    // A property filter: only these names and the keys are kept.
    std::optional<std::vector<std::string>> filter;
    std::vector<std::string> filter_keys;
};

// The method whose output arguments an args object collects, for the
// schema checks; none for arguments a client or a provider's up-call gives.
struct OutputOf {
    std::string class_name;
    const MethodDecl* method = nullptr;
};

struct ArgsObject {
    CMPIArgs c;
    Header h;
    std::vector<NamedValue> args;
    std::optional<OutputOf> output;
};

struct ContextObject {
    CMPIContext c;
    Header h;
    std::vector<NamedValue> entries;
};

struct ResultObject {
    CMPIResult c;
    Header h;
    Outcome* outcome = nullptr;
    // The method whose return value it carries (null outside invokeMethod).
    const MethodDecl* method = nullptr;
    std::string class_name;
};

struct EnumerationObject {
    CMPIEnumeration c;
    Header h;
    std::vector<Value> items;
    std::size_t next = 0;
};

// Errors have no table a provider calls: the handle names the object.
struct ErrorObject {
    CMPIError c;
    Header h;
    Status status;
};

// Owns the objects and blocks made while it is the current arena: the
// request's, or the broker's own for calls outside a request (freed with
// the broker). Released objects stay until the arena ends, so that a use
// after release is reported rather than crashing.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    template <class Object>
    Object& make(Broker::Impl& broker) {
        auto held = std::make_unique<Held<Object>>();
        Object& object = held->object;
        object.h.broker = &broker;
        const std::lock_guard lock(mutex_);
        objects_.push_back(std::move(held));
        return object;
    }

    // The memory table's mark and release: objects made after the mark are
    // released.
    std::size_t mark() const;
    void release_since(std::size_t mark);

    void* allocate(std::size_t size);
    void* reallocate(void* block, std::size_t size);
    bool free_block(void* block);

private:
    struct AnyHeld {
        virtual ~AnyHeld() = default;
        virtual Header& header() = 0;
    };
    template <class Object>
    struct Held final : AnyHeld {
        Object object{};
        Header& header() override { return object.h; }
    };
    struct FreeBlock {
        void operator()(void* block) const { std::free(block); }
    };

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<AnyHeld>> objects_;
    std::vector<std::unique_ptr<void, FreeBlock>> blocks_;
};

// The arena of the calling thread: its request's while it serves one, else
// the broker's own.
Arena& current_arena(Broker::Impl& broker);

// Makes `arena` the calling thread's while it lives.
class ArenaScope {
public:
    explicit ArenaScope(Arena& arena);
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Arena* previous_;
};

// ---- Objects (objects.cpp) ----

StringObject& make_string(Broker::Impl& broker, std::string text);
DateTimeObject& make_date_time(Broker::Impl& broker, DateTime value);
ArrayObject& make_array(Broker::Impl& broker, CMPIType element, std::vector<Value> elements);
PathObject& make_path(Broker::Impl& broker, Path path);
InstanceObject& make_instance(Broker::Impl& broker, Instance instance);
ArgsObject& make_args(Broker::Impl& broker, std::vector<NamedValue> args, std::optional<OutputOf> output);
ContextObject& make_context(Broker::Impl& broker, std::vector<NamedValue> entries);
ResultObject& make_result(Broker::Impl& broker, Outcome& outcome, const MethodDecl* method, std::string class_name);
EnumerationObject& make_enumeration(Broker::Impl& broker, std::vector<Value> items);
ErrorObject& make_error(Broker::Impl& broker, Status status);

// The broker's object behind a C object, or null (with `rc` set) when it is
// none of the broker's or was released.
PathObject* path_of(const CMPIObjectPath* c, CMPIStatus* rc);
InstanceObject* instance_of(const CMPIInstance* c, CMPIStatus* rc);
ArgsObject* args_of(const CMPIArgs* c, CMPIStatus* rc);
ContextObject* context_of(const CMPIContext* c, CMPIStatus* rc);
const ErrorObject* error_of(const CMPIError* c);
// The name of the kind of a broker object ("CMPIInstance", ...), or "".
std::string kind_of(const void* object);
// The text toString gives of a broker object.
std::optional<std::string> text_of(const void* object);

// A value from what a provider hands over (deep: objects are copied); the
// status says why it cannot be read.
std::optional<Value> value_from_c(Broker::Impl& broker, const CMPIValue* value, CMPIType type, CMPIStatus* rc);
// The C data of a value, its objects made in the current arena.
CMPIData data_to_c(Broker::Impl& broker, const Value& value, CMPIValueState state = CMPI_goodValue);
// A status, its message a broker string of the current arena.
CMPIStatus status_of(Broker::Impl& broker, CMPIrc rc, std::string_view msg = {});
inline void set_status(CMPIStatus* rc, const CMPIStatus& status) {
    if (rc != nullptr) *rc = status;
}
// The text of a status a provider answered.
Status status_from_c(const CMPIStatus& status);

// The schema checks of what a provider returns.
void check_returned_path(Broker::Impl& broker, const Path& path, const char* what);
void check_returned_instance(Broker::Impl& broker, const Instance& instance);

// ---- The broker (broker.cpp, services.cpp) ----

enum class Operation { names, instances, get, create, modify, remove, query, invoke };

}  // namespace cmpitest::detail

namespace cmpitest {

struct Broker::Impl {
    Impl(Schema schema, Modes modes);

    struct Provider {
        Registration registration;
        void* module = nullptr;  // null for a linked provider
        LoadedMIs mis;
    };

    // The provider of a name, or of a class for up-calls; null when none.
    Provider* provider(std::string_view name);
    Provider* provider_of_class(std::string_view class_name);

    Outcome run(Provider& provider, detail::Operation operation, const Request& request);
    // Makes a request's objects, runs `call` on them as a provider's entry
    // and captures what it returns; `invoke` checks the output arguments.
    Outcome serve(const Request& request, bool invoke, const std::function<Status(const RequestObjects&)>& call);
    void violation(const std::string& text);
    const std::string& default_name_space() const { return default_name_space_; }

    Schema schema;
    Modes modes;
    CMPIBrokerFT bft;
    CMPIBrokerEncFT eft;
    CMPIBrokerExtFT xft;
    CMPIBrokerMemFT mft;
    CMPIBroker c;
    detail::Arena shared;
    std::vector<std::unique_ptr<Provider>> providers;
    std::mutex providers_mutex;

    std::mutex flight_mutex;
    std::condition_variable flight_done;
    unsigned in_flight = 0;

    std::atomic<unsigned> prepare_attach{0};
    std::atomic<unsigned> attach{0};
    std::atomic<unsigned> detach{0};
    std::atomic<unsigned> indications{0};
    unsigned extended_at_start = 0;

    mutable std::mutex violations_mutex;
    std::vector<std::string> violations;
    ViolationHandler on_violation;

private:
    std::string default_name_space_;
};

namespace detail {

// The broker's four tables as the modes make them (services.cpp).
CMPIBrokerFT broker_table(const Modes& modes);
CMPIBrokerEncFT factory_table(const Modes& modes);
CMPIBrokerExtFT extended_table(const Modes& modes);
CMPIBrokerMemFT memory_table();
// Calls of extended slots in this process, from every broker.
unsigned extended_calls();

inline Broker::Impl& broker_of(const CMPIBroker* mb) { return *static_cast<Broker::Impl*>(mb->hdl); }

}  // namespace detail

}  // namespace cmpitest
