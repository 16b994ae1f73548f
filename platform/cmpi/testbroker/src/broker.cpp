// The test broker's providers and requests.
#include "broker_impl.h"

#include <dlfcn.h>

namespace cmpitest {

using detail::Operation;

namespace {

// Loads or links providers, runs requests against them and cleans them up again. A request goes
// from a public call through a name lookup to run, which picks the provider's entry, and serve,
// which builds the CMPI objects in an arena of the request's own and gathers what comes back in an
// Outcome. Providers are shared under one mutex and violations under another, while a count of
// requests in flight makes unloading and the broker's end wait. A provider must be loaded or
// linked before a request can name it, and enters the list only once its MIs are made.
const char* kind_name(MIType type) {
    switch (type) {
    case MIType::instance: return "Instance";
    case MIType::method: return "Method";
    case MIType::association: return "Association";
    }
    return "";
}

Status missing_mi(const char* kind) {
    return Status{CMPI_RC_ERR_NOT_SUPPORTED, std::string("the provider has no ") + kind + " MI"};
}

// Waits until no request is in flight and keeps new ones out while it lives.
class Quiet {
public:
    // The lock stays held after the wait, and that is what blocks new requests, since InFlight
    // needs the same mutex to raise the count. It must not be made on a thread that is serving a
    // request: that request's own count would keep the wait from ending.
    explicit Quiet(Broker::Impl& broker) : lock_(broker.flight_mutex) {
        broker.flight_done.wait(lock_, [&] { return broker.in_flight == 0; });
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// A request counted in flight while it lives.
class InFlight {
public:
    // Blocks while a Quiet lives, so a request that arrives during an unload starts only after it.
    explicit InFlight(Broker::Impl& broker) : broker_(broker) {
        const std::lock_guard lock(broker_.flight_mutex);
        ++broker_.in_flight;
    }
    ~InFlight() {
        {
            const std::lock_guard lock(broker_.flight_mutex);
            --broker_.in_flight;
        }
        broker_.flight_done.notify_all();
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    Broker::Impl& broker_;
};

// Asks one MI to clean up. An MI that was never made, or that has no cleanup slot, counts as
// success, so callers can pass all three pointers unchecked. The call runs in the broker's own
// arena because it belongs to no request.
template <class Record>
Status cleanup(Broker::Impl& broker, Record* mi, bool terminating) {
    if (mi == nullptr || mi->ft == nullptr || mi->ft->cleanup == nullptr) return {};
    const detail::ArenaScope scope(broker.shared);
    detail::ContextObject& context = detail::make_context(broker, {});
    return detail::status_from_c(mi->ft->cleanup(mi, &context.c, terminating ? 1 : 0));
}

// The three answers come in the order instance, method, association, and a refusal by one does not
// stop the calls to the others.
std::vector<Status> cleanup_all(Broker::Impl& broker, const LoadedMIs& mis, bool terminating) {
    return {cleanup(broker, mis.instance, terminating), cleanup(broker, mis.method, terminating),
            cleanup(broker, mis.association, terminating)};
}

}  // namespace

// ---- The broker's state ----

Broker::Impl::Impl(Schema schema_in, Modes modes_in)
    : schema(std::move(schema_in)),
      modes(modes_in),
      bft(detail::broker_table(modes)),
      eft(detail::factory_table(modes)),
      xft(detail::extended_table(modes)),
      mft(detail::memory_table()),
      c{this, &bft, &eft, &xft, modes.no_memory ? nullptr : &mft},
      extended_at_start(detail::extended_calls()) {
    // Reads the member, because the parameter was moved from in the initialiser list. The first
    // class declared decides the namespace used when a request names none and its class is
    // unknown.
    default_name_space_ = schema.classes().empty() ? "root/cimv2" : schema.classes().front().name_space;
}

// The pointer outlives the lock: each record sits behind its own unique_ptr, so it stays put when
// the list grows and ends only when the provider is unloaded.
Broker::Impl::Provider* Broker::Impl::provider(std::string_view name) {
    const std::lock_guard lock(providers_mutex);
    for (const auto& p : providers)
        if (same_name(p->registration.name, name)) return p.get();
    return nullptr;
}

Broker::Impl::Provider* Broker::Impl::provider_of_class(std::string_view class_name) {
    const std::lock_guard lock(providers_mutex);
    for (const auto& p : providers) {
        const auto& classes = p->registration.classes;
        // A registration that names no classes serves each class of the schema. Where several
        // providers serve a class, the one registered first answers.
        const bool serves = classes.empty() ? schema.find(class_name) != nullptr
                                            : std::any_of(classes.begin(), classes.end(), [&](const std::string& c) {
                                                  return same_name(c, class_name);
                                              });
        if (serves) return p.get();
    }
    return nullptr;
}

void Broker::Impl::violation(const std::string& text) {
    ViolationHandler handler;
    {
        const std::lock_guard lock(violations_mutex);
        if (!on_violation) {
            violations.push_back(text);
            return;
        }
        // Copied under the lock but called after it is released, so a handler may itself call
        // violations() or on_violation() without a deadlock. While a handler is set, nothing is
        // added to the list.
        handler = on_violation;
    }
    handler(text);
}

Outcome Broker::Impl::serve(const Request& request, bool invoke,
                            const std::function<Status(const RequestObjects&)>& call) {
    Outcome outcome;
    // Declared before the arena so that it is destroyed after it: the request's objects are freed
    // before the request stops counting as in flight.
    const InFlight flight(*this);
    detail::Arena arena;
    const detail::ArenaScope scope(arena);

    Path path = request.path;
    const ClassDecl* decl = schema.find(path.class_name);
    // The namespace is the request's own if given, else that of the class, else the broker's
    // default.
    if (path.name_space.empty()) path.name_space = decl != nullptr ? decl->name_space : default_name_space_;
    // Stays null for anything but an invoke, and also when the class or method is not in the
    // schema; the output arguments then carry no declaration to be checked against.
    const MethodDecl* method = invoke && decl != nullptr ? schema.method(*decl, request.method) : nullptr;

    std::vector<NamedValue> entries{{CMPIInitNameSpace, Value::string(path.name_space)},
                                    {CMPIInvocationFlags, Value::uint32(0)},
                                    {CMPIPrincipal, Value::string("root")}};
    // The request's entries come after the defaults, so one of the same name replaces the default,
    // for example a different principal, and others are appended.
    for (const NamedValue& entry : request.context) put_value(entries, entry.name, entry.value);
    std::vector<const char*> names;
    // No list and an empty list differ: without one the provider gets a null pointer, with an
    // empty one an array holding just the closing null. The names point into the request's
    // strings, which outlast the call.
    if (request.properties) {
        for (const std::string& name : *request.properties) names.push_back(name.c_str());
        names.push_back(nullptr);
    }
    Instance given = request.instance;
    // An instance that names no class takes the request's path, with the namespace filled in
    // above.
    if (given.path.class_name.empty()) given.path = path;
    std::optional<detail::OutputOf> output;
    if (method != nullptr) output = detail::OutputOf{path.class_name, method};
    // Kept as a reference, unlike the other objects, because its arguments are read after the
    // call.
    detail::ArgsObject& out = detail::make_args(*this, {}, output);

    const RequestObjects objects{&detail::make_context(*this, std::move(entries)).c,
                                 &detail::make_result(*this, outcome, method, path.class_name).c,
                                 &detail::make_path(*this, path).c,
                                 request.properties ? names.data() : nullptr,
                                 &detail::make_instance(*this, std::move(given)).c,
                                 request.method.c_str(),
                                 &detail::make_args(*this, request.in, std::nullopt).c,
                                 &out.c};
    outcome.status = call(objects);
    // Copied out because the args object is freed with the arena on return. Returned values need
    // no such step, as the result object was given the outcome itself.
    outcome.out = out.args;
    return outcome;
}

Outcome Broker::Impl::run(Provider& provider, Operation operation, const Request& request) {
    const bool invoke = operation == Operation::invoke;
    CMPIInstanceMI* mi = provider.mis.instance;
    CMPIMethodMI* method_mi = provider.mis.method;
    // A missing MI or function table is answered here, before serve, so no objects are made and
    // the lambda below can use the tables unchecked.
    if (!invoke && (mi == nullptr || mi->ft == nullptr)) return Outcome{missing_mi("instance")};
    if (invoke && (method_mi == nullptr || method_mi->ft == nullptr)) return Outcome{missing_mi("method")};
    return serve(request, invoke, [&](const RequestObjects& r) {
        // Null for an invoke, since a provider with only a method MI has no instance table to
        // read.
        const CMPIInstanceMIFT* ft = invoke ? nullptr : mi->ft;
        // The answer that stands when the provider leaves the operation's slot empty; each case
        // overwrites it only if the slot is filled.
        const CMPIStatus no_slot{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
        CMPIStatus status = no_slot;
        switch (operation) {
        case Operation::names:
            if (ft->enumerateInstanceNames) status = ft->enumerateInstanceNames(mi, r.context, r.result, r.path);
            break;
        case Operation::instances:
            if (ft->enumerateInstances) status = ft->enumerateInstances(mi, r.context, r.result, r.path, r.properties);
            break;
        case Operation::get:
            if (ft->getInstance) status = ft->getInstance(mi, r.context, r.result, r.path, r.properties);
            break;
        case Operation::create:
            if (ft->createInstance) status = ft->createInstance(mi, r.context, r.result, r.path, r.instance);
            break;
        case Operation::modify:
            if (ft->modifyInstance)
                status = ft->modifyInstance(mi, r.context, r.result, r.path, r.instance, r.properties);
            break;
        case Operation::remove:
            if (ft->deleteInstance) status = ft->deleteInstance(mi, r.context, r.result, r.path);
            break;
        case Operation::query:
            if (ft->execQuery)
                status =
                    ft->execQuery(mi, r.context, r.result, r.path, request.query.c_str(), request.language.c_str());
            break;
        case Operation::invoke:
            if (method_mi->ft->invokeMethod)
                status = method_mi->ft->invokeMethod(method_mi, r.context, r.result, r.path, r.method, r.in, r.out);
            break;
        }
        // Converted inside the lambda, while the request's arena still holds a message string the
        // provider made through the broker.
        return detail::status_from_c(status);
    });
}

// ---- The broker ----

Broker::Broker(Schema schema, Modes modes) : impl_(std::make_unique<Impl>(std::move(schema), modes)) {}

// An object manager's end: every provider is cleaned up, and its module
// stays mapped until the process ends (what the libraries beneath it keep
// for the process stays theirs).
Broker::~Broker() {
    const Quiet quiet(*impl_);
    for (const auto& p : impl_->providers) cleanup_all(*impl_, p->mis, true);
}

namespace {

// Makes each registered type through its factory; on a refusal the MIs
// made so far are cleaned up.
Status make_mis(Broker::Impl& broker, const std::vector<MIType>& types, const LinkedFactories& factories,
                LoadedMIs& mis) {
    // Factories run outside a request, so what they make through the broker goes to its own arena
    // and lasts as long as the broker, as does the context made here.
    const detail::ArenaScope scope(broker.shared);
    const CMPIContext* context =
        &detail::make_context(broker, {{CMPIInitNameSpace, Value::string(broker.default_name_space())}}).c;
    for (const MIType type : types) {
        // Fresh for each type, so a status left by one factory is not reported for the next.
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        bool made = false;
        switch (type) {
        case MIType::instance:
            // Made means that a factory was given and returned an MI; a null from either ends the
            // loop.
            made = factories.instance != nullptr && (mis.instance = factories.instance(&broker.c, context, &rc));
            break;
        case MIType::method:
            made = factories.method != nullptr && (mis.method = factories.method(&broker.c, context, &rc));
            break;
        case MIType::association:
            made =
                factories.association != nullptr && (mis.association = factories.association(&broker.c, context, &rc));
            break;
        }
        if (!made) {
            // Types not reached yet are still null in mis, and cleanup skips them.
            cleanup_all(broker, mis, true);
            Status status = detail::status_from_c(rc);
            // A factory can return null and leave the status OK, and a missing factory never sets
            // it. Either must still be a failure: for a method MI the text is "no Method MI".
            if (status.ok()) status = {CMPI_RC_ERR_FAILED, std::string("no ") + kind_name(type) + " MI"};
            return status;
        }
    }
    return {};
}

}  // namespace

Status Broker::load(const Registration& registration) {
    if (impl_->provider(registration.name) != nullptr) return {CMPI_RC_ERR_ALREADY_EXISTS, registration.name};
    // A location of "demo" gives "libdemo.so". A name without a slash is looked up on the dynamic
    // loader's search path.
    const std::string file = "lib" + registration.location + ".so";
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails the load
    // here instead of ending the process in a later request.
    void* module = ::dlopen(file.c_str(), RTLD_NOW);
    if (module == nullptr) {
        const char* error = ::dlerror();
        return {CMPI_RC_ERR_FAILED, error == nullptr ? file : error};
    }
    // Every factory is found before any is called.
    LinkedFactories factories;
    for (const MIType type : registration.types) {
        // For a registration named Demo and an instance MI this is "Demo_Create_InstanceMI". The
        // case counts here, though provider names are otherwise compared ignoring it.
        const std::string symbol = registration.name + "_Create_" + kind_name(type) + "MI";
        void* found = ::dlsym(module, symbol.c_str());
        if (found == nullptr) {
            ::dlclose(module);
            return {CMPI_RC_ERR_FAILED, file + " has no " + symbol};
        }
        switch (type) {
        case MIType::instance: factories.instance = reinterpret_cast<CMPIInstanceMIFactory>(found); break;
        case MIType::method: factories.method = reinterpret_cast<CMPIMethodMIFactory>(found); break;
        case MIType::association: factories.association = reinterpret_cast<CMPIAssociationMIFactory>(found); break;
        }
    }
    auto provider = std::make_unique<Impl::Provider>();
    provider->registration = registration;
    provider->module = module;
    const Status made = make_mis(*impl_, registration.types, factories, provider->mis);
    // make_mis has already cleaned up what it made, and that code lies in the module, so unmapping
    // has to come second.
    if (!made.ok()) {
        ::dlclose(module);
        return made;
    }
    const std::lock_guard lock(impl_->providers_mutex);
    impl_->providers.push_back(std::move(provider));
    return {};
}

// Registers factories already in the process. The module stays null, which tells unload there is
// nothing to close; an empty class list means the whole schema, as with load.
Status Broker::link(const std::string& name, const LinkedFactories& factories, const std::vector<MIType>& types,
                    const std::vector<std::string>& classes) {
    if (impl_->provider(name) != nullptr) return {CMPI_RC_ERR_ALREADY_EXISTS, name};
    auto provider = std::make_unique<Impl::Provider>();
    provider->registration = Registration{name, "", types, classes};
    const Status made = make_mis(*impl_, types, factories, provider->mis);
    if (!made.ok()) return made;
    const std::lock_guard lock(impl_->providers_mutex);
    impl_->providers.push_back(std::move(provider));
    return {};
}

// The pointer refers into the provider's record and must not be used after that provider is
// unloaded.
const LoadedMIs* Broker::provider(std::string_view name) const {
    const Impl::Provider* p = impl_->provider(name);
    return p == nullptr ? nullptr : &p->mis;
}

std::vector<Status> Broker::unload(std::string_view name) {
    Impl::Provider* p = impl_->provider(name);
    if (p == nullptr) return {Status{CMPI_RC_ERR_NOT_FOUND, std::string(name)}};
    const Quiet quiet(*impl_);
    // Not terminating, so a provider may refuse. An MI that is absent answers OK and does not
    // hinder the unload.
    std::vector<Status> answers = cleanup_all(*impl_, p->mis, false);
    // A single refusal keeps the provider registered and its module mapped; the caller sees which
    // MI refused from the position of the answer.
    if (std::all_of(answers.begin(), answers.end(), [](const Status& s) { return s.ok(); })) {
        if (p->module != nullptr) ::dlclose(p->module);
        const std::lock_guard lock(impl_->providers_mutex);
        std::erase_if(impl_->providers, [&](const auto& held) { return held.get() == p; });
    }
    return answers;
}

// The operation arrives as an int and is cast back unchecked, so callers must pass the value of an
// Operation, as the wrappers below do. An unknown provider is reported in the outcome's status.
Outcome Broker::request(std::string_view provider, int operation, const Request& request) {
    Impl::Provider* p = impl_->provider(provider);
    if (p == nullptr) {
        Outcome outcome;
        outcome.status = {CMPI_RC_ERR_NOT_FOUND, "no provider " + std::string(provider)};
        return outcome;
    }
    return impl_->run(*p, static_cast<Operation>(operation), request);
}

Outcome Broker::enumerate_names(std::string_view p, const Request& r) { return request(p, int(Operation::names), r); }
Outcome Broker::enumerate(std::string_view p, const Request& r) { return request(p, int(Operation::instances), r); }
Outcome Broker::get(std::string_view p, const Request& r) { return request(p, int(Operation::get), r); }
Outcome Broker::create(std::string_view p, const Request& r) { return request(p, int(Operation::create), r); }
Outcome Broker::modify(std::string_view p, const Request& r) { return request(p, int(Operation::modify), r); }
Outcome Broker::remove(std::string_view p, const Request& r) { return request(p, int(Operation::remove), r); }
Outcome Broker::query(std::string_view p, const Request& r) { return request(p, int(Operation::query), r); }
Outcome Broker::invoke(std::string_view p, const Request& r) { return request(p, int(Operation::invoke), r); }

// Runs the caller's function in place of a provider's entry, with the same objects and captures. A
// request with a method name is treated as an invoke, so its declaration is looked up for the
// output arguments.
Outcome Broker::direct(const Request& request, const std::function<Status(const RequestObjects&)>& call) {
    return impl_->serve(request, !request.method.empty(), call);
}

// A declared class gives its own spelling and namespace, so a name in another case comes out as
// the schema writes it; an unknown one is kept as given, in the default namespace. Keys become
// strings whatever type the schema declares.
Path Broker::path(std::string_view class_name, const std::vector<std::pair<std::string, std::string>>& keys) const {
    Path path;
    const ClassDecl* decl = impl_->schema.find(class_name);
    path.class_name = decl != nullptr ? decl->name : std::string(class_name);
    path.name_space = decl != nullptr ? decl->name_space : impl_->default_name_space();
    for (const auto& [name, value] : keys) path.keys.push_back({name, Value::string(value)});
    return path;
}

const Schema& Broker::schema() const { return impl_->schema; }
const Modes& Broker::modes() const { return impl_->modes; }

// Extended calls are counted for the whole process, so the count at this broker's start is
// subtracted: 5 then and 8 now gives 3. Calls made through other brokers in the meantime are
// included.
Counts Broker::counts() const {
    return Counts{impl_->prepare_attach.load(), impl_->attach.load(), impl_->detach.load(),
                  detail::extended_calls() - impl_->extended_at_start, impl_->indications.load()};
}

const CMPIBroker* Broker::c_broker() const { return &impl_->c; }

// An empty handler brings back recording in the list; violations already recorded stay there and
// are not passed to a new handler.
void Broker::on_violation(ViolationHandler handler) {
    const std::lock_guard lock(impl_->violations_mutex);
    impl_->on_violation = std::move(handler);
}

// Returns a copy made under the lock, since requests on other threads may be adding to the list.
std::vector<std::string> Broker::violations() const {
    const std::lock_guard lock(impl_->violations_mutex);
    return impl_->violations;
}

void Broker::clear_violations() {
    const std::lock_guard lock(impl_->violations_mutex);
    impl_->violations.clear();
}

}  // namespace cmpitest
