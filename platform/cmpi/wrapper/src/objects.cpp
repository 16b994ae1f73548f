/*
 * Wraps CMPI handles in C++ classes whose methods forward to slots of the handle's function table,
 * and carries typed values between them in CmpiData. Reads go through ask and writes through tell,
 * each given the slot and its name. A CMPIData that comes back is wrapped in a CmpiData, and its
 * get specialisations check type and state before they read the union, throwing a CmpiStatus if
 * either is wrong. On the way out, the value and its type are passed to the slot separately.
 */
#include "cmpiwrap/objects.h"

#include <cstdio>

using cmpiwrap::ask;
using cmpiwrap::tell;

namespace {

// Returns a std::string of its own, so the result does not depend on how long the CMPIString
// lives.
std::string text_of(const CMPIString* string) { return CmpiString(string).str(); }

// The value at an index of a list whose getter reports the name too.
template <class Object, class Table, class Slot>
CmpiData named(Object* object, Slot Table::*member, std::string_view slot, CMPICount index, std::string* name) {
    // Starts as null so that a getter that reports no name leaves a defined pointer. The caller's
    // name is written only after the read, so an exception from ask leaves it unchanged.
    CMPIString* found = nullptr;
    const CMPIData data = ask(object, member, slot, index, &found);
    if (name != nullptr) *name = text_of(found);
    return CmpiData(data);
}

}  // namespace

// ---- Strings and date-times ----

const char* CmpiString::charPtr() const {
    // A null string is an ordinary empty text here, answered before ask is reached. Otherwise the
    // pointer belongs to the CMPIString and must not be used after it is gone.
    if (string_ == nullptr) return "";
    const char* text = ask(string_, &CMPIStringFT::getCharPtr, "getCharPtr");
    return text == nullptr ? "" : text;
}

// CMPI counts this value in microseconds, from the 1970 epoch for a point in time or as a length
// for an interval, so 1000000 is one second. Use isInterval to tell which is meant.
CMPIUint64 CmpiDateTime::getDateTime() const {
    return ask(dateTime_, &CMPIDateTimeFT::getBinaryFormat, "getBinaryFormat");
}

bool CmpiDateTime::isInterval() const { return ask(dateTime_, &CMPIDateTimeFT::isInterval, "isInterval") != 0; }

std::string CmpiDateTime::toString() const {
    return text_of(ask(dateTime_, &CMPIDateTimeFT::getStringFormat, "getStringFormat"));
}

// ---- Arrays ----

CMPICount CmpiArray::size() const { return ask(array_, &CMPIArrayFT::getSize, "getSize"); }

// Gives the type of one element, without the array flag; the CmpiData constructor for arrays adds
// that flag.
CMPIType CmpiArray::simpleType() const { return ask(array_, &CMPIArrayFT::getSimpleType, "getSimpleType"); }

CmpiData CmpiArray::at(CMPICount index) const {
    return CmpiData(ask(array_, &CMPIArrayFT::getElementAt, "getElementAt", index));
}

void CmpiArray::set(CMPICount index, const CmpiData& value) {
    // For a value built from C++ text, the pointer handed over leads into that CmpiData's own
    // buffer, so the value has to live until the call returns.
    tell(array_, &CMPIArrayFT::setElementAt, "setElementAt", index, value.c_value(), value.type());
}

// ---- Object paths ----

std::string CmpiObjectPath::getNameSpace() const {
    return text_of(ask(path_, &CMPIObjectPathFT::getNameSpace, "getNameSpace"));
}

void CmpiObjectPath::setNameSpace(const char* ns) { tell(path_, &CMPIObjectPathFT::setNameSpace, "setNameSpace", ns); }

std::string CmpiObjectPath::getHostname() const {
    return text_of(ask(path_, &CMPIObjectPathFT::getHostname, "getHostname"));
}

void CmpiObjectPath::setHostname(const char* host) { tell(path_, &CMPIObjectPathFT::setHostname, "setHostname", host); }

std::string CmpiObjectPath::getClassName() const {
    return text_of(ask(path_, &CMPIObjectPathFT::getClassName, "getClassName"));
}

