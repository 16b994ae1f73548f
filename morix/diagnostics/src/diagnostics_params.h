// The C++ side of "morix/diagparams.h": the parameter tables' row rules
// that the ELS echo test's own table operations share with the tables.
#pragma once

#include "morix/diagnostics.h"
#include "morix/diagparams.h"

#include <cstdint>
#include <string_view>

namespace morix::diag {

// The echo table's row `name` names, case-insensitively: a row's switch or
// short switch, and the last row also by the table's own name "--Type"
// besides the switch "--Echo". -1 for a null or unknown name.
int echo_row(const char* name);
// The pattern kind and bytes a pattern row's text gives: the named patterns
// (a random one also sets g_bGenerateRandom), the custom pattern while
// bCustomPattern is set, else the byte of the text's leading hex digits.
void convert_pattern_text(DiagTestParams& record, const char* text);
// The decimal value of a row's text.
std::int32_t row_value(const UserDiagParamRow& row);
// Replaces a row's value text, cut to 19 characters.
void store_row_value(UserDiagParamRow& row, std::string_view text);

}  // namespace morix::diag
