// The statistics field-table decoder: a walk that prints a block row by row
// and the field printers and getters it and the other statistics displays
// use. The walk never lets a printer read past the block: it ends at the
// first field whose bytes would reach beyond it, as at the first field that
// begins beyond it.
#include "morix/orvelstattable.h"

#include "brenik/timeseam.h"
#include "morix/coreutil.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Table texts may be null. Both "%s" and std::string need a real pointer, so texts pass through
// here before they are printed or copied.
const char* text_of(const char* text) { return text != nullptr ? text : ""; }

bool xml_mode() { return bXmlOutPut != 0; }

bool is_end(const StatFieldTable& row) { return row.Offset == STAT_FIELD_END; }
// Code tables carry no length. The row with value 0xFFFF stops each loop over them, so a table
// must end with one.
bool is_code_end(const StatCodeTableEntry& code) { return code.Value == 0xFFFFu; }

// Compared with a size an offset counts as signed: title rows (0xFFFE)
// come before any size.
bool begins_before(const StatFieldTable& row, unsigned limit) {
    // 0xFFFE becomes -2, which is below a limit of 0 as well. Offsets from 0x8000 up also turn
    // negative and pass, so for fields it is the unsigned sum in row_fits that keeps them inside
    // the block.
    return static_cast<std::int16_t>(row.Offset) < static_cast<int>(limit);
}

// Bytes a counter type reads, whatever the row's width.
unsigned counter_bytes(unsigned type) {
    // The 0 for other types lets bytes_read combine this with the row's width, and gives the byte
    // loop in Orvel_GetFieldData its bound.
    switch (type) {
    case STAT_TYPE_COUNTER64: return 8;
    case STAT_TYPE_COUNTER32: return 4;
    case STAT_TYPE_COUNTER16: return 2;
    default: return 0;
    }
}

// Bytes from the row's offset that showing it as `type` reads; 0 for the
// types that read nothing.
unsigned bytes_read(const StatFieldTable& row, unsigned type) {
    switch (type) {
    case STAT_TYPE_BIT_NAMES:
    case STAT_TYPE_BIT_LINES:
    // The bit and byte-table printers read the byte at the offset even when the row's width is 0,
    // so at least one byte has to be there.
    case STAT_TYPE_BYTE_TABLE: return std::max(1u, unsigned{row.Width});
    case STAT_TYPE_COUNTER64:
    case STAT_TYPE_COUNTER32:
    // The larger of the two counts is needed: printing reads the bytes of the type, while
    // Orvel_getDataValue reads the bytes of the width.
    case STAT_TYPE_COUNTER16: return std::max(counter_bytes(type), unsigned{row.Width});
    case STAT_TYPE_RAW: return row.Width;
    // The same cap as in Orvel_GetAsciiData, so the extent checked is the extent copied.
    case STAT_TYPE_ASCII: return std::min(unsigned{row.Width}, STAT_ASCII_MAX);
    default: return 0;
    }
}

// Whether a walk limited to `limit` bytes takes the row: it begins before
// the limit and, when it is a field, all its bytes lie before it.
bool row_fits(const StatFieldTable& row, unsigned type, unsigned limit) {
    if (!begins_before(row, limit)) return false;
    const unsigned extent = bytes_read(row, type);
    // A 4-byte counter at offset 12 fits a limit of 16 (12 + 4 = 16) but not one of 15. Rows that
    // read nothing skip the sum; otherwise a title's 0xFFFE would fail it.
    return extent == 0 || unsigned{row.Offset} + extent <= limit;
}

