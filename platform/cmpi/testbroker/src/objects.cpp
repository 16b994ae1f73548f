// The encapsulated objects of the test broker and their C tables.
#include "broker_impl.h"

#include <algorithm>
#include <cstring>

namespace cmpitest::detail {
namespace {

// Implements the objects that providers reach through CMPI function tables. Each make_ function
// creates an object in the calling thread's current arena, which t_arena names, and gives it a
// table; a provider's call comes back through that table, and object_of turns the C handle into
// the broker's record before anything is read or changed. Values cross the boundary in
// value_from_c and data_to_c, which copy them. Misuse by a provider is reported as a violation on
// the broker, mostly while the call itself still goes on. Releasing only marks an object, so that
// later use can be noticed.
thread_local Arena* t_arena = nullptr;

CMPIStatus ok() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

CMPIData no_data(CMPIValueState state = CMPI_nullValue) { return CMPIData{CMPI_null, state, {}}; }

// ---- Tables of every kind, and the lookups of their objects ----

extern const CMPIStringFT kStringFT;
// The tables are declared ahead of their definitions because the two depend on each other:
// object_of compares an object's table pointer with these addresses, and the tables hold functions
// that call object_of.
extern const CMPIDateTimeFT kDateTimeFT;
extern const CMPIArrayFT kArrayFT;
extern const CMPIObjectPathFT kPathFT;
extern const CMPIInstanceFT kInstanceFT;
extern const CMPIInstanceFT kInstanceNoOriginFT;
extern const CMPIArgsFT kArgsFT;
extern const CMPIContextFT kContextFT;
extern const CMPIResultFT kResultFT;
extern const CMPIResultFT kResultNoErrorFT;
extern const CMPIEnumerationFT kEnumerationFT;

// Tables are compared by address, not by content, so an object counts as the broker's own only if
// it carries one of these very tables. A new table variant must be added to the matching overload,
// or object_of refuses its objects as foreign.
bool is_table(const CMPIStringFT* ft) { return ft == &kStringFT; }
bool is_table(const CMPIDateTimeFT* ft) { return ft == &kDateTimeFT; }
bool is_table(const CMPIArrayFT* ft) { return ft == &kArrayFT; }
bool is_table(const CMPIObjectPathFT* ft) { return ft == &kPathFT; }
bool is_table(const CMPIInstanceFT* ft) { return ft == &kInstanceFT || ft == &kInstanceNoOriginFT; }
bool is_table(const CMPIArgsFT* ft) { return ft == &kArgsFT; }
bool is_table(const CMPIContextFT* ft) { return ft == &kContextFT; }
bool is_table(const CMPIResultFT* ft) { return ft == &kResultFT || ft == &kResultNoErrorFT; }
bool is_table(const CMPIEnumerationFT* ft) { return ft == &kEnumerationFT; }

// The broker's record behind `c`; null (and `rc` set) for a foreign or
// released object. A released one is reported as a violation.
template <class Object, class C>
Object* object_of(const C* c, CMPIStatus* rc) {
    // The table is checked before anything else is read, because only a broker table shows that an
    // Object record lies behind the handle. The status has no message: without a known record
    // there is no broker to make the string with.
    if (c == nullptr || !is_table(c->ft)) {
        set_status(rc, CMPIStatus{CMPI_RC_ERR_INVALID_HANDLE, nullptr});
        return nullptr;
    }
    // The cast needs the C struct to be the first member of Object, so that both share one
    // address. The const is dropped because several CMPI setters take a const handle.
    auto* object = reinterpret_cast<Object*>(const_cast<C*>(c));
    if (object->h.released) {
        object->h.broker->violation("a provider used an object it had released");
        set_status(rc, CMPIStatus{CMPI_RC_ERR_INVALID_HANDLE, nullptr});
        return nullptr;
    }
    // On success `rc` is left untouched; the callers set it once their own work is decided.
    return object;
}

// Creates an object whose handle is itself. The table is left for the caller to set, and until
// then object_of would refuse the object. Strings don't come through here, since their handle is
// their text.
template <class Object>
Object& fresh(Broker::Impl& broker) {
    Object& object = current_arena(broker).make<Object>(broker);
    object.c.hdl = &object;
    return object;
}

// A string's handle is its text, as the standard's CMGetCharPtr reads it;
// every other object's handle is the object.
void* handle_of(StringObject& object) { return object.text.data(); }
// For a StringObject overload resolution prefers the plain function above, so this template serves
// the other kinds.
template <class Object>
void* handle_of(Object& object) {
    return &object;
}

// A copy in the broker's own arena: a clone lives until the provider
// releases it, past the request.
template <class Object, class C>
C* clone(const C* c, CMPIStatus* rc) {
    Object* object = object_of<Object>(c, rc);
    if (object == nullptr) return nullptr;
    Broker::Impl& broker = *object->h.broker;
    // Uses the shared arena directly instead of current_arena, so an active ArenaScope does not
    // catch the copy and a release_since on the request's arena leaves it usable.
    Object& copy = broker.shared.make<Object>(broker);
    copy = *object;
    // The assignment also copied the original's header and handle. The header is made new, and the
    // handle must point into the copy, as it would otherwise still lead to the original's text or
    // record. The table pointer is right as copied.
    copy.h = Header{&broker, false};
    copy.c.hdl = handle_of(copy);
    set_status(rc, ok());
    return &copy.c;
}

// The lists of named values of each kind, and an array's elements.
std::vector<NamedValue>& keys_of(PathObject& o) { return o.path.keys; }
std::vector<NamedValue>& properties_of(InstanceObject& o) { return o.instance.properties; }
std::vector<NamedValue>& arguments_of(ArgsObject& o) { return o.args; }
std::vector<NamedValue>& entries_of(ContextObject& o) { return o.entries; }
std::vector<Value>& elements_of(ArrayObject& o) { return o.elements; }

// `List` is one of the accessors above, given as a template argument, so that each instantiation
// is a plain function that fits a slot of a C table. `C` is deduced from the type of that slot.
template <class Object, auto List, class C>
CMPICount count_of(const C* c, CMPIStatus* rc) {
    Object* object = object_of<Object>(c, rc);
    if (object == nullptr) return 0;
    set_status(rc, ok());
    return static_cast<CMPICount>(List(*object).size());
}

// Runs `change` on the broker's object of `c` and answers its status; a
// foreign or released object answers why it cannot be used.
template <class Object, class C, class Change>
CMPIStatus changing(const C* c, Change&& change) {
    // Starts as OK but is returned only when object_of fails and has filled it in; otherwise the
    // status of `change` is the answer. Functions that merely read an object use this too, with a
    // lambda that takes it as const.
    CMPIStatus rc = ok();
    Object* object = object_of<Object>(c, &rc);
    return object == nullptr ? rc : change(*object);
}

// Marks the object and frees nothing; its memory stays with the arena. The mark is what lets
// object_of notice later use, so a second release of the same object is reported as a violation
// and answers CMPI_RC_ERR_INVALID_HANDLE.
template <class Object, class C>
CMPIStatus release(C* c) {
    return changing<Object>(c, [](Object& object) {
        object.h.released = true;
        return ok();
    });
}

// ---- Named values (properties, keys, arguments, entries) ----

CMPIData named_value(Broker::Impl& broker, const std::vector<NamedValue>& values, const char* name, CMPIStatus* rc,
                     CMPIValueState state = CMPI_goodValue) {
    // A null name is treated like an unknown one: the result is CMPI_notFound, and since the text
    // is then empty, status_of makes no message string.
    const Value* found = name == nullptr ? nullptr : find_value(values, name);
    if (found == nullptr) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, name == nullptr ? "" : name));
        return no_data(CMPI_notFound);
    }
    set_status(rc, ok());
    // The provider gets a newly built copy, so changing a returned array or path does not change
    // the stored value; it has to be set again.
    return data_to_c(broker, *found, state);
}

