// What a built shared object exports: the names of its ELF dynamic symbol
// table, for the tests that compare a library's exports with what it is
// meant to offer.
#pragma once

#include <set>
#include <string>

namespace brenik::testing {

// The defined global, weak and unique symbols of the shared object's
// dynamic symbol table (a unique one is a C++ template's or inline
// function's static), without the names the static linker defines in every
// shared object. Empty, with `error` saying why, when the file cannot be
// read as a 64-bit ELF object or exports nothing.
std::set<std::string> exported_symbols(const std::string& path, std::string& error);

}  // namespace brenik::testing
