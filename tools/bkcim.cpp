// bkcim: queries the CIM provider as an object manager would: loads
// libBrenik_Adapter_Provider through the test broker and runs one or more
// requests on that one load, printing what the provider returns.
#include "provider_schema.h"

#include "cmpitest/broker.h"
#include "cmpiwrap/status.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Used to load the provider and again in each request, so both must name the same one.
constexpr const char* kProvider = "Brenik_Adapter_Provider";

constexpr const char* kHelp = R"(usage: bkcim <request> [-- <request> ...]

Loads the CIM provider (libBrenik_Adapter_Provider, from the library path)
as a CIM object manager does and sends it the requests in order, all to one
load of it (a method that remembers something between calls, such as an
upload in packets, needs that). Requests:

  names <class>                         the instance paths of the class
  enum <class>                          its instances with every property
  get <class> key=value...              one instance by its keys
  set <class> key=value... prop=value...
                                        changes the given properties of
                                        one instance (keys and properties
                                        are told apart by the schema)
  invoke <class> [key=value...] <method> [arg=type:value...]
                                        runs a method; each argument with
                                        its CIM type (uint32, string,
                                        boolean, datetime, uint16[] with
                                        comma-separated elements, ...)

The classes, their keys and types are those of the provider's schema
(provider/mof/Brenik_Adapter_Provider.mof, namespace brenik/cimv2).
Example: bkcim invoke Brenik_Server RefreshConfiguration -- enum Brenik_Server

Environment:
  BRENIK_ROOT      a folder that stands for "/" in every path the provider
                   and its libraries read or write (unset: the system's own)
  BRENIK_SIM_HOST  the simulated host's description (unset: the built-in one)

Exit status: 0 every request done (a set whose change waits for a reboot,
status 201, is done: one line says so), 1 a request failed (one line gives
the CMPI status) or the provider broke its schema, 2 a wrong argument.
)";

// What a set answers when its change waits for a reboot: done.
constexpr int kSetNeedsReboot = 201;

// A wrong argument: one line, then exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The request word for instances is enum, which C++ reserves.
enum class Kind { names, instances, get, set, invoke };

struct Command {
    Kind kind;
    std::string text;  // the request as given, for messages
    // The path always carries the class; parse() fills the other parts only for the kinds that
    // take them.
    cmpitest::Request request;
};

std::string joined(std::span<const std::string> words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives "a" and
// "b=c". "a=" gives an empty value, and "=b" is refused.
std::pair<std::string, std::string> split_assignment(const std::string& word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) throw UsageError("'" + word + "' is not name=value");
    return {word.substr(0, equals), word.substr(equals + 1)};
}

// A text that does not fit the type is a usage error, found while parsing and so before the
// provider is loaded.
cmpitest::Value typed(CMPIType type, const std::string& name, const std::string& text) {
    auto value = cmpitest::parse_value(type, text);
    if (!value) throw UsageError(name + "=" + text + ": not a " + cmpitest::type_name(type));
    return *value;
}

// A key or property of the class and its value, typed as the schema declares it.
const cmpitest::PropertyDecl& declared(const cmpitest::Schema& schema, const cmpitest::ClassDecl& decl,
                                       const std::string& name) {
    const cmpitest::PropertyDecl* property = schema.property(decl, name);
    if (property == nullptr) throw UsageError(decl.name + " has no property " + name);
    return *property;
}

// "name=type:value", typed as written.
cmpitest::NamedValue argument(const std::string& word) {
    const auto [name, rest] = split_assignment(word);
    // Only the first colon separates the type, so the value may hold others: "x=string:a:b" passes
    // "a:b" as a string.
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos) throw UsageError("argument '" + word + "' is not name=type:value");
    const auto type = cmpitest::type_of(rest.substr(0, colon));
    if (!type) throw UsageError("argument '" + word + "': no CIM type " + rest.substr(0, colon));
    return {name, typed(*type, name, rest.substr(colon + 1))};
}

