// The test broker's four tables: up-calls and thread attachment, object
// factories and type services, the operating-system services of a real
// object manager (with its NULL slots), and managed memory.
#include "broker_impl.h"

#include "brenik/timeseam.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <pthread.h>

namespace cmpitest::detail {
namespace {

CMPIStatus ok() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

// ---- Up-calls: requests to the provider that serves the path's class ----

// Runs an up-call for the path's class and hands its outcome to `answer`
// in the caller's arena; without a provider for the class, `rc` says so.
template <class Answer>
auto up_call(const CMPIBroker* mb, const CMPIObjectPath* op, Operation operation, Request request, CMPIStatus* rc,
             Answer&& answer) {
    Broker::Impl& broker = broker_of(mb);
    using Result = decltype(answer(std::declval<Outcome&>()));
    const PathObject* path = path_of(op, rc);
    // The empty Result is a null pointer for the up-calls that return objects. The function's
    // return type is deduced, so the early returns must have the same type as answer's result.
    if (path == nullptr) return Result{};
    // The path is filled in here, so the callers set only what their operation needs besides it.
    request.path = path->path;
    Broker::Impl::Provider* provider = broker.provider_of_class(path->path.class_name);
    if (provider == nullptr) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_INVALID_CLASS, "no provider serves " + path->path.class_name));
        return Result{};
    }
    Outcome outcome = broker.run(*provider, operation, request);
    // The status is stored before answer runs, and answer runs whatever that status is. Each
    // answer therefore has to cope with an outcome that holds no results.
    set_status(rc, status_of(broker, outcome.status.rc, outcome.status.msg));
    return answer(outcome);
}

// NULL and an empty list differ: NULL gives nullopt, while an array whose first entry is NULL
// gives an empty vector. The array must end with a NULL entry, as nothing else stops the loop.
std::optional<std::vector<std::string>> property_list(const char** properties) {
    if (properties == nullptr) return std::nullopt;
    std::vector<std::string> names;
    for (const char** at = properties; *at != nullptr; ++at) names.emplace_back(*at);
    return names;
}

// Accepts the outcome of names, instances and query requests alike: paths become reference values,
// instances become embedded ones, and plain data goes in unchanged. An outcome with nothing in it
// still gives an enumeration, just an empty one.
CMPIEnumeration* enumeration_of(Broker::Impl& broker, const Outcome& outcome) {
    std::vector<Value> items;
    for (const Path& p : outcome.paths) items.push_back(Value::reference(p));
    for (const Instance& i : outcome.instances) items.push_back(Value::embedded(i));
    for (const Value& v : outcome.data) items.push_back(v);
    return &make_enumeration(broker, std::move(items)).c;
}

// A context that cannot be resolved is replaced by an empty one. The local rc only serves
// context_of and is not handed on, as this function has no status argument.
CMPIContext* prepare_attach_thread(const CMPIBroker* mb, const CMPIContext* ctx) {
    Broker::Impl& broker = broker_of(mb);
    ++broker.prepare_attach;
    CMPIStatus rc = ok();
    const ContextObject* context = context_of(ctx, &rc);
    // Must stand before make_context: it selects the shared arena for the new context, which is
    // meant for another thread and so should not hang on the arena of the request running here.
    const ArenaScope scope(broker.shared);
    return &make_context(broker, context == nullptr ? std::vector<NamedValue>{} : context->entries).c;
}

// The context is not looked at. Attaching, like detaching and delivering an indication below, is
// only counted and succeeds.
CMPIStatus attach_thread(const CMPIBroker* mb, const CMPIContext*) {
    ++broker_of(mb).attach;
    return ok();
}

CMPIStatus detach_thread(const CMPIBroker* mb, const CMPIContext*) {
    ++broker_of(mb).detach;
    return ok();
}

CMPIStatus deliver_indication(const CMPIBroker* mb, const CMPIContext*, const char*, const CMPIInstance*) {
    ++broker_of(mb).indications;
    return ok();
}

CMPIEnumeration* up_enumerate_names(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                                    CMPIStatus* rc) {
    return up_call(mb, op, Operation::names, {}, rc, [&](Outcome& o) { return enumeration_of(broker_of(mb), o); });
}

