// What every command of the second pass shares: its arguments, the shared
// refusals, the two adapter forms, the pair walk, file arguments and the
// feature gates.
#pragma once

#include "parser_status.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace morix::cli::grammar {

// The argument at `index` (0 is the command word), null past the last one.
const char* arg(std::size_t index);
// The same argument, for the sub-parsers that rewrite it in place.
char* mutable_arg(std::size_t index);
// The number of words, the command word included.
std::size_t words();

// A missing argument in a "%s" text: an empty text.
inline const char* shown(const char* text) { return text != nullptr ? text : ""; }

// `text` is `dash_word` or its "/" form (the leading dashes replaced by
// one "/"), compared without regard to case.
bool is_word(const char* text, const char* dash_word);
// `text` is the plain keyword, written bare, with "--" or with "/" in front.
bool is_kind(const char* text, const char* keyword);

// `text` is one of `words`, compared without regard to case.
bool any_word(const char* text, std::initializer_list<const char*> words);

// Calls `each(index)` for the groups of `Size` words from A(first) on; the
// first refusal marks the parse error and is returned.
template <std::size_t Size, typename Each>
int each_group(std::size_t first, Each each);

// The shared refusals (parser_status.h).
using morix::cli::refuse_all_adapters;
using morix::cli::refuse_missing_input;
using morix::cli::refuse_naming;
using morix::cli::refuse_unrecognised;
using morix::cli::refuse_unsupported;
using morix::cli::refuse_without_text;

// The OEM templates the three-word form of "-n" loads (also listed on its
// usage screen).
inline constexpr std::array<const char*, 6> kOemTemplates{"WEXO", "VJ", "YRM", "BRNK", "ULMO", "VJQ"};

// The adapter port of A1: lenient accepts "all", a WWPN or an instance
// number; strict refuses "all" with 130. 0 or the identifier's status.
int adapter_lenient(const char* text);
int adapter_strict(const char* text);

// Calls `each(name, value)` for the pairs from A(first): A(first),
// A(first+1), then the next two, for (words - first) / 2 pairs; stops at
// the first non-zero result and returns it.
template <typename Each>
int for_each_pair(std::size_t first, Each each) {
    for (std::size_t at = first; at + 1 < words(); at += 2)
        if (const int result = each(arg(at), arg(at + 1)); result != 0) return result;
    return 0;
}

// FileName = `text` when it fits whole; a name that would be cut names
// another file, so it is refused (135 naming it) and nothing is stored.
int store_file_name(const char* text);
// The save-file name of `text` (the text after its last "." becomes "dat",
// ".dat" appended without one) into FileName, refused as above when the
// result would not fit.
int store_save_file_name(const char* text);

// An image or data file the command reads: 0 when it opens and measures as
// a file, else 1 "Unable to open boot/multi-boot image file (%s)!" or 13
// "Selected file (%s) appears to be corrupted!" naming it.
int check_image_file(const char* file);

// A feature gate: the key's value (0 when absent) into bOptionEnable;
// true when the command is enabled.
bool gate_open(const char* key);
// A preference key that enables one form of a command: nonzero.
bool key_enabled(const char* key);
// Target and LUN discovery on during the next device-database build.
void discovery_on();
// The help stop: true when help was asked; the command then ends with 0.
inline bool help_asked();

// The command's operation.
void operation(int value);

}  // namespace morix::cli::grammar

#include "morix/optionstate.h"

inline bool morix::cli::grammar::help_asked() { return bHelp != 0; }

template <std::size_t Size, typename Each>
int morix::cli::grammar::each_group(std::size_t first, Each each) {
    for (std::size_t at = first; at + Size <= words(); at += Size) {
        if (const int refused = each(at); refused != 0) {
            bParseErr = 1;
            return refused;
        }
    }
    return 0;
}

namespace morix::cli::grammar {

// A command's end that skips the status print of the pass.
int end_directly(int result);
// A command's result that is no refusal: the command still runs.
int end_without_refusal(int result);
// Whether the last command ended so; reset with the status print.
bool refusal_waived();
// Whether the pass prints its status text: false after end_directly.
bool status_printed();
void reset_status_print();

}  // namespace morix::cli::grammar