// Starts at the highest byte and shifts down to the first: bytes 34 12 give 0x12, then 0x1234. A
// count above 8 uses the first eight bytes, and a count of 0 gives 0.
std::uint64_t little_endian(const std::uint8_t* bytes, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = std::min(count, 8u); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// The code row whose value equals the field's first byte (a value read as
// signed 16-bit), or the end row.
const StatCodeTableEntry& matching_code(const StatCodeTableEntry* codes, std::uint8_t byte) {
    // The first match wins. Values from 0x8000 up turn negative and so match no byte. The end row
    // is a usable result: its texts are what callers show for an unlisted value.
    const StatCodeTableEntry* code = codes;
    while (!is_code_end(*code) && static_cast<std::int16_t>(code->Value) != byte) ++code;
    return *code;
}

// A field's label before its value: the open name in XML, the label in text.
void print_field_head(const StatFieldTable& row) {
    // The width of 21 pads short texts on the left and does not cut longer ones.
    if (xml_mode())
        zefxDiagnosticsPrint("%21s", text_of(row.XmlOpenName));
    else
        zefxDiagnosticsPrint("%21s: ", text_of(row.Label));
}

// Prints nothing in text mode, so a line break there has to come from the caller.
void print_field_tail(const StatFieldTable& row) {
    if (xml_mode()) zefxDiagnosticsPrint("%21s", text_of(row.XmlCloseName));
}

// One byte of a raw field and, after every eighth byte of the field but
// the last one printed, a line break and the indent of the next line.
void print_raw_byte(std::uint8_t byte, unsigned position, bool last) {
    // Pads to two digits by hand: 10 prints as 0x0a, 16 as 0x10.
    if (byte < 16)
        zefxDiagnosticsPrint("0x0%x ", byte);
    else
        zefxDiagnosticsPrint("0x%x ", byte);
    // The position is the byte's index in the field, not a count of bytes printed so far. Counting
    // up through 16 bytes, the break comes after index 7 and not after index 15.
    if (position % 8 == 7 && !last) zefxDiagnosticsPrint("\n%23s", "");
}

void print_date_time() {
    const std::time_t now = brenik::timeseam::now();
    char text[64] = {};
    ctime_r(&now, text);
    // ctime_r ends its text with a newline, which would break the layout below. Without a newline
    // strcspn returns the length, and the write lands on the existing terminator.
    text[std::strcspn(text, "\n")] = '\0';
    if (xml_mode())
        zefxDiagnosticsPrint("\n<DateTime>\n%s\n</DateTime>\n", text);
    else
        zefxDiagnosticsPrint("\n%s\n", text);
}

// The XML section a walk has open: the title row's bare element name.
class Section {
public:
    void open(const StatFieldTable& title) {
        if (!xml_mode()) {
            zefxDiagnosticsPrint("%s\n", text_of(title.Label));
            return;
        }
        // Must come before name_ changes, because close() prints the old name. Sections therefore
        // follow one another and do not nest.
        close();
        name_ = text_of(title.XmlOpenName);
        is_open_ = true;
        zefxDiagnosticsPrint("<%s>", name_.c_str());
    }
    void close() {
        if (is_open_ && xml_mode()) zefxDiagnosticsPrint("</%s>", name_.c_str());
        // Clearing the flag makes a second close() print nothing. In text mode open() does not set
        // it, so there is nothing to close.
        is_open_ = false;
    }

private:
    std::string name_;
    bool is_open_ = false;
};

// The element or label is printed even when the row has no code table; the call in the middle then
// adds nothing.
void print_bit_names_row(const StatFieldTable& row, const std::uint8_t* data) {
    char names[STAT_BIT_NAMES_SIZE] = {};
    if (xml_mode()) {
        zefxDiagnosticsPrint("%22s", text_of(row.XmlOpenName));
        Orvel_PrintBitTableDataCode(&row, data, names);
        zefxDiagnosticsPrint("%22s", text_of(row.XmlCloseName));
    } else {
        zefxDiagnosticsPrint("%21s: ", text_of(row.Label));
        Orvel_PrintBitTableDataCode(&row, data, names);
        zefxDiagnosticsPrint("\n");
    }
}

// Text mode adds no line break because Orvel_PrintBitTableData ends its list with one.
void print_bit_lines_row(const StatFieldTable& row, const std::uint8_t* data) {
    if (xml_mode()) {
        zefxDiagnosticsPrint("%22s", text_of(row.XmlOpenName));
        Orvel_PrintBitTableData(&row, data);
        zefxDiagnosticsPrint("%22s", text_of(row.XmlCloseName));
    } else {
        zefxDiagnosticsPrint("%22s", text_of(row.Label));
        Orvel_PrintBitTableData(&row, data);
    }
}

// Known types return from the switch. What leaves it is a date row or an unknown type, and the
// date is shown only where the calling display serves it. An unknown type prints a notice and the
// walk goes on.
void print_row(const StatFieldTable& row, const std::uint8_t* data, bool serves_date, Section& section) {
    switch (row.Type) {
    case STAT_TYPE_TITLE: section.open(row); return;
    case STAT_TYPE_RESERVED: return;
    case STAT_TYPE_BIT_NAMES: print_bit_names_row(row, data); return;
    case STAT_TYPE_BIT_LINES: print_bit_lines_row(row, data); return;
    case STAT_TYPE_BYTE_TABLE: Orvel_PrintByteTableData(&row, data); return;
    case STAT_TYPE_COUNTER64:
    case STAT_TYPE_COUNTER32:
    case STAT_TYPE_COUNTER16:
        // The type sets the number of bytes shown, whatever the row's width says.
        Orvel_PrintByteData(&row, data, static_cast<std::uint16_t>(counter_bytes(row.Type)));
        return;
    case STAT_TYPE_RAW: Orvel_PrintRawData(&row, data); return;
    case STAT_TYPE_ASCII: Orvel_PrintAsciiData(&row, data); return;
    default: break;
    }
    if (row.Type == STAT_TYPE_DATE_TIME && serves_date)
        print_date_time();
    else if (xml_mode())
        zefxDiagnosticsPrint("<Incorrect Data Type>");
    else
        zefxDiagnosticsPrint("Incorrect Data Type\n");
}

void print_block(const std::uint8_t* data, std::uint16_t size, const StatFieldTable* table, bool serves_date) {
    if (data == nullptr || table == nullptr) return;
    Section section;
    // The first row that does not fit ends the walk, even if later rows would fit, so the order of
    // the table matters. With a size of 0, leading title rows still print and the first field that
    // reads a byte stops it.
    for (const StatFieldTable* row = table; !is_end(*row) && row_fits(*row, row->Type, size); ++row)
        print_row(*row, data, serves_date, section);
    // The last section has no title after it to close it.
    section.close();
}

// The rows a lookup limited to `limit` bytes walks, in order; `visit`
// returns true to stop at a row.
template <class Visit>
const StatFieldTable* find_row(const StatFieldTable* table, std::uint16_t limit, Visit visit) {
    if (table == nullptr) return nullptr;
    // Same condition as in print_block, so a lookup does not return a row that the display would
    // not reach. Title and reserved rows are visited too.
    for (const StatFieldTable* row = table; !is_end(*row) && row_fits(*row, row->Type, limit); ++row)
        if (visit(*row)) return row;
    return nullptr;
}

// Cuts the text to size - 1 characters and terminates it.
void copy_text(char* out, std::size_t size, const char* text) { std::snprintf(out, size, "%s", text_of(text)); }

}  // namespace