CMPIData named_value_at(Broker::Impl& broker, const std::vector<NamedValue>& values, CMPICount index, CMPIString** name,
                        CMPIStatus* rc, CMPIValueState state = CMPI_goodValue) {
    // The index is unsigned, so one comparison covers the whole range: with two values, 0 and 1
    // are answered and 2 is refused. `name` is not written on a refusal.
    if (index >= values.size()) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "index out of range"));
        return no_data(CMPI_notFound);
    }
    // The name is optional for the caller, and its string object is only created when it was asked
    // for.
    if (name != nullptr) *name = &make_string(broker, values[index].name).c;
    set_status(rc, ok());
    return data_to_c(broker, values[index].value, state);
}

// Reads a value a provider hands over and stores it under `name`.
CMPIStatus put_named(Broker::Impl& broker, std::vector<NamedValue>& values, const char* name, const CMPIValue* value,
                     CMPIType type) {
    // Refusing a null name here lets the callers skip their schema checks for it and still give
    // the provider an error.
    if (name == nullptr) return status_of(broker, CMPI_RC_ERR_INVALID_PARAMETER, "no name");
    CMPIStatus rc = ok();
    auto read = value_from_c(broker, value, type, &rc);
    // A value that can't be read leaves the list as it was, and the provider gets the reason
    // value_from_c found.
    if (!read) return rc;
    put_value(values, name, std::move(*read));
    return ok();
}

// Builds the lookup by name for a table slot. `State` is what a value that was found is marked
// with: keys of a path answer CMPI_keyValue, the other kinds CMPI_goodValue. An unusable handle
// answers CMPI_badValue, which differs from the CMPI_notFound of a missing name.
template <class Object, auto List, CMPIValueState State = CMPI_goodValue, class C>
CMPIData value_named(const C* c, const char* name, CMPIStatus* rc) {
    Object* object = object_of<Object>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    return named_value(*object->h.broker, List(*object), name, rc, State);
}

template <class Object, auto List, CMPIValueState State = CMPI_goodValue, class C>
CMPIData value_at(const C* c, CMPICount index, CMPIString** name, CMPIStatus* rc) {
    Object* object = object_of<Object>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    return named_value_at(*object->h.broker, List(*object), index, name, rc, State);
}

// ---- Schema checks ----

const ClassDecl* declared_class(Broker::Impl& broker, const std::string& class_name, const char* what) {
    const ClassDecl* decl = broker.schema.find(class_name);
    // `what` names the provider's call in the report. The null result tells the checks to stop, as
    // there is no declaration left to compare with; the provider's call is not refused for it.
    if (decl == nullptr) broker.violation(std::string(what) + ": undeclared class " + class_name);
    return decl;
}

// Reports a type that does not fit but gives nothing back, so the callers go on and store the
// value as given. The numeric type is added to the message beside its name.
void check_typed(Broker::Impl& broker, const std::string& where, CMPIType declared, CMPIType given) {
    if (!type_fits(declared, given))
        broker.violation(where + ": a value of type " + type_name(given) + " (" + std::to_string(given) + ") where " +
                         type_name(declared) + " is declared");
}

// A property a provider sets on an instance or a key on a path.
void check_property(Broker::Impl& broker, const std::string& class_name, const char* name, CMPIType type, bool as_key) {
    const ClassDecl* decl = declared_class(broker, class_name, as_key ? "addKey" : "setProperty");
    // A null name is no violation here; put_named answers it with an error status.
    if (decl == nullptr || name == nullptr) return;
    const PropertyDecl* property = broker.schema.property(*decl, name);
    const std::string where = class_name + "." + name;
    if (property == nullptr) return broker.violation(where + ": undeclared property");
    // A non-key property used as a key is reported and its type is still checked, so one call can
    // give two violations. An undeclared property ends the check, since it has no declared type.
    if (as_key && !property->key) broker.violation(where + ": not a key");
    check_typed(broker, where, property->type, type);
}

// Reports each missing key on its own: with keys A and B and values for neither, there are two
// violations. A key that is present but null counts as missing too.
void check_keys(Broker::Impl& broker, const ClassDecl& decl, const std::vector<NamedValue>& values, const char* what) {
    for (const PropertyDecl* key : broker.schema.keys(decl)) {
        const Value* value = find_value(values, key->name);
        if (value == nullptr || value->null)
            broker.violation(std::string(what) + " of " + decl.name + " without its key " + key->name);
    }
}

// ---- Strings ----

const char* string_chars(const CMPIString* c, CMPIStatus* rc) {
    StringObject* object = object_of<StringObject>(c, rc);
    if (object == nullptr) return nullptr;
    set_status(rc, ok());
    // This points into the object's own text and is not a copy, so it belongs to the broker and
    // the caller must not free it.
    return object->text.c_str();
}

// ---- Date-times ----

CMPIUint64 date_time_binary(const CMPIDateTime* c, CMPIStatus* rc) {
    DateTimeObject* object = object_of<DateTimeObject>(c, rc);
    // Zero can also be a real value, so only `rc` tells the caller that the handle could not be
    // used.
    if (object == nullptr) return 0;
    set_status(rc, ok());
    return object->value.microseconds;
}