void CmpiObjectPath::setClassName(const char* className) {
    tell(path_, &CMPIObjectPathFT::setClassName, "setClassName", className);
}

void CmpiObjectPath::setKey(const char* name, const CmpiData& value) {
    tell(path_, &CMPIObjectPathFT::addKey, "addKey", name, value.c_value(), value.type());
}

CmpiData CmpiObjectPath::getKey(const char* name) const {
    return CmpiData(ask(path_, &CMPIObjectPathFT::getKey, "getKey", name));
}

CMPICount CmpiObjectPath::getKeyCount() const { return ask(path_, &CMPIObjectPathFT::getKeyCount, "getKeyCount"); }

CmpiData CmpiObjectPath::getKey(CMPICount index, std::string* name) const {
    return named(path_, &CMPIObjectPathFT::getKeyAt, "getKeyAt", index, name);
}

std::string CmpiObjectPath::toString() const { return text_of(ask(path_, &CMPIObjectPathFT::toString, "toString")); }

// ---- Instances ----

CmpiData CmpiInstance::getProperty(const char* name) const {
    return CmpiData(ask(instance_, &CMPIInstanceFT::getProperty, "getProperty", name));
}

CMPICount CmpiInstance::getPropertyCount() const {
    return ask(instance_, &CMPIInstanceFT::getPropertyCount, "getPropertyCount");
}

CmpiData CmpiInstance::getProperty(CMPICount index, std::string* name) const {
    return named(instance_, &CMPIInstanceFT::getPropertyAt, "getPropertyAt", index, name);
}

void CmpiInstance::setProperty(const char* name, const CmpiData& value) {
    tell(instance_, &CMPIInstanceFT::setProperty, "setProperty", name, value.c_value(), value.type());
}

void CmpiInstance::setPropertyWithOrigin(const char* name, const CmpiData& value, const char* origin) {
    // The slot is optional. If it is absent the property is still written, but the origin is
    // dropped. A null instance takes the same path, so setProperty deals with it.
    const auto write =
        instance_ == nullptr ? nullptr : cmpiwrap::optional_slot(instance_->ft, &CMPIInstanceFT::setPropertyWithOrigin);
    if (write == nullptr) return setProperty(name, value);
    // The slot is called directly and not through tell, so its status has to be handed to check
    // here.
    cmpiwrap::check(write(instance_, name, value.c_value(), value.type(), origin));
}

CmpiObjectPath CmpiInstance::getObjectPath() const {
    return CmpiObjectPath(ask(instance_, &CMPIInstanceFT::getObjectPath, "getObjectPath"));
}

void CmpiInstance::setObjectPath(const CmpiObjectPath& path) {
    tell(instance_, &CMPIInstanceFT::setObjectPath, "setObjectPath", path.c_path());
}

void CmpiInstance::setPropertyFilter(const char** properties, const char** keys) {
    tell(instance_, &CMPIInstanceFT::setPropertyFilter, "setPropertyFilter", properties, keys);
}

// ---- Arguments ----

CmpiData CmpiArgs::getArg(const char* name) const { return CmpiData(ask(args_, &CMPIArgsFT::getArg, "getArg", name)); }

CMPICount CmpiArgs::getArgCount() const { return ask(args_, &CMPIArgsFT::getArgCount, "getArgCount"); }

CmpiData CmpiArgs::getArg(CMPICount index, std::string* name) const {
    return named(args_, &CMPIArgsFT::getArgAt, "getArgAt", index, name);
}

void CmpiArgs::setArg(const char* name, const CmpiData& value) {
    tell(args_, &CMPIArgsFT::addArg, "addArg", name, value.c_value(), value.type());
}

// ---- Contexts ----

CmpiData CmpiContext::getEntry(const char* name) const {
    return CmpiData(ask(context_, &CMPIContextFT::getEntry, "getEntry", name));
}

CMPICount CmpiContext::getEntryCount() const { return ask(context_, &CMPIContextFT::getEntryCount, "getEntryCount"); }

CmpiData CmpiContext::getEntry(CMPICount index, std::string* name) const {
    return named(context_, &CMPIContextFT::getEntryAt, "getEntryAt", index, name);
}

