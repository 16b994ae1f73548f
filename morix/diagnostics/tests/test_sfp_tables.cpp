// The transceiver tables as data, row by row against the texts the system
// shows: every code table (value, label, XML texts, the end row), and the
// 124 rows of the field table (position, length, kind, label, XML texts,
// code table). The expected rows are written out here on their own, so a
// slip in either place shows.
#include "morix/sfp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// How a code table's XML texts are used: not at all, as an element of its
// own (open and close tags), or as the content of the field's element.
enum XmlUse { kLabelOnly, kElement, kContent };

// One expected row of a code table, held apart from SFPCodeTableEntry so that the two are compared
// field by field. The use member decides what the xml text is held against: kLabelOnly demands
// empty XML texts, kElement builds an open and a close tag from it, and kContent takes it as it
// stands.
struct ExpectedCode {
    // Sixteen bits wide although the codes listed are byte values or single bits, because the
    // default row of a byte table is written as 0xFFFF and has to stay distinct from the byte
    // value 0xFF.
    std::uint16_t value;
    // Compared by content, misspellings and odd brackets included, so a text such as "Medium
    // distance (M))" has to be changed here and in the table together. It must not be null: it is
    // also turned into a std::string when xml is null.
    const char* label;
    // Null and "" mean different things. Null derives the name from the label, as for "Paging
    // implemented indicator", which gives Pagingimplementedindicator. The empty string is taken
    // literally and stays empty, as in the default row of EthernetSpeedTbl. In a kLabelOnly row
    // this member is not looked at by the checks.
    const char* xml;  // element name or content; null: the label without blanks
    // Set per row, but the rows of one table in kCodeTables share the same use. The field table
    // follows the same split: fields of kind 92 point at kLabelOnly tables, kind 95 at kElement
    // tables and kind 96 at kContent tables, so moving a table to another use touches its field's
    // kind as well.
    XmlUse use;
};

// Pairs a table from the header with the rows it should hold. The test walks the rows by index, so
// their order here is part of the expectation, not just their presence.
struct ExpectedTable {
    // Printed by SCOPED_TRACE on a failure. Many labels, such as "Reserved", occur in several
    // tables, so the label by itself would not tell which one is wrong.
    const char* name;
    // Points at the first row and carries no length, which is why rows_of has to look for the end
    // row. The table itself is not owned or copied here.
    const SFPCodeTableEntry* table;
    // A table that ends in a plain end marker leaves that marker out here, and the size check adds
    // one for it. A table whose end row doubles as the default, like IdentifierTbl with "Reserved
    // or Vendor specific", lists that row last with value 0xFFFF, so its texts are compared too.
    std::vector<ExpectedCode> rows;  // with the default row of a byte table
};