CMPIString* date_time_text(const CMPIDateTime* c, CMPIStatus* rc) {
    DateTimeObject* object = object_of<DateTimeObject>(c, rc);
    if (object == nullptr) return nullptr;
    set_status(rc, ok());
    // Formats into a new string object on each call, placed in the current arena, so the text does
    // not change with later calls.
    return &make_string(*object->h.broker, format_date_time(object->value)).c;
}

CMPIBoolean date_time_is_interval(const CMPIDateTime* c, CMPIStatus* rc) {
    DateTimeObject* object = object_of<DateTimeObject>(c, rc);
    if (object == nullptr) return 0;
    set_status(rc, ok());
    return object->value.interval ? 1 : 0;
}

// ---- Arrays ----

CMPIType array_type(const CMPIArray* c, CMPIStatus* rc) {
    ArrayObject* object = object_of<ArrayObject>(c, rc);
    if (object == nullptr) return CMPI_null;
    set_status(rc, ok());
    return object->element;
}

CMPIData array_element(const CMPIArray* c, CMPICount index, CMPIStatus* rc) {
    ArrayObject* object = object_of<ArrayObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    // Out of range gives CMPI_badValue here, while the lists of named values answer the same error
    // code with CMPI_notFound.
    if (index >= object->elements.size()) {
        set_status(rc, status_of(*object->h.broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "index out of range"));
        return no_data(CMPI_badValue);
    }
    set_status(rc, ok());
    return data_to_c(*object->h.broker, object->elements[index]);
}

CMPIStatus array_set(CMPIArray* c, CMPICount index, const CMPIValue* value, CMPIType type) {
    return changing<ArrayObject>(c, [&](ArrayObject& object) {
        Broker::Impl& broker = *object.h.broker;
        // The length of an array is fixed when it is made: setting an element replaces one and
        // never appends. An array of three takes indexes 0 to 2.
        if (index >= object.elements.size())
            return status_of(broker, CMPI_RC_ERR_NO_SUCH_PROPERTY, "index out of range");
        // Unlike the schema checks, a wrong type is refused here with a status and no violation,
        // and the element keeps its old value.
        if (!type_fits(object.element, type)) return status_of(broker, CMPI_RC_ERR_TYPE_MISMATCH, type_name(type));
        CMPIStatus rc = ok();
        auto read = value_from_c(broker, value, type, &rc);
        if (!read) return rc;
        // Whatever type passed the check above, the stored value takes the array's element type,
        // so that later reads see one type throughout.
        read->type = object.element;
        object.elements[index] = std::move(*read);
        return ok();
    });
}

// ---- Object paths ----

// Reads a text of the path of `c`.
template <class Field>
CMPIString* path_text(const CMPIObjectPath* c, CMPIStatus* rc, Field&& field) {
    // Shared by the getters of a stored text and by path_to_string, whose text is computed:
    // `field` may return either, and the result is copied into a new string object.
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return nullptr;
    set_status(rc, ok());
    return &make_string(*object->h.broker, field(object->path)).c;
}

// The setter and getter of one text of a path.
template <std::string Path::*Field>
CMPIStatus set_path_text(CMPIObjectPath* c, const char* text) {
    // A null text is stored as an empty one, because a std::string can't be assigned from a null
    // pointer.
    return changing<PathObject>(c, [&](PathObject& o) {
        o.path.*Field = text == nullptr ? "" : text;
        return ok();
    });
}

// The member pointer is a template argument, so one definition serves both the namespace and the
// host and still yields plain functions for the table.
template <std::string Path::*Field>
CMPIString* path_text_of(const CMPIObjectPath* c, CMPIStatus* rc) {
    return path_text(c, rc, [](const Path& p) { return p.*Field; });
}

CMPIString* path_class(const CMPIObjectPath* c, CMPIStatus* rc) {
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return nullptr;
    // This mode makes the getter fail for a valid path, which lets a test see how a provider copes
    // with the error. The getters of the namespace and the host are not affected, nor is
    // path_to_string.
    if (object->h.broker->modes.failing_class_name) {
        set_status(rc, status_of(*object->h.broker, CMPI_RC_ERR_FAILED, "the class name cannot be read"));
        return nullptr;
    }
    set_status(rc, ok());
    return &make_string(*object->h.broker, object->path.class_name).c;
}

CMPIStatus path_add_key(CMPIObjectPath* c, const char* name, const CMPIValue* value, CMPIType type) {
    return changing<PathObject>(c, [&](PathObject& object) {
        // The check only reports, so an undeclared or mistyped key is still added if its value can
        // be read. It uses the class name the path has at this moment, so the class must be set
        // before the keys are added.
        check_property(*object.h.broker, object.path.class_name, name, type, true);
        return put_named(*object.h.broker, object.path.keys, name, value, type);
    });
}

CMPIStatus path_take_name_space(CMPIObjectPath* c, const CMPIObjectPath* source) {
    // The source is resolved first and the target inside it, so an unusable handle on either side
    // gives its status with the target unchanged.
    return changing<PathObject>(source, [&](const PathObject& from) {
        return changing<PathObject>(c, [&](PathObject& o) {
            o.path.name_space = from.path.name_space;
            return ok();
        });
    });
}

CMPIStatus path_take_host_and_name_space(CMPIObjectPath* c, const CMPIObjectPath* source) {
    return changing<PathObject>(source, [&](const PathObject& from) {
        return changing<PathObject>(c, [&](PathObject& o) {
            o.path.name_space = from.path.name_space;
            o.path.host = from.path.host;
            return ok();
        });
    });
}

// The qualifiers the schema knows: Key of a property, IN and OUT of a
// parameter, each a boolean true; the others are not found.
CMPIData qualifier(Broker::Impl& broker, bool found, CMPIStatus* rc) {
    // Not finding a qualifier is an ordinary answer and no violation, also when the class,
    // property or parameter asked about is undeclared.
    if (!found) {
        set_status(rc, status_of(broker, CMPI_RC_ERR_NOT_FOUND, "no such qualifier"));
        return no_data(CMPI_notFound);
    }
    set_status(rc, ok());
    return data_to_c(broker, Value::boolean(true));
}

CMPIData path_class_qualifier(const CMPIObjectPath* c, const char*, CMPIStatus* rc) {
    // The handle is checked although the answer is fixed, so a foreign or released path gives
    // CMPI_RC_ERR_INVALID_HANDLE and not CMPI_RC_ERR_NOT_FOUND.
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    return qualifier(*object->h.broker, false, rc);
}