// Reads one request in order: the request word, the class, the name=value words, and for invoke
// the method and its arguments. The schema decides the type of each key and property, while method
// arguments state their own.
Command parse(const cmpitest::Broker& broker, std::span<const std::string> words) {
    // The words are empty when bkcim gets no arguments, or when "--" stands first, last or twice
    // in a row.
    if (words.size() < 2) throw UsageError(words.empty() ? "an empty request" : "'" + words[0] + "' without a class");
    static const std::pair<const char*, Kind> kKinds[] = {{"names", Kind::names},
                                                          {"enum", Kind::instances},
                                                          {"get", Kind::get},
                                                          {"set", Kind::set},
                                                          {"invoke", Kind::invoke}};
    std::optional<Kind> kind;
    for (const auto& [word, k] : kKinds)
        if (words[0] == word) kind = k;
    if (!kind) throw UsageError("unknown request '" + words[0] + "' (names, enum, get, set, invoke)");
    // The path is built before the class is looked up, so even an unknown class name reaches
    // run().
    Command command{*kind, joined(words), {broker.path(words[1])}};
    const cmpitest::ClassDecl* decl = broker.schema().find(words[1]);
    std::size_t at = 2;
    if (*kind == Kind::names || *kind == Kind::instances) {
        if (words.size() > 2) throw UsageError("'" + words[0] + "' takes only a class");
        return command;
    }
    // Without a declaration the other words cannot be typed, so they go unchecked. run() then
    // answers with CMPI_RC_ERR_INVALID_CLASS, which makes the exit status 1 and not 2.
    if (decl == nullptr) return command;  // answered by the object manager as an unknown class
    // Stops at the first word without an equals sign. In "invoke C Name=a Run x=uint32:1" the key
    // is Name, the loop ends at Run, and x is left to be read as an argument.
    for (; at < words.size() && words[at].find('=') != std::string::npos; ++at) {
        const auto [name, text] = split_assignment(words[at]);
        const cmpitest::PropertyDecl& property = declared(broker.schema(), *decl, name);
        cmpitest::Value value = typed(property.type, name, text);
        if (property.key) {
            cmpitest::put_value(command.request.path.keys, property.name, value);
        } else if (*kind == Kind::set) {
            cmpitest::put_value(command.request.instance.properties, property.name, value);
            // This list names the properties to change. It is needed because the instance also
            // receives the keys below, which are not changes. A set that gives only keys leaves it
            // unset.
            if (!command.request.properties) command.request.properties.emplace();
            command.request.properties->push_back(property.name);
        } else {
            // Get and invoke use these words only to pick the instance, so a property that is no
            // key has no meaning there.
            throw UsageError(name + " is not a key of " + decl->name);
        }
    }
    if (*kind != Kind::invoke) {
        // The loop above stopped early, so a word without an equals sign is left over, and only
        // invoke has a use for one.
        if (at != words.size()) throw UsageError("'" + words[at] + "' is not name=value");
        command.request.instance.path = command.request.path;
        // The instance repeats the keys as properties, so that its path and its property values
        // agree.
        for (const cmpitest::NamedValue& key : command.request.path.keys)
            cmpitest::put_value(command.request.instance.properties, key.name, key.value);
        return command;
    }
    if (at == words.size()) throw UsageError("invoke without a method");
    command.request.method = words[at++];
    // From here on each word must be name=type:value; a key placed after the method would be read
    // as an argument.
    for (; at < words.size(); ++at) command.request.in.push_back(argument(words[at]));
    return command;
}

// Parses every request before any of them runs, so a mistake in the last one keeps the first from
// changing anything.
std::vector<Command> parse_all(const cmpitest::Broker& broker, std::span<const std::string> args) {
    std::vector<Command> commands;
    std::size_t start = 0;
    // Runs one step past the end to cut off the last request, which no "--" follows. For "names A
    // -- enum B" the cuts come at 2 and 5, giving words 0-1 and 3-4.
    for (std::size_t i = 0; i <= args.size(); ++i) {
        if (i < args.size() && args[i] != "--") continue;
        commands.push_back(parse(broker, args.subspan(start, i - start)));
        start = i + 1;
    }
    return commands;
}

void print_properties(const std::vector<cmpitest::NamedValue>& values) {
    for (const cmpitest::NamedValue& v : values)
        std::printf("  %s = %s\n", v.name.c_str(), cmpitest::format_value(v.value).c_str());
}

