// The object manager's encapsulated objects as C++ handles (strings,
// date-times, arrays, paths, instances, arguments, contexts, results) and
// CmpiData, a value with its CMPI type. A handle does not own its object:
// the object manager frees what it made for a request when the request
// ends. Every call tests the object's table slot first and throws the
// CmpiStatus of a failure (CMPI_RC_ERR_NOT_SUPPORTED for a slot the object
// manager leaves NULL).
#pragma once

#include "cmpiwrap/status.h"

#include <cstdint>
#include <string>

class CmpiData;

class CmpiString {
public:
    explicit CmpiString(const CMPIString* string) : string_(const_cast<CMPIString*>(string)) {}
    CMPIString* c_string() const { return string_; }
    // The text; a null string reads as empty.
    const char* charPtr() const;
    std::string str() const { return charPtr(); }

private:
    CMPIString* string_;
};

class CmpiDateTime {
public:
    explicit CmpiDateTime(const CMPIDateTime* dateTime) : dateTime_(const_cast<CMPIDateTime*>(dateTime)) {}
    CMPIDateTime* c_dateTime() const { return dateTime_; }
    // Microseconds since 1970-01-01 UTC, or of the interval.
    CMPIUint64 getDateTime() const;
    bool isInterval() const;
    // The CIM text form ("yyyymmddhhmmss.mmmmmmsutc" or "ddddddddhhmmss.mmmmmm:000").
    std::string toString() const;

private:
    CMPIDateTime* dateTime_;
};

class CmpiArray {
public:
    explicit CmpiArray(const CMPIArray* array) : array_(const_cast<CMPIArray*>(array)) {}
    CMPIArray* c_array() const { return array_; }
    CMPICount size() const;
    // The type of the elements (without CMPI_ARRAY).
    CMPIType simpleType() const;
    CmpiData at(CMPICount index) const;
    void set(CMPICount index, const CmpiData& value);

private:
    CMPIArray* array_;
};

class CmpiObjectPath {
public:
    explicit CmpiObjectPath(const CMPIObjectPath* path) : path_(const_cast<CMPIObjectPath*>(path)) {}
    CMPIObjectPath* c_path() const { return path_; }

    std::string getNameSpace() const;
    void setNameSpace(const char* ns);
    std::string getHostname() const;
    void setHostname(const char* host);
    std::string getClassName() const;
    void setClassName(const char* className);
    void setKey(const char* name, const CmpiData& value);
    CmpiData getKey(const char* name) const;
    CMPICount getKeyCount() const;
    // The key at `index`, its name into `name` when given.
    CmpiData getKey(CMPICount index, std::string* name) const;
    std::string toString() const;

private:
    CMPIObjectPath* path_;
};

class CmpiInstance {
public:
    explicit CmpiInstance(const CMPIInstance* instance) : instance_(const_cast<CMPIInstance*>(instance)) {}
    CMPIInstance* c_instance() const { return instance_; }

    CmpiData getProperty(const char* name) const;
    CMPICount getPropertyCount() const;
    CmpiData getProperty(CMPICount index, std::string* name) const;
    void setProperty(const char* name, const CmpiData& value);
    // With the class that declares the property; an object manager without
    // that service gets the plain setProperty.
    void setPropertyWithOrigin(const char* name, const CmpiData& value, const char* origin);
    CmpiObjectPath getObjectPath() const;
    void setObjectPath(const CmpiObjectPath& path);
    // Keeps only the listed properties (and the keys) in what the object
    // manager returns; a null list keeps everything.
    void setPropertyFilter(const char** properties, const char** keys);

private:
    CMPIInstance* instance_;
};

class CmpiArgs {
public:
    explicit CmpiArgs(const CMPIArgs* args) : args_(const_cast<CMPIArgs*>(args)) {}
    CMPIArgs* c_args() const { return args_; }

    CmpiData getArg(const char* name) const;
    CMPICount getArgCount() const;
    CmpiData getArg(CMPICount index, std::string* name) const;
    void setArg(const char* name, const CmpiData& value);

private:
    CMPIArgs* args_;
};

class CmpiContext {
public:
    explicit CmpiContext(const CMPIContext* context) : context_(context) {}
    const CMPIContext* c_context() const { return context_; }
    bool isNull() const { return context_ == nullptr; }

    CmpiData getEntry(const char* name) const;
    CMPICount getEntryCount() const;
    CmpiData getEntry(CMPICount index, std::string* name) const;
    void setEntry(const char* name, const CmpiData& value);

private:
    const CMPIContext* context_;
};

class CmpiResult {
public:
    explicit CmpiResult(const CMPIResult* result) : result_(result) {}
    const CMPIResult* c_result() const { return result_; }

    void returnData(const CmpiData& value);
    void returnData(const CmpiInstance& instance);
    void returnData(const CmpiObjectPath& path);
    // Finishes the result once: a second call is not passed on, so a
    // handler and its dispatcher may both finish it.
    void returnDone();
    // False when the object manager takes no extended errors.
    bool returnError(const CMPIError* error);

private:
    const CMPIResult* result_;
    bool finished_ = false;
};