// clang-format off
const std::vector<ExpectedTable> kCodeTables = {
    {"FCLinkLengthTbl", FCLinkLengthTbl, {
        {0x01, "Electrical-InterEnclosure (EL)", "", kLabelOnly},
        {0x02, "Longwave Laser (LC)", "", kLabelOnly},
        {0x04, "Shortwave laser, linear Rx (SA)", "", kLabelOnly},
        {0x08, "Medium distance (M))", "", kLabelOnly},
        {0x10, "Long Distance (L)", "", kLabelOnly},
        {0x20, "Intermediate Distance (I)", "", kLabelOnly},
        {0x40, "Short Distance (S)", "", kLabelOnly},
        {0x80, "Very Long Distance (V)", "", kLabelOnly},
    }},
    {"FCTransTechTbl", FCTransTechTbl, {
        {0x01, " ", "", kLabelOnly},
        {0x02, "Copper FC-BaseT (LR1/LR2/LR3)", "", kLabelOnly},
        {0x04, "Copper Passive (IR1/IR2)", "", kLabelOnly},
        {0x08, "Copper Active (SR1/SR2)", "", kLabelOnly},
        {0x10, "Longwave Laser (LL)", "", kLabelOnly},
        {0x20, "Shortwave Laser w/ OFC (SL)", "", kLabelOnly},
        {0x40, "Shortwave Laser w/o OFC (SN)", "", kLabelOnly},
        {0x80, "Electrical Intra-Enclosure (EL)", "", kLabelOnly},
    }},
    {"FCTransMediaTbl", FCTransMediaTbl, {
        {0x01, "Single Mode (SM)", "", kLabelOnly},
        {0x04, "Multi-mode 50m (M5)", "", kLabelOnly},
        {0x08, "Multi-mode 62.5m (M6)", "", kLabelOnly},
        {0x10, "Video Coax (TV)", "", kLabelOnly},
        {0x20, "Minimiature Coax (MI)", "", kLabelOnly},
        {0x40, "Shielded Twisted Pair (TP)", "", kLabelOnly},
        {0x80, "Twin Axial Pair (TW)", "", kLabelOnly},
    }},
    {"FCSpeedTbl", FCSpeedTbl, {
        {0x01, "100 MBytes/Sec", "", kLabelOnly},
        {0x04, "200 MBytes/Sec", "", kLabelOnly},
        {0x08, "3200 MBytes/Sec", "", kLabelOnly},
        {0x10, "400 MBytes/Sec", "", kLabelOnly},
        {0x20, "1600 MBytes/Sec", "", kLabelOnly},
        {0x40, "800 MBytes/Sec", "", kLabelOnly},
        {0x80, "1200 MBytes/Sec", "", kLabelOnly},
    }},
    {"FCSpeed2Tbl", FCSpeed2Tbl, {
        {0x01, "6400 MBytes/Sec", "", kLabelOnly},
        {0x02, "12800 MBytes/Sec", "", kLabelOnly},
    }},
    {"FCLinkLengthCodeTbl", FCLinkLengthCodeTbl, {
        {0x01, "EL", "", kLabelOnly},
        {0x02, "LS", "", kLabelOnly},
        {0x10, "L", "", kLabelOnly},
        {0x20, "I", "", kLabelOnly},
        {0x40, "S", "", kLabelOnly},
        {0x80, "V", "", kLabelOnly},
    }},
    {"FCTransTechCodeTbl", FCTransTechCodeTbl, {
        {0x01, " ", "", kLabelOnly},
        {0x02, "LR", "", kLabelOnly},
        {0x04, "IR", "", kLabelOnly},
        {0x08, "SR", "", kLabelOnly},
        {0x10, "LL", "", kLabelOnly},
        {0x20, "SL", "", kLabelOnly},
        {0x40, "SN", "", kLabelOnly},
        {0x80, "EL", "", kLabelOnly},
    }},
    {"FCTransMediaCodeTbl", FCTransMediaCodeTbl, {
        {0x01, "SM", "", kLabelOnly},
        {0x02, " ", "", kLabelOnly},
        {0x04, "M5", "", kLabelOnly},
        {0x08, "M6", "", kLabelOnly},
        {0x10, "TV", "", kLabelOnly},
        {0x20, "MI", "", kLabelOnly},
        {0x40, "TP", "", kLabelOnly},
        {0x80, "TW", "", kLabelOnly},
    }},
    {"FCSpeedCodeTbl", FCSpeedCodeTbl, {
        {0x01, "100", "", kLabelOnly},
        {0x04, "200", "", kLabelOnly},
        {0x08, "3200", "", kLabelOnly},
        {0x10, "400", "", kLabelOnly},
        {0x20, "1600", "", kLabelOnly},
        {0x40, "800", "", kLabelOnly},
        {0x80, "1200", "", kLabelOnly},
    }},
    {"FCSpeed2CodeTbl", FCSpeed2CodeTbl, {
        {0x01, "6400", "", kLabelOnly},
        {0x02, "12800", "", kLabelOnly},
    }},
    {"EthernetTypeTbl", EthernetTypeTbl, {
        {0x10, "10G Base-SR", "", kLabelOnly},
        {0x20, "10G Base-LR", "", kLabelOnly},
        {0x40, "10G Base-LRM", "", kLabelOnly},
    }},
    {"OptionsByte64Tbl", OptionsByte64Tbl, {
        {0x01, "Linear Receiver Output Implemented", "LinearReceiverOutputImplemented", kElement},
        {0x02, "Power Level Declaration", "PowerLevelDeclaration", kElement},
        {0x04, "Cooled Transceiver Declaration", "CooledTransceiverDeclaration", kElement},
        {0x08, "Retimer or CDR indicator", nullptr, kElement},
        {0x10, "Paging implemented indicator", nullptr, kElement},
        {0x20, "High Power Level Declaration by bit 1", "HighPowerLevelDeclarationBit1Only", kElement},
        {0x40, "High Power Level Declaration by bits 1 and 5", "HighPowerLevelDeclarationBit1And5", kElement},
        {0x80, "Reserved", "Reserved", kElement},
    }},
    {"OptionsByte65Tbl", OptionsByte65Tbl, {
        {0x02, "Signal Loss, as defined in SSFF-8419", "SignalLossAsDefinedInSSFF8419", kElement},
        {0x04, "Signal Loss, inverted from SFP MSA", "SignalLossInvertedFromSFPMSA", kElement},
        {0x08, "TX_FAULT signal implemented", "TX_Fault_SignalImplemented", kElement},
        {0x10, "TX_DISABLE implemented & disables serial o/p", "TX_DisableImplementedAndDisablesSerialOP", kElement},
        {0x20, "RATE_SELECT implemented", "RATE_SelectImplemented", kElement},
        {0x40, "Tunable transmitter technology", "TunableTransmitterTechnology", kElement},
        {0x80, "Receiver decision threshold implemented", "ReceiverDecisionThresholdImplemented", kElement},
    }},
    {"DiagMonitorTbl", DiagMonitorTbl, {
        {0x04, "Address change required", "AddressChangeRequired", kElement},
        {0x08, "Power Measurement", "PowerMeasurement", kElement},
        {0x10, "Externally Calibrated", "ExternallyCalibrated", kElement},
        {0x20, "Internally Calibrated", "InternallyCalibrated", kElement},
        {0x40, "Digital diag monitoring", "DigitalDiagMonitoring", kElement},
        {0x80, "Legacy diagnostic", "LegacyDiagnostic", kElement},
    }},
    {"EnhancedOptTbl", EnhancedOptTbl, {
        {0x02, "Optional Soft Rate Select ctrl per SFF-8431", "SoftRateSelectCtrl", kElement},
        {0x04, "Optional Application Select ctrl per SFF-8079", "ApplicationRateSelectCtrlAndMonitoring", kElement},
        {0x08, "Optional Soft RATE_SELECT ctrl & monitoring", "SoftRateSelectCtrlAndMonitoring", kElement},
        {0x10, "Optional Soft RX_LOS monitoring", "SoftRXLOSMonitoring", kElement},
        {0x20, "Optional Soft TX_FAULT monitoring", "SoftTXFaultMonitoring", kElement},
        {0x40, "Optional Soft TX_DISABLE ctrl & monitoring", "SoftTXDisableCtrlAndMonitoring", kElement},
        {0x80, "Optional Alarm/warning flags", "Alarm-WarningFlags", kElement},
    }},
    {"StatusCtrl110Tbl", StatusCtrl110Tbl, {
        {0x01, "Data_Ready_Bar", "DataReadyBar", kElement},
        {0x02, "LOS", "LOS", kElement},
        {0x04, "TX Fault", "TXFault", kElement},
        {0x08, "Soft RX Rate Select", "SoftRXRateSelect", kElement},
        {0x10, "RX Rate Select State", "RXRateSelectState", kElement},
        {0x40, "Soft TX Disable", "SoftTXDisable", kElement},
        {0x80, "TX Disable State", "TXDisableState", kElement},
    }},
    {"StatusCtrl111Tbl", StatusCtrl111Tbl, {
        {0x01, "EWRAP Control Bit", "EWRAPControlBit", kElement},
        {0x02, "EWRAP FORWARD Control Bit", "EWRAPFORWARDControlBit", kElement},
        {0x04, "OWRAP Control Bit", "OWRAPControlBit", kElement},
        {0x08, "OWRAP FORWARD Control Bit", "OWRAPFORWARDControlBit", kElement},
    }},
    {"StatusCtrl112Tbl", StatusCtrl112Tbl, {
        {0x01, "TX Signal Power Low Alarm", "TXSignalPowerLowAlarm", kElement},
        {0x02, "TX Signal Power High Alarm", "TXSignalPowerHighAlarm", kElement},
        {0x04, "TX Bias Low Alarm", "TXBiasLowAlarm", kElement},
        {0x08, "TX Bias High Alarm", "TXBiasHighAlarm", kElement},
        {0x10, "Vcc Low Alarm", "VccLowAlarm", kElement},
        {0x20, "Vcc High Alarm", "VccHighAlarm", kElement},
        {0x40, "Temp Low Alarm", "TempLowAlarm", kElement},
        {0x80, "Temp High Alarm", "TempHighAlarm", kElement},
    }},
    {"StatusCtrl113Tbl", StatusCtrl113Tbl, {
        {0x40, "RX Signal Power Low Alarm", "RXSignalPowerLowAlarm", kElement},
        {0x80, "RX Signal Power High Alarm", "RXSignalPowerHighAlarm", kElement},
    }},
    {"StatusCtrl116Tbl", StatusCtrl116Tbl, {
        {0x01, "TX Signal Power Low Warning", "TXSignalPowerLowWarning", kElement},
        {0x02, "TX Signal Power High Warning", "TXSignalPowerHighWarning", kElement},
        {0x04, "TX Bias Low Warning", "TXBiasLowWarning", kElement},
        {0x08, "TX Bias High Warning", "TXBiasHighWarning", kElement},
        {0x10, "Vcc Low Warning", "VccLowWarning", kElement},
        {0x20, "Vcc High Warning", "VccHighWarning", kElement},
        {0x40, "Temp Low Warning", "TempLowWarning", kElement},
        {0x80, "Temp High Warning", "TempHighWarning", kElement},
    }},
    {"StatusCtrl117Tbl", StatusCtrl117Tbl, {
        {0x01, "Reserved Warning", "ReservedWarning", kElement},
        {0x02, "Reserved Warning", "ReservedWarning", kElement},
        {0x04, "Reserved Warning", "ReservedWarning", kElement},
        {0x08, "Reserved Warning", "ReservedWarning", kElement},
        {0x10, "Reserved Warning", "ReservedWarning", kElement},
        {0x20, "Reserved Warning", "ReservedWarning", kElement},
        {0x40, "RX Power Low Warning", "RXSignalPowerLowWarning", kElement},
        {0x80, "RX Power High Warning", "RXSignalPowerHighWarning", kElement},
    }},
    {"StatusCtrl118Tbl", StatusCtrl118Tbl, {
        {0x01, "Optional Power Level Select", "OptionalPowerLevelSelect", kElement},
        {0x02, "Optional Power Level Operation State", "OptionalPowerLevelOperationState", kElement},
        {0x04, "Power Level 4 Enable", "PowerLevel4Enable", kElement},
        {0x08, "Soft RS(1) Select", "SoftRS1Select", kElement},
        {0x10, "Adaptive Input EQ Fail Flag", "AdaptiveInputEQFailFlag", kElement},
        {0x20, "Reserved", "Reserved", kElement},
        {0x40, "Reserved", "Reserved", kElement},
        {0x80, "Reserved", "Reserved", kElement},
    }},
    {"StatusCtrl119Tbl", StatusCtrl119Tbl, {
        {0x02, "Optional Tx CDR Unlocked", "OptionalTxCDRUnlocked", kElement},
        {0x04, "64GFC Mode", "Mode64GFC", kElement},
        {0x08, "PAM4 Mode Rx Configured", "PAM4ModeRxConfigured", kElement},
        {0x10, "PAM4 Mode Tx Configured", "PAM4ModeTxConfigured", kElement},
        {0x20, "Reserved", "Reserved", kElement},
        {0x40, "Reserved", "Reserved", kElement},
        {0x80, "Reserved", "Reserved", kElement},
    }},
    {"StatusCtrl130Tbl", StatusCtrl130Tbl, {
        {0x01, "EWRAP Disable", "EWRAPDisable", kElement},
        {0x02, "EWRAP Enable", "EWRAPEnable", kElement},
    }},
    {"StatusCtrl133Tbl", StatusCtrl133Tbl, {
        {0x01, "OWRAP Disable", "OWRAPDisable", kElement},
        {0x02, "OWRAP Enable", "OWRAPEnable", kElement},
    }},
    {"LSNCtrl245Tbl", LSNCtrl245Tbl, {
        {0x01, "Train 64G", "Train64G", kElement},
        {0x02, "Train 32G", "Train32G", kElement},
        {0x04, "Fixed Speed Switch to 64G", "FixedSpeedSwitchTo64G", kElement},
        {0x08, "Reserved", "Reserved", kElement},
        {0x10, "Reserved", "Reserved", kElement},
        {0x20, "Reserved", "Reserved", kElement},
        {0x40, "Client Rx Adaptation Reset", "ClientRxAdaptationReset", kElement},
        {0x80, "LSN Mode", "LSNMode", kElement},
    }},
    {"IdentifierTbl", IdentifierTbl, {
        {0x00, "Unknown or unspecified", "Unknown or unspecified", kContent},
        {0x01, "GBIC", "GBIC", kContent},
        {0x02, "Module/connector soldered to motherboard", "Module/Connector Soldered To Motherboard", kContent},
        {0x03, "SFP/SFP+/SFP28 and later", "SFP/SFP+/SFP28 and later", kContent},
        {0x04, "300 pin XBI", "300 pin XBI", kContent},
        {0x05, "XENPAK", "XENPAK", kContent},
        {0x06, "XFP", "XFP", kContent},
        {0x07, "XFF", "XFF", kContent},
        {0x08, "XFP-E", "XFP-E", kContent},
        {0x09, "XPAK", "XPAK", kContent},
        {0x0A, "X2", "X2", kContent},
        {0x0B, "DWDM-SFP/SFP+", "DWDM-SFP/SFP+", kContent},
        {0x0C, "QSFP", "QSFP", kContent},
        {0x0D, "QSFP+", "QSFP+", kContent},
        {0x0E, "CXP or later+", "CXP or later+", kContent},
        {0xFFFF, "Reserved or Vendor specific", "Reserved Or Vendor Specific", kContent},
    }},
    {"ExtIdentifierTbl", ExtIdentifierTbl, {
        {0x00, "GBIC definition is not specified", "GBIC_DefinitionIsNotSpecified", kContent},
        {0x01, "GBIC is compliant with MOD_DEF 1", "GBIC_CompliantWith_MOD_DEF_1", kContent},
        {0x02, "GBIC is compliant with MOD_DEF 2", "GBIC_CompliantWith_MOD_DEF_2", kContent},
        {0x03, "GBIC is compliant with MOD_DEF 3", "GBIC_CompliantWith_MOD_DEF_3", kContent},
        {0x04, "GBIC/SFP defined by serial ID only", "GBIC-SFP_DefinedBySerialIDOnly", kContent},
        {0x05, "GBIC is compliant with MOD_DEF 5", "GBIC_CompliantWith_MOD_DEF_5", kContent},
        {0x06, "GBIC is compliant with MOD_DEF 6", "GBIC_CompliantWith_MOD_DEF_6", kContent},
        {0x07, "GBIC is compliant with MOD_DEF 7", "GBIC_CompliantWith_MOD_DEF_7", kContent},
        {0xFFFF, "Reserved", "Reserved", kContent},
    }},
    {"ConnectorTbl", ConnectorTbl, {
        {0x00, "Unknown or unspecified", "UnknownOrUnspecified", kContent},
        {0x01, "SC (Subscriber Connector)", "SC", kContent},
        {0x02, "Fibre Channel Style 1 copper connector", "FibreChannelStyle1CopperConnector", kContent},
        {0x03, "Fibre Channel Style 2 copper connector", "FibreChannelStyle2CopperConnector", kContent},
        {0x04, "BNC/TNC", "BNC-TNC", kContent},
        {0x05, "Fibre Channel coax headers", "FibreChannelCoaxialHeaders", kContent},
        {0x06, "FibreJack", "FibreJack", kContent},
        {0x07, "LC (Lucent Connector)", "LC", kContent},
        {0x08, "MT-RJ", "MT-RJ", kContent},
        {0x09, "MU", "MU", kContent},
        {0x0A, "SG", "SG", kContent},
        {0x0B, "Optical pigtail", "Optical_Pigtail", kContent},
        {0x0C, "MPO 1x12", "MPO-1x12", kContent},
        {0x0D, "MPO 2x16", "MPO-2x16", kContent},
        {0x20, "HSSDC II (High Speed Serial Data Connector)", "HSSDC-II", kContent},
        {0x21, "Copper pigtail", "CopperPigtail", kContent},
        {0x25, "CS optical connector", "CSOpticalConnector", kContent},
        {0x26, "SN optical connector", "SNOpticalConnector", kContent},
        {0x27, "MPO 2x12", "MPO-2x12", kContent},
        {0x28, "MPO 1x16", "MPO-1x16", kContent},
        {0xFFFF, "Reserved or Vendor specific", "ReservedOrVendorSpecific", kContent},
    }},
    {"EthernetSpeedTbl", EthernetSpeedTbl, {
        {0x10, "10 Gbits/Sec", "<Speed10GBitsPerSec>", kContent},
        {0x20, "10 Gbits/Sec", "<Speed10GBitsPerSec>", kContent},
        {0x40, "10 GBytes/Sec", "<Speed10GBitsPerSec>", kContent},
        {0xFFFF, "", "", kContent},
    }},
    {"EncodingTbl", EncodingTbl, {
        {0x00, "Unspecified", "Unspecified", kContent},
        {0x01, "8B10B", "8B10B", kContent},
        {0x02, "4B5B", "4B5B", kContent},
        {0x03, "NRZ", "NRZ", kContent},
        {0x04, "Manchester", "Manchester", kContent},
        {0x05, "SONET Scrambled", "SONETScrambled", kContent},
        {0x06, "64B/66B", "64Bor66B", kContent},
        {0x07, "256B/257B (transcoded FEC-enabled data)", "256Bor257B", kContent},
        {0x08, "PAM4", "PAM4", kContent},
        {0xFFFF, "Reserved", "Reserved", kContent},
    }},
    {"RateIdentifierTbl", RateIdentifierTbl, {
        {0x00, "Unspecified", "Unspecified", kContent},
        {0x01, "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)", "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)", kContent},
        {0x02, "SFF-8431 (8/4/2G Rx Rate_Select only)", "SFF-8431 (8/4/2G Rx Rate_Select only)", kContent},
        {0x03, "Unspecified", "Unspecified", kContent},
        {0x04, "SFF-8431 (8/4/2G Tx Rate_Select only)", "SFF-8431 (8/4/2G Tx Rate_Select only)", kContent},
        {0x05, "Unspecified", "Unspecified", kContent},
        {0x06, "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)", "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)", kContent},
        {0x07, "Unspecified", "Unspecified", kContent},
        {0x08, "FC-PI-5 (16/8/4G Rx Rate_select only)", "FC-PI-5 (16/8/4G Rx Rate_select only)", kContent},
        {0x09, "Unspecified", "Unspecified", kContent},
        {0x0A, "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select", "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select", kContent},
        {0x0B, "Unspecified", "Unspecified", kContent},
        {0x0C, "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)", "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)", kContent},
        {0x0D, "Unspecified", "Unspecified", kContent},
        {0x0E, "10/8G Rx and Tx Rate_Select", "10/8G Rx and Tx Rate_Select", kContent},
        {0x0F, "Unspecified", "Unspecified", kContent},
        {0x10, "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select)", "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select)", kContent},
        {0x11, "Unspecified", "Unspecified", kContent},
        {0x20, "Rate select based on PMDs as defined by A0h, byte 36 and A2h, byte 67 (Rx, Tx Rate Select)", "Rate select based on PMDs as defined by A0h, byte 36 and A2h, byte 67 (Rx, Tx Rate Select)", kContent},
        {0xFFFF, "Reserved", "Reserved", kContent},
    }},
    {"ExtComplianceCodesTbl", ExtComplianceCodesTbl, {
        {0x00, "Unspecified", "Unspecified", kContent},
        {0x7F, "256GFC-SW4 (FC-PI-7P)", "256GFC", kContent},
        {0x80, "64GFC (FC-PI-7)", "64GFC", kContent},
        {0x81, "128GFC (FC-PI-8)", "128GFC", kContent},
        {0xFFFF, "Reserved", "Reserved", kContent},
    }},
    {"SFF8472Tble", SFF8472Tble, {
        {0x00, "Digital diag not included or undefined", "DigitalDiagNotIncludedOrUndefined", kContent},
        {0x01, "Includes functionality described in Rev 9.3 of SFF-8472", "SFF-8472 Rev 9.3 (0x1) ", kContent},
        {0x02, "Includes functionality described in Rev 9.5 of SFF-8472", "SFF-8472 Rev 9.5 (0x2)", kContent},
        {0x03, "Includes functionality described in Rev 10.2 of SFF-8472", "SFF-8472 Rev 10.2 (0x3)", kContent},
        {0x04, "Includes functionality described in Rev 10.4 of SFF-8472", "SFF-8472 Rev 10.4 (0x4)", kContent},
        {0x05, "Includes functionality described in Rev 11.0 of SFF-8472", "SFF-8472 Rev 11.0 (0x5)", kContent},
        {0x06, "Includes functionality described in Rev 11.3 of SFF-8472", "SFF-8472 Rev 11.3 (0x6)", kContent},
        {0x07, "Includes functionality described in Rev 11.4 of SFF-8472", "SFF-8472 Rev 11.4 (0x7)", kContent},
        {0x08, "Includes functionality described in Rev 12.3 of SFF-8472", "SFF-8472 Rev 12.3 (0x8)", kContent},
        {0x09, "Includes functionality described in Rev 12.4 of SFF-8472", "SFF-8472 Rev 12.4 (0x9)", kContent},
        {0xFFFF, "Not Defined", "NotDefined", kContent},
    }},
};
// clang-format on