CMPIEnumeration* up_enumerate(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                              const char** properties, CMPIStatus* rc) {
    Request request;
    request.properties = property_list(properties);
    return up_call(mb, op, Operation::instances, std::move(request), rc,
                   [&](Outcome& o) { return enumeration_of(broker_of(mb), o); });
}

CMPIInstance* up_get(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op, const char** properties,
                     CMPIStatus* rc) {
    Request request;
    request.properties = property_list(properties);
    // The return type is spelled out because nullptr and CMPIInstance* would otherwise be deduced
    // as two different types. If the provider returned several instances, only the first is handed
    // on; if none, the result is NULL beside the provider's status.
    return up_call(mb, op, Operation::get, std::move(request), rc, [&](Outcome& o) -> CMPIInstance* {
        if (o.instances.empty()) return nullptr;
        return &make_instance(broker_of(mb), o.instances.front()).c;
    });
}

CMPIObjectPath* up_create(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op, const CMPIInstance* inst,
                          CMPIStatus* rc) {
    // Resolved before anything else, so that an instance handle that cannot be used ends the call
    // without running the provider.
    const InstanceObject* instance = instance_of(inst, rc);
    if (instance == nullptr) return nullptr;
    Request request;
    request.instance = instance->instance;
    return up_call(mb, op, Operation::create, std::move(request), rc, [&](Outcome& o) -> CMPIObjectPath* {
        if (o.paths.empty()) return nullptr;
        return &make_path(broker_of(mb), o.paths.front()).c;
    });
}

CMPIStatus up_modify(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op, const CMPIInstance* inst,
                     const char** properties) {
    CMPIStatus rc = ok();
    const InstanceObject* instance = instance_of(inst, &rc);
    if (instance == nullptr) return rc;
    Request request;
    request.instance = instance->instance;
    request.properties = property_list(properties);
    // The outcome matters only for its status, which arrives through rc. The lambda returns 0
    // merely to give up_call a value type it can build on its early returns.
    up_call(mb, op, Operation::modify, std::move(request), &rc, [](Outcome&) { return 0; });
    return rc;
}

CMPIStatus up_delete(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op) {
    CMPIStatus rc = ok();
    up_call(mb, op, Operation::remove, {}, &rc, [](Outcome&) { return 0; });
    return rc;
}

CMPIEnumeration* up_query(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op, const char* query,
                          const char* lang, CMPIStatus* rc) {
    Request request;
    // Building a std::string from a null pointer is undefined, so NULL becomes an empty string
    // here and for the language.
    request.query = query == nullptr ? "" : query;
    request.language = lang == nullptr ? "" : lang;
    return up_call(mb, op, Operation::query, std::move(request), rc,
                   [&](Outcome& o) { return enumeration_of(broker_of(mb), o); });
}

// Both argument lists are resolved before the request is run, so an unusable one keeps the method
// from being called. Either may be NULL: then the request carries no input, or the provider's
// output arguments are dropped.
CMPIData up_invoke(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op, const char* method,
                   const CMPIArgs* in, CMPIArgs* out, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    Request request;
    request.method = method == nullptr ? "" : method;
    if (in != nullptr) {
        const ArgsObject* given = args_of(in, rc);
        // CMPI_badValue marks an argument list that could not be used. A method that ran but
        // returned no data gives CMPI_nullValue further down.
        if (given == nullptr) return CMPIData{CMPI_null, CMPI_badValue, {}};
        request.in = given->args;
    }
    ArgsObject* output = out == nullptr ? nullptr : args_of(out, rc);
    if (out != nullptr && output == nullptr) return CMPIData{CMPI_null, CMPI_badValue, {}};
    return up_call(mb, op, Operation::invoke, std::move(request), rc, [&](Outcome& o) {
        // The caller's list is touched only now, after the provider has run. The values can be
        // moved because the outcome's output arguments are not read again.
        if (output != nullptr)
            for (NamedValue& arg : o.out) put_value(output->args, arg.name, std::move(arg.value));
        if (o.data.empty()) return CMPIData{CMPI_null, CMPI_nullValue, {}};
        return data_to_c(broker, o.data.front());
    });
}