// Called only for a request that is done. It prints whatever paths and instances the outcome
// holds, but return values and output arguments only for invoke.
void print(const Command& command, const cmpitest::Outcome& outcome) {
    for (const cmpitest::Path& path : outcome.paths) std::printf("%s\n", cmpitest::format_path(path).c_str());
    for (const cmpitest::Instance& instance : outcome.instances) {
        std::printf("%s\n", cmpitest::format_path(instance.path).c_str());
        print_properties(instance.properties);
    }
    if (command.kind == Kind::invoke) {
        for (const cmpitest::Value& value : outcome.data)
            std::printf("%s returned %s\n", command.request.method.c_str(), cmpitest::format_value(value).c_str());
        print_properties(outcome.out);
    }
    if (command.kind == Kind::set) std::printf("set %s\n", command.request.path.class_name.c_str());
}

cmpitest::Outcome run(cmpitest::Broker& broker, const Command& command) {
    // The class is checked here, before the provider is asked, and the answer has the form of a
    // failed request, so run_all() reports it like any other.
    if (broker.schema().find(command.request.path.class_name) == nullptr) {
        cmpitest::Outcome unknown;
        unknown.status = {CMPI_RC_ERR_INVALID_CLASS, command.request.path.class_name + " is not declared"};
        return unknown;
    }
    switch (command.kind) {
    case Kind::names: return broker.enumerate_names(kProvider, command.request);
    case Kind::instances: return broker.enumerate(kProvider, command.request);
    case Kind::get: return broker.get(kProvider, command.request);
    case Kind::set: return broker.modify(kProvider, command.request);
    case Kind::invoke: return broker.invoke(kProvider, command.request);
    }
    // Each Kind returns from the switch, so this only gives the function a result on its last
    // path.
    return {};
}

int run_all(const std::vector<std::string>& args) {
    // The broker comes first because parsing needs its schema to type the keys and properties.
    cmpitest::Broker broker(cmpitest::Schema::parse(provider::kProviderMof));
    std::vector<Command> commands;
    try {
        commands = parse_all(broker, args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "bkcim: %s (bkcim --help tells the syntax)\n", e.what());
        return kExitUsage;
    }
    // Get, set and the two listings go through the instance interface and invoke through the
    // method interface, so both are loaded, once for all requests.
    const cmpitest::Status loaded =
        broker.load({kProvider, kProvider, {cmpitest::MIType::instance, cmpitest::MIType::method}});
    if (!loaded.ok()) {
        std::fprintf(stderr, "bkcim: the provider does not load: %s\n", loaded.msg.c_str());
        return kExitFailure;
    }
    int status = 0;
    for (const Command& command : commands) {
        const cmpitest::Outcome outcome = run(broker, command);
        // Only a set may answer 201 and count as done; from any other request it is a failure.
        const bool reboot = command.kind == Kind::set && static_cast<int>(outcome.status.rc) == kSetNeedsReboot;
        if (!outcome.status.ok() && !reboot) {
            // The name is null for a code the table does not know; the message then says "CMPI
            // status" and still shows the number.
            const char* name = cmpiwrap::rc_name(outcome.status.rc);
            std::fprintf(stderr, "bkcim: %s: %s (%d)%s%s\n", command.text.c_str(),
                         name == nullptr ? "CMPI status" : name, static_cast<int>(outcome.status.rc),
                         outcome.status.msg.empty() ? "" : ": ", outcome.status.msg.c_str());
            status = kExitFailure;
            // Later requests may build on this one, so none of them runs. The violations below are
            // still printed.
            break;
        }
        print(command, outcome);
        if (reboot) std::printf("done; the change takes effect after a reboot\n");
    }
    // Violations are read after the last request that ran, and even one turns the exit status to 1
    // when every request succeeded.
    for (const std::string& violation : broker.violations()) {
        std::fprintf(stderr, "bkcim: the provider broke its schema: %s\n", violation.c_str());
        status = kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the sole argument; next to other words it is parsed as part of a
    // request.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    try {
        return run_all(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bkcim: %s\n", e.what());
        return kExitFailure;
    }
}