CMPIData path_property_qualifier(const CMPIObjectPath* c, const char* property, const char* name, CMPIStatus* rc) {
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    Broker::Impl& broker = *object->h.broker;
    // Uses the schema's own lookup and not declared_class, because asking about an undeclared
    // class should not be reported here. Each step below passes a null on until `found` is false.
    const ClassDecl* decl = broker.schema.find(object->path.class_name);
    const PropertyDecl* found =
        decl == nullptr || property == nullptr ? nullptr : broker.schema.property(*decl, property);
    return qualifier(broker, found != nullptr && name != nullptr && same_name(name, "Key") && found->key, rc);
}

CMPIData path_method_qualifier(const CMPIObjectPath* c, const char*, const char*, CMPIStatus* rc) {
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    return qualifier(*object->h.broker, false, rc);
}

CMPIData path_parameter_qualifier(const CMPIObjectPath* c, const char* method, const char* parameter, const char* name,
                                  CMPIStatus* rc) {
    PathObject* object = object_of<PathObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    Broker::Impl& broker = *object->h.broker;
    const ClassDecl* decl = broker.schema.find(object->path.class_name);
    const MethodDecl* m = decl == nullptr || method == nullptr ? nullptr : broker.schema.method(*decl, method);
    const ParameterDecl* p = m == nullptr || parameter == nullptr ? nullptr : m->parameter(parameter);
    // The qualifier must be both known and true for the parameter: asking for OUT on a parameter
    // that is only an input answers not found, rather than a boolean false.
    const bool found =
        p != nullptr && name != nullptr && ((same_name(name, "IN") && p->in) || (same_name(name, "OUT") && p->out));
    return qualifier(broker, found, rc);
}

CMPIString* path_to_string(const CMPIObjectPath* c, CMPIStatus* rc) {
    return path_text(c, rc, [](const Path& p) { return format_path(p); });
}

// ---- Instances ----

bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); });
}

// Whether the instance's filter keeps the property.
bool kept(const InstanceObject& object, std::string_view name) {
    // No filter and an empty filter differ: without one everything is kept, while an empty list
    // keeps nothing but the filter's keys.
    if (!object.filter) return true;
    return listed(*object.filter, name) || listed(object.filter_keys, name);
}

CMPIStatus instance_set_property(const CMPIInstance* c, const char* name, const CMPIValue* value, CMPIType type) {
    return changing<InstanceObject>(c, [&](InstanceObject& object) {
        Broker::Impl& broker = *object.h.broker;
        // The schema check runs before the filter, so a wrong name or type is reported even for a
        // property that is then dropped.
        check_property(broker, object.instance.path.class_name, name, type, false);
        // A property the filter excludes is dropped and still answers OK, so a provider may set
        // all its properties without looking at the filter. A null name goes on to put_named,
        // which refuses it.
        if (name != nullptr && !kept(object, name)) return ok();
        return put_named(broker, object.instance.properties, name, value, type);
    });
}

CMPIStatus instance_set_property_with_origin(const CMPIInstance* c, const char* name, const CMPIValue* value,
                                             CMPIType type, const char*) {
    // The origin is ignored. The entry exists because one of the two instance tables offers it and
    // the other leaves it null.
    return instance_set_property(c, name, value, type);
}

// The instance's path: its class, namespace and host, and its key
// properties as the keys (those the path had for a class the schema lacks).
Path path_of_instance(const Broker::Impl& broker, const Instance& instance) {
    Path path = instance.path;
    const ClassDecl* decl = broker.schema.find(path.class_name);
    if (decl == nullptr) return path;
    // For a declared class the keys are rebuilt from the properties, so keys set on the path alone
    // are lost and a changed key property shows up in the path. With declared keys A and B and
    // only A set, the path has just A.
    path.keys.clear();
    for (const PropertyDecl* key : broker.schema.keys(*decl))
        if (const Value* value = instance.property(key->name)) path.keys.push_back({key->name, *value});
    return path;
}

CMPIObjectPath* instance_path(const CMPIInstance* c, CMPIStatus* rc) {
    InstanceObject* object = object_of<InstanceObject>(c, rc);
    if (object == nullptr) return nullptr;
    set_status(rc, ok());
    return &make_path(*object->h.broker, path_of_instance(*object->h.broker, object->instance)).c;
}

std::vector<std::string> names_of(const char** list) {
    std::vector<std::string> names;
    // The list ends at a null pointer, and a null list gives no names. The names are copied, so
    // the provider's arrays need not outlive the call.
    for (const char** at = list; at != nullptr && *at != nullptr; ++at) names.emplace_back(*at);
    return names;
}

CMPIStatus instance_set_filter(const CMPIInstance* c, const char** properties, const char** keys) {
    return changing<InstanceObject>(c, [&](InstanceObject& object) {
        // A null property list lifts the filter. Properties that an earlier filter removed do not
        // come back.
        if (properties == nullptr) {
            object.filter.reset();
            object.filter_keys.clear();
            return ok();
        }
        object.filter = names_of(properties);
        object.filter_keys = names_of(keys);
        // The new filter is applied to properties already set as well. It has to be stored first,
        // since kept reads it from the object. A key property named in neither list goes too, and
        // is then absent from the path built for a declared class.
        std::erase_if(object.instance.properties, [&](const NamedValue& p) { return !kept(object, p.name); });
        return ok();
    });
}

CMPIStatus instance_set_path(const CMPIInstance* c, const CMPIObjectPath* path) {
    return changing<PathObject>(path, [&](const PathObject& from) {
        return changing<InstanceObject>(c, [&](InstanceObject& object) {
            // Replaces the path alone and leaves the properties. For a declared class the keys of
            // this path are not used by path_of_instance, which takes them from the properties.
            object.instance.path = from.path;
            return ok();
        });
    });
}

// ---- Arguments ----

CMPIStatus args_add(const CMPIArgs* c, const char* name, const CMPIValue* value, CMPIType type) {
    return changing<ArgsObject>(c, [&](ArgsObject& object) {
        Broker::Impl& broker = *object.h.broker;
        // Only argument lists made for the output of a method carry `output`; others are stored
        // without a check. A null name is left for put_named to refuse.
        if (object.output && name != nullptr) {
            const std::string where = object.output->class_name + "." + object.output->method->name + "(" + name + ")";
            const ParameterDecl* parameter = object.output->method->parameter(name);
            // An input-only parameter is reported just like an unknown name, and its type is not
            // looked at. Either way the argument is stored below, so a test sees both the
            // violation and the value.
            if (parameter == nullptr || !parameter->out)
                broker.violation(where + ": not a declared output argument");
            else
                check_typed(broker, where, parameter->type, type);
        }
        return put_named(broker, object.args, name, value, type);
    });
}

// ---- Contexts ----

