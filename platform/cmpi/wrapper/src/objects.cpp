#include "cmpiwrap/objects.h"

#include <cstdio>

using cmpiwrap::checked;
using cmpiwrap::entry;

namespace {

std::string text_of(const CMPIString* string) { return CmpiString(string).str(); }

// The value of a getter that reports its name through a string out.
template <class Call>
CmpiData named(Call&& call, std::string* name) {
    CMPIString* found = nullptr;
    const CMPIData data = checked([&](CMPIStatus* st) { return call(&found, st); });
    if (name != nullptr) *name = text_of(found);
    return CmpiData(data);
}

}  // namespace

// ---- Strings and date-times ----

const char* CmpiString::charPtr() const {
    if (string_ == nullptr) return "";
    const auto read = entry(string_, &CMPIStringFT::getCharPtr, "getCharPtr");
    const char* text = checked([&](CMPIStatus* st) { return read(string_, st); });
    return text == nullptr ? "" : text;
}

CMPIUint64 CmpiDateTime::getDateTime() const {
    const auto read = entry(dateTime_, &CMPIDateTimeFT::getBinaryFormat, "getBinaryFormat");
    return checked([&](CMPIStatus* st) { return read(dateTime_, st); });
}

bool CmpiDateTime::isInterval() const {
    const auto read = entry(dateTime_, &CMPIDateTimeFT::isInterval, "isInterval");
    return checked([&](CMPIStatus* st) { return read(dateTime_, st); }) != 0;
}

std::string CmpiDateTime::toString() const {
    const auto read = entry(dateTime_, &CMPIDateTimeFT::getStringFormat, "getStringFormat");
    return text_of(checked([&](CMPIStatus* st) { return read(dateTime_, st); }));
}

// ---- Arrays ----

CMPICount CmpiArray::size() const {
    const auto read = entry(array_, &CMPIArrayFT::getSize, "getSize");
    return checked([&](CMPIStatus* st) { return read(array_, st); });
}

CMPIType CmpiArray::simpleType() const {
    const auto read = entry(array_, &CMPIArrayFT::getSimpleType, "getSimpleType");
    return checked([&](CMPIStatus* st) { return read(array_, st); });
}

CmpiData CmpiArray::at(CMPICount index) const {
    const auto read = entry(array_, &CMPIArrayFT::getElementAt, "getElementAt");
    return CmpiData(checked([&](CMPIStatus* st) { return read(array_, index, st); }));
}

void CmpiArray::set(CMPICount index, const CmpiData& value) {
    const auto write = entry(array_, &CMPIArrayFT::setElementAt, "setElementAt");
    cmpiwrap::check(write(array_, index, value.c_value(), value.type()));
}

// ---- Object paths ----

std::string CmpiObjectPath::getNameSpace() const {
    const auto read = entry(path_, &CMPIObjectPathFT::getNameSpace, "getNameSpace");
    return text_of(checked([&](CMPIStatus* st) { return read(path_, st); }));
}

void CmpiObjectPath::setNameSpace(const char* ns) {
    cmpiwrap::check(entry(path_, &CMPIObjectPathFT::setNameSpace, "setNameSpace")(path_, ns));
}

std::string CmpiObjectPath::getHostname() const {
    const auto read = entry(path_, &CMPIObjectPathFT::getHostname, "getHostname");
    return text_of(checked([&](CMPIStatus* st) { return read(path_, st); }));
}

void CmpiObjectPath::setHostname(const char* host) {
    cmpiwrap::check(entry(path_, &CMPIObjectPathFT::setHostname, "setHostname")(path_, host));
}

std::string CmpiObjectPath::getClassName() const {
    const auto read = entry(path_, &CMPIObjectPathFT::getClassName, "getClassName");
    return text_of(checked([&](CMPIStatus* st) { return read(path_, st); }));
}

void CmpiObjectPath::setClassName(const char* className) {
    cmpiwrap::check(entry(path_, &CMPIObjectPathFT::setClassName, "setClassName")(path_, className));
}