std::string without_blanks(std::string text) {
    // std::remove only shifts the kept characters forward and returns the new logical end; erase
    // then cuts off the leftover tail. "Retimer or CDR indicator" has 24 characters, three of them
    // blanks, and comes out as the 21 characters of RetimerorCDRindicator. Without the erase,
    // three stale characters would stay at the end. Only the space character is dropped, not tabs
    // or newlines, and letter case is kept.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // The parameter was taken by value, so the edit above worked on a private copy and the
    // caller's label is unchanged.
    return text;
}

// The rows of a table up to and with its end row.
std::vector<SFPCodeTableEntry> rows_of(const SFPCodeTableEntry* table) {
    // Holds copies of the entries. The text pointers inside them still refer to the same strings
    // as the table, so comparing a copy compares the real texts.
    std::vector<SFPCodeTableEntry> rows;
    // The loop has no condition of its own because the length of the table is not known; the
    // return inside the body is the way out.
    for (std::size_t i = 0;; ++i) {
        // The row is stored before it is tested, so the end row is part of the result. The caller
        // relies on this: it reads rows.back() without checking for an empty vector, and it
        // compares the texts of a default row, which is the end row itself.
        rows.push_back(table[i]);
        // Returns at the first end row, so anything behind it in the table goes unseen. The second
        // condition limits a search that finds no end row: it becomes true at i = 65, after 66
        // rows were stored. The caller then sees a last row that is not SFP_CODE_END and fails.
        // The longest table listed here, ConnectorTbl, has 21 rows, so a table would have to grow
        // about threefold to reach the limit.
        if (table[i].Value == SFP_CODE_END || i > 64) return rows;
    }
}

