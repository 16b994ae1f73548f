/*
 * Turns MOF text into a list of class declarations and answers lookups on it by name. The lexer
 * hands out one token at a time, and the parser, looking one token ahead, appends each finished
 * class to the list that the schema takes over. Text it cannot read ends in a SchemaError naming
 * the line. A superclass has to be declared earlier in the same text, so the chains that the
 * lookups climb come to an end. Declared names are compared through same_name, and lookups return
 * pointers into the schema's own storage.
 */
#include "cmpitest/schema.h"
#include "cmpitest/values.h"

#include "brenik/files.h"

#include <cctype>
#include <optional>

namespace cmpitest {
namespace {

// The kind starts as end, so a token the lexer returns unfilled marks the end of the text. A text
// token holds its content without the quotes.
struct Token {
    enum Kind { identifier, text, number, punctuation, pragma, end } kind = end;
    std::string value;
    unsigned line = 0;
};

// Splits the MOF text into tokens, comments dropped.
class Lexer {
public:
    // Keeps only a view, so the text must outlive the lexer and the parser that owns it.
    explicit Lexer(std::string_view text) : text_(text) {}

    // The first character alone decides the kind. Once the text is used up, each further call
    // returns an end token again, so the parser needs no bounds check.
    Token next() {
        skip_space_and_comments();
        Token token;
        token.line = line_;
        if (at_ >= text_.size()) return token;
        const char c = text_[at_];
        if (c == '"') return quoted(token);
        if (c == '#') return directive(token);
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            token.kind = Token::identifier;
            token.value = take_while([](char x) { return std::isalnum(static_cast<unsigned char>(x)) || x == '_'; });
            return token;
        }
        // A sign starts a number even with no digit behind it. Letters are taken too, so 0x1F and
        // 1.5 are one token each; whether the text is a valid number is not checked here.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
            token.kind = Token::number;
            token.value = std::string(1, c);
            ++at_;
            token.value += take_while([](char x) { return std::isalnum(static_cast<unsigned char>(x)) || x == '.'; });
            return token;
        }
        // Any other character is a token of its own: [] arrives as two tokens, as array_suffix
        // expects.
        token.kind = Token::punctuation;
        token.value = std::string(1, c);
        ++at_;
        return token;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw SchemaError("MOF line " + std::to_string(line_) + ": " + what);
    }

    template <class Predicate>
    std::string take_while(Predicate keep) {
        const std::size_t start = at_;
        while (at_ < text_.size() && keep(text_[at_])) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    void skip_space_and_comments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                const std::size_t close = text_.find("*/", at_ + 2);
                if (close == std::string_view::npos) fail("unterminated comment");
                // Line breaks inside the comment are counted, or later errors would name too low a
                // line.
                for (std::size_t i = at_; i < close; ++i) line_ += text_[i] == '\n' ? 1 : 0;
                at_ = close + 2;
            } else {
                return;
            }
        }
    }

    Token quoted(Token& token) {
        token.kind = Token::text;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            if (text_[at_] == '\n') fail("line break in a string");
            // A backslash makes the next character literal: \" adds a quote without ending the
            // string, and \n adds the letter n, as no escape is translated.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            token.value += text_[at_];
        }
        if (at_ >= text_.size()) fail("unterminated string");
        ++at_;
        return token;
    }

    Token directive(Token& token) {
        ++at_;
        if (take_while([](char x) { return std::isalpha(static_cast<unsigned char>(x)) != 0; }) != "pragma")
            fail("only #pragma directives are read");
        token.kind = Token::pragma;
        return token;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    unsigned line_ = 1;
};

// in and out stay unset when their qualifier is absent, which method() must tell apart from an
// explicit IN(false). For key, absent and false mean the same.
struct Qualifiers {
    bool key = false;
    std::optional<bool> in;
    std::optional<bool> out;
};

// Recursive descent: token_ is the next token not yet consumed, and each parsing method leaves it
// on the first token behind what it read.
class Parser {
public:
    explicit Parser(std::string_view text) : lexer_(text) { advance(); }

    std::vector<ClassDecl> run() {
        while (token_.kind != Token::end) {
            if (token_.kind == Token::pragma) {
                pragma();
            } else {
                class_declaration();
            }
        }
        // Moves the list out, so a parser can run only once.
        return std::move(classes_);
    }

private:
    // Names the line of the token still to be consumed, which can lie below the cause: a duplicate
    // name, for instance, has already been passed when it is found.
    [[noreturn]] void fail(const std::string& what) const {
        throw SchemaError("MOF line " + std::to_string(token_.line) + ": " + what);
    }
    void advance() { token_ = lexer_.next(); }
    bool at(std::string_view punctuation) const {
        return token_.kind == Token::punctuation && token_.value == punctuation;
    }
    bool at_word(std::string_view word) const {
        return token_.kind == Token::identifier && same_name(token_.value, word);
    }
    void expect(std::string_view punctuation) {
        if (!at(punctuation)) fail("expected '" + std::string(punctuation) + "'");
        advance();
    }
    std::string identifier(const char* what) {
        if (token_.kind != Token::identifier) fail(std::string("expected ") + what);
        std::string name = token_.value;
        advance();
        return name;
    }