void CmpiObjectPath::setKey(const char* name, const CmpiData& value) {
    const auto write = entry(path_, &CMPIObjectPathFT::addKey, "addKey");
    cmpiwrap::check(write(path_, name, value.c_value(), value.type()));
}

CmpiData CmpiObjectPath::getKey(const char* name) const {
    const auto read = entry(path_, &CMPIObjectPathFT::getKey, "getKey");
    return CmpiData(checked([&](CMPIStatus* st) { return read(path_, name, st); }));
}

CMPICount CmpiObjectPath::getKeyCount() const {
    const auto read = entry(path_, &CMPIObjectPathFT::getKeyCount, "getKeyCount");
    return checked([&](CMPIStatus* st) { return read(path_, st); });
}

CmpiData CmpiObjectPath::getKey(CMPICount index, std::string* name) const {
    const auto read = entry(path_, &CMPIObjectPathFT::getKeyAt, "getKeyAt");
    return named([&](CMPIString** found, CMPIStatus* st) { return read(path_, index, found, st); }, name);
}

std::string CmpiObjectPath::toString() const {
    const auto read = entry(path_, &CMPIObjectPathFT::toString, "toString");
    return text_of(checked([&](CMPIStatus* st) { return read(path_, st); }));
}

// ---- Instances ----

CmpiData CmpiInstance::getProperty(const char* name) const {
    const auto read = entry(instance_, &CMPIInstanceFT::getProperty, "getProperty");
    return CmpiData(checked([&](CMPIStatus* st) { return read(instance_, name, st); }));
}

CMPICount CmpiInstance::getPropertyCount() const {
    const auto read = entry(instance_, &CMPIInstanceFT::getPropertyCount, "getPropertyCount");
    return checked([&](CMPIStatus* st) { return read(instance_, st); });
}

CmpiData CmpiInstance::getProperty(CMPICount index, std::string* name) const {
    const auto read = entry(instance_, &CMPIInstanceFT::getPropertyAt, "getPropertyAt");
    return named([&](CMPIString** found, CMPIStatus* st) { return read(instance_, index, found, st); }, name);
}

void CmpiInstance::setProperty(const char* name, const CmpiData& value) {
    const auto write = entry(instance_, &CMPIInstanceFT::setProperty, "setProperty");
    cmpiwrap::check(write(instance_, name, value.c_value(), value.type()));
}

void CmpiInstance::setPropertyWithOrigin(const char* name, const CmpiData& value, const char* origin) {
    const auto write = instance_ == nullptr
                           ? nullptr
                           : cmpiwrap::optional_slot(instance_->ft, &CMPIInstanceFT::setPropertyWithOrigin);
    if (write == nullptr) return setProperty(name, value);
    cmpiwrap::check(write(instance_, name, value.c_value(), value.type(), origin));
}

CmpiObjectPath CmpiInstance::getObjectPath() const {
    const auto read = entry(instance_, &CMPIInstanceFT::getObjectPath, "getObjectPath");
    return CmpiObjectPath(checked([&](CMPIStatus* st) { return read(instance_, st); }));
}

void CmpiInstance::setObjectPath(const CmpiObjectPath& path) {
    cmpiwrap::check(entry(instance_, &CMPIInstanceFT::setObjectPath, "setObjectPath")(instance_, path.c_path()));
}

void CmpiInstance::setPropertyFilter(const char** properties, const char** keys) {
    const auto write = entry(instance_, &CMPIInstanceFT::setPropertyFilter, "setPropertyFilter");
    cmpiwrap::check(write(instance_, properties, keys));
}

// ---- Arguments ----

CmpiData CmpiArgs::getArg(const char* name) const {
    const auto read = entry(args_, &CMPIArgsFT::getArg, "getArg");
    return CmpiData(checked([&](CMPIStatus* st) { return read(args_, name, st); }));
}