// Shared by the four association up-calls. They keep their full parameter lists, though most go
// unused, because their signatures have to fit the slots of the broker table.
CMPIEnumeration* no_associations(const CMPIBroker* mb, CMPIStatus* rc) {
    set_status(rc, status_of(broker_of(mb), CMPI_RC_ERR_NOT_SUPPORTED, "the test broker serves no associations"));
    return nullptr;
}

CMPIEnumeration* up_associators(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                                const char*, const char*, const char*, const char**, CMPIStatus* rc) {
    return no_associations(mb, rc);
}
CMPIEnumeration* up_associator_names(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                                     const char*, const char*, const char*, CMPIStatus* rc) {
    return no_associations(mb, rc);
}
CMPIEnumeration* up_references(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                               const char*, const char**, CMPIStatus* rc) {
    return no_associations(mb, rc);
}
CMPIEnumeration* up_reference_names(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                                    const char*, CMPIStatus* rc) {
    return no_associations(mb, rc);
}

// The single-property up-calls were dropped from the standard's use.
CMPIStatus up_set_property(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                           const CMPIValue*, CMPIType) {
    return status_of(broker_of(mb), CMPI_RC_ERR_NOT_SUPPORTED, "setProperty");
}
CMPIData up_get_property(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*, CMPIStatus* rc) {
    set_status(rc, status_of(broker_of(mb), CMPI_RC_ERR_NOT_SUPPORTED, "getProperty"));
    return CMPIData{CMPI_null, CMPI_nullValue, {}};
}

// ---- Object factories ----

CMPIInstance* new_instance(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    const PathObject* path = path_of(op, rc);
    if (path == nullptr) return nullptr;
    // An undeclared class goes to violation() and not into rc, so the caller sees no error status
    // for it from here.
    if (broker.schema.find(path->path.class_name) == nullptr)
        broker.violation("newInstance: undeclared class " + path->path.class_name);
    Instance instance{path->path, {}};
    // The path's keys are the instance's first properties.
    instance.properties = path->path.keys;
    return &make_instance(broker, std::move(instance)).c;
}

// NULL names become empty strings. Unlike new_instance, this does not look the class up in the
// schema.
CMPIObjectPath* new_path(const CMPIBroker* mb, const char* ns, const char* cn, CMPIStatus* rc) {
    set_status(rc, ok());
    Path path;
    path.name_space = ns == nullptr ? "" : ns;
    path.class_name = cn == nullptr ? "" : cn;
    return &make_path(broker_of(mb), std::move(path)).c;
}

CMPIArgs* new_args(const CMPIBroker* mb, CMPIStatus* rc) {
    set_status(rc, ok());
    return &make_args(broker_of(mb), {}, std::nullopt).c;
}

CMPIString* new_string(const CMPIBroker* mb, const char* data, CMPIStatus* rc) {
    set_status(rc, ok());
    return &make_string(broker_of(mb), data == nullptr ? "" : data).c;
}

CMPIArray* new_array(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    // The type may come with or without the array flag: CMPI_stringA and CMPI_string both ask for
    // an array of strings.
    const auto element = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    // An array the size of a real one: more than a request could fill is refused.
    constexpr CMPICount kLargest = 1u << 20;
    // Has to come before the vector is built, which allocates all max elements at once. The limit
    // is 1048576 elements, that number itself still being accepted.
    if (max > kLargest) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_INVALID_PARAMETER, "array too large"));
        return nullptr;
    }
    set_status(rc, ok());
    // CMPI_chars describes how a caller passes text, so such an array holds CMPI_string elements.
    // The array and its initial nulls must use this same type.
    const CMPIType stored = element == CMPI_chars ? CMPIType{CMPI_string} : element;
    return &make_array(broker, stored, std::vector<Value>(max, Value::null_of(stored))).c;
}

CMPIDateTime* new_date_time(const CMPIBroker* mb, CMPIStatus* rc) {
    set_status(rc, ok());
    // The clock delivers nanoseconds and DateTime holds microseconds: 1500000 becomes 1500, and
    // any remainder is cut off.
    const auto micros = static_cast<std::uint64_t>(brenik::timeseam::now_ns() / 1000);
    return &make_date_time(broker_of(mb), DateTime{micros, false}).c;
}

