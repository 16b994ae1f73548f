// The schema as CIM-XML CreateClass requests and registration stanzas.
#include "cmpitest/cimxml.h"
#include "cmpitest/values.h"

#include <algorithm>

namespace cmpitest {
namespace {

// Turns the declared classes of a schema into text for an object manager: one CIM-XML CreateClass
// request for each class, and one registration stanza for each class the provider serves. The XML
// is built from the inside out: qualifiers go into properties and parameters, parameters into
// methods, and both members into the class element that create_class_requests wraps in a message.
// Nothing is kept between calls, and both results follow the order of schema.classes().
std::string element_type(CMPIType type) { return type_name(static_cast<CMPIType>(type & ~CMPI_ARRAY)); }

std::string true_qualifier(const char* name) {
    return std::string("<QUALIFIER NAME=\"") + name + "\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></QUALIFIER>";
}

// A reference has its own element, which carries the referenced class instead of a TYPE. For an
// array the tag says that it is one, so TYPE holds just the element type: a CMPI_uint8A property
// becomes a PROPERTY.ARRAY typed as its uint8 element.
std::string property_xml(const PropertyDecl& p, const std::string& origin) {
    const std::string named = " NAME=\"" + p.name + "\" CLASSORIGIN=\"" + origin + "\"";
    const std::string key = p.key ? true_qualifier("Key") : "";
    if (p.type == CMPI_ref)
        return "<PROPERTY.REFERENCE" + named + " REFERENCECLASS=\"" + p.reference_class + "\">" + key +
               "</PROPERTY.REFERENCE>";
    const char* tag = (p.type & CMPI_ARRAY) != 0 ? "PROPERTY.ARRAY" : "PROPERTY";
    return std::string("<") + tag + named + " TYPE=\"" + element_type(p.type) + "\">" + key + "</" + tag + ">";
}

std::string parameter_xml(const ParameterDecl& p) {
    // A parameter that is both in and out gets both qualifiers, IN first.
    std::string qualifiers;
    if (p.in) qualifiers += true_qualifier("IN");
    if (p.out) qualifiers += true_qualifier("OUT");
    const std::string named = " NAME=\"" + p.name + "\"";
    if (p.type == CMPI_ref) return "<PARAMETER.REFERENCE" + named + ">" + qualifiers + "</PARAMETER.REFERENCE>";
    const char* tag = (p.type & CMPI_ARRAY) != 0 ? "PARAMETER.ARRAY" : "PARAMETER";
    return std::string("<") + tag + named + " TYPE=\"" + element_type(p.type) + "\">" + qualifiers + "</" + tag +
           ">";
}

std::string method_xml(const MethodDecl& m, const std::string& origin) {
    std::string xml = "<METHOD NAME=\"" + m.name + "\" TYPE=\"" + element_type(m.return_type) + "\" CLASSORIGIN=\"" +
                      origin + "\">";
    for (const ParameterDecl& p : m.parameters) xml += parameter_xml(p);
    return xml + "</METHOD>";
}

// The class's own properties and methods; the superclass's come from the
// object manager's merge.
std::string class_xml(const ClassDecl& decl) {
    std::string xml = "<CLASS NAME=\"" + decl.name + "\"";
    // A class without a superclass gets no SUPERCLASS attribute at all, rather than an empty one.
    if (!decl.superclass.empty()) xml += " SUPERCLASS=\"" + decl.superclass + "\"";
    xml += ">";
    for (const PropertyDecl& p : decl.properties) xml += property_xml(p, decl.name);
    for (const MethodDecl& m : decl.methods) xml += method_xml(m, decl.name);
    return xml + "</CLASS>";
}

std::string namespace_path(const std::string& name_space) {
    std::string xml = "<LOCALNAMESPACEPATH>";
    std::size_t start = 0;
    while (start <= name_space.size()) {
        // After the last slash find gives npos, which min turns into the end of the text, so the
        // last part is cut like the others. For root/cimv2 the parts are 0 to 4 and 5 to 10; start
        // then becomes 11, past the size of 10, and the loop ends.
        const std::size_t slash = std::min(name_space.find('/', start), name_space.size());
        xml += "<NAMESPACE NAME=\"" + name_space.substr(start, slash - start) + "\"/>";
        start = slash + 1;
    }
    return xml + "</LOCALNAMESPACEPATH>";
}

const char* type_word(MIType type) {
    switch (type) {
    case MIType::instance: return "instance";
    case MIType::method: return "method";
    case MIType::association: return "association";
    }
    return "";
}

}  // namespace

std::vector<ClassRequest> create_class_requests(const Schema& schema) {
    std::vector<ClassRequest> requests;
    // Incremented before use, so the message ids of one call run from 1 upwards and none repeats.
    unsigned id = 0;
    for (const ClassDecl& decl : schema.classes()) {
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"" +
            std::to_string(++id) +
            "\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"CreateClass\">" +
            namespace_path(decl.name_space) + "<IPARAMVALUE NAME=\"NewClass\">" + class_xml(decl) +
            "</IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>\n";
        requests.push_back({decl.name, decl.name_space, xml});
    }
    return requests;
}

std::string registration_stanzas(const Schema& schema, const Registration& registration) {
    std::string types;
    for (const MIType type : registration.types) {
        if (!types.empty()) types += ' ';
        types += type_word(type);
    }
    std::string text;
    for (const ClassDecl& decl : schema.classes()) {
        // An empty class list serves the whole schema; otherwise a class needs a listed name that
        // same_name accepts. A listed name the schema lacks yields no stanza, because the loop
        // runs over the schema.
        const auto& served = registration.classes;
        if (!served.empty() && std::none_of(served.begin(), served.end(),
                                            [&](const std::string& c) { return same_name(c, decl.name); }))
            continue;
        text += "[" + decl.name + "]\n   provider: " + registration.name + "\n   location: " + registration.location +
                "\n   type: " + types + "\n   namespace: " + decl.name_space + "\n#\n";
    }
    return text;
}

}  // namespace cmpitest