    const ClassDecl* declared(std::string_view name) const {
        for (const ClassDecl& decl : classes_)
            if (same_name(decl.name, name)) return &decl;
        return nullptr;
    }

    void pragma() {
        advance();
        if (!at_word("namespace")) fail("only the namespace pragma is read");
        advance();
        expect("(");
        if (token_.kind != Token::text || token_.value.empty()) fail("expected the namespace in quotes");
        name_space_ = token_.value;
        advance();
        expect(")");
    }

    // Without a bracket the token stays where it is and the defaults come back. Qualifiers other
    // than the three below are parsed and dropped.
    Qualifiers qualifiers() {
        Qualifiers found;
        if (!at("[")) return found;
        advance();
        for (;;) {
            const std::string name = identifier("a qualifier");
            bool value = true;
            if (at("(")) {
                advance();
                // Only the words true and false set the value; a string or number, as in
                // MaxLen(64), leaves it true, just like a bare [Key].
                if (token_.kind == Token::identifier &&
                    (same_name(token_.value, "false") || same_name(token_.value, "true")))
                    value = same_name(token_.value, "true");
                else if (token_.kind != Token::text && token_.kind != Token::number)
                    fail("expected a qualifier value");
                advance();
                expect(")");
            }
            if (same_name(name, "Key")) found.key = value;
            if (same_name(name, "IN")) found.in = value;
            if (same_name(name, "OUT")) found.out = value;
            if (!at(",")) break;
            advance();
        }
        expect("]");
        return found;
    }

    void class_declaration() {
        // Qualifiers of the class itself are allowed, but their values are discarded.
        qualifiers();
        if (!at_word("class")) fail("expected a class declaration");
        advance();
        ClassDecl decl;
        decl.name = identifier("the class name");
        if (declared(decl.name) != nullptr) fail("class " + decl.name + " declared twice");
        if (name_space_.empty()) fail("class " + decl.name + " comes before a namespace pragma");
        decl.name_space = name_space_;
        if (at(":")) {
            advance();
            decl.superclass = identifier("the superclass");
            // decl is not in classes_ yet, so a class naming itself as superclass fails here.
            // Together with the ban on duplicates this rules out cycles in the superclass chains.
            if (declared(decl.superclass) == nullptr) fail("superclass " + decl.superclass + " is not declared above");
        }
        expect("{");
        while (!at("}")) feature(decl);
        advance();
        expect(";");
        classes_.push_back(std::move(decl));
    }

    // A type name, or a class name followed by REF; the type and the class.
    std::pair<CMPIType, std::string> type_name_of(const std::string& word) {
        // The caller has consumed word already, so the current token decides: in "Disk REF Drive"
        // it is REF. The class is not looked up, so it may be declared further down.
        if (at_word("REF")) {
            advance();
            return {static_cast<CMPIType>(CMPI_ref), word};
        }
        // References come only from REF and arrays only from the [] suffix, so a type name that
        // already stands for one of these is refused like an unknown one.
        const auto type = type_of(word);
        if (!type || *type == CMPI_ref || *type == CMPI_instance || (*type & CMPI_ARRAY) != 0)
            fail("unknown type " + word);
        return {*type, ""};
    }

    bool array_suffix() {
        if (!at("[")) return false;
        advance();
        expect("]");
        return true;
    }

    // Properties and methods begin alike; only a parenthesis behind the name tells them apart. For
    // a method the qualifiers read here have no effect.
    void feature(ClassDecl& decl) {
        const Qualifiers q = qualifiers();
        const std::string word = identifier("a type");
        const auto [type, reference_class] = type_name_of(word);
        const std::string name = identifier("a name");
        if (at("(")) {
            if (!reference_class.empty()) fail("method " + name + " returns a reference");
            method(decl, type, name);
            return;
        }
        PropertyDecl property{name, type, q.key, reference_class};
        if (array_suffix()) property.type = static_cast<CMPIType>(type | CMPI_ARRAY);
        if (property.key && (property.type & CMPI_ARRAY) != 0) fail("key " + name + " is an array");
        // Searches this class only: a superclass may hold the same name, which the new declaration
        // then overrides in Schema::property.
        for (const PropertyDecl& other : decl.properties)
            if (same_name(other.name, name)) fail("property " + name + " declared twice");
        expect(";");
        decl.properties.push_back(std::move(property));
    }