// Takes each expected table in turn, collects the real rows through rows_of, settles the row
// count, and then compares value, label and XML texts row by row. An ASSERT that fails leaves the
// whole test, so the later tables are not looked at in that run, while a failed EXPECT is recorded
// and the loop goes on.
TEST(SfpCodeTables, EveryRowAsTheSystemShowsIt) {
    // The list also covers tables that no row of kFields points at, such as FCSpeedCodeTbl and
    // EthernetTypeTbl. For those the second test would not notice a change; this loop does.
    for (const ExpectedTable& expected : kCodeTables) {
        // The trace lives until the end of this loop pass, so failures in the row loop below carry
        // the table name as well as the row's label.
        SCOPED_TRACE(expected.name);
        const std::vector<SFPCodeTableEntry> rows = rows_of(expected.table);
        // Tells a real end row from a search that rows_of gave up. It has to come before the size
        // check, which assumes that the last row collected is the end row.
        ASSERT_EQ(rows.back().Value, SFP_CODE_END);
        // Finds out which of the two forms the table has by looking at the last expected row. The
        // rows list must not be empty, since back() on an empty vector is undefined.
        const bool has_default = expected.rows.back().value == SFP_CODE_END;
        // The end row counts as an expected row only when it is a default row. FCSpeed2Tbl lists
        // two rows without a default, so three must come back; EthernetSpeedTbl lists four with
        // its default, so four must come back. This is an ASSERT because the loop below indexes
        // rows with the expected count and would run past the vector if fewer came back.
        ASSERT_EQ(rows.size(), expected.rows.size() + (has_default ? 0 : 1));
        // Runs over the expected rows, not the collected ones. A plain end marker is therefore
        // checked for its value and its place, but its texts are not compared.
        for (std::size_t i = 0; i < expected.rows.size(); ++i) {
            // Matching goes by index and not by value, so two swapped rows fail even if both are
            // correct in themselves. It also lets StatusCtrl117Tbl hold six rows with the same
            // label and be checked one for one.
            const ExpectedCode& want = expected.rows[i];
            const SFPCodeTableEntry& row = rows[i];
            // Names the row by its expected label, so the message stays useful even if the label
            // in the table is the part that is wrong.
            SCOPED_TRACE(want.label);
            EXPECT_EQ(row.Value, want.value);
            // Compares the characters; EXPECT_EQ on two char pointers would compare addresses. A
            // null label in the table is reported as a difference and does not crash.
            EXPECT_STREQ(row.Label, want.label);
            // Both pointers are made sure of before the switch, which builds std::string objects
            // from them; doing that from a null pointer is undefined. The rule holds for
            // label-only rows too: a row without XML text carries "" and not null.
            ASSERT_NE(row.XmlOpen, nullptr);
            ASSERT_NE(row.XmlClose, nullptr);
            // Settles on one text before the switch. Only null triggers the derivation from the
            // label, so an element name that differs from the label in more than its blanks has to
            // be written out, as with "64GFC Mode" and Mode64GFC.
            const std::string xml = want.xml != nullptr ? want.xml : without_blanks(want.label);
            // There is no default branch, so a new XmlUse value would pass through without any XML
            // check until a case is added for it.
            switch (want.use) {
            case kLabelOnly:
                // The expected xml text plays no part in this case; empty strings are demanded
                // directly.
                EXPECT_STREQ(row.XmlOpen, "");
                EXPECT_STREQ(row.XmlClose, "");
                break;
            case kElement:
                // The angle brackets are part of the text stored in the table, while the expected
                // rows give the bare name. For LOS the table must hold "<LOS>" here and "</LOS>"
                // in the close text.
                EXPECT_EQ(std::string(row.XmlOpen), "<" + xml + ">");
                EXPECT_EQ(std::string(row.XmlClose), "</" + xml + ">");
                break;
            // The content is compared as a whole, so brackets, blanks and letter case count.
            // EthernetSpeedTbl therefore spells out "<Speed10GBitsPerSec>" with its brackets, and
            // the SFF-8472 Rev 9.3 text keeps its trailing blank. XmlClose is not compared in this
            // case beyond being non-null.
            case kContent: EXPECT_EQ(std::string(row.XmlOpen), xml); break;
            }
        }
    }
}