CMPIStatus context_add(const CMPIContext* c, const char* name, const CMPIValue* value, const CMPIType type) {
    // Entries are stored without a schema check, as a context belongs to no declared class or
    // method.
    return changing<ContextObject>(
        c, [&](ContextObject& object) { return put_named(*object.h.broker, object.entries, name, value, type); });
}

// ---- Results ----

// Runs `give` on the result of `c`; a return after returnDone is counted
// and reported.
template <class Give>
CMPIStatus returning(const CMPIResult* c, Give&& give) {
    return changing<ResultObject>(c, [&](ResultObject& object) {
        // A late return is counted and reported but still carried out, so the outcome holds the
        // late result as well.
        if (object.outcome->done > 0) {
            ++object.outcome->returned_after_done;
            object.h.broker->violation("a provider returned a result after returnDone");
        }
        return give(object);
    });
}

CMPIStatus result_data(const CMPIResult* c, const CMPIValue* value, const CMPIType type) {
    return returning(c, [&](ResultObject& object) {
        Broker::Impl& broker = *object.h.broker;
        // Only results made for a method call have a declared return type to compare with; without
        // a method any type is taken. A mismatch is reported and the value is kept.
        if (object.method != nullptr)
            check_typed(broker, object.class_name + "." + object.method->name + " return value",
                        object.method->return_type, type);
        CMPIStatus rc = ok();
        // The value is read into a copy, so the provider may release or change its own object once
        // this returns.
        auto read = value_from_c(broker, value, type, &rc);
        if (!read) return rc;
        object.outcome->data.push_back(std::move(*read));
        return ok();
    });
}

CMPIStatus result_instance(const CMPIResult* c, const CMPIInstance* instance) {
    return returning(c, [&](ResultObject& object) {
        return changing<InstanceObject>(instance, [&](const InstanceObject& given) {
            Instance copy = given.instance;
            // The recorded instance gets the path its key properties give, worked out on a copy,
            // so the provider's own instance keeps its path.
            copy.path = path_of_instance(*object.h.broker, given.instance);
            // The check looks at the instance's properties, so a key present only on the path
            // counts as missing. The instance is recorded in any case.
            check_returned_instance(*object.h.broker, copy);
            object.outcome->instances.push_back(std::move(copy));
            return ok();
        });
    });
}

CMPIStatus result_path(const CMPIResult* c, const CMPIObjectPath* path) {
    return returning(c, [&](ResultObject& object) {
        return changing<PathObject>(path, [&](const PathObject& given) {
            // A path is checked by the keys it holds itself, and is recorded whether or not the
            // check found something.
            check_returned_path(*object.h.broker, given.path, "returnObjectPath");
            object.outcome->paths.push_back(given.path);
            return ok();
        });
    });
}

CMPIStatus result_done(const CMPIResult* c) {
    // Uses changing and not returning, because finishing is no late result: a second returnDone
    // raises the count to 2 without adding to returned_after_done.
    return changing<ResultObject>(c, [](ResultObject& object) {
        ++object.outcome->done;
        return ok();
    });
}

CMPIStatus result_error(const CMPIResult* c, const CMPIError* error) {
    return returning(c, [&](ResultObject& object) {
        // Errors go through error_of because they have no table for object_of to recognise. A
        // released error is refused here as well, without a violation.
        const ErrorObject* given = error_of(error);
        if (given == nullptr)
            return status_of(*object.h.broker, CMPI_RC_ERR_INVALID_HANDLE, "not an error of the broker");
        object.outcome->errors.push_back(given->status);
        return ok();
    });
}

// ---- Enumerations ----

CMPIData enumeration_next(const CMPIEnumeration* c, CMPIStatus* rc) {
    EnumerationObject* object = object_of<EnumerationObject>(c, rc);
    if (object == nullptr) return no_data(CMPI_badValue);
    // Once the end is reached, each further call gives the same answer, and `next` stays where it
    // is.
    if (object->next >= object->items.size()) {
        set_status(rc, status_of(*object->h.broker, CMPI_RC_ERR_NOT_FOUND, "no more elements"));
        return no_data(CMPI_notFound);
    }
    set_status(rc, ok());
    // The position moves on only here, after the range check; enumeration_has_next reads it and
    // changes nothing.
    return data_to_c(*object->h.broker, object->items[object->next++]);
}

CMPIBoolean enumeration_has_next(const CMPIEnumeration* c, CMPIStatus* rc) {
    EnumerationObject* object = object_of<EnumerationObject>(c, rc);
    if (object == nullptr) return 0;
    set_status(rc, ok());
    return object->next < object->items.size() ? 1 : 0;
}

CMPIArray* enumeration_to_array(const CMPIEnumeration* c, CMPIStatus* rc) {
    EnumerationObject* object = object_of<EnumerationObject>(c, rc);
    if (object == nullptr) return nullptr;
    // The element type is taken from the first item, and is CMPI_null for an empty enumeration,
    // which has no item to tell it.
    const CMPIType element = object->items.empty() ? CMPIType{CMPI_null} : object->items.front().type;
    set_status(rc, ok());
    // Copies all items, including those enumeration_next has already handed out, and leaves the
    // position alone.
    return &make_array(*object->h.broker, element, object->items).c;
}

// The entries of this and the following tables are matched by position to the members of the CMPI
// structs, so their order must follow the header. Two neighbours with the same signature could be
// swapped without a compile error.
const CMPIStringFT kStringFT{CMPICurrentVersion, release<StringObject>, clone<StringObject>, string_chars};
const CMPIDateTimeFT kDateTimeFT{CMPICurrentVersion, release<DateTimeObject>, clone<DateTimeObject>,
                                 date_time_binary,   date_time_text,          date_time_is_interval};
const CMPIArrayFT kArrayFT{
    CMPICurrentVersion, release<ArrayObject>, clone<ArrayObject>, count_of<ArrayObject, elements_of>,
    array_type,         array_element,        array_set};
// The class name has its own getter, path_class, which can be made to fail; the namespace and the
// host use the common one. Keys are read with CMPI_keyValue as their state.
const CMPIObjectPathFT kPathFT{CMPICurrentVersion,
                               release<PathObject>,
                               clone<PathObject>,
                               set_path_text<&Path::name_space>,
                               path_text_of<&Path::name_space>,
                               set_path_text<&Path::host>,
                               path_text_of<&Path::host>,
                               set_path_text<&Path::class_name>,
                               path_class,
                               path_add_key,
                               value_named<PathObject, keys_of, CMPI_keyValue>,
                               value_at<PathObject, keys_of, CMPI_keyValue>,
                               count_of<PathObject, keys_of>,
                               path_take_name_space,
                               path_take_host_and_name_space,
                               path_class_qualifier,
                               path_property_qualifier,
                               path_method_qualifier,
                               path_parameter_qualifier,
                               path_to_string};