void CmpiContext::setEntry(const char* name, const CmpiData& value) {
    tell(context_, &CMPIContextFT::addEntry, "addEntry", name, value.c_value(), value.type());
}

// ---- Results ----

void CmpiResult::returnData(const CmpiData& value) {
    tell(result_, &CMPIResultFT::returnData, "returnData", value.c_value(), value.type());
}

// Instances and object paths have result slots of their own, so these overloads pass the bare
// handle and no type tag.
void CmpiResult::returnData(const CmpiInstance& instance) {
    tell(result_, &CMPIResultFT::returnInstance, "returnInstance", instance.c_instance());
}

void CmpiResult::returnData(const CmpiObjectPath& path) {
    tell(result_, &CMPIResultFT::returnObjectPath, "returnObjectPath", path.c_path());
}

void CmpiResult::returnDone() {
    if (finished_) return;
    // Set before the call, so that if tell throws, a later returnDone does not signal the end a
    // second time. The flag belongs to this wrapper and not to the underlying CMPIResult.
    finished_ = true;
    tell(result_, &CMPIResultFT::returnDone, "returnDone");
}

// False means nothing was sent, because there is no result or its table lacks the slot, and the
// caller can report the error some other way. When the slot is called, its status goes through
// check before true is returned.
bool CmpiResult::returnError(const CMPIError* error) {
    const auto give = result_ == nullptr ? nullptr : cmpiwrap::optional_slot(result_->ft, &CMPIResultFT::returnError);
    if (give == nullptr) return false;
    cmpiwrap::check(give(result_, error));
    return true;
}

// ---- Data ----

namespace cmpiwrap {

// The type is compared first and must match exactly. A null CMPI_string read as CMPI_boolean
// therefore throws a type mismatch, while the same value read as CMPI_string throws an invalid
// parameter.
void require_type(const CMPIData& data, CMPIType expected) {
    if (data.type != expected) {
        char text[80];
        std::snprintf(text, sizeof text, "type mismatch: the value is of type 0x%04x, not 0x%04x", data.type, expected);
        throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, text);
    }
    // Any one of the three bits is enough, so a value that was not found or is bad is also
    // reported as null.
    if ((data.state & (CMPI_nullValue | CMPI_notFound | CMPI_badValue)) != 0)
        throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "the value is null");
}

}  // namespace cmpiwrap

namespace {

// The state is good whatever the value holds; nullOf is the way to make a null.
CMPIData data_of(CMPIType type, const CMPIValue& value) { return CMPIData{type, CMPI_goodValue, value}; }

}  // namespace

CmpiData::CmpiData(bool value) {
    data_.type = CMPI_boolean;
    data_.state = CMPI_goodValue;
    data_.value.boolean = value ? 1 : 0;
}

CmpiData::CmpiData(cmpiwrap::Char16 value) {
    data_.type = CMPI_char16;
    data_.state = CMPI_goodValue;
    data_.value.char16 = value.value;
}

// The null test has to come first, as std::string must not be built from a null pointer. Null text
// becomes a null CMPI_string, whereas real text is copied and typed CMPI_chars, so the two differ
// in type as well as state.
CmpiData::CmpiData(const char* text) : CmpiData(text == nullptr ? nullOf(CMPI_string) : CmpiData(std::string(text))) {}

CmpiData::CmpiData(std::string text) : text_(std::move(text)), owns_text_(true) {
    data_.type = CMPI_chars;
    data_.state = CMPI_goodValue;
    adopt_text();
}

CmpiData::CmpiData(const CmpiString& string) {
    CMPIValue value{};
    value.string = string.c_string();
    data_ = data_of(CMPI_string, value);
}

CmpiData::CmpiData(const CmpiDateTime& dateTime) {
    CMPIValue value{};
    value.dateTime = dateTime.c_dateTime();
    data_ = data_of(CMPI_dateTime, value);
}

CmpiData::CmpiData(const CmpiObjectPath& path) {
    CMPIValue value{};
    value.ref = path.c_path();
    data_ = data_of(CMPI_ref, value);
}

CmpiData::CmpiData(const CmpiInstance& instance) {
    CMPIValue value{};
    value.inst = instance.c_instance();
    data_ = data_of(CMPI_instance, value);
}