// ---- The field table --------------------------------------------------------------

constexpr int kHeading = -2;

// One expected row of the field table, heading rows included. Rows are matched by their place in
// the list, so adding a field means adding it at the same index in both places.
struct ExpectedField {
    // Positions in the second page start at 256, so byte 110 is written as 366, which is the row
    // that uses StatusCtrl110Tbl. The position is not a unique key: 509 appears twice, as "MCU
    // Version" and as "Debug MCU Version". The rows are not strictly ascending either, as that
    // second 509 follows 510.
    int offset;  // an image position, or kHeading
    // Counted in bytes, and 0 for headings. Ranges may overlap: the field at 8 has length 2 and so
    // also covers 9, which has a row of its own. Gaps occur too, such as the one between the 32
    // bytes from 96 and the next field at 149.
    std::uint16_t length;
    // Kept as a plain number and compared exactly. In kFields the rows of kinds 92, 95 and 96 name
    // a code table, and the rows of the other kinds have none.
    std::uint16_t kind;
    // An empty label is a valid expectation, as for the row at 65 that follows "Optional
    // Transceiver Signals:". The leading newline in the two address headings is part of the text
    // and is compared with it.
    const char* label;
    // The bare name without brackets, or "" for a row that has no element of its own. It must not
    // be null, because the test makes a std::string from it.
    const char* element;
    // Null where the field has no code table. The contents of the tables are covered by the other
    // test, so here it is enough to know which one is attached.
    const SFPCodeTableEntry* codes;
};

