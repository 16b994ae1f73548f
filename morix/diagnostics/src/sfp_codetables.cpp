// The transceiver code tables: the words the system shows for the codes and
// bits of the serial-ID and diagnostics pages, with their XML texts. Every
// table ends with its 0xFFFF row; in a byte table that row is the default.
#include "morix/sfp.h"

// clang-format off
// A row of a table that names bits by label only.
#define LABEL_ROW(value, label) {value, label, "", ""}
// A bit row shown as its own XML element.
#define ELEMENT_ROW(mask, label, element) {mask, label, "<" element ">", "</" element ">"}
// A byte value, its label and the text an XML element holds for it.
#define BYTE_ROW(value, label, content) {value, label, content, ""}
// Expands to LABEL_ROW where it is used, so LABEL_ROW has to stay defined until the last table
// that ends this way. The marker cannot be mistaken for data: a one-byte code or mask reaches at
// most 0xFF. Label and XML texts are empty strings, not null pointers.
#define END_ROW LABEL_ROW(SFP_CODE_END, "")

extern "C" {

// ---- Bit tables of the bit-code fields ---------------------------------------------

const SFPCodeTableEntry FCLinkLengthTbl[] = {
    LABEL_ROW(0x01, "Electrical-InterEnclosure (EL)"),
    LABEL_ROW(0x02, "Longwave Laser (LC)"),
    LABEL_ROW(0x04, "Shortwave laser, linear Rx (SA)"),
    LABEL_ROW(0x08, "Medium distance (M))"),
    LABEL_ROW(0x10, "Long Distance (L)"),
    LABEL_ROW(0x20, "Intermediate Distance (I)"),
    LABEL_ROW(0x40, "Short Distance (S)"),
    LABEL_ROW(0x80, "Very Long Distance (V)"),
    END_ROW,
};

// All eight masks have a row, and the label of 0x01 is a single space rather than an empty string.
// A byte of 0x50 covers two rows, 0x10 longwave laser and 0x40 shortwave laser without OFC. C++
// keeps const objects like these local to the file unless an earlier declaration makes them
// extern, and the extern "C" braces alone do not change that, so a new table needs such a
// declaration in the header before other files can link to it.
const SFPCodeTableEntry FCTransTechTbl[] = {
    LABEL_ROW(0x01, " "),
    LABEL_ROW(0x02, "Copper FC-BaseT (LR1/LR2/LR3)"),
    LABEL_ROW(0x04, "Copper Passive (IR1/IR2)"),
    LABEL_ROW(0x08, "Copper Active (SR1/SR2)"),
    LABEL_ROW(0x10, "Longwave Laser (LL)"),
    LABEL_ROW(0x20, "Shortwave Laser w/ OFC (SL)"),
    LABEL_ROW(0x40, "Shortwave Laser w/o OFC (SN)"),
    LABEL_ROW(0x80, "Electrical Intra-Enclosure (EL)"),
    END_ROW,
};

// Mask 0x02 has no row here, while FCTransMediaCodeTbl gives it a blank one. The same row index
// therefore means different bits in the two tables: index 1 is 0x04 here and 0x02 there. Pair them
// by mask, not by position.
const SFPCodeTableEntry FCTransMediaTbl[] = {
    LABEL_ROW(0x01, "Single Mode (SM)"),
    LABEL_ROW(0x04, "Multi-mode 50m (M5)"),
    LABEL_ROW(0x08, "Multi-mode 62.5m (M6)"),
    LABEL_ROW(0x10, "Video Coax (TV)"),
    LABEL_ROW(0x20, "Minimiature Coax (MI)"),
    LABEL_ROW(0x40, "Shielded Twisted Pair (TP)"),
    LABEL_ROW(0x80, "Twin Axial Pair (TW)"),
    END_ROW,
};

// Rows follow the mask, not the speed: 0x08 stands for 3200 and the next bit, 0x10, for 400. A
// byte of 0x54 is 0x40 + 0x10 + 0x04, which gives 800, 400 and 200. Mask 0x02 has no row.
const SFPCodeTableEntry FCSpeedTbl[] = {
    LABEL_ROW(0x01, "100 MBytes/Sec"),
    LABEL_ROW(0x04, "200 MBytes/Sec"),
    LABEL_ROW(0x08, "3200 MBytes/Sec"),
    LABEL_ROW(0x10, "400 MBytes/Sec"),
    LABEL_ROW(0x20, "1600 MBytes/Sec"),
    LABEL_ROW(0x40, "800 MBytes/Sec"),
    LABEL_ROW(0x80, "1200 MBytes/Sec"),
    END_ROW,
};

// The masks start again at 0x01, so this table needs a byte of its own: 0x01 means 6400 here but
// 100 in FCSpeedTbl. Bits from 0x04 up have no row.
const SFPCodeTableEntry FCSpeed2Tbl[] = {
    LABEL_ROW(0x01, "6400 MBytes/Sec"),
    LABEL_ROW(0x02, "12800 MBytes/Sec"),
    END_ROW,
};

// ---- Media code tables ----------------------------------------------------------------

const SFPCodeTableEntry FCLinkLengthCodeTbl[] = {
    LABEL_ROW(0x01, "EL"), LABEL_ROW(0x02, "LS"), LABEL_ROW(0x10, "L"),
    LABEL_ROW(0x20, "I"),  LABEL_ROW(0x40, "S"),  LABEL_ROW(0x80, "V"),
    END_ROW,
};

// Short forms for the same eight masks as FCTransTechTbl, so a change of meaning has to be made in
// both. The text alone does not tell the field: "EL" is 0x80 here and 0x01 in FCLinkLengthCodeTbl.
const SFPCodeTableEntry FCTransTechCodeTbl[] = {
    LABEL_ROW(0x01, " "),  LABEL_ROW(0x02, "LR"), LABEL_ROW(0x04, "IR"), LABEL_ROW(0x08, "SR"),
    LABEL_ROW(0x10, "LL"), LABEL_ROW(0x20, "SL"), LABEL_ROW(0x40, "SN"), LABEL_ROW(0x80, "EL"),
    END_ROW,
};

// Names all eight bits, with a single space for 0x02, the one mask that FCTransMediaTbl leaves
// out.
const SFPCodeTableEntry FCTransMediaCodeTbl[] = {
    LABEL_ROW(0x01, "SM"), LABEL_ROW(0x02, " "),  LABEL_ROW(0x04, "M5"), LABEL_ROW(0x08, "M6"),
    LABEL_ROW(0x10, "TV"), LABEL_ROW(0x20, "MI"), LABEL_ROW(0x40, "TP"), LABEL_ROW(0x80, "TW"),
    END_ROW,
};

// Same masks as FCSpeedTbl with the unit dropped, so whoever prints these numbers has to supply
// it. In table order a byte of 0x54 gives 200, 400 and 800.
const SFPCodeTableEntry FCSpeedCodeTbl[] = {
    LABEL_ROW(0x01, "100"), LABEL_ROW(0x04, "200"),  LABEL_ROW(0x08, "3200"), LABEL_ROW(0x10, "400"),
    LABEL_ROW(0x20, "1600"), LABEL_ROW(0x40, "800"), LABEL_ROW(0x80, "1200"),
    END_ROW,
};

// Short forms of FCSpeed2Tbl. As there, the masks belong to a different byte from the one
// FCSpeedCodeTbl describes, and the two must not be looked up with the same value.
const SFPCodeTableEntry FCSpeed2CodeTbl[] = {
    LABEL_ROW(0x01, "6400"),
    LABEL_ROW(0x02, "12800"),
    END_ROW,
};

// These three values also key EthernetSpeedTbl, but there they are whole byte values and here they
// are masks. A byte of 0x30 covers both SR and LR in this table, yet equals none of the values in
// the other.
const SFPCodeTableEntry EthernetTypeTbl[] = {
    LABEL_ROW(0x10, "10G Base-SR"),
    LABEL_ROW(0x20, "10G Base-LR"),
    LABEL_ROW(0x40, "10G Base-LRM"),
    END_ROW,
};

// ---- Bit tables of the bit-line fields ------------------------------------------------

const SFPCodeTableEntry OptionsByte64Tbl[] = {
    ELEMENT_ROW(0x01, "Linear Receiver Output Implemented", "LinearReceiverOutputImplemented"),
    ELEMENT_ROW(0x02, "Power Level Declaration", "PowerLevelDeclaration"),
    ELEMENT_ROW(0x04, "Cooled Transceiver Declaration", "CooledTransceiverDeclaration"),
    ELEMENT_ROW(0x08, "Retimer or CDR indicator", "RetimerorCDRindicator"),
    ELEMENT_ROW(0x10, "Paging implemented indicator", "Pagingimplementedindicator"),
    ELEMENT_ROW(0x20, "High Power Level Declaration by bit 1", "HighPowerLevelDeclarationBit1Only"),
    ELEMENT_ROW(0x40, "High Power Level Declaration by bits 1 and 5", "HighPowerLevelDeclarationBit1And5"),
    ELEMENT_ROW(0x80, "Reserved", "Reserved"),
    END_ROW,
};

// Labels are free text, but element names must be valid XML names without spaces, slashes or
// ampersands. That is why "implemented & disables serial o/p" is spelled out as one word in the
// element of 0x10. Mask 0x01 has no row.
const SFPCodeTableEntry OptionsByte65Tbl[] = {
    ELEMENT_ROW(0x02, "Signal Loss, as defined in SSFF-8419", "SignalLossAsDefinedInSSFF8419"),
    ELEMENT_ROW(0x04, "Signal Loss, inverted from SFP MSA", "SignalLossInvertedFromSFPMSA"),
    ELEMENT_ROW(0x08, "TX_FAULT signal implemented", "TX_Fault_SignalImplemented"),
    ELEMENT_ROW(0x10, "TX_DISABLE implemented & disables serial o/p", "TX_DisableImplementedAndDisablesSerialOP"),
    ELEMENT_ROW(0x20, "RATE_SELECT implemented", "RATE_SelectImplemented"),
    ELEMENT_ROW(0x40, "Tunable transmitter technology", "TunableTransmitterTechnology"),
    ELEMENT_ROW(0x80, "Receiver decision threshold implemented", "ReceiverDecisionThresholdImplemented"),
    END_ROW,
};

// A byte of 0x68 is 0x40 + 0x20 + 0x08: digital monitoring, internally calibrated, power
// measurement. The two calibration kinds are independent bits, and nothing in the table stops both
// from being set. Masks 0x01 and 0x02 have no row.
const SFPCodeTableEntry DiagMonitorTbl[] = {
    ELEMENT_ROW(0x04, "Address change required", "AddressChangeRequired"),
    ELEMENT_ROW(0x08, "Power Measurement", "PowerMeasurement"),
    ELEMENT_ROW(0x10, "Externally Calibrated", "ExternallyCalibrated"),
    ELEMENT_ROW(0x20, "Internally Calibrated", "InternallyCalibrated"),
    ELEMENT_ROW(0x40, "Digital diag monitoring", "DigitalDiagMonitoring"),
    ELEMENT_ROW(0x80, "Legacy diagnostic", "LegacyDiagnostic"),
    END_ROW,
};

// Element names are written by hand and cannot be derived from the labels; 0x80, for instance,
// replaces the slash of "Alarm/warning" with a hyphen, which an XML name allows. Mask 0x01 has no
// row.
const SFPCodeTableEntry EnhancedOptTbl[] = {
    ELEMENT_ROW(0x02, "Optional Soft Rate Select ctrl per SFF-8431", "SoftRateSelectCtrl"),
    ELEMENT_ROW(0x04, "Optional Application Select ctrl per SFF-8079", "ApplicationRateSelectCtrlAndMonitoring"),
    ELEMENT_ROW(0x08, "Optional Soft RATE_SELECT ctrl & monitoring", "SoftRateSelectCtrlAndMonitoring"),
    ELEMENT_ROW(0x10, "Optional Soft RX_LOS monitoring", "SoftRXLOSMonitoring"),
    ELEMENT_ROW(0x20, "Optional Soft TX_FAULT monitoring", "SoftTXFaultMonitoring"),
    ELEMENT_ROW(0x40, "Optional Soft TX_DISABLE ctrl & monitoring", "SoftTXDisableCtrlAndMonitoring"),
    ELEMENT_ROW(0x80, "Optional Alarm/warning flags", "Alarm-WarningFlags"),
    END_ROW,
};

// Control bits and the states they relate to are separate rows, such as 0x40 for the soft disable
// and 0x80 for the disable state, so one can be set without the other. A byte of 0x82 means TX
// Disable State and LOS. Mask 0x20 has no row.
const SFPCodeTableEntry StatusCtrl110Tbl[] = {
    ELEMENT_ROW(0x01, "Data_Ready_Bar", "DataReadyBar"),
    ELEMENT_ROW(0x02, "LOS", "LOS"),
    ELEMENT_ROW(0x04, "TX Fault", "TXFault"),
    ELEMENT_ROW(0x08, "Soft RX Rate Select", "SoftRXRateSelect"),
    ELEMENT_ROW(0x10, "RX Rate Select State", "RXRateSelectState"),
    ELEMENT_ROW(0x40, "Soft TX Disable", "SoftTXDisable"),
    ELEMENT_ROW(0x80, "TX Disable State", "TXDisableState"),
    END_ROW,
};

// Only the low four bits have rows, so a byte of 0xF0 matches nothing. A byte of 0x05 sets the
// EWRAP and OWRAP control bits together.
const SFPCodeTableEntry StatusCtrl111Tbl[] = {
    ELEMENT_ROW(0x01, "EWRAP Control Bit", "EWRAPControlBit"),
    ELEMENT_ROW(0x02, "EWRAP FORWARD Control Bit", "EWRAPFORWARDControlBit"),
    ELEMENT_ROW(0x04, "OWRAP Control Bit", "OWRAPControlBit"),
    ELEMENT_ROW(0x08, "OWRAP FORWARD Control Bit", "OWRAPFORWARDControlBit"),
    END_ROW,
};

// Each quantity takes two neighbouring bits, the low alarm on the smaller mask and the high alarm
// on the larger. A byte of 0x90 is 0x80 + 0x10: temperature high and Vcc low. StatusCtrl116Tbl
// uses the same layout for the warnings, so keep the two in step.
const SFPCodeTableEntry StatusCtrl112Tbl[] = {
    ELEMENT_ROW(0x01, "TX Signal Power Low Alarm", "TXSignalPowerLowAlarm"),
    ELEMENT_ROW(0x02, "TX Signal Power High Alarm", "TXSignalPowerHighAlarm"),
    ELEMENT_ROW(0x04, "TX Bias Low Alarm", "TXBiasLowAlarm"),
    ELEMENT_ROW(0x08, "TX Bias High Alarm", "TXBiasHighAlarm"),
    ELEMENT_ROW(0x10, "Vcc Low Alarm", "VccLowAlarm"),
    ELEMENT_ROW(0x20, "Vcc High Alarm", "VccHighAlarm"),
    ELEMENT_ROW(0x40, "Temp Low Alarm", "TempLowAlarm"),
    ELEMENT_ROW(0x80, "Temp High Alarm", "TempHighAlarm"),
    END_ROW,
};

// Receive power alone, in the top two bits and again with low before high. The six lower bits have
// no row, whereas StatusCtrl117Tbl labels them.
const SFPCodeTableEntry StatusCtrl113Tbl[] = {
    ELEMENT_ROW(0x40, "RX Signal Power Low Alarm", "RXSignalPowerLowAlarm"),
    ELEMENT_ROW(0x80, "RX Signal Power High Alarm", "RXSignalPowerHighAlarm"),
    END_ROW,
};

// Same masks and order as StatusCtrl112Tbl. The elements end in Warning instead of Alarm, which
// keeps the two sets distinct when they appear in one XML document.
const SFPCodeTableEntry StatusCtrl116Tbl[] = {
    ELEMENT_ROW(0x01, "TX Signal Power Low Warning", "TXSignalPowerLowWarning"),
    ELEMENT_ROW(0x02, "TX Signal Power High Warning", "TXSignalPowerHighWarning"),
    ELEMENT_ROW(0x04, "TX Bias Low Warning", "TXBiasLowWarning"),
    ELEMENT_ROW(0x08, "TX Bias High Warning", "TXBiasHighWarning"),
    ELEMENT_ROW(0x10, "Vcc Low Warning", "VccLowWarning"),
    ELEMENT_ROW(0x20, "Vcc High Warning", "VccHighWarning"),
    ELEMENT_ROW(0x40, "Temp Low Warning", "TempLowWarning"),
    ELEMENT_ROW(0x80, "Temp High Warning", "TempHighWarning"),
    END_ROW,
};

// The six lower rows share one label and one element, so a byte of 0x03 stands for two identical
// elements. A reader of the XML cannot tell from the name which of these bits was set.
const SFPCodeTableEntry StatusCtrl117Tbl[] = {
    ELEMENT_ROW(0x01, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x02, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x04, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x08, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x10, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x20, "Reserved Warning", "ReservedWarning"),
    ELEMENT_ROW(0x40, "RX Power Low Warning", "RXSignalPowerLowWarning"),
    ELEMENT_ROW(0x80, "RX Power High Warning", "RXSignalPowerHighWarning"),
    END_ROW,
};

// The three top bits share the element Reserved, which OptionsByte64Tbl, StatusCtrl119Tbl and
// LSNCtrl245Tbl also use. Only the surrounding XML can tell which byte such an element came from.
const SFPCodeTableEntry StatusCtrl118Tbl[] = {
    ELEMENT_ROW(0x01, "Optional Power Level Select", "OptionalPowerLevelSelect"),
    ELEMENT_ROW(0x02, "Optional Power Level Operation State", "OptionalPowerLevelOperationState"),
    ELEMENT_ROW(0x04, "Power Level 4 Enable", "PowerLevel4Enable"),
    ELEMENT_ROW(0x08, "Soft RS(1) Select", "SoftRS1Select"),
    ELEMENT_ROW(0x10, "Adaptive Input EQ Fail Flag", "AdaptiveInputEQFailFlag"),
    ELEMENT_ROW(0x20, "Reserved", "Reserved"),
    ELEMENT_ROW(0x40, "Reserved", "Reserved"),
    ELEMENT_ROW(0x80, "Reserved", "Reserved"),
    END_ROW,
};

// The element of 0x04 is Mode64GFC, not 64GFCMode, because an XML name may not begin with a digit.
// A byte of 0x1C is that mode plus PAM4 configured for both Rx and Tx. Mask 0x01 has no row.
const SFPCodeTableEntry StatusCtrl119Tbl[] = {
    ELEMENT_ROW(0x02, "Optional Tx CDR Unlocked", "OptionalTxCDRUnlocked"),
    ELEMENT_ROW(0x04, "64GFC Mode", "Mode64GFC"),
    ELEMENT_ROW(0x08, "PAM4 Mode Rx Configured", "PAM4ModeRxConfigured"),
    ELEMENT_ROW(0x10, "PAM4 Mode Tx Configured", "PAM4ModeTxConfigured"),
    ELEMENT_ROW(0x20, "Reserved", "Reserved"),
    ELEMENT_ROW(0x40, "Reserved", "Reserved"),
    ELEMENT_ROW(0x80, "Reserved", "Reserved"),
    END_ROW,
};

// Disable and enable are two bits, not two values of one bit. A byte of 0x00 therefore matches
// neither row, and 0x03 matches both.
const SFPCodeTableEntry StatusCtrl130Tbl[] = {
    ELEMENT_ROW(0x01, "EWRAP Disable", "EWRAPDisable"),
    ELEMENT_ROW(0x02, "EWRAP Enable", "EWRAPEnable"),
    END_ROW,
};

// Same layout as StatusCtrl130Tbl, for OWRAP; here too 0x00 matches neither row.
const SFPCodeTableEntry StatusCtrl133Tbl[] = {
    ELEMENT_ROW(0x01, "OWRAP Disable", "OWRAPDisable"),
    ELEMENT_ROW(0x02, "OWRAP Enable", "OWRAPEnable"),
    END_ROW,
};

// The reserved bits lie in the middle, 0x08 to 0x20, with named bits on both sides. A byte of 0x83
// is LSN Mode with both Train 64G and Train 32G.
const SFPCodeTableEntry LSNCtrl245Tbl[] = {
    ELEMENT_ROW(0x01, "Train 64G", "Train64G"),
    ELEMENT_ROW(0x02, "Train 32G", "Train32G"),
    ELEMENT_ROW(0x04, "Fixed Speed Switch to 64G", "FixedSpeedSwitchTo64G"),
    ELEMENT_ROW(0x08, "Reserved", "Reserved"),
    ELEMENT_ROW(0x10, "Reserved", "Reserved"),
    ELEMENT_ROW(0x20, "Reserved", "Reserved"),
    ELEMENT_ROW(0x40, "Client Rx Adaptation Reset", "ClientRxAdaptationReset"),
    ELEMENT_ROW(0x80, "LSN Mode", "LSNMode"),
    END_ROW,
};

// ---- Byte tables ------------------------------------------------------------------------

const SFPCodeTableEntry IdentifierTbl[] = {
    BYTE_ROW(0x00, "Unknown or unspecified", "Unknown or unspecified"),
    BYTE_ROW(0x01, "GBIC", "GBIC"),
    BYTE_ROW(0x02, "Module/connector soldered to motherboard", "Module/Connector Soldered To Motherboard"),
    BYTE_ROW(0x03, "SFP/SFP+/SFP28 and later", "SFP/SFP+/SFP28 and later"),
    BYTE_ROW(0x04, "300 pin XBI", "300 pin XBI"),
    BYTE_ROW(0x05, "XENPAK", "XENPAK"),
    BYTE_ROW(0x06, "XFP", "XFP"),
    BYTE_ROW(0x07, "XFF", "XFF"),
    BYTE_ROW(0x08, "XFP-E", "XFP-E"),
    BYTE_ROW(0x09, "XPAK", "XPAK"),
    BYTE_ROW(0x0A, "X2", "X2"),
    BYTE_ROW(0x0B, "DWDM-SFP/SFP+", "DWDM-SFP/SFP+"),
    BYTE_ROW(0x0C, "QSFP", "QSFP"),
    BYTE_ROW(0x0D, "QSFP+", "QSFP+"),
    BYTE_ROW(0x0E, "CXP or later+", "CXP or later+"),
    BYTE_ROW(SFP_CODE_END, "Reserved or Vendor specific", "Reserved Or Vendor Specific"),
};

// Values are compared whole, not bit by bit: 0x03 is MOD_DEF 3, not a mix of 1 and 2. Values from
// 0x08 up get the default. The third column is what the XML holds, so rewording it changes the
// output format even when the label stays the same.
const SFPCodeTableEntry ExtIdentifierTbl[] = {
    BYTE_ROW(0x00, "GBIC definition is not specified", "GBIC_DefinitionIsNotSpecified"),
    BYTE_ROW(0x01, "GBIC is compliant with MOD_DEF 1", "GBIC_CompliantWith_MOD_DEF_1"),
    BYTE_ROW(0x02, "GBIC is compliant with MOD_DEF 2", "GBIC_CompliantWith_MOD_DEF_2"),
    BYTE_ROW(0x03, "GBIC is compliant with MOD_DEF 3", "GBIC_CompliantWith_MOD_DEF_3"),
    BYTE_ROW(0x04, "GBIC/SFP defined by serial ID only", "GBIC-SFP_DefinedBySerialIDOnly"),
    BYTE_ROW(0x05, "GBIC is compliant with MOD_DEF 5", "GBIC_CompliantWith_MOD_DEF_5"),
    BYTE_ROW(0x06, "GBIC is compliant with MOD_DEF 6", "GBIC_CompliantWith_MOD_DEF_6"),
    BYTE_ROW(0x07, "GBIC is compliant with MOD_DEF 7", "GBIC_CompliantWith_MOD_DEF_7"),
    BYTE_ROW(SFP_CODE_END, "Reserved", "Reserved"),
};

// The values have gaps, so a code is not a row index: 0x20 sits at index 14. Codes 0x0E to 0x1F,
// 0x22 to 0x24 and those above 0x28 take the default row; 0x23, for example, reads "Reserved or
// Vendor specific". The XML texts leave out the expansions given in the labels, such as plain LC
// for 0x07.
const SFPCodeTableEntry ConnectorTbl[] = {
    BYTE_ROW(0x00, "Unknown or unspecified", "UnknownOrUnspecified"),
    BYTE_ROW(0x01, "SC (Subscriber Connector)", "SC"),
    BYTE_ROW(0x02, "Fibre Channel Style 1 copper connector", "FibreChannelStyle1CopperConnector"),
    BYTE_ROW(0x03, "Fibre Channel Style 2 copper connector", "FibreChannelStyle2CopperConnector"),
    BYTE_ROW(0x04, "BNC/TNC", "BNC-TNC"),
    BYTE_ROW(0x05, "Fibre Channel coax headers", "FibreChannelCoaxialHeaders"),
    BYTE_ROW(0x06, "FibreJack", "FibreJack"),
    BYTE_ROW(0x07, "LC (Lucent Connector)", "LC"),
    BYTE_ROW(0x08, "MT-RJ", "MT-RJ"),
    BYTE_ROW(0x09, "MU", "MU"),
    BYTE_ROW(0x0A, "SG", "SG"),
    BYTE_ROW(0x0B, "Optical pigtail", "Optical_Pigtail"),
    BYTE_ROW(0x0C, "MPO 1x12", "MPO-1x12"),
    BYTE_ROW(0x0D, "MPO 2x16", "MPO-2x16"),
    BYTE_ROW(0x20, "HSSDC II (High Speed Serial Data Connector)", "HSSDC-II"),
    BYTE_ROW(0x21, "Copper pigtail", "CopperPigtail"),
    BYTE_ROW(0x25, "CS optical connector", "CSOpticalConnector"),
    BYTE_ROW(0x26, "SN optical connector", "SNOpticalConnector"),
    BYTE_ROW(0x27, "MPO 2x12", "MPO-2x12"),
    BYTE_ROW(0x28, "MPO 1x16", "MPO-1x16"),
    BYTE_ROW(SFP_CODE_END, "Reserved or Vendor specific", "ReservedOrVendorSpecific"),
};

// The default row is empty here, so a byte such as 0x00 or 0x30 gives no text instead of the word
// Reserved. The XML texts carry their own angle brackets, unlike those of the other byte tables.
const SFPCodeTableEntry EthernetSpeedTbl[] = {
    BYTE_ROW(0x10, "10 Gbits/Sec", "<Speed10GBitsPerSec>"),
    BYTE_ROW(0x20, "10 Gbits/Sec", "<Speed10GBitsPerSec>"),
    BYTE_ROW(0x40, "10 GBytes/Sec", "<Speed10GBitsPerSec>"),
    BYTE_ROW(SFP_CODE_END, "", ""),
};

// The XML texts avoid slashes and remarks: 0x06 becomes 64Bor66B, and 0x07 drops the note in
// parentheses. Values from 0x09 up read Reserved.
const SFPCodeTableEntry EncodingTbl[] = {
    BYTE_ROW(0x00, "Unspecified", "Unspecified"),
    BYTE_ROW(0x01, "8B10B", "8B10B"),
    BYTE_ROW(0x02, "4B5B", "4B5B"),
    BYTE_ROW(0x03, "NRZ", "NRZ"),
    BYTE_ROW(0x04, "Manchester", "Manchester"),
    BYTE_ROW(0x05, "SONET Scrambled", "SONETScrambled"),
    BYTE_ROW(0x06, "64B/66B", "64Bor66B"),
    BYTE_ROW(0x07, "256B/257B (transcoded FEC-enabled data)", "256Bor257B"),
    BYTE_ROW(0x08, "PAM4", "PAM4"),
    BYTE_ROW(SFP_CODE_END, "Reserved", "Reserved"),
};

// Uses one string for both the label and the XML text, so an edit to a row changes both. It exists
// for the next table only and is undefined right after it.
#define RATE_ROW(value, text) BYTE_ROW(value, text, text)
// Unspecified and Reserved are different answers: 0x11 has its own row and reads Unspecified,
// while 0x12 has none and falls to the default. The values jump from 0x11 to 0x20, so rows must be
// found by value.
const SFPCodeTableEntry RateIdentifierTbl[] = {
    RATE_ROW(0x00, "Unspecified"),
    RATE_ROW(0x01, "SFF-8079 (4/2/1G Rate_Select & AS0/AS1)"),
    RATE_ROW(0x02, "SFF-8431 (8/4/2G Rx Rate_Select only)"),
    RATE_ROW(0x03, "Unspecified"),
    RATE_ROW(0x04, "SFF-8431 (8/4/2G Tx Rate_Select only)"),
    RATE_ROW(0x05, "Unspecified"),
    RATE_ROW(0x06, "SFF-8431 (8/4/2G Independent Rx & Tx Rate_select)"),
    RATE_ROW(0x07, "Unspecified"),
    RATE_ROW(0x08, "FC-PI-5 (16/8/4G Rx Rate_select only)"),
    RATE_ROW(0x09, "Unspecified"),
    RATE_ROW(0x0A, "FC-PI-5 (16/8/4G Independent Rx, Tx Rate_select"),
    RATE_ROW(0x0B, "Unspecified"),
    RATE_ROW(0x0C, "FC-PI-6 (32/16/8G Independent Rx, Tx Rate_Select)"),
    RATE_ROW(0x0D, "Unspecified"),
    RATE_ROW(0x0E, "10/8G Rx and Tx Rate_Select"),
    RATE_ROW(0x0F, "Unspecified"),
    RATE_ROW(0x10, "FC-PI-7 (64/32/16G Independent Rx, Tx Rate Select)"),
    RATE_ROW(0x11, "Unspecified"),
    RATE_ROW(0x20, "Rate select based on PMDs as defined by A0h, byte 36 and A2h, byte 67 (Rx, Tx Rate Select)"),
    RATE_ROW(SFP_CODE_END, "Reserved"),
};
#undef RATE_ROW

// Most values fall to the default, including 0x01 to 0x7E. These are whole values, so 0x81 is
// 128GFC and not a combination of 0x80 and 0x01.
const SFPCodeTableEntry ExtComplianceCodesTbl[] = {
    BYTE_ROW(0x00, "Unspecified", "Unspecified"),
    BYTE_ROW(0x7F, "256GFC-SW4 (FC-PI-7P)", "256GFC"),
    BYTE_ROW(0x80, "64GFC (FC-PI-7)", "64GFC"),
    BYTE_ROW(0x81, "128GFC (FC-PI-8)", "128GFC"),
    BYTE_ROW(SFP_CODE_END, "Reserved", "Reserved"),
};

// Builds the label by joining adjacent string literals, so the revision must be passed as a quoted
// literal, not a number or a variable: "9.3" gives "Includes functionality described in Rev 9.3 of
// SFF-8472". The XML text is passed in full because it also repeats the code.
#define REVISION_ROW(value, revision, content) \
    BYTE_ROW(value, "Includes functionality described in Rev " revision " of SFF-8472", content)
// The revision cannot be computed from the code, since the steps are uneven: 0x07 is 11.4 and 0x08
// is 12.3. Code 0x00 has its own meaning and must stay apart from the default, so 0x00 reads
// "Digital diag not included or undefined" while 0x0A reads "Not Defined". A newer revision needs
// a row here before it is shown by name.
const SFPCodeTableEntry SFF8472Tble[] = {
    BYTE_ROW(0x00, "Digital diag not included or undefined", "DigitalDiagNotIncludedOrUndefined"),
    REVISION_ROW(0x01, "9.3", "SFF-8472 Rev 9.3 (0x1) "),
    REVISION_ROW(0x02, "9.5", "SFF-8472 Rev 9.5 (0x2)"),
    REVISION_ROW(0x03, "10.2", "SFF-8472 Rev 10.2 (0x3)"),
    REVISION_ROW(0x04, "10.4", "SFF-8472 Rev 10.4 (0x4)"),
    REVISION_ROW(0x05, "11.0", "SFF-8472 Rev 11.0 (0x5)"),
    REVISION_ROW(0x06, "11.3", "SFF-8472 Rev 11.3 (0x6)"),
    REVISION_ROW(0x07, "11.4", "SFF-8472 Rev 11.4 (0x7)"),
    REVISION_ROW(0x08, "12.3", "SFF-8472 Rev 12.3 (0x8)"),
    REVISION_ROW(0x09, "12.4", "SFF-8472 Rev 12.4 (0x9)"),
    BYTE_ROW(SFP_CODE_END, "Not Defined", "NotDefined"),
};
#undef REVISION_ROW

}  // extern "C"

#undef END_ROW
#undef BYTE_ROW
#undef ELEMENT_ROW
#undef LABEL_ROW
// clang-format on