CmpiData::CmpiData(const CmpiArray& array) {
    CMPIValue value{};
    value.array = array.c_array();
    // The element type is asked of the array and the array flag added, so an array of CMPI_string
    // is tagged CMPI_stringA. Unlike the other handle constructors, this one calls into the
    // function table.
    data_ = data_of(static_cast<CMPIType>(array.simpleType() | CMPI_ARRAY), value);
}

// Copying data_ also copies a pointer into the other object's text. adopt_text redirects it to
// this copy; without that it would dangle once the source is changed or destroyed.
CmpiData::CmpiData(const CmpiData& other) : data_(other.data_), text_(other.text_), owns_text_(other.owns_text_) {
    adopt_text();
}

CmpiData::CmpiData(CmpiData&& other) noexcept
    : data_(other.data_), text_(std::move(other.text_)), owns_text_(other.owns_text_) {
    // Needed after a move too: a short text stored inside the std::string itself gets a new
    // address. The source keeps its old pointer, so it should only be assigned to or destroyed
    // afterwards.
    adopt_text();
}

CmpiData& CmpiData::operator=(const CmpiData& other) {
    if (this != &other) {
        data_ = other.data_;
        text_ = other.text_;
        owns_text_ = other.owns_text_;
        adopt_text();
    }
    return *this;
}

CmpiData& CmpiData::operator=(CmpiData&& other) noexcept {
    data_ = other.data_;
    text_ = std::move(other.text_);
    owns_text_ = other.owns_text_;
    adopt_text();
    return *this;
}

// Keeps the rule that an owning value's chars pointer leads to its own text_; call it after every
// change of text_. A value that owns no text keeps the pointer it was given.
void CmpiData::adopt_text() {
    if (owns_text_) data_.value.chars = text_.data();
}

// Keeps the wanted type but marks the state null, so reading it with the matching get still
// throws.
CmpiData CmpiData::nullOf(CMPIType type) {
    CmpiData data;
    data.data_.type = type;
    data.data_.state = CMPI_nullValue;
    return data;
}

template <>
bool CmpiData::get<bool>() const {
    cmpiwrap::require_type(data_, CMPI_boolean);
    return data_.value.boolean != 0;
}

template <>
cmpiwrap::Char16 CmpiData::get<cmpiwrap::Char16>() const {
    cmpiwrap::require_type(data_, CMPI_char16);
    return {data_.value.char16};
}

template <>
std::string CmpiData::get<std::string>() const {
    if (data_.type == CMPI_chars) {
        // The type is already known to match, so this call is there for its state check. Types
        // other than CMPI_chars go to get<CmpiString>, which accepts only CMPI_string.
        cmpiwrap::require_type(data_, CMPI_chars);
        return data_.value.chars == nullptr ? std::string() : std::string(data_.value.chars);
    }
    return get<CmpiString>().str();
}

template <>
CmpiString CmpiData::get<CmpiString>() const {
    cmpiwrap::require_type(data_, CMPI_string);
    return CmpiString(data_.value.string);
}

template <>
CmpiDateTime CmpiData::get<CmpiDateTime>() const {
    cmpiwrap::require_type(data_, CMPI_dateTime);
    return CmpiDateTime(data_.value.dateTime);
}

template <>
CmpiArray CmpiData::get<CmpiArray>() const {
    // For a scalar, the expected type is its own type plus the array flag, which cannot match, so
    // this throws: a CMPI_string is reported as not being CMPI_stringA. The next call compares the
    // type with itself and so tests only the state.
    if (!isArray()) cmpiwrap::require_type(data_, static_cast<CMPIType>(data_.type | CMPI_ARRAY));
    cmpiwrap::require_type(data_, data_.type);
    return CmpiArray(data_.value.array);
}

template <>
CmpiObjectPath CmpiData::get<CmpiObjectPath>() const {
    cmpiwrap::require_type(data_, CMPI_ref);
    return CmpiObjectPath(data_.value.ref);
}

template <>
CmpiInstance CmpiData::get<CmpiInstance>() const {
    cmpiwrap::require_type(data_, CMPI_instance);
    return CmpiInstance(data_.value.inst);
}