CMPICount CmpiArgs::getArgCount() const {
    const auto read = entry(args_, &CMPIArgsFT::getArgCount, "getArgCount");
    return checked([&](CMPIStatus* st) { return read(args_, st); });
}

CmpiData CmpiArgs::getArg(CMPICount index, std::string* name) const {
    const auto read = entry(args_, &CMPIArgsFT::getArgAt, "getArgAt");
    return named([&](CMPIString** found, CMPIStatus* st) { return read(args_, index, found, st); }, name);
}

void CmpiArgs::setArg(const char* name, const CmpiData& value) {
    const auto write = entry(args_, &CMPIArgsFT::addArg, "addArg");
    cmpiwrap::check(write(args_, name, value.c_value(), value.type()));
}

// ---- Contexts ----

CmpiData CmpiContext::getEntry(const char* name) const {
    const auto read = entry(context_, &CMPIContextFT::getEntry, "getEntry");
    return CmpiData(checked([&](CMPIStatus* st) { return read(context_, name, st); }));
}

CMPICount CmpiContext::getEntryCount() const {
    const auto read = entry(context_, &CMPIContextFT::getEntryCount, "getEntryCount");
    return checked([&](CMPIStatus* st) { return read(context_, st); });
}

CmpiData CmpiContext::getEntry(CMPICount index, std::string* name) const {
    const auto read = entry(context_, &CMPIContextFT::getEntryAt, "getEntryAt");
    return named([&](CMPIString** found, CMPIStatus* st) { return read(context_, index, found, st); }, name);
}

void CmpiContext::setEntry(const char* name, const CmpiData& value) {
    const auto write = entry(context_, &CMPIContextFT::addEntry, "addEntry");
    cmpiwrap::check(write(context_, name, value.c_value(), value.type()));
}

// ---- Results ----

void CmpiResult::returnData(const CmpiData& value) {
    const auto give = entry(result_, &CMPIResultFT::returnData, "returnData");
    cmpiwrap::check(give(result_, value.c_value(), value.type()));
}

void CmpiResult::returnData(const CmpiInstance& instance) {
    cmpiwrap::check(entry(result_, &CMPIResultFT::returnInstance, "returnInstance")(result_, instance.c_instance()));
}

void CmpiResult::returnData(const CmpiObjectPath& path) {
    cmpiwrap::check(entry(result_, &CMPIResultFT::returnObjectPath, "returnObjectPath")(result_, path.c_path()));
}

void CmpiResult::returnDone() { cmpiwrap::check(entry(result_, &CMPIResultFT::returnDone, "returnDone")(result_)); }

bool CmpiResult::returnError(const CMPIError* error) {
    const auto give = result_ == nullptr ? nullptr : cmpiwrap::optional_slot(result_->ft, &CMPIResultFT::returnError);
    if (give == nullptr) return false;
    cmpiwrap::check(give(result_, error));
    return true;
}

// ---- Data ----

namespace cmpiwrap {

void require_type(const CMPIData& data, CMPIType expected) {
    if (data.type != expected) {
        char text[80];
        std::snprintf(text, sizeof text, "type mismatch: the value is of type 0x%04x, not 0x%04x", data.type,
                      expected);
        throw CmpiStatus(CMPI_RC_ERR_TYPE_MISMATCH, text);
    }
    if ((data.state & (CMPI_nullValue | CMPI_notFound | CMPI_badValue)) != 0)
        throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "the value is null");
}

}  // namespace cmpiwrap

namespace {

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
    data_ = data_of(static_cast<CMPIType>(array.simpleType() | CMPI_ARRAY), value);
}

CmpiData::CmpiData(const CmpiData& other) : data_(other.data_), text_(other.text_), owns_text_(other.owns_text_) {
    adopt_text();
}

CmpiData::CmpiData(CmpiData&& other) noexcept
    : data_(other.data_), text_(std::move(other.text_)), owns_text_(other.owns_text_) {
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

void CmpiData::adopt_text() {
    if (owns_text_) data_.value.chars = text_.data();
}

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