// A0h positions as they are; the A2h ones as 256 + the A2h byte.
// clang-format off
const std::vector<ExpectedField> kFields = {
    {kHeading, 0, 93, "Optical Transceiver Digital Diagnostic Data:", "OpticalTransceiverDigitalDiagnosticData", nullptr},
    {kHeading, 0, 93, "\nAddress A0", "Address_A0", nullptr},
    {0, 1, 96, "Identifier", "Identifier", IdentifierTbl},
    {1, 1, 96, "Extended Identifier", "ExtendedIdentifier", ExtIdentifierTbl},
    {2, 1, 96, "Connector", "Connector", ConnectorTbl},
    {3, 1, 96, "Ethernet Speed", "EthernetSpeed", EthernetSpeedTbl},
    {4, 3, 99, "Compliance", "Compliance", nullptr},
    {7, 1, 92, "FC Link Length", "FCLinkLength", FCLinkLengthTbl},
    {8, 2, 92, "FC Transmitter Tech", "FCTransmitterTech", FCTransTechTbl},
    {9, 1, 92, "FC Transmission Media", "FCTransmissionMedia", FCTransMediaTbl},
    {10, 1, 92, "FC Speed", "FCSpeed", FCSpeedTbl},
    {11, 1, 96, "Encoding", "Encoding", EncodingTbl},
    {12, 1, 99, "BR, Nominal", "BR-Nominal", nullptr},
    {13, 1, 96, "Rate Identifier", "RateIdentifier", RateIdentifierTbl},
    {14, 1, 99, "Length (9um) - km", "Length-9um-km", nullptr},
    {15, 1, 99, "Length (9um)", "Length-9um", nullptr},
    {16, 1, 99, "Length (50um,OM2)", "Length-50um", nullptr},
    {17, 1, 99, "Length (62.5um,OM1)", "Length-62.5um", nullptr},
    {18, 1, 99, "Length (50um,OM4,Copper)", "Length-Copper", nullptr},
    {19, 1, 99, "Length (50um,OM3,Copper)", "Length-50um-OM3-Copper", nullptr},
    {20, 16, 100, "Vendor name", "VendorName", nullptr},
    {36, 1, 96, "Extended Compliance Codes", "ExtendedComplianceCodes", ExtComplianceCodesTbl},
    {37, 3, 99, "Vendor OUI", "VendorOUI", nullptr},
    {40, 16, 100, "Vendor PN", "VendorPN", nullptr},
    {56, 4, 100, "Vendor Rev", "VendorRev", nullptr},
    {60, 2, 98, "Wave Length", "WaveLength", nullptr},
    {62, 1, 92, "FC Speed 2", "FCSpeed2", FCSpeed2Tbl},
    {63, 1, 99, "CC_BASE", "CC_BASE", nullptr},
    {64, 1, 95, "Optional Transceiver Signals:", "OptionalTransceiverSignals", OptionsByte64Tbl},
    {65, 1, 95, "", "", OptionsByte65Tbl},
    {66, 1, 99, "Signaling Rate Max", "SignalingRateMax", nullptr},
    {67, 1, 99, "Signaling Rate Min", "SignalingRateMin", nullptr},
    {68, 16, 100, "Vendor SN", "VendorSN", nullptr},
    {84, 8, 100, "Date code", "DateCode", nullptr},
    {92, 1, 95, "Diag Monitoring Type:", "DiagMonitoringType", DiagMonitorTbl},
    {93, 1, 95, "Enhanced Options:", "EnhancedOptions", EnhancedOptTbl},
    {94, 1, 96, "SFF-8472 Compliance", "SFF-8472-Compliance", SFF8472Tble},
    {95, 1, 99, "CC_EXT", "CC_EXT", nullptr},
    {96, 32, 99, "Vendor Specific", "VendorSpecific", nullptr},
    {149, 2, 99, "SFP Firmware Version", "SFPFirmwareVersion", nullptr},
    {249, 2, 99, "MCU Firmware Version", "MCUFirmwareVersion", nullptr},
    {253, 3, 99, "DSP Firmware Version", "DSPFirmwareVersion", nullptr},
    {kHeading, 0, 93, "\nAddress A2", "Address_A2", nullptr},
    {256, 2, 98, "Temp High Alarm", "TempHighAlarm", nullptr},
    {258, 2, 98, "Temp Low Alarm", "TempLowAlarm", nullptr},
    {260, 2, 98, "Temp High Warning", "TempHighWarning", nullptr},
    {262, 2, 98, "Temp Low Warning", "TempLowWarning", nullptr},
    {264, 2, 98, "Voltage High Alarm", "VoltageHighAlarm", nullptr},
    {266, 2, 98, "Voltage Low Alarm", "VoltageLowAlarm", nullptr},
    {268, 2, 98, "Voltage High Warning", "VoltageHighWarning", nullptr},
    {270, 2, 98, "Voltage Low Warning", "VoltageLowWarning", nullptr},
    {272, 2, 98, "Bias High Alarm", "BiasHighAlarm", nullptr},
    {274, 2, 98, "Bias Low Alarm", "BiasLowAlarm", nullptr},
    {276, 2, 98, "Bias High Warning", "BiasHighWarning", nullptr},
    {278, 2, 98, "Bias Low Warning", "BiasLowWarning", nullptr},
    {280, 2, 98, "TX Signal Power High Alarm", "TXSignalPowerHighAlarm", nullptr},
    {282, 2, 98, "TX Signal Power Low Alarm", "TXSignalPowerLowAlarm", nullptr},
    {284, 2, 98, "TX Signal Power High Warning", "TXSignalPowerHighWarning", nullptr},
    {286, 2, 98, "TX Signal Power Low Warning", "TXSignalPowerLowWarning", nullptr},
    {288, 2, 98, "RX Signal Power High Alarm", "RXSignalPowerHighAlarm", nullptr},
    {290, 2, 98, "RX Signal Power Low Alarm", "RXSignalPowerLowAlarm", nullptr},
    {292, 2, 98, "RX Signal Power High Warning", "RXSignalPowerHighWarning", nullptr},
    {294, 2, 98, "RX Signal Power Low Warning", "RXSignalPowerLowWarning", nullptr},
    {296, 16, 94, "", "", nullptr},
    {312, 4, 97, "Rx_PWR(4)", "Rx_PWR-4", nullptr},
    {316, 4, 97, "Rx_PWR(3)", "Rx_PWR-3", nullptr},
    {320, 4, 97, "Rx_PWR(2)", "Rx_PWR-2", nullptr},
    {324, 4, 97, "Rx_PWR(1)", "Rx_PWR-1", nullptr},
    {328, 4, 97, "Rx_PWR(0)", "Rx_PWR-0", nullptr},
    {332, 2, 98, "Tx_I(Slope)", "Tx_I_Slope", nullptr},
    {334, 2, 98, "Tx_I(Offset)", "Tx_I_Offset", nullptr},
    {336, 2, 98, "Tx_PWR(Slope)", "Tx_PWR_Slope", nullptr},
    {338, 2, 98, "Tx_PWR(Offset)", "Tx_PWR_Offset", nullptr},
    {340, 2, 98, "T(Slope)", "T_Slope", nullptr},
    {342, 2, 98, "T(Offset)", "T_Offset", nullptr},
    {344, 2, 98, "V(Slope)", "V_Slope", nullptr},
    {346, 2, 98, "V(Offset)", "V_Offset", nullptr},
    {348, 3, 94, "", "", nullptr},
    {351, 1, 99, "Checksum", "Checksum", nullptr},
    {352, 1, 99, "Temperature MSB", "Temperature_MSB", nullptr},
    {353, 1, 99, "Temperature LSB", "Temperature_LSB", nullptr},
    {354, 1, 99, "Vcc MSB", "Vcc_MSB", nullptr},
    {355, 1, 99, "Vcc LSB", "Vcc_LSB", nullptr},
    {356, 1, 99, "TX Bias MSB", "TX_Bias_MSB", nullptr},
    {357, 1, 99, "TX Bias LSB", "TX_Bias_LSB", nullptr},
    {358, 1, 99, "TX Power MSB", "TX_Power_MSB", nullptr},
    {359, 1, 99, "TX Power LSB", "TX_Power_LSB", nullptr},
    {360, 1, 99, "RX Power MSB", "RX_Power_MSB", nullptr},
    {361, 1, 99, "RX Power LSB", "RX_Power_LSB", nullptr},
    {362, 1, 99, "Reserved MSB", "Reserved_MSB", nullptr},
    {363, 1, 99, "Reserved LSB", "Reserved_LSB", nullptr},
    {364, 1, 99, "Reserved MSB", "Reserved_MSB", nullptr},
    {365, 1, 99, "Reserved LSB", "Reserved_LSB", nullptr},
    {366, 1, 95, "Status / Control Bits:", "StatusControlBits", StatusCtrl110Tbl},
    {367, 1, 95, "", "", StatusCtrl111Tbl},
    {368, 1, 95, "", "", StatusCtrl112Tbl},
    {369, 1, 95, "", "", StatusCtrl113Tbl},
    {370, 1, 94, "", "", nullptr},
    {371, 1, 94, "", "", nullptr},
    {372, 1, 95, "", "", StatusCtrl116Tbl},
    {373, 1, 95, "", "", StatusCtrl117Tbl},
    {374, 1, 95, "Extended Module Control:", "ExtendedModuleControl", StatusCtrl118Tbl},
    {375, 1, 95, "Extended Status Bytes:", "ExtendedStatusBytes", StatusCtrl119Tbl},
    {376, 8, 99, "Vendor Specific", "VendorSpecific", nullptr},
    {386, 1, 95, "TP1 to TP4 EWRAP Control", "TP1toTP4EWRAPControl", StatusCtrl130Tbl},
    {389, 1, 95, "TP3 to TP2 OWRAP Control", "TP3toTP2OWRAPControl", StatusCtrl133Tbl},
    {480, 1, 99, "Electrical Output Tx Tap Pre3", "ElectricalOutputTxTapPre3", nullptr},
    {481, 1, 99, "Electrical Output Tx Tap Pre2", "ElectricalOutputTxTapPre2", nullptr},
    {482, 1, 99, "Electrical Output Tx Tap Pre1", "ElectricalOutputTxTapPre1", nullptr},
    {483, 1, 99, "Electrical Output Tx Tap Main", "ElectricalOutputTxTapMain", nullptr},
    {484, 1, 99, "Electrical Output Tx Tap Post1", "ElectricalOutputTxTapPost1", nullptr},
    {496, 1, 99, "DSP Status Timing Control", "DSPStatusTimingControl", nullptr},
    {497, 1, 99, "DSP Control", "DSPControl", nullptr},
    {500, 1, 99, "FC 64G Mode Control", "FC64GModeControl", nullptr},
    {501, 1, 95, "LSN Control", "LSNControl", LSNCtrl245Tbl},
    {502, 3, 99, "CDR Firmware Version", "CDRFirmwareVersion", nullptr},
    {505, 1, 99, "Laser Version", "LaserVersion", nullptr},
    {506, 1, 99, "TIA Version", "TIAVersion", nullptr},
    {507, 1, 99, "CDR Version", "CDRVersion", nullptr},
    {508, 1, 99, "HW Version", "HWVersion", nullptr},
    {509, 1, 99, "MCU Version", "MCUVersion", nullptr},
    {510, 1, 99, "PLP API Version", "PLPAPIVersion", nullptr},
    {509, 1, 99, "Debug MCU Version", "DebugMCUVersion", nullptr},
};
// clang-format on