namespace cmpiwrap {

// A char16 value (CMPIChar16 is the type of uint16 too).
struct Char16 {
    CMPIChar16 value;
};

// The CMPI type and value member of each C++ scalar (bool is boolean, the
// CMPI integer and real types their own).
template <class T, CMPIType Code, T CMPIValue::*Member>
struct ScalarOf {
    static constexpr CMPIType code = Code;
    static constexpr T CMPIValue::*member = Member;
};
template <class T>
struct Scalar;
template <>
struct Scalar<CMPIUint8> : ScalarOf<CMPIUint8, CMPI_uint8, &CMPIValue::uint8> {};
template <>
struct Scalar<CMPIUint16> : ScalarOf<CMPIUint16, CMPI_uint16, &CMPIValue::uint16> {};
template <>
struct Scalar<CMPIUint32> : ScalarOf<CMPIUint32, CMPI_uint32, &CMPIValue::uint32> {};
template <>
struct Scalar<CMPIUint64> : ScalarOf<CMPIUint64, CMPI_uint64, &CMPIValue::uint64> {};
template <>
struct Scalar<CMPISint8> : ScalarOf<CMPISint8, CMPI_sint8, &CMPIValue::sint8> {};
template <>
struct Scalar<CMPISint16> : ScalarOf<CMPISint16, CMPI_sint16, &CMPIValue::sint16> {};
template <>
struct Scalar<CMPISint32> : ScalarOf<CMPISint32, CMPI_sint32, &CMPIValue::sint32> {};
template <>
struct Scalar<CMPISint64> : ScalarOf<CMPISint64, CMPI_sint64, &CMPIValue::sint64> {};
template <>
struct Scalar<CMPIReal32> : ScalarOf<CMPIReal32, CMPI_real32, &CMPIValue::real32> {};
template <>
struct Scalar<CMPIReal64> : ScalarOf<CMPIReal64, CMPI_real64, &CMPIValue::real64> {};
template <>
struct Scalar<Char16> {
    static constexpr CMPIType code = CMPI_char16;
};

template <class T>
concept NumericScalar = requires {
    Scalar<T>::member;
};

// Throws CMPI_RC_ERR_TYPE_MISMATCH (the value is of another type) or
// CMPI_RC_ERR_INVALID_PARAMETER (it has none) unless `data` holds a value
// of `expected`.
void require_type(const CMPIData& data, CMPIType expected);

}  // namespace cmpiwrap

// A value with its CMPI type and state: what a getter answers and what a
// setter takes. Texts given to it are copied and handed over as CMPI_chars.
class CmpiData {
public:
    CmpiData() = default;
    explicit CmpiData(const CMPIData& data) : data_(data) {}
    template <cmpiwrap::NumericScalar T>
    CmpiData(T value) {
        data_.type = cmpiwrap::Scalar<T>::code;
        data_.state = CMPI_goodValue;
        data_.value.*cmpiwrap::Scalar<T>::member = value;
    }
    CmpiData(bool value);
    CmpiData(cmpiwrap::Char16 value);
    CmpiData(const char* text);
    CmpiData(std::string text);
    CmpiData(const CmpiString& string);
    CmpiData(const CmpiDateTime& dateTime);
    CmpiData(const CmpiArray& array);
    CmpiData(const CmpiObjectPath& path);
    CmpiData(const CmpiInstance& instance);
    CmpiData(const CmpiData& other);
    CmpiData(CmpiData&& other) noexcept;
    CmpiData& operator=(const CmpiData& other);
    CmpiData& operator=(CmpiData&& other) noexcept;
    ~CmpiData() = default;

    // A null value of a declared type.
    static CmpiData nullOf(CMPIType type);

    CMPIType type() const { return data_.type; }
    CMPIValueState state() const { return data_.state; }
    bool isNull() const { return (data_.state & CMPI_nullValue) != 0 || data_.type == CMPI_null; }
    bool isArray() const { return (data_.type & CMPI_ARRAY) != 0; }
    const CMPIData& c_data() const { return data_; }
    // What a setter takes: the value (null for a null value; for chars, as
    // the standard has it, the text itself) and the type.
    const CMPIValue* c_value() const {
        if (isNull()) return nullptr;
        return data_.type == CMPI_chars ? reinterpret_cast<const CMPIValue*>(data_.value.chars) : &data_.value;
    }

    // The value as `T`, which must be its exact type: the numeric scalars,
    // bool, cmpiwrap::Char16, std::string (string or chars), CmpiString,
    // CmpiDateTime, CmpiArray, CmpiObjectPath, CmpiInstance.
    template <class T>
    T get() const;

private:
    void adopt_text();

    CMPIData data_{CMPI_null, CMPI_nullValue, {}};
    std::string text_;  // the text of a CMPI_chars value made here
    bool owns_text_ = false;
};

template <class T>
T CmpiData::get() const {
    static_assert(cmpiwrap::NumericScalar<T>, "CmpiData::get: no such CMPI type");
    cmpiwrap::require_type(data_, cmpiwrap::Scalar<T>::code);
    return data_.value.*cmpiwrap::Scalar<T>::member;
}
template <>
bool CmpiData::get<bool>() const;
template <>
cmpiwrap::Char16 CmpiData::get<cmpiwrap::Char16>() const;
template <>
std::string CmpiData::get<std::string>() const;
template <>
CmpiString CmpiData::get<CmpiString>() const;
template <>
CmpiDateTime CmpiData::get<CmpiDateTime>() const;
template <>
CmpiArray CmpiData::get<CmpiArray>() const;
template <>
CmpiObjectPath CmpiData::get<CmpiObjectPath>() const;
template <>
CmpiInstance CmpiData::get<CmpiInstance>() const;