// binTime goes unchanged into the microseconds field. Any nonzero interval flag counts as true.
CMPIDateTime* new_date_time_binary(const CMPIBroker* mb, CMPIUint64 binTime, CMPIBoolean interval, CMPIStatus* rc) {
    set_status(rc, ok());
    return &make_date_time(broker_of(mb), DateTime{binTime, interval != 0}).c;
}

CMPIDateTime* new_date_time_chars(const CMPIBroker* mb, const char* utcTime, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    // NULL and text that does not parse take the same way out, with CMPI_RC_ERR_INVALID_PARAMETER
    // and no object.
    const auto value = utcTime == nullptr ? std::nullopt : parse_date_time(utcTime);
    if (!value) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_INVALID_PARAMETER, "not a CIM date-time"));
        return nullptr;
    }
    set_status(rc, ok());
    return &make_date_time(broker, *value).c;
}

CMPISelectExp* new_select_exp(const CMPIBroker* mb, const char*, const char*, CMPIArray**, CMPIStatus* st) {
    set_status(st, status_of(broker_of(mb), CMPI_RC_ERR_NOT_SUPPORTED, "queries"));
    return nullptr;
}

CMPIBoolean class_path_is_a(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    const PathObject* path = path_of(op, rc);
    if (path == nullptr || type == nullptr) return 0;
    set_status(rc, ok());
    // Follows the superclass chain of the schema, so a class is also its own ancestor. A path of
    // an undeclared class matches only its own name.
    return broker.schema.is_a(path->path.class_name, type) ? 1 : 0;
}

// The object arrives as a bare pointer, so text_of has to recognise its kind first; no value means
// that it could not, and the status says invalid handle.
CMPIString* to_string(const CMPIBroker* mb, const void* object, CMPIStatus* rc) {
    const auto text = text_of(object);
    if (!text) {
        set_status(rc, CMPIStatus{CMPI_RC_ERR_INVALID_HANDLE, nullptr});
        return nullptr;
    }
    set_status(rc, ok());
    return &make_string(broker_of(mb), *text).c;
}

// The kind is compared exactly, letter case included. A NULL type gives 0 but leaves the status OK
// when the object itself is recognised, so a caller can tell "another type" from "not an object".
CMPIBoolean is_of_type(const CMPIBroker*, const void* object, const char* type, CMPIStatus* rc) {
    const std::string kind = kind_of(object);
    set_status(rc, CMPIStatus{kind.empty() ? CMPI_RC_ERR_INVALID_HANDLE : CMPI_RC_OK, nullptr});
    return type != nullptr && kind == type ? 1 : 0;
}

CMPIString* get_type(const CMPIBroker* mb, const void* object, CMPIStatus* rc) {
    const std::string kind = kind_of(object);
    if (kind.empty()) {
        set_status(rc, CMPIStatus{CMPI_RC_ERR_INVALID_HANDLE, nullptr});
        return nullptr;
    }
    set_status(rc, ok());
    return &make_string(broker_of(mb), kind).c;
}

