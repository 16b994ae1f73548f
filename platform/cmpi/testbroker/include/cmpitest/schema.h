// The classes a provider serves, read from a MOF file in a small subset of
// the language: the namespace pragma, classes with a superclass, typed
// properties and arrays (with [Key]), references (Class REF name) and
// methods with typed parameters ([IN], [OUT]). Other qualifiers are read
// and ignored. The test broker checks what a provider returns against it.
#pragma once

#include "cmpi/cmpift.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cmpitest {

struct PropertyDecl {
    std::string name;
    CMPIType type = CMPI_null;
    bool key = false;
    std::string reference_class;  // the class of a reference
};

struct ParameterDecl {
    std::string name;
    CMPIType type = CMPI_null;
    bool in = false;
    bool out = false;
};

struct MethodDecl {
    std::string name;
    CMPIType return_type = CMPI_null;
    std::vector<ParameterDecl> parameters;
    const ParameterDecl* parameter(std::string_view name) const;
};

struct ClassDecl {
    std::string name;
    std::string superclass;  // empty for a root class
    std::string name_space;
    // Declared here; what the superclasses declare is found through Schema.
    std::vector<PropertyDecl> properties;
    std::vector<MethodDecl> methods;
};

class SchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Schema {
public:
    // Throws SchemaError naming the line of the first fault.
    static Schema parse(std::string_view text);
    static Schema load(const std::string& path);

    // Class, property and method names are looked up ignoring case.
    const ClassDecl* find(std::string_view class_name) const;
    // The property or method of the class or of its nearest superclass.
    const PropertyDecl* property(const ClassDecl& decl, std::string_view name) const;
    const MethodDecl* method(const ClassDecl& decl, std::string_view name) const;
    // Every key property, the superclasses' first.
    std::vector<const PropertyDecl*> keys(const ClassDecl& decl) const;
    // Whether `class_name` is `ancestor` or derives from it; for a class
    // not declared here, whether the names are equal ignoring case.
    bool is_a(std::string_view class_name, std::string_view ancestor) const;
    const std::vector<ClassDecl>& classes() const { return classes_; }

private:
    std::vector<ClassDecl> classes_;
};

// A value of type `given` is one of the declared type: the same code, chars
// for string, a null of no type for anything.
bool type_fits(CMPIType declared, CMPIType given);

}  // namespace cmpitest