const CMPIInstanceFT kInstanceFT{CMPICurrentVersion,
                                 release<InstanceObject>,
                                 clone<InstanceObject>,
                                 value_named<InstanceObject, properties_of>,
                                 value_at<InstanceObject, properties_of>,
                                 count_of<InstanceObject, properties_of>,
                                 instance_set_property,
                                 instance_path,
                                 instance_set_filter,
                                 instance_set_path,
                                 instance_set_property_with_origin};
// The same as kInstanceFT but for the last entry, which is null. It plays a broker without
// setPropertyWithOrigin, which a provider has to test for before calling it. A change to one table
// is normally due in the other.
const CMPIInstanceFT kInstanceNoOriginFT{CMPICurrentVersion,
                                         release<InstanceObject>,
                                         clone<InstanceObject>,
                                         value_named<InstanceObject, properties_of>,
                                         value_at<InstanceObject, properties_of>,
                                         count_of<InstanceObject, properties_of>,
                                         instance_set_property,
                                         instance_path,
                                         instance_set_filter,
                                         instance_set_path,
                                         nullptr};
const CMPIArgsFT kArgsFT{CMPICurrentVersion,
                         release<ArgsObject>,
                         clone<ArgsObject>,
                         args_add,
                         value_named<ArgsObject, arguments_of>,
                         value_at<ArgsObject, arguments_of>,
                         count_of<ArgsObject, arguments_of>};
const CMPIContextFT kContextFT{CMPICurrentVersion,
                               release<ContextObject>,
                               clone<ContextObject>,
                               value_named<ContextObject, entries_of>,
                               value_at<ContextObject, entries_of>,
                               count_of<ContextObject, entries_of>,
                               context_add};
// Cloning a result copies its pointer to the Outcome, so the clone and the original record into
// the same one.
const CMPIResultFT kResultFT{CMPICurrentVersion, release<ResultObject>, clone<ResultObject>, result_data,
                             result_instance,    result_path,           result_done,         result_error};
// Differs from kResultFT in its last entry: returnError is null here. make_result picks between
// the two by the broker's modes.
const CMPIResultFT kResultNoErrorFT{CMPICurrentVersion, release<ResultObject>, clone<ResultObject>, result_data,
                                    result_instance,    result_path,           result_done,         nullptr};
const CMPIEnumerationFT kEnumerationFT{CMPICurrentVersion, release<EnumerationObject>, clone<EnumerationObject>,
                                       enumeration_next,   enumeration_has_next,       enumeration_to_array};

// A value's element from an array the provider built.
std::optional<Value> array_value(const CMPIArray* c, CMPIType type, CMPIStatus* rc) {
    ArrayObject* object = object_of<ArrayObject>(c, rc);
    if (object == nullptr) return std::nullopt;
    const auto element = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    // The two types may fit in either direction; only a pair that fits neither way is refused.
    if (!type_fits(element, object->element) && !type_fits(object->element, element)) {
        set_status(rc, status_of(*object->h.broker, CMPI_RC_ERR_TYPE_MISMATCH, "an array of another type"));
        return std::nullopt;
    }
    // The result takes the type the array was made with, not the one the caller named, and copies
    // the elements.
    return Value::array(object->element, object->elements);
}

}  // namespace

// ---- Arenas ----

std::size_t Arena::mark() const {
    // The count serves as a bookmark for release_since, which treats the objects added from here
    // on as the later ones.
    const std::lock_guard lock(mutex_);
    return objects_.size();
}

void Arena::release_since(std::size_t mark) {
    const std::lock_guard lock(mutex_);
    // Only the flag is set and no object is destroyed, so a provider that kept a handle past this
    // point is caught by object_of. After a mark of 5 and three more objects, those at 5, 6 and 7
    // are released and the earlier ones stay usable.
    for (std::size_t i = mark; i < objects_.size(); ++i) objects_[i]->header().released = true;
}

void* Arena::allocate(std::size_t size) {
    // Asking for at least one byte makes a null result mean failure, even for a size of 0. The
    // block is zero-filled.
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    // The lock covers the list of blocks and not the allocation itself.
    const std::lock_guard lock(mutex_);
    blocks_.emplace_back(block);
    return block;
}

void* Arena::reallocate(void* block, std::size_t size) {
    // A null block means a new allocation, as with realloc. This comes before the lock because
    // allocate takes the same mutex.
    if (block == nullptr) return allocate(size);
    const std::lock_guard lock(mutex_);
    for (auto& held : blocks_) {
        if (held.get() != block) continue;
        // Bytes gained by growing are not zeroed, unlike those of a new block.
        void* moved = std::realloc(block, size == 0 ? 1 : size);
        // When realloc fails, the old block is still valid and still held by the arena, so nothing
        // changes for the provider.
        if (moved == nullptr) return nullptr;
        (void)held.release();
        // By now realloc has taken care of the old block, so the holder had to give up its pointer
        // first; otherwise reset would free that block a second time.
        held.reset(moved);
        return moved;
    }
    // A block this arena does not hold is left untouched and answered with null.
    return nullptr;
}

bool Arena::free_block(void* block) {
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& held) { return held.get() == block; });
    // False tells the caller that this arena does not hold the block, which is also the answer
    // when it is freed twice. Nothing is freed in that case; for a held block, erasing its holder
    // frees it.
    if (found == blocks_.end()) return false;
    blocks_.erase(found);
    return true;
}

// The arena is chosen per thread: a thread without an ArenaScope puts its objects into the shared
// one, where they are not covered by the release at the end of a request.
Arena& current_arena(Broker::Impl& broker) { return t_arena != nullptr ? *t_arena : broker.shared; }

// Remembers the arena that was current and restores it at the end, so scopes can nest. As t_arena
// belongs to the thread, a scope must end on the thread it began on, and inner scopes before outer
// ones.
ArenaScope::ArenaScope(Arena& arena) : previous_(t_arena) { t_arena = &arena; }
ArenaScope::~ArenaScope() { t_arena = previous_; }

// ---- Making objects ----

StringObject& make_string(Broker::Impl& broker, std::string text) {
    StringObject& object = current_arena(broker).make<StringObject>(broker);
    // The text is moved in before the handle is taken, because the move may change where the
    // characters lie. Replacing the text later would leave the handle pointing at the old
    // characters.
    object.text = std::move(text);
    // A string's handle is its text, as the standard's CMGetCharPtr reads it.
    object.c.hdl = const_cast<char*>(object.text.c_str());
    object.c.ft = &kStringFT;
    return object;
}