    void method(ClassDecl& decl, CMPIType return_type, const std::string& name) {
        MethodDecl method{name, return_type, {}};
        // Steps over the opening parenthesis, which feature() has seen but not consumed.
        advance();
        while (!at(")")) {
            const Qualifiers q = qualifiers();
            const std::string word = identifier("a parameter type");
            ParameterDecl parameter;
            parameter.type = type_name_of(word).first;
            parameter.name = identifier("a parameter name");
            if (array_suffix()) parameter.type = static_cast<CMPIType>(parameter.type | CMPI_ARRAY);
            // Without a direction a parameter is an input; [OUT] alone is an output only.
            parameter.out = q.out.value_or(false);
            // An explicit IN beats the fallback, so [IN, OUT] gives both directions, while
            // [IN(false)] alone gives neither.
            parameter.in = q.in.value_or(!parameter.out);
            if (method.parameter(parameter.name) != nullptr) fail("parameter " + parameter.name + " declared twice");
            method.parameters.push_back(std::move(parameter));
            if (!at(",")) break;
            advance();
        }
        expect(")");
        expect(";");
        // Compares names alone, so methods cannot be overloaded by their parameters.
        for (const MethodDecl& other : decl.methods)
            if (same_name(other.name, name)) fail("method " + name + " declared twice");
        decl.methods.push_back(std::move(method));
    }

    Lexer lexer_;
    Token token_;
    std::string name_space_;
    std::vector<ClassDecl> classes_;
};

}  // namespace

const ParameterDecl* MethodDecl::parameter(std::string_view wanted) const {
    for (const ParameterDecl& p : parameters)
        if (same_name(p.name, wanted)) return &p;
    return nullptr;
}

Schema Schema::parse(std::string_view text) {
    Schema schema;
    schema.classes_ = Parser(text).run();
    return schema;
}

Schema Schema::load(const std::string& path) {
    const auto text = brenik::files::read_file(path);
    if (!text) throw SchemaError("cannot read the MOF file " + path);
    // The file's text stays alive until parse returns, as the lexer's view requires.
    return parse(*text);
}

const ClassDecl* Schema::find(std::string_view class_name) const {
    for (const ClassDecl& decl : classes_)
        if (same_name(decl.name, class_name)) return &decl;
    return nullptr;
}

// Climbs from the class towards its root and stops at the first match, so the nearest declaration
// wins over those it overrides.
const PropertyDecl* Schema::property(const ClassDecl& decl, std::string_view name) const {
    for (const ClassDecl* c = &decl; c != nullptr; c = c->superclass.empty() ? nullptr : find(c->superclass))
        for (const PropertyDecl& p : c->properties)
            if (same_name(p.name, name)) return &p;
    return nullptr;
}

const MethodDecl* Schema::method(const ClassDecl& decl, std::string_view name) const {
    for (const ClassDecl* c = &decl; c != nullptr; c = c->superclass.empty() ? nullptr : find(c->superclass))
        for (const MethodDecl& m : c->methods)
            if (same_name(m.name, name)) return &m;
    return nullptr;
}

// Inherited keys come first, in the order of the root class. An override takes the place of the
// inherited entry: with A and B above and A and C here, the result is this class's A, then B, then
// C.
std::vector<const PropertyDecl*> Schema::keys(const ClassDecl& decl) const {
    std::vector<const PropertyDecl*> out;
    if (!decl.superclass.empty())
        if (const ClassDecl* parent = find(decl.superclass)) out = keys(*parent);
    for (const PropertyDecl& p : decl.properties) {
        if (!p.key) continue;
        bool overrides = false;
        // A reference to the pointer, so that the assignment below changes the list itself.
        for (const PropertyDecl*& inherited : out)
            if (same_name(inherited->name, p.name)) {
                inherited = &p;
                overrides = true;
            }
        if (!overrides) out.push_back(&p);
    }
    return out;
}

bool Schema::is_a(std::string_view class_name, std::string_view ancestor) const {
    const ClassDecl* decl = find(class_name);
    // An undeclared class has no known ancestors and matches only its own name.
    if (decl == nullptr) return same_name(class_name, ancestor);
    for (const ClassDecl* c = decl; c != nullptr; c = c->superclass.empty() ? nullptr : find(c->superclass))
        if (same_name(c->name, ancestor)) return true;
    return false;
}

// Not symmetric: CMPI_chars may be given where CMPI_string is declared, but not the other way
// round. A null fits every declared type.
bool type_fits(CMPIType declared, CMPIType given) {
    if (given == declared || given == CMPI_null) return true;
    if (declared == CMPI_string && given == CMPI_chars) return true;
    return declared == CMPI_stringA && given == CMPI_charsA;
}

}  // namespace cmpitest