TEST(SfpFieldTable, HeadingsFieldsAndEndRowInOrder) {
    // The list above leaves out the end row, hence the one added: 123 expected rows and the end
    // row make 124. As an ASSERT it also keeps the loop below within FieldIndxTable if rows are
    // added on one side only.
    ASSERT_EQ(kFields.size() + 1, static_cast<std::size_t>(SFP_FIELD_ROWS));
    // Covers indexes 0 to 122. The end row at 123 has no counterpart in kFields and is checked
    // separately after the loop.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const ExpectedField& want = kFields[i];
        const SFPFieldEntry& row = FieldIndxTable[i];
        // The index is needed next to the label because labels can be empty or repeated. The field
        // at position 65 has no label and shows up as "row 29"; "Reserved MSB" occurs twice and is
        // told apart by its number.
        SCOPED_TRACE("row " + std::to_string(i) + " " + want.label);
        // For a heading this compares with kHeading, so the marker value -2 must be what the table
        // stores for such rows.
        EXPECT_EQ(row.Offset, want.offset);
        EXPECT_EQ(row.Length, want.length);
        EXPECT_EQ(row.Kind, want.kind);
        // A heading or a field without text must hold "" and not null. For the XML texts this also
        // comes before the std::string objects built further down, which must not be given a null
        // pointer.
        ASSERT_NE(row.Label, nullptr);
        ASSERT_NE(row.XmlOpen, nullptr);
        ASSERT_NE(row.XmlClose, nullptr);
        EXPECT_STREQ(row.Label, want.label);
        // Compares addresses, so the field must refer to that very table; another table with equal
        // rows would fail. This catches a field wired to a neighbour, such as StatusCtrl112Tbl in
        // place of StatusCtrl113Tbl.
        EXPECT_EQ(row.CodeTable, want.codes);
        // Made into a std::string so that it can be tested for emptiness and joined with the
        // brackets below.
        const std::string element = want.element;
        // Has to be tested first: headings do have an element name, so they would otherwise fall
        // into the last branch and be expected to carry brackets.
        if (want.offset == kHeading) {
            // A heading stores its name bare, for example Address_A0 and not "<Address_A0>". Its
            // XmlClose is held to being non-null and nothing more.
            EXPECT_EQ(std::string(row.XmlOpen), element);
        } else if (element.empty()) {
            // Rows without an element must have both texts empty. An opening tag without its
            // closing one, or the reverse, would fail here.
            EXPECT_STREQ(row.XmlOpen, "");
            EXPECT_STREQ(row.XmlClose, "");
        } else {
            // The element name is given once in kFields and both tags are built from it, so the
            // two texts in the table cannot drift apart unnoticed. The row at 20 must hold
            // "<VendorName>" and "</VendorName>".
            EXPECT_EQ(std::string(row.XmlOpen), "<" + element + ">");
            EXPECT_EQ(std::string(row.XmlClose), "</" + element + ">");
        }
    }
    // The size check at the top makes this the row right after the last expected one.
    const SFPFieldEntry& end = FieldIndxTable[SFP_FIELD_ROWS - 1];
    // The cast keeps the low 16 bits, so the check holds whether the end is stored as -1 or as
    // 65535. A heading's -2 would become 0xFFFE, so the end row cannot be confused with a heading.
    EXPECT_EQ(static_cast<std::uint16_t>(end.Offset), 0xFFFF);
    // The end row has a fixed length and kind of its own: 99 stands in the length here, not in the
    // kind, where the ordinary rows use that number.
    EXPECT_EQ(end.Length, 99);
    // No row in kFields has kind 0, so this value sets the end row apart from the headings and
    // fields as well.
    EXPECT_EQ(end.Kind, 0);
    // The texts of the end row are not checked, so this test places no demand on its label or XML
    // texts.
    EXPECT_EQ(end.CodeTable, nullptr);
}

}  // namespace