DateTimeObject& make_date_time(Broker::Impl& broker, DateTime value) {
    DateTimeObject& object = fresh<DateTimeObject>(broker);
    object.c.ft = &kDateTimeFT;
    object.value = value;
    return object;
}

ArrayObject& make_array(Broker::Impl& broker, CMPIType element, std::vector<Value> elements) {
    ArrayObject& object = fresh<ArrayObject>(broker);
    object.c.ft = &kArrayFT;
    // CMPI_chars only describes how text is passed in, so an array of it is kept as an array of
    // strings, which is also what value_from_c makes of such elements.
    object.element = element == CMPI_chars ? CMPIType{CMPI_string} : element;
    object.elements = std::move(elements);
    return object;
}

PathObject& make_path(Broker::Impl& broker, Path path) {
    PathObject& object = fresh<PathObject>(broker);
    object.c.ft = &kPathFT;
    object.path = std::move(path);
    return object;
}

InstanceObject& make_instance(Broker::Impl& broker, Instance instance) {
    InstanceObject& object = fresh<InstanceObject>(broker);
    // The mode is read when the instance is made, so changing it later has no effect on instances
    // that already exist.
    object.c.ft = broker.modes.no_property_origin ? &kInstanceNoOriginFT : &kInstanceFT;
    object.instance = std::move(instance);
    return object;
}

ArgsObject& make_args(Broker::Impl& broker, std::vector<NamedValue> args, std::optional<OutputOf> output) {
    ArgsObject& object = fresh<ArgsObject>(broker);
    object.c.ft = &kArgsFT;
    object.args = std::move(args);
    // Set only for the output arguments of a method, and it is what makes args_add check names and
    // types.
    object.output = std::move(output);
    return object;
}

ContextObject& make_context(Broker::Impl& broker, std::vector<NamedValue> entries) {
    ContextObject& object = fresh<ContextObject>(broker);
    object.c.ft = &kContextFT;
    object.entries = std::move(entries);
    return object;
}

ResultObject& make_result(Broker::Impl& broker, Outcome& outcome, const MethodDecl* method, std::string class_name) {
    ResultObject& object = fresh<ResultObject>(broker);
    object.c.ft = broker.modes.no_return_error ? &kResultNoErrorFT : &kResultFT;
    // Kept as a pointer: the caller owns the outcome, which has to outlive this result and its
    // clones.
    object.outcome = &outcome;
    object.method = method;
    object.class_name = std::move(class_name);
    return object;
}

EnumerationObject& make_enumeration(Broker::Impl& broker, std::vector<Value> items) {
    EnumerationObject& object = fresh<EnumerationObject>(broker);
    object.c.ft = &kEnumerationFT;
    object.items = std::move(items);
    return object;
}

ErrorObject& make_error(Broker::Impl& broker, Status status) {
    ErrorObject& object = fresh<ErrorObject>(broker);
    // An error has no table. error_of recognises it by this null together with the handle that
    // fresh pointed at the object itself.
    object.c.ft = nullptr;
    object.status = std::move(status);
    return object;
}

// These give the rest of the broker access to object_of, which is local to this file's unnamed
// namespace, for the kinds it needs; they keep its checks and its status.
PathObject* path_of(const CMPIObjectPath* c, CMPIStatus* rc) { return object_of<PathObject>(c, rc); }
InstanceObject* instance_of(const CMPIInstance* c, CMPIStatus* rc) { return object_of<InstanceObject>(c, rc); }
ArgsObject* args_of(const CMPIArgs* c, CMPIStatus* rc) { return object_of<ArgsObject>(c, rc); }
ContextObject* context_of(const CMPIContext* c, CMPIStatus* rc) { return object_of<ContextObject>(c, rc); }

const ErrorObject* error_of(const CMPIError* c) {
    // All three conditions must hold: a missing table alone could be any foreign struct, but a
    // handle that points to its own struct is the mark fresh leaves. A released error gives null
    // without a violation, unlike in object_of.
    if (c == nullptr || c->ft != nullptr || c->hdl != c) return nullptr;
    const auto* object = reinterpret_cast<const ErrorObject*>(c);
    return object->h.released ? nullptr : object;
}

namespace {

// Each kind's table address and name; every broker object starts with its
// handle and its table.
struct Kind {
    // An untyped pointer, so that tables of different types fit in one list; it is only compared
    // and never read through.
    const void* table;
    const char* name;
};

// Kinds with two tables are listed twice under one name, so that a caller of kind_of sees no
// difference between the variants. A table missing here would make its objects look unknown.
const Kind kKinds[] = {
    {&kStringFT, "CMPIString"},
    {&kDateTimeFT, "CMPIDateTime"},
    {&kArrayFT, "CMPIArray"},
    {&kPathFT, "CMPIObjectPath"},
    {&kInstanceFT, "CMPIInstance"},
    {&kInstanceNoOriginFT, "CMPIInstance"},
    {&kArgsFT, "CMPIArgs"},
    {&kContextFT, "CMPIContext"},
    {&kResultFT, "CMPIResult"},
    {&kResultNoErrorFT, "CMPIResult"},
    {&kEnumerationFT, "CMPIEnumeration"},
};

}  // namespace

std::string kind_of(const void* object) {
    if (object == nullptr) return "";
    // The struct is read as a CMPIString whatever it is, which works because the kinds share the
    // order of handle and table. The pointer must therefore lead to at least those two members.
    const void* table = static_cast<const CMPIString*>(object)->ft;
    for (const Kind& kind : kKinds)
        if (kind.table == table) return kind.name;
    // Errors come last, as they match no table. Released objects of the other kinds still give
    // their name, since only the table is looked at.
    return error_of(static_cast<const CMPIError*>(object)) != nullptr ? "CMPIError" : "";
}

std::optional<std::string> text_of(const void* object) {
    const std::string kind = kind_of(object);
    if (kind.empty()) return std::nullopt;
    // The casts to the broker's records rest on kind_of having matched a broker table. Kinds
    // without a text of their own answer their kind name, and an unknown object answers nothing.
    if (kind == "CMPIString") return reinterpret_cast<const StringObject*>(object)->text;
    if (kind == "CMPIObjectPath") return format_path(reinterpret_cast<const PathObject*>(object)->path);
    if (kind == "CMPIDateTime") return format_date_time(reinterpret_cast<const DateTimeObject*>(object)->value);
    return kind;
}

// ---- Values across the C boundary ----