extern "C" {

void PrintLIFStatisticsCPU(const uint8_t* data, uint16_t size, const StatFieldTable* table) {
    print_block(data, size, table, false);
}

void PrintEthernetLIFStats(const uint8_t* data, uint16_t size, const StatFieldTable* table) {
    print_block(data, size, table, false);
}

void PrintFCStatistics(const uint8_t* data, uint16_t size, const StatFieldTable* table) {
    print_block(data, size, table, false);
}

void PrintNSLLIFStats(const uint8_t* data, uint16_t size, const StatFieldTable* table) {
    // The one display that passes true, so its date rows print the current time; the three above
    // report such rows as an incorrect type.
    print_block(data, size, table, true);
}

// Knows no block size: the caller must make sure that count bytes lie at the row's offset. The
// walk does so through row_fits.
void Orvel_PrintByteData(const StatFieldTable* row, const uint8_t* data, uint16_t count) {
    if (row == nullptr || data == nullptr) return;
    print_field_head(*row);
    zefxDiagnosticsPrint("%llu", static_cast<unsigned long long>(little_endian(data + row->Offset, count)));
    print_field_tail(*row);
    zefxDiagnosticsPrint("\n");
}

void Orvel_PrintRawData(const StatFieldTable* row, const uint8_t* data) {
    if (row == nullptr || data == nullptr) return;
    if (xml_mode())
        zefxDiagnosticsPrint("%21s ", text_of(row->XmlOpenName));
    else
        zefxDiagnosticsPrint("%21s: ", text_of(row->Label));
    const uint8_t* field = data + row->Offset;
    // Highest byte first, so a little-endian field reads as a number: bytes 34 12 print as 0x12
    // 0x34.
    for (unsigned position = row->Width; position-- > 0;)
        print_raw_byte(field[position], position, position + 1u == row->Width);
    zefxDiagnosticsPrint("\n");
    print_field_tail(*row);
}

void Orvel_PrintByteTableData(const StatFieldTable* row, const uint8_t* data) {
    if (row == nullptr || data == nullptr) return;
    print_field_head(*row);
    if (row->CodeTable != nullptr) {
        // A byte without a code row shows the end row's text, or an empty one if that is null.
        const StatCodeTableEntry& code = matching_code(row->CodeTable, data[row->Offset]);
        zefxDiagnosticsPrint("%s\n", text_of(xml_mode() ? code.XmlOpen : code.Label));
    }
    print_field_tail(*row);
}

void Orvel_PrintBitTableData(const StatFieldTable* row, const uint8_t* data) {
    if (row == nullptr || data == nullptr || row->CodeTable == nullptr) return;
    // One byte is tested, whatever the row's width, so mask bits above 0xFF have no effect.
    const uint8_t byte = data[row->Offset];
    for (const StatCodeTableEntry* code = row->CodeTable; !is_code_end(*code); ++code) {
        // The first code follows the label on its line; later ones start a new line, indented to
        // the same column.
        if (code != row->CodeTable) zefxDiagnosticsPrint("\n%22s", "");
        // Every code is listed, set or not. With byte 0x05, mask 0x04 shows 0x1 and mask 0x02
        // shows 0x0; a mask of several bits shows 1 when any of them is set.
        const unsigned bit = (code->Value & byte) != 0 ? 1 : 0;
        if (xml_mode())
            zefxDiagnosticsPrint("%s 0x%x %s", text_of(code->XmlOpen), bit, text_of(code->XmlClose));
        else
            zefxDiagnosticsPrint("-%s: 0x%x", text_of(code->Label), bit);
    }
    zefxDiagnosticsPrint("\n");
}

void Orvel_PrintBitTableDataCode(const StatFieldTable* row, const uint8_t* data, char* text) {
    if (row == nullptr || data == nullptr || row->CodeTable == nullptr) return;
    char own[STAT_BIT_NAMES_SIZE] = {};
    // A caller that passes a buffer gets the names back in it, and it must hold
    // STAT_BIT_NAMES_SIZE characters.
    char* names = text != nullptr ? text : own;
    Orvel_GetBitDataCodeTable(row, data, row->CodeTable, names, 1);
    zefxDiagnosticsPrint("%s", names);
}

void Orvel_PrintAsciiData(const StatFieldTable* row, const uint8_t* data) {
    if (row == nullptr || data == nullptr) return;
    // One more than the longest copy, for the terminator Orvel_GetAsciiData writes.
    char text[STAT_ASCII_MAX + 1] = {};
    print_field_head(*row);
    zefxPrint("%s ", Orvel_GetAsciiData(row, data, text));
    print_field_tail(*row);
}

char* Orvel_GetByteData(const StatFieldTable* row, const uint8_t* data, uint16_t, uint16_t index, char* out,
                        size_t size) {
    if (row == nullptr || data == nullptr || out == nullptr || size == 0) return out;
    // Lower-case hex without a leading zero: 0x0a gives "a". The index is not checked against the
    // row or the block.
    std::snprintf(out, size, "%x", data[std::size_t{row->Offset} + index]);
    return out;
}

char* Orvel_GetAsciiData(const StatFieldTable* row, const uint8_t* data, char* out) {
    if (row == nullptr) return nullptr;
    if (data == nullptr || out == nullptr) return out;
    // The buffer needs one character more than this length, at most STAT_ASCII_MAX + 1 in all.
    const std::size_t length = std::min(unsigned{row->Width}, STAT_ASCII_MAX);
    std::memcpy(out, data + row->Offset, length);
    out[length] = '\0';
    return out;
}

char* Orvel_GetBitDataCodeTable(const StatFieldTable* row, const uint8_t* data, const StatCodeTableEntry* codes,
                                char* out, int join) {
    if (row == nullptr) return nullptr;
    if (data == nullptr || codes == nullptr || out == nullptr) return out;
    std::string names;
    const uint8_t byte = data[row->Offset];
    for (const StatCodeTableEntry* code = codes; !is_code_end(*code); ++code) {
        if ((code->Value & byte) == 0) continue;
        std::string name = std::string(text_of(code->Label)) + ", ";
        // With the bits of A and B set, joining builds "A, B, " and not joining keeps just the
        // last, "B, ". With no bit set the text is empty.
        names = join != 0 ? names + name : name;
    }
    copy_text(out, STAT_BIT_NAMES_SIZE, names.c_str());
    TrimBuf(out, ',');
    return out;
}

char* Orvel_GetByteTableDataCode(const StatFieldTable* row, const uint8_t* data, const StatCodeTableEntry* codes,
                                 char* out) {
    if (row == nullptr) return nullptr;
    if (data == nullptr || codes == nullptr || out == nullptr) return out;
    // The buffer must hold STAT_BYTE_TABLE_TEXT_SIZE characters; longer labels are cut.
    copy_text(out, STAT_BYTE_TABLE_TEXT_SIZE, matching_code(codes, data[row->Offset]).Label);
    return out;
}

char* Orvel_PrintByteTableDataCode(const StatFieldTable* row, const uint8_t* data, const StatCodeTableEntry* codes) {
    if (row == nullptr) return nullptr;
    // The text passes to the caller, who has to free it. It starts zero-filled, so it is an empty
    // string when there is no data or no code table.
    auto* text = static_cast<char*>(CoreZMalloc(STAT_BYTE_TABLE_TEXT_SIZE));
    if (text == nullptr) return nullptr;
    Orvel_GetByteTableDataCode(row, data, codes, text);
    print_field_tail(*row);
    return text;
}

const StatFieldTable* Orvel_GetFieldEntry(const uint8_t*, uint16_t limit, const char* name,
                                          const StatFieldTable* table) {
    if (name == nullptr) return nullptr;
    // The first row with the name wins. Rows without a label are passed over before the compare.
    // The data pointer plays no part, only the limit.
    return find_row(table, limit,
                    [&](const StatFieldTable& row) { return row.Label != nullptr && striscmp(row.Label, name) == 0; });
}

uint64_t Orvel_getDataValue(const uint8_t* data, uint16_t limit, const char* name, const StatFieldTable* table) {
    const StatFieldTable* row = Orvel_GetFieldEntry(data, limit, name, table);
    // Callers cannot tell a missing field from one whose value is 0.
    if (row == nullptr || data == nullptr) return 0;
    // The walk took the row for its own type; the value reads its width.
    if (unsigned{row->Offset} + row->Width > limit) return 0;
    // The width can exceed what the walk checked: for an ASCII row it looked at STAT_ASCII_MAX
    // bytes at most, and for a type that reads nothing at none.
    return Orvel_GetRawData(row, data, 0);
}

uint64_t Orvel_GetRawData(const StatFieldTable* row, const uint8_t* data, int print) {
    if (row == nullptr || data == nullptr) return 0;
    const uint8_t* field = data + row->Offset;
    // Fields wider than eight bytes give the value of their first eight.
    if (print == 0) return little_endian(field, row->Width);
    // Prints in rising offset order, the reverse of Orvel_PrintRawData. The result is 0 here, not
    // the field's value.
    for (unsigned position = 0; position < row->Width; ++position)
        print_raw_byte(field[position], position, position + 1u == row->Width);
    return 0;
}

char* Orvel_GetFieldData(const uint8_t* data, uint16_t limit, const StatCodeTableEntry* codes, uint16_t type,
                         uint16_t offset, char* out, const StatFieldTable* table) {
    if (data == nullptr || out == nullptr) return out;
    const StatFieldTable* row = find_row(table, limit, [&](const StatFieldTable& r) { return r.Offset == offset; });
    // The row was found under its own type, but the caller's type decides how much is read. A row
    // of width 2 read as a 64-bit counter needs eight bytes, so the fit is tested again.
    if (row == nullptr || !row_fits(*row, type, limit)) return out;
    switch (type) {
    case STAT_TYPE_BIT_NAMES: return Orvel_GetBitDataCodeTable(row, data, codes, out, 1);
    case STAT_TYPE_COUNTER64:
    case STAT_TYPE_COUNTER32:
    case STAT_TYPE_COUNTER16: {
        std::string text;
        // Two hex digits and the terminator.
        char byte[3];
        for (unsigned i = 0; i < counter_bytes(type); ++i)
            text += Orvel_GetByteData(row, data, 0, static_cast<uint16_t>(i), byte, sizeof byte);
        copy_text(out, STAT_BIT_NAMES_SIZE, text.c_str());
        return out;
    }
    case STAT_TYPE_ASCII: return Orvel_GetAsciiData(row, data, out);
    // These types have no text form here: the caller's buffer stays as it was.
    case STAT_TYPE_TITLE:
    case STAT_TYPE_RESERVED:
    case STAT_TYPE_BIT_LINES:
    case STAT_TYPE_BYTE_TABLE:
    case STAT_TYPE_RAW: return out;
    default: zefxDiagnosticsPrint("Incorrect Data Type\n"); return out;
    }
}

}  // extern "C"
