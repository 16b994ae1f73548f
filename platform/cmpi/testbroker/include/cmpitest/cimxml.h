// A schema as a CIM object manager without a MOF compiler takes it: one
// CIM-XML CreateClass request per class, superclasses first, and the
// provider registration stanzas of the classes a provider serves (the
// "[Class]" blocks an sfcb-style registration file holds).
#pragma once

#include "cmpitest/broker.h"
#include "cmpitest/schema.h"

#include <string>
#include <vector>

namespace cmpitest {

struct ClassRequest {
    std::string class_name;
    std::string name_space;
    std::string xml;  // the whole <CIM> message
};

// In the schema's order, which puts every superclass before its
// subclasses; each class carries what it declares itself. (sfcb merges a
// created subclass with its superclass but drops the Key qualifier of what
// it inherits, also when the subclass declares the key again.)
std::vector<ClassRequest> create_class_requests(const Schema& schema);

// One stanza per class the registration serves (every class of the schema
// when it names none), in the schema's order.
std::string registration_stanzas(const Schema& schema, const Registration& registration);

}  // namespace cmpitest