// The default message with $0..$9 replaced by the arguments, each given as
// a type code and a value (the standard's CMFmt* pairs).
std::string format_message(const char* text, CMPICount count, va_list args) {
    std::vector<std::string> values;
    // A placeholder has a single digit, so arguments after the tenth could not be named and are
    // not read.
    for (CMPICount i = 0; i < count && i < 10; ++i) {
        switch (va_arg(args, int)) {
        // va_arg must name the type that was really passed, or this argument and those after it
        // are misread. The 32-bit codes are read as long and unsigned long, so callers have to
        // pass them that wide, not as int.
        case CMPI_sint32: values.push_back(std::to_string(va_arg(args, long))); break;
        case CMPI_uint32: values.push_back(std::to_string(va_arg(args, unsigned long))); break;
        case CMPI_sint64: values.push_back(std::to_string(va_arg(args, long long))); break;
        case CMPI_uint64: values.push_back(std::to_string(va_arg(args, unsigned long long))); break;
        case CMPI_real64: values.push_back(std::to_string(va_arg(args, double))); break;
        case CMPI_boolean: values.push_back(va_arg(args, int) != 0 ? "true" : "false"); break;
        case CMPI_chars: {
            const char* chars = va_arg(args, const char*);
            values.push_back(chars == nullptr ? "" : chars);
            break;
        }
        case CMPI_string: {
            const auto text = text_of(va_arg(args, const CMPIString*));
            values.push_back(text.value_or(""));
            break;
        }
        default:
            // An argument of an unknown type: what follows cannot be read.
            count = i;
            // This break leaves only the switch; the lowered count is what ends the loop. The
            // values read so far are kept.
            break;
        }
    }
    std::string out;
    for (const char* at = text == nullptr ? "" : text; *at != '\0'; ++at) {
        // A placeholder without a value is copied as it stands: "Disk $0 of $1" with the single
        // argument 3 gives "Disk 3 of $1". $10 is read as $1 followed by a 0. At the last
        // character at[1] is the terminator, so the test does not run past the text.
        if (at[0] == '$' && at[1] >= '0' && at[1] <= '9' && static_cast<std::size_t>(at[1] - '0') < values.size()) {
            out += values[static_cast<std::size_t>(at[1] - '0')];
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

CMPIString* message_string(const CMPIBroker* mb, CMPIStatus* rc, std::string text) {
    set_status(rc, ok());
    return &make_string(broker_of(mb), std::move(text)).c;
}

// The message id is ignored. A variadic function cannot pass its arguments on directly, so they go
// to format_message as a va_list, which lets get_message2 share the same code.
CMPIString* get_message(const CMPIBroker* mb, const char*, const char* defMsg, CMPIStatus* rc, CMPICount count, ...) {
    va_list args;
    va_start(args, count);
    std::string text = format_message(defMsg, count, args);
    va_end(args);
    return message_string(mb, rc, std::move(text));
}

// Messages come from their default text: no message file is read.
CMPIString* get_message2(const CMPIBroker* mb, const char*, const CMPIMsgFileHandle, const char* defMsg, CMPIStatus* rc,
                         CMPICount count, ...) {
    va_list args;
    va_start(args, count);
    std::string text = format_message(defMsg, count, args);
    va_end(args);
    return message_string(mb, rc, std::move(text));
}

// Log and trace output is accepted and dropped, always with success.
CMPIStatus log_message(const CMPIBroker*, int, const char*, const char*, const CMPIString*) { return ok(); }
CMPIStatus trace(const CMPIBroker*, int, const char*, const char*, const CMPIString*) { return ok(); }

// Only the status code and the message are kept; owner, id, severity and probable cause are not
// stored. A NULL message becomes an empty one.
CMPIError* new_error(const CMPIBroker* mb, const char*, const char*, const char* msg, const CMPIErrorSeverity,
                     const CMPIErrorProbableCause, const CMPIrc cimStatusCode, CMPIStatus* rc) {
    set_status(rc, ok());
    return &make_error(broker_of(mb), Status{cimStatusCode, msg == nullptr ? "" : msg}).c;
}

// Succeeds with a NULL handle, which is enough because get_message2 never looks at the handle it
// is given.
CMPIStatus open_message_file(const CMPIBroker*, const char*, CMPIMsgFileHandle* handle) {
    if (handle != nullptr) *handle = nullptr;
    return ok();
}
CMPIStatus close_message_file(const CMPIBroker*, const CMPIMsgFileHandle) { return ok(); }

// ---- Operating-system services (no broker argument: counted per process) ----

std::atomic<unsigned> g_extended_calls{0};

// Each function of the extended table calls this first, so the total shows whether a provider used
// the table. The counter is atomic because these functions may be called from several threads at
// once.
void count_call() { ++g_extended_calls; }

// The mutexes or conditions handed out, by handle.
template <class T, int (*Destroy)(T*)>
class Handles {
public:
    // Takes ownership of an object that is already initialised. Its address is the handle and
    // stays the same while the map changes, because the map holds a pointer and not the object.
    void* add(std::unique_ptr<T> made) {
        // Read before the move below, which leaves made empty.
        void* handle = made.get();
        const std::lock_guard lock(mutex_);
        held_.emplace(handle, std::move(made));
        return handle;
    }
    // Handles are looked up and not simply cast, so one that was never handed out gives null. The
    // lock covers only the search: if it were held while a caller waits for the mutex found, the
    // thread that should unlock that mutex could not look it up.
    T* find(void* handle) {
        const std::lock_guard lock(mutex_);
        const auto found = held_.find(handle);
        return found == held_.end() ? nullptr : found->second.get();
    }
    void remove(void* handle) {
        const std::lock_guard lock(mutex_);
        const auto found = held_.find(handle);
        if (found == held_.end()) return;
        // Destroy needs the object's memory, so it has to run before erase frees it. Removing the
        // same handle again finds nothing and returns above.
        Destroy(found->second.get());
        held_.erase(found);
    }

private:
    std::mutex mutex_;
    std::map<void*, std::unique_ptr<T>> held_;
};

// Two separate tables, so a condition passed where a mutex is expected is not found, and the
// reverse.
Handles<pthread_mutex_t, ::pthread_mutex_destroy> g_mutexes;
Handles<pthread_cond_t, ::pthread_cond_destroy> g_conditions;

// Builds a bare file name without a directory: Disk becomes libDisk.so. The result comes from
// malloc through strdup, so it belongs to the caller and not to an arena.
char* resolve_file_name(const char* filename) {
    count_call();
    const std::string name = std::string("lib") + (filename == nullptr ? "" : filename) + ".so";
    return ::strdup(name.c_str());
}

// pthread_create passes one pointer only, so the function and its argument travel together in a
// heap block.
struct ThreadStart {
    void* (*start)(void*);
    void* parm;
};

void* run_thread(void* arg) {
    // Takes over the block that new_thread gave up and frees it once start has returned.
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    return start->start(start->parm);
}

CMPI_THREAD_TYPE new_thread(CMPI_THREAD_RETURN(CMPI_THREAD_CDECL* start)(void*), void* parm, int detached) {
    count_call();
    auto arg = std::make_unique<ThreadStart>(ThreadStart{start, parm});
    pthread_t thread{};
    // Until the thread exists, arg owns the block, so a failed start frees it on return. After
    // success the new thread owns it, perhaps having freed it already; release() only drops the
    // claim here and does not touch the memory.
    if (::pthread_create(&thread, nullptr, run_thread, arg.get()) != 0) return nullptr;
    (void)arg.release();
    if (detached != 0) ::pthread_detach(thread);
    return reinterpret_cast<CMPI_THREAD_TYPE>(thread);
}

std::mutex g_once_mutex;

int thread_once(int* once, void (*init)(void)) {
    count_call();
    // One lock serves all flags and is held while init runs, so a second caller returns only when
    // init has finished, not merely begun.
    const std::lock_guard lock(g_once_mutex);
    if (once != nullptr && *once == 0 && init != nullptr) {
        *once = 1;
        init();
    }
    return 0;
}

// Like the other key functions it hands back the pthread result, 0 meaning success. pthreads calls
// cleanup when a thread exits with a non-null value under the key.
int create_thread_key(CMPI_THREAD_KEY_TYPE* key, void (*cleanup)(void*)) {
    count_call();
    return ::pthread_key_create(key, cleanup);
}
// Deleting a key runs no cleanup function; values that threads still store under it are left to
// the provider.
int destroy_thread_key(CMPI_THREAD_KEY_TYPE key) {
    count_call();
    return ::pthread_key_delete(key);
}
void* get_thread_specific(CMPI_THREAD_KEY_TYPE key) {
    count_call();
    return ::pthread_getspecific(key);
}
int set_thread_specific(CMPI_THREAD_KEY_TYPE key, void* value) {
    count_call();
    return ::pthread_setspecific(key, value);
}

// The mutex is recursive: the thread that holds it may lock it again and must unlock it as many
// times. The option argument is ignored.
CMPI_MUTEX_TYPE new_mutex(int) {
    count_call();
    // A pthread mutex must not be moved once initialised, so it gets its final place on the heap
    // first and is initialised there.
    auto mutex = std::make_unique<pthread_mutex_t>();
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    ::pthread_mutex_init(mutex.get(), &attributes);
    ::pthread_mutexattr_destroy(&attributes);
    return g_mutexes.add(std::move(mutex));
}

void destroy_mutex(CMPI_MUTEX_TYPE handle) {
    count_call();
    g_mutexes.remove(handle);
}

// Nothing happens for an unknown handle, here as in unlock_mutex; neither slot has a result to
// report it with.
void lock_mutex(CMPI_MUTEX_TYPE handle) {
    count_call();
    if (pthread_mutex_t* mutex = g_mutexes.find(handle)) ::pthread_mutex_lock(mutex);
}

void unlock_mutex(CMPI_MUTEX_TYPE handle) {
    count_call();
    if (pthread_mutex_t* mutex = g_mutexes.find(handle)) ::pthread_mutex_unlock(mutex);
}

CMPI_COND_TYPE new_condition(int) {
    count_call();
    auto condition = std::make_unique<pthread_cond_t>();
    ::pthread_cond_init(condition.get(), nullptr);
    return g_conditions.add(std::move(condition));
}

void destroy_condition(CMPI_COND_TYPE handle) {
    count_call();
    g_conditions.remove(handle);
}

// The caller must hold the mutex, which is released during the wait and held again on return.
// Wakeups can be spurious, so the caller has to test its condition again. An unknown handle gives
// EINVAL at once.
int cond_wait(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex) {
    count_call();
    pthread_cond_t* c = g_conditions.find(cond);
    pthread_mutex_t* m = g_mutexes.find(mutex);
    return c == nullptr || m == nullptr ? EINVAL : ::pthread_cond_wait(c, m);
}

// wait is a point in time, not a duration, and is measured on the realtime clock because
// new_condition sets no other. When it passes, the result is ETIMEDOUT, with the mutex held again.
int timed_cond_wait(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec* wait) {
    count_call();
    pthread_cond_t* c = g_conditions.find(cond);
    pthread_mutex_t* m = g_mutexes.find(mutex);
    return c == nullptr || m == nullptr || wait == nullptr ? EINVAL : ::pthread_cond_timedwait(c, m, wait);
}

// ---- Managed memory ----

struct GcMark {
    // Kept beside the mark because a position means something only in its own arena, and another
    // arena may be current when the mark is released.
    Arena* arena;
    std::size_t mark;
};

}  // namespace
}  // namespace cmpitest::detail

// The memory table's mark, as the standard names its type.
struct _CMPIGcStat {
    // The CMPI headers declare this type in the global namespace, so it has to be completed there,
    // between the two namespace blocks.
    cmpitest::detail::GcMark mark;
};

namespace cmpitest::detail {
namespace {

CMPIGcStat* mem_mark(const CMPIBroker* mb, CMPIStatus* rc) {
    Broker::Impl& broker = broker_of(mb);
    Arena& arena = current_arena(broker);
    set_status(rc, ok());
    // Allocated before arena.mark() is called, so the record itself lies ahead of the mark and is
    // not among the blocks that mem_release gives back.
    auto* stat = static_cast<CMPIGcStat*>(arena.allocate(sizeof(CMPIGcStat)));
    if (stat == nullptr) return nullptr;
    stat->mark = GcMark{&arena, arena.mark()};
    return stat;
}

CMPIStatus mem_release(const CMPIBroker*, const CMPIGcStat* gc) {
    if (gc == nullptr) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    // Pointers obtained from this arena since the mark must not be used afterwards.
    gc->mark.arena->release_since(gc->mark.mark);
    return ok();
}

void* mem_malloc(const CMPIBroker* mb, size_t size) { return current_arena(broker_of(mb)).allocate(size); }

void* mem_calloc(const CMPIBroker* mb, size_t count, size_t size) {
    // Without this test the product could wrap round to a small block: with a 64-bit size_t, 2^62
    // + 1 elements of 4 bytes would ask for just 4 bytes. Size 0 is tested first to avoid dividing
    // by zero.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return current_arena(broker_of(mb)).allocate(count * size);
}

void* mem_realloc(const CMPIBroker* mb, void* block, size_t size) {
    return current_arena(broker_of(mb)).reallocate(block, size);
}

char* mem_strdup(const CMPIBroker* mb, const char* text) {
    if (text == nullptr) return nullptr;
    // One byte more for the terminator, which the memcpy below carries along.
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(current_arena(broker_of(mb)).allocate(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void mem_free(const CMPIBroker* mb, void* block) {
    // Only the current arena is searched, so a block from another arena is reported just like a
    // pointer the broker never made. NULL is ignored, as free() does.
    if (block != nullptr && !current_arena(broker_of(mb)).free_block(block))
        broker_of(mb).violation("cmpiFree of a block the broker did not allocate in this arena");
}

// One template fills the six object slots of the memory table. Each object is released through its
// own function table, so the objects' own release functions remain the single place that knows
// how.
template <class C>
void mem_release_object(const CMPIBroker*, C* object) {
    if (object != nullptr && object->ft != nullptr && object->ft->release != nullptr) object->ft->release(object);
}

// The broker makes no select expressions: there is none to free.
void mem_free_select(const CMPIBroker*, CMPISelectExp*) {}

}  // namespace

// The entries are positional and must follow the order in which the CMPI headers declare the
// slots. Swapping two of the same signature, such as attach_thread and detach_thread, would still
// compile. The version_zero mode makes the table announce version 0.
CMPIBrokerFT broker_table(const Modes& modes) {
    CMPIBrokerFT table{kBrokerCapabilities,
                       modes.version_zero ? 0u : unsigned{CMPICurrentVersion},
                       kBrokerName,
                       prepare_attach_thread,
                       attach_thread,
                       detach_thread,
                       deliver_indication,
                       up_enumerate_names,
                       up_get,
                       up_create,
                       up_modify,
                       up_delete,
                       up_query,
                       up_enumerate,
                       up_associators,
                       up_associator_names,
                       up_references,
                       up_reference_names,
                       up_invoke,
                       up_set_property,
                       up_get_property};
    // The three slots are cleared together, so a provider meets a broker with no thread attachment
    // at all and not with half of it.
    if (modes.no_attach) {
        table.prepareAttachThread = nullptr;
        table.attachThread = nullptr;
        table.detachThread = nullptr;
    }
    return table;
}

// Positional like the broker table, which is why get_message2 stands at the end, apart from
// get_message.
CMPIBrokerEncFT factory_table(const Modes& modes) {
    CMPIBrokerEncFT table{CMPICurrentVersion,
                          new_instance,
                          new_path,
                          new_args,
                          new_string,
                          new_array,
                          new_date_time,
                          new_date_time_binary,
                          new_date_time_chars,
                          new_select_exp,
                          class_path_is_a,
                          to_string,
                          is_of_type,
                          get_type,
                          get_message,
                          log_message,
                          trace,
                          new_error,
                          open_message_file,
                          close_message_file,
                          get_message2};
    // A cleared slot is a null function pointer, so a provider run in this mode has to test the
    // slot before it calls it.
    if (modes.no_new_error) table.newCMPIError = nullptr;
    if (modes.no_message_files) {
        table.openMessageFile = nullptr;
        table.closeMessageFile = nullptr;
        table.getMessage2 = nullptr;
    }
    return table;
}

CMPIBrokerExtFT extended_table(const Modes& modes) {
    // Only the version is given, so the remaining members are initialised to null: the table
    // exists, but none of its functions do.
    if (modes.no_extended) return CMPIBrokerExtFT{CMPICurrentVersion};
    // A real object manager's table: the join, exit, cancel, sleep and signal
    // slots are NULL.
    return CMPIBrokerExtFT{CMPICurrentVersion,
                           resolve_file_name,
                           new_thread,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           thread_once,
                           create_thread_key,
                           destroy_thread_key,
                           get_thread_specific,
                           set_thread_specific,
                           new_mutex,
                           destroy_mutex,
                           lock_mutex,
                           unlock_mutex,
                           new_condition,
                           destroy_condition,
                           cond_wait,
                           timed_cond_wait,
                           nullptr};
}

// Takes no modes: these slots are filled the same way for every broker.
CMPIBrokerMemFT memory_table() {
    return CMPIBrokerMemFT{CMPICurrentVersion,
                           mem_mark,
                           mem_release,
                           mem_malloc,
                           mem_calloc,
                           mem_realloc,
                           mem_strdup,
                           mem_free,
                           mem_release_object<CMPIInstance>,
                           mem_release_object<CMPIObjectPath>,
                           mem_release_object<CMPIArgs>,
                           mem_release_object<CMPIString>,
                           mem_release_object<CMPIArray>,
                           mem_release_object<CMPIDateTime>,
                           mem_free_select};
}

// Counts for the whole process and not per broker, so a test has to compare the values before and
// after the calls it is interested in.
unsigned extended_calls() { return g_extended_calls.load(); }

}  // namespace cmpitest::detail