std::optional<Value> value_from_c(Broker::Impl& broker, const CMPIValue* value, CMPIType type, CMPIStatus* rc) {
    // Set to OK up front; the branches below overwrite it when they fail and then return no value.
    set_status(rc, ok());
    // A missing value is a typed null and not an error. For CMPI_chars the type becomes
    // CMPI_string, as text is stored under that one type.
    if (value == nullptr || type == CMPI_null) return Value::null_of(type == CMPI_chars ? CMPIType{CMPI_string} : type);
    // Arrays are split off first, because their type has the array bit set and would match no case
    // of the switch.
    if ((type & CMPI_ARRAY) != 0) return array_value(value->array, type, rc);
    switch (type) {
    case CMPI_boolean: return Value::boolean(value->boolean != 0);
    case CMPI_char16: return Value::char16(value->char16);
    case CMPI_uint8:
    // Signed and unsigned types of one width share a case and are read through the unsigned
    // member: a sint8 of -1 is passed on as 255, and the type tells how to take it.
    case CMPI_sint8: return Value::integer(type, value->uint8);
    case CMPI_uint16:
    case CMPI_sint16: return Value::integer(type, value->uint16);
    case CMPI_uint32:
    case CMPI_sint32: return Value::integer(type, value->uint32);
    case CMPI_uint64:
    case CMPI_sint64: return Value::integer(type, value->uint64);
    case CMPI_real32: return Value::real_of(type, value->real32);
    case CMPI_real64: return Value::real_of(type, value->real64);
    case CMPI_chars:
        // The standard's convention: the value of chars is the text itself.
        return Value::string(reinterpret_cast<const char*>(value));
    case CMPI_string: {
        const StringObject* string = object_of<StringObject>(value->string, rc);
        // object_of has already put the reason into `rc`. The same holds for the other object
        // types below.
        if (string == nullptr) return std::nullopt;
        return Value::string(string->text);
    }
    case CMPI_dateTime: {
        const DateTimeObject* date_time = object_of<DateTimeObject>(value->dateTime, rc);
        if (date_time == nullptr) return std::nullopt;
        return Value::date_time_of(date_time->value);
    }
    case CMPI_ref: {
        const PathObject* path = object_of<PathObject>(value->ref, rc);
        if (path == nullptr) return std::nullopt;
        return Value::reference(path->path);
    }
    case CMPI_instance: {
        const InstanceObject* instance = object_of<InstanceObject>(value->inst, rc);
        if (instance == nullptr) return std::nullopt;
        return Value::embedded(instance->instance);
    }
    default:
        // The type number goes into the message because a type that reaches this point may have no
        // usable name.
        set_status(rc, status_of(broker, CMPI_RC_ERR_INVALID_DATA_TYPE, "type " + std::to_string(type)));
        return std::nullopt;
    }
}

CMPIData data_to_c(Broker::Impl& broker, const Value& value, CMPIValueState state) {
    // The value starts out zeroed, so a null or a type without a case below hands out zero bits
    // and not leftover memory.
    CMPIData data{value.type, state, {}};
    if (value.null) {
        // The null flag is added to the given state instead of replacing it, so a null key is
        // marked as both a key and null.
        data.state = static_cast<CMPIValueState>(state | CMPI_nullValue);
        return data;
    }
    if (value.is_array()) {
        // Objects made here and below lie in the current arena and hold copies, so they end with
        // the request when an ArenaScope is active, and the stored value is independent of them.
        data.value.array = &make_array(broker, value.element_type(), value.elements).c;
        return data;
    }
    switch (value.type) {
    case CMPI_boolean: data.value.boolean = value.bits != 0 ? 1 : 0; break;
    case CMPI_char16: data.value.char16 = static_cast<CMPIChar16>(value.bits); break;
    case CMPI_uint8:
    // The cast keeps the low byte, which is the same for both signs: bits of 255 read back through
    // sint8 give -1. The wider integers work alike.
    case CMPI_sint8: data.value.uint8 = static_cast<CMPIUint8>(value.bits); break;
    case CMPI_uint16:
    case CMPI_sint16: data.value.uint16 = static_cast<CMPIUint16>(value.bits); break;
    case CMPI_uint32:
    case CMPI_sint32: data.value.uint32 = static_cast<CMPIUint32>(value.bits); break;
    case CMPI_uint64:
    case CMPI_sint64: data.value.uint64 = value.bits; break;
    case CMPI_real32: data.value.real32 = static_cast<CMPIReal32>(value.real); break;
    case CMPI_real64: data.value.real64 = value.real; break;
    case CMPI_string: data.value.string = &make_string(broker, value.text).c; break;
    case CMPI_dateTime: data.value.dateTime = &make_date_time(broker, value.date_time).c; break;
    // A reference without a path is handed out as a null pointer, and an embedded instance without
    // content likewise.
    case CMPI_ref: data.value.ref = value.path ? &make_path(broker, *value.path).c : nullptr; break;
    case CMPI_instance: data.value.inst = value.instance ? &make_instance(broker, *value.instance).c : nullptr; break;
    default: break;
    }
    return data;
}

CMPIStatus status_of(Broker::Impl& broker, CMPIrc rc, std::string_view msg) {
    CMPIStatus status{rc, nullptr};
    // An empty message gives a null pointer instead of an empty string object. The string lies in
    // the current arena, so it lasts as long as that arena's objects do.
    if (!msg.empty()) status.msg = &make_string(broker, std::string(msg)).c;
    return status;
}

Status status_from_c(const CMPIStatus& status) {
    Status out{status.rc, {}};
    const CMPIString* msg = status.msg;
    // The text is read through the string's own table and not through object_of, so a message
    // string the provider brought itself works too. A string without a table or without the
    // function leaves the message empty.
    if (msg != nullptr && msg->ft != nullptr && msg->ft->getCharPtr != nullptr) {
        const char* text = msg->ft->getCharPtr(msg, nullptr);
        // A null text, as string_chars gives for a released string, leaves the message empty; the
        // return code is kept in any case. The text is copied, so the result does not depend on
        // the string object.
        if (text != nullptr) out.msg = text;
    }
    return out;
}

void check_returned_path(Broker::Impl& broker, const Path& path, const char* what) {
    const ClassDecl* decl = declared_class(broker, path.class_name, what);
    // An undeclared class has been reported by now and has no key list to compare with, so it
    // gives one violation and no more.
    if (decl != nullptr) check_keys(broker, *decl, path.keys, what);
}

void check_returned_instance(Broker::Impl& broker, const Instance& instance) {
    const ClassDecl* decl = declared_class(broker, instance.path.class_name, "returnInstance");
    // Takes the keys from the properties, where check_returned_path takes them from the path.
    if (decl != nullptr) check_keys(broker, *decl, instance.properties, "returnInstance");
}

}  // namespace cmpitest::detail
