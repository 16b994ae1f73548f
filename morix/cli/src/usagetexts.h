// The texts of the usage screens: per screen its title, its command forms
// (each line beginning with the program's word "trelwin"), its option lines
// and its notes, lines separated by '\n'. The screens print them; the build
// writes the help file's command index from the same texts, so the two
// never differ.
#pragma once

#include <array>
#include <cstdint>

namespace morix::cli::usage {

// The adapter port argument lines a screen lists before its own options.
enum class PortLines : std::uint8_t { none, port, port_or_all };

// Initialised by position, so the order of the members matters: forms, options and notes are all
// plain pointers, and swapping two of them still compiles. The pointers refer to string literals,
// which live as long as the program, and nothing is to be freed. A new screen also needs its
// address in kScreens, whose size is written out.
struct Screen {
    // Must not be null: print_title hands it to "%s" without a test, unlike the three texts below,
    // which may be left out.
    const char* title;
    const char* forms;    // command forms, or null
    // Has to be kept in step with the forms by hand. Use `port_or_all` as soon as one form accepts
    // <all>, even if other forms of the screen take a single port.
    PortLines ports;
    const char* options;  // option lines, or null
    const char* notes;    // note lines, or null
};

// The term is padded to 17 characters, here 14 and three spaces. Most option lines below use the
// same width, and since the printing code adds only an indent, the columns line up only as far as
// the texts do.
inline constexpr const char* kInstanceLine = "<hba instance>   Adapter port instance number.";
inline constexpr const char* kWwpnLine = "<hba wwpn>       Adapter port World Wide Name.";
// Printed after the two lines above, and only for `port_or_all`; a screen for a single port must
// not offer it.
inline constexpr const char* kAllLine = "<all>            All adapter ports.";

// A gated section of the two screens that change with the tool's
// preference switches: shown only while its key is on.
struct Section {
    // The preference key that switch_on looks up before the section is printed. It is not shown to
    // the user.
    const char* key;
    // Printed through "%s" without a null test, so every section needs one.
    const char* heading;
    // Printed from the left edge, with lines separated by '\n' as in Screen.
    const char* forms;
    // May be null, as for the statistics sections; the section then ends with its forms.
    const char* options;
};

// The command concerns the host and takes no port, so with `none` and null options the "Options:"
// heading is left out as well.
inline constexpr Screen kSysInfo{"Host Information", "trelwin -g", PortLines::none, nullptr, nullptr};
// The square brackets enclose an argument that may be left out. The port lines explain all three
// choices inside them, so no options are needed here.
inline constexpr Screen kHbaParameterDisplay{
    "HBA Parameters", "trelwin -c [<all>|<hba instance>|<hba wwpn>]", PortLines::port_or_all, nullptr, nullptr};
// The same port argument serves all three forms; the second and third add a switch that can be
// written with "--" or "/". The switches have no option lines, so the forms are the only place
// that shows them.
inline constexpr Screen kHbaGeneralInfo{"HBA Port Information",
                                        "trelwin -i [<all>|<hba instance>|<hba wwpn>]\n"
                                        "trelwin -i [<all>|<hba instance>|<hba wwpn>] --vpd|/vpd\n"
                                        "trelwin -i [<all>|<hba instance>|<hba wwpn>] --flash|/flash",
                                        PortLines::port_or_all, nullptr, nullptr};
// "<target port id>" has 16 characters, so a single space brings it to the common width of 17. A
// longer term would push its description out of the column. Six hexadecimal digits are the 24 bits
// of a Fibre Channel port ID.
inline constexpr Screen kTargetInfo{"Discovered Targets",
                                    "trelwin -t [<all>|<hba instance>|<hba wwpn>] [<target wwpn>|<target port id>]",
                                    PortLines::port_or_all,
                                    "<target wwpn>    Target port World Wide Name.\n"
                                    "<target port id> Target port ID (6 hexadecimal digits).",
                                    nullptr};
// The port isn't in square brackets and <all> isn't offered, hence `port`. The brackets are
// nested: a LUN can be given only after a target, while a target can be given alone.
inline constexpr Screen kLunList{"LUN Information",
                                 "trelwin -l <hba instance>|<hba wwpn> [<target wwpn>|<target port id> [<lun id>]]",
                                 PortLines::port,
                                 "<target wwpn>    Target port World Wide Name.\n"
                                 "<target port id> Target port ID.\n"
                                 "<lun id>         LUN number.",
                                 nullptr};
// The parameter names and aliases follow from the parameter table.
inline constexpr Screen kSetHbaParameters{
    "HBA NVRAM Configuration",
    "trelwin -n <hba instance>|<hba wwpn> {<param name>|<alias> <value>}\n"
    "trelwin -n <hba instance>|<hba wwpn>|<all> default\n"
    "trelwin -n <hba instance>|<hba wwpn>|<all> <OEM template name>",
    PortLines::port_or_all,
    "<param name>     Parameter name (see the list below).\n"
    "<alias>          Parameter alias.\n"
    "<value>          Parameter value.\n"
    "default          Restore the default parameters.",
    "ConnectionOption: 0 to 2 (0 to 3 on a 1 Gb adapter).\n"
    "DataRate: 0 1 Gbps, 1 2 Gbps, 2 auto, 3 4 Gbps, 4 8 Gbps, 5 16 Gbps, 6 32 Gbps, 7 64 Gbps.\n"
    "OperationMode: 0 interrupt for every I/O completion, 5 interrupt after the delay timer,\n"
    "               6 interrupt after the delay timer or when no I/O is active.\n"
    "Options taking 0 or 1: 0 disable, 1 enable."};
// Viewing, binding all and removing all accept <all>, which calls for `port_or_all`. Binding or
// removing a named target is offered for one port only. The removal form takes just the node name,
// while a new binding takes node name, port name, port ID and target ID, in that order.
inline constexpr Screen kPersistentBinding{
    "Persistent Binding",
    "trelwin -p <hba instance>|<hba wwpn>|<all> view|info\n"
    "trelwin -p <hba instance>|<hba wwpn> {<target wwnn> <target wwpn> <target port id> <target id>}\n"
    "trelwin -p <hba instance>|<hba wwpn> remove|unbind <target wwnn>\n"
    "trelwin -p <hba instance>|<hba wwpn>|<all> bind all\n"
    "trelwin -p <hba instance>|<hba wwpn>|<all> remove all|unbind all",
    PortLines::port_or_all,
    "<target wwnn>    Target node World Wide Name.\n"
    "<target wwpn>    Target port World Wide Name.\n"
    "<target port id> Target port ID.\n"
    "<target id>      Target ID to bind to.\n"
    "view|info        Show the bindings.\n"
    "remove|unbind    Remove a binding.\n"
    "bind all         Bind every target.\n"
    "remove all       Remove every binding.",
    nullptr};
// Two ways to update share the screen: the first form takes an image file directly, the second a
// mode and an optional template. Mode 1 leaves alone a port whose revision is above the file's,
// and mode 2 takes that port down to it. Saving names a single port, but the other forms accept
// <all>, so the line for it is printed.
inline constexpr Screen kFirmwareUpdate{
    "Flash Update",
    "trelwin -b <all>|<hba instance>|<hba wwpn> [-rg all] <bin file> [<model type>] [--ports]\n"
    "trelwin -b <all>|<hba instance>|<hba wwpn> -op <mode> [-src <template file>] [--ports]\n"
    "trelwin -b <hba instance>|<hba wwpn> save <bin file>",
    PortLines::port_or_all,
    "-rg all          The flash region (all regions).\n"
    "<bin file>       The flash image file.\n"
    "-op <mode>       0 override, 1 update the ports at or below the file's revision, 2 also downgrade.\n"
    "-src <file>      The flash template (default \"flashcfg.properties\").\n"
    "<model type>     An adapter-family filter.\n"
    "--ports          Every port of the adapter.\n"
    "save             Save the flash to the file.",
    nullptr};
// Both forms end in the same file argument; the word "save" before it turns the direction round,
// from adapter to file. One option line therefore covers a file that is read in one form and
// written in the other.
inline constexpr Screen kNvramUpdate{"NVRAM File Update and Save",
                                     "trelwin -r <hba instance>|<hba wwpn> <nvram file>\n"
                                     "trelwin -r <hba instance>|<hba wwpn> save <nvram file>",
                                     PortLines::port, "<nvram file>     The NVRAM file (.dat).", nullptr};
// With null forms, the message is carried as the options text so that it still appears. Its own
// three spaces add to the indent of four from show, which puts it seven columns in.
inline constexpr Screen kDriverUpdate{"Driver Update", nullptr, PortLines::none,
                                      "   This option is not available for this OS.", nullptr};
// The third and fourth forms differ only in the word after the LUN: info or view shows the LUN, an
// op type changes it. Op type 1 makes the LUN visible and 0 hides it. The last forms do the same
// for a whole target or for all LUNs, with select and unselect placed before the names.
inline constexpr Screen kSelectiveLun{
    "Selective LUNs",
    "trelwin -m <hba instance>|<hba wwpn> view|info\n"
    "trelwin -m <hba instance>|<hba wwpn> <target wwnn> <target wwpn> <lun id> info|view\n"
    "trelwin -m <hba instance>|<hba wwpn> {<target wwnn> <target wwpn> <lun id> <op type>}\n"
    "trelwin -m <hba instance>|<hba wwpn> select|unselect <target wwnn> <target wwpn>\n"
    "trelwin -m <hba instance>|<hba wwpn> select all\n"
    "trelwin -m <hba instance>|<hba wwpn> unselect all",
    PortLines::port,
    "<target wwnn>    Target node World Wide Name.\n"
    "<target wwpn>    Target port World Wide Name.\n"
    "<lun id>         LUN number.\n"
    "<op type>        1 or select (unmasked), 0 or unselect (masked).",
    nullptr};
// The entries prim and alt1 to alt7 are drive0 to drive7, eight names, which is the UEFI limit in
// the notes; legacy BIOS mode stops at four. The last form is one command line built from two
// adjacent literals: there is no '\n' between them, and the space at the end of the first keeps
// <boot entry> and <boot mode> apart.
inline constexpr Screen kBootDevice{
    "Boot from SAN and Drive Mapping",
    "trelwin -e [<hba instance>|<hba wwpn>|<all>] view|info [<boot mode>]\n"
    "trelwin -e <hba instance>|<hba wwpn> enable|disable [<boot param> <value>] [<boot mode>]\n"
    "trelwin -e <hba instance>|<hba wwpn> disable <boot entry>\n"
    "trelwin -e <hba instance>|<hba wwpn> <target wwnn> <target wwpn> <lun id> <boot entry> [<boot mode>]\n"
    "trelwin -e <hba instance>|<hba wwpn> disable all [<boot mode>]\n"
    "trelwin -e <hba instance>|<hba wwpn> 0 0 0\n"
    "trelwin -e <hba instance>|<hba wwpn> <storage wwnn> <storage wwpn> <storage nsid> <storage flag> <boot entry> "
    "<boot mode> [<storage nqn>] [<storage controller id>]",
    PortLines::port_or_all,
    "<boot mode>      --bios|/bios, --uefi|/uefi, --nvme|/nvme.\n"
    "<boot entry>     prim|drive0, alt1|drive1 ... alt7|drive7.\n"
    "Legacy BIOS parameters: EnableBios EB, EnableSelectableboot ES, EnableFabricassignbootLun FB.\n"
    "UEFI parameters: Adapter Driver EB, EnableSelectivelogin SL, EnableSelectivelunlogin LL,\n"
    "                 ForceWorldlogin WL, EnableFabricassignbootLun FB, NVMeEnable NE.",
    "Up to four boot devices in legacy BIOS mode and eight in UEFI mode."};
// The bare command with a port stands beside the view form, so the brackets hold the only
// difference between acting on the beacon and showing its status.
inline constexpr Screen kAdapterLed{"Adapter Beacon", "trelwin -a <hba instance>|<hba wwpn> [view|info]",
                                    PortLines::port, "view|info        Show the LED status.", nullptr};
// The port may be left out altogether, and the three choices are the standard ones, so the port
// lines are the whole of the options.
inline constexpr Screen kAllInformation{"Summary Report", "trelwin -z [<hba instance>|<hba wwpn>|<all>]",
                                        PortLines::port_or_all, nullptr, nullptr};
// One option list serves both tests, so limits that differ are given per test: a count of 20000 is
// in range for loopback but not for the read/write buffer, which ends at 10000. The increment must
// stay below the count, so a count of 100 allows at most 99. Only the -kr form can exclude
// devices.
inline constexpr Screen kDiagnosticsTest{
    "Loopback and Read/Write Buffer Tests",
    "trelwin -kl <hba instance>|<hba wwpn> {<param> <value>}\n"
    "trelwin -kr <hba instance>|<hba wwpn> [{-ex|-exclude <device wwpn>} {<param> <value>}]",
    PortLines::port,
    "DataPattern DP   00-FF, CRPAT, CSPAT, CJTPAT, user defined or random.\n"
    "DataSize DS      8 to 2048 (up to 65535 where the adapter allows it).\n"
    "TestCount TC     0-65535 (loopback), 0-10000 (read/write buffer).\n"
    "TestIncrement TI Below the test count.\n"
    "OnError OE       0 ignore, 1 stop, 2 loop.\n"
    "LoopbackType LT  0-4.",
    "The results show the data, CRC, disparity and frame length errors per test."};
// The two forms differ in the switch itself, -fg to show and -fs to set. The five parameters share
// one line because they all take the same values, 0 or 1.
inline constexpr Screen kFeatures{"Driver Settings",
                                  "trelwin -fg <hba instance>|<hba wwpn> view|info\n"
                                  "trelwin -fs <hba instance>|<hba wwpn> {<param> <value>}",
                                  PortLines::port,
                                  "PersistentOnly PO, PersistentPlusNew PN, NewOnly NO, BindWWPN BW, BindPortID BP: 0 or 1.",
                                  nullptr};
// The rate has a gap: 1 is allowed and then 5 to 300, so 2, 3 and 4 are out of range. The poll
// count has none, since 0 stands next to 1-256. The --reset form takes no parameters.
inline constexpr Screen kHbaStatistics{"Port Statistics",
                                       "trelwin -gs <hba instance>|<hba wwpn> {<param> <value>}\n"
                                       "trelwin -gs <hba instance>|<hba wwpn> --reset",
                                       PortLines::port,
                                       "AutoPoll AP      0, or 1-256 polls.\n"
                                       "SetRate SR       1, or 5-300 seconds.\n"
                                       "LogToFile LF     A CSV file.",
                                       "The fields shown: frames, words, errors and link events."};
// The three option lines have the same wording as those of kHbaStatistics but are a separate copy,
// so a changed range has to be entered in both. The keys in the notes apply while a session is
// running and aren't command arguments.
inline constexpr Screen kLinkStatus{"Link Status",
                                    "trelwin -ls <hba instance>|<hba wwpn> {<param> <value>}\n"
                                    "trelwin -ls <hba instance>|<hba wwpn> --reset",
                                    PortLines::port,
                                    "AutoPoll AP      0, or 1-256 polls.\n"
                                    "SetRate SR       1, or 5-300 seconds.\n"
                                    "LogToFile LF     A CSV file.",
                                    "In a session: Enter quits, R resets, C clears, T shows the totals."};
// The numbers run against the usual sense: 0 is On and 1 is Preset. "<disk device wwpn>" is 18
// characters long, so its description starts two columns further right than the others.
inline constexpr Screen kTargetBeacon{"Target Beaconing",
                                      "trelwin -tb <hba instance>|<hba wwpn> {<disk device wwpn>} <beacon mode>",
                                      PortLines::port,
                                      "<disk device wwpn> The target's World Wide Port Name.\n"
                                      "<beacon mode>    0 or On, 1 or Preset.",
                                      nullptr};
// "rescan" and "rs" are two spellings of the one operation, so nothing beyond the port lines needs
// explaining.
inline constexpr Screen kDriverOp{"Driver Rescan", "trelwin -do <hba instance>|<hba wwpn>|<all> rescan|rs",
                                  PortLines::port_or_all, nullptr, nullptr};
// The file's line starts at the switch: to run "trelwin -g" from a file, the file holds "-g". The
// command in the file brings its own port argument, so this screen lists none.
inline constexpr Screen kCmdFile{"Command File", "trelwin -f <cmdfile>", PortLines::none,
                                 "<cmdfile>        A file holding one command, without the program name.", nullptr};
// The switch follows a complete command instead of standing alone, and any port argument belongs
// to that command, hence `none`. The word "system" takes the place of a file name; its quotes are
// escaped because they are printed.
inline constexpr Screen kOutputToFile{"Output Redirection", "trelwin <command> -o <file name>", PortLines::none,
                                      "<file name>      The output file; \"system\" selects the system's messages file.",
                                      nullptr};
// There is no command form, as -s isn't shown as a command of its own; it appears as an option
// line under an empty "USAGE:" heading.
inline constexpr Screen kQuietMode{"Silent Mode", nullptr, PortLines::none,
                                   "-s               Run without questions.", "For non-interactive use only."};
// The last six characters are a letter and five digits, which leaves seven characters in front of
// them. The range is given for those six only, so the whole number must still come to 13.
inline constexpr Screen kProgramNvram{"NVRAM Programming", "trelwin -pn <hba instance>|<hba wwpn> {<param> <value>}",
                                      PortLines::port,
                                      "SerialNo SN      13 characters, the last six from a00000 to u97151.\n"
                                      "MultiPort MP     0 first port, 1 second port.",
                                      nullptr};
// Each display word has three spellings, so that "gen", "--gen" and "/gen" ask for the same thing.
// Displays accept <all>; saving names one port, as it writes to one file. The option line covers
// only the save form.
inline constexpr Screen kDmi{"Transceiver Diagnostics",
                             "trelwin -dm <hba instance>|<hba wwpn>|<all> gen|--gen|/gen\n"
                             "trelwin -dm <hba instance>|<hba wwpn>|<all> det|--det|/det\n"
                             "trelwin -dm <hba instance>|<hba wwpn> save|--save|/save <filename>",
                             PortLines::port_or_all, "<filename>       The raw EEPROM file.", nullptr};
// "-tp" and "-topology" are equivalent. The command covers the host, so there is no port argument
// and no options block.
inline constexpr Screen kTopology{"Host Topology", "trelwin -tp|-topology", PortLines::none, nullptr, nullptr};
// What follows the port selects the form: view or info shows the alias, delete removes it, and
// other text is the new alias.
inline constexpr Screen kHbaAlias{"Adapter Alias",
                                  "trelwin -ha <hba instance>|<hba wwpn> view|info\n"
                                  "trelwin -ha <hba instance>|<hba wwpn> <alias name>\n"
                                  "trelwin -ha <hba instance>|<hba wwpn> delete",
                                  PortLines::port, "<alias name>     The alias text.", nullptr};
// Has the same three forms as kHbaAlias under another switch. The texts are separate, so a change
// to the alias rules that holds for both must be made twice.
inline constexpr Screen kPortAlias{"Port Alias",
                                   "trelwin -pa <hba instance>|<hba wwpn> view|info\n"
                                   "trelwin -pa <hba instance>|<hba wwpn> <alias name>\n"
                                   "trelwin -pa <hba instance>|<hba wwpn> delete",
                                   PortLines::port, "<alias name>     The alias text.", nullptr};
// Whether a speed is present separates reading from setting. "-t" without a speed shows the
// targets, "-t 16" sets all of them to 16 Gbps, and a target name with a speed sets that target
// alone. Only the forms that address targets as a whole accept <all>.
inline constexpr Screen kTargetLinkSpeed{
    "Per-Target Link Speed",
    "trelwin -q <hba instance>|<hba wwpn>|<all> [-t|-targets]\n"
    "trelwin -q <hba instance>|<hba wwpn> <target wwpn>\n"
    "trelwin -q <hba instance>|<hba wwpn>|<all> -t|-targets <speed>\n"
    "trelwin -q <hba instance>|<hba wwpn> {<target wwpn> <speed>}",
    PortLines::port_or_all,
    "<target wwpn>    Target port World Wide Name.\n"
    "<speed>          1, 2, 4, 8, 10, 16, 32 or 64 Gbps.",
    nullptr};
// The codes themselves aren't part of this text; the screen only tells the user which command
// prints them.
inline constexpr Screen kExitCodes{"Return Codes", "trelwin -ei", PortLines::none, nullptr, nullptr};
// Two hexadecimal digits give 00 to ff, and with 0 to 3 reserved the first usable value is 04.
// That leaves 252 values, far more than the 32 ports that can be created, so the count is the
// limit met first. "list" and "delete" take either the word all or one port name.
inline constexpr Screen kVirtualPort{"NPIV Virtual Ports",
                                     "trelwin -vp <hba instance>|<hba wwpn> list all\n"
                                     "trelwin -vp <hba instance>|<hba wwpn> list <vport wwpn>\n"
                                     "trelwin -vp <hba instance>|<hba wwpn> create auto [<count>]\n"
                                     "trelwin -vp <hba instance>|<hba wwpn> create <hex value>\n"
                                     "trelwin -vp <hba instance>|<hba wwpn> delete all\n"
                                     "trelwin -vp <hba instance>|<hba wwpn> delete <vport wwpn>",
                                     PortLines::port,
                                     "<count>          The number of virtual ports, or \"max\".\n"
                                     "<hex value>      Two hexadecimal digits of the new port name.\n"
                                     "<vport wwpn>     Virtual port World Wide Name.",
                                     "The hexadecimal values 0 to 3 are reserved for the physical port.\n"
                                     "At most 32 virtual ports are created through this tool."};
// The mask has one bit per priority, bit n for priority n: "1,3,4" gives 2 + 8 + 16 = 26, or 1a
// hexadecimal, and all eight priorities give 255. FCoEConfig is listed with the parameters
// although it can only be read. Further commands of this switch are in kOrvelExtendedSections,
// because they depend on preference keys.
inline constexpr Screen kOrvel{
    "FCoE Engine Commands",
    "trelwin -fcoe <hba instance>|<hba wwpn> --info\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --getparam --port0|--port1\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --setparam --port0|--port1 {<param> <value>}\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --loadfw <firmware file>\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --mon --nsl --port0|--port1\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --log --list\n"
    "trelwin -fcoe <hba instance>|<hba wwpn> --log --id <log id>",
    PortLines::port,
    "PortType AT      0-1.\n"
    "PauseType PT     1-2.\n"
    "PriorityPauseMask PM Priorities 0 to 7 (\"1,3,4\" is the mask 1a hexadecimal, 26 decimal).\n"
    "FCoEConfig FC    0,1 (read-only).\n"
    "COS CS           0-7.",
    nullptr};
// Loading a table accepts <all>, while saving and asking for the version name one port. The same
// file argument is read in the first form and written in the second.
inline constexpr Screen kFirmwareTable{"Firmware Preload Table",
                                       "trelwin -u <hba instance>|<hba wwpn>|<all> <file>\n"
                                       "trelwin -u <hba instance>|<hba wwpn> save <file>\n"
                                       "trelwin -u <hba instance>|<hba wwpn> /version",
                                       PortLines::port_or_all, "<file>           The table file (.dat).", nullptr};
// The characters repeat the list in allowed_character and the limit repeats kUdevNameMaxLength,
// both written out by hand, so a change to either must be made here too. "disk_01" fits the rule,
// but "disk-01" doesn't, since '-' isn't in the list. The --info form may leave out target and
// LUN; --set and --del need both and the name.
inline constexpr Screen kLunNames{"Persistent LUN Names",
                                  "trelwin -pl <hba instance>|<hba wwpn> --info [<target id> <lun id>]\n"
                                  "trelwin -pl <hba instance>|<hba wwpn> --del {<target id> <lun id> <name>}\n"
                                  "trelwin -pl <hba instance>|<hba wwpn> --set {<target id> <lun id> <name>}",
                                  PortLines::port,
                                  "<target id>      Target ID.\n"
                                  "<lun id>         LUN number.\n"
                                  "<name>           Letters, digits, '_', '@', '#' and '%', at most 80 characters.",
                                  nullptr};
// Offers the same load, save and version forms as kFirmwareTable, but loading is for a single port
// here, so the ports value is `port` and no line for <all> is printed.
inline constexpr Screen kSerdesTable{"Board Configuration and Serdes Table",
                                     "trelwin -sp <hba instance>|<hba wwpn> <file>\n"
                                     "trelwin -sp <hba instance>|<hba wwpn> save <file>\n"
                                     "trelwin -sp <hba instance>|<hba wwpn> /version",
                                     PortLines::port, "<file>           The table file (.dat).", nullptr};
// The device address may be left out of the load, version and status forms, and the config form
// doesn't take one. The two addresses are those of the two-wire interface of SFP transceivers.
inline constexpr Screen kSfpFirmware{"Transceiver EDC Firmware",
                                     "trelwin -sfp <hba instance>|<hba wwpn> --load <file> [--devaddr <address>]\n"
                                     "trelwin -sfp <hba instance>|<hba wwpn> --info version [--devaddr <address>]\n"
                                     "trelwin -sfp <hba instance>|<hba wwpn> --info status [--devaddr <address>]\n"
                                     "trelwin -sfp <hba instance>|<hba wwpn> --info config",
                                     PortLines::port,
                                     "<file>           The firmware file in Intel HEX format (non-BAV).\n"
                                     "<address>        The two-wire device address (0xA0 or 0xA2).",
                                     nullptr};
// The command addresses a driver by its path and not an adapter port, hence `none`. The path has
// no option line, and the 0 or 1 after it is required.
inline constexpr Screen kDriverLogging{"Driver Extended Error Logging", "trelwin -el <driver ioctl path> 0|1",
                                       PortLines::none, "0|1              0 off, 1 on.", nullptr};
// The parameters of the --mon and --fcf forms are listed together: AutoPoll, SetRate and Details
// concern statistics, SelectionEnable and VLANId the FCF settings. A VLAN ID has 12 bits, which
// gives the upper end of 4095. Unlike on the statistics screens, a rate of 1 second isn't offered
// here.
inline constexpr Screen kCna{"Converged Adapter",
                             "trelwin -cna <hba instance>|<hba wwpn> --geninfo\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --dcb --info\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --updatecfg <MPI file>\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --savecfg <MPI file>\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --tlv --detail|--raw\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --mon --dce [{<param> <value>}]\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --fcf --info\n"
                             "trelwin -cna <hba instance>|<hba wwpn> --fcf --set [{<param> <value>}]",
                             PortLines::port,
                             "AutoPoll AP      Statistics polls.\n"
                             "SetRate SR       5-300 seconds.\n"
                             "Details DT       0 absolute, 1 rate per second, 2 baseline.\n"
                             "SelectionEnable SE 0-1.\n"
                             "VLANId VI        0-4095.",
                             nullptr};
// Shows the reading once, for one port. Repeated readings and alarm limits are on the screen
// below, under another switch.
inline constexpr Screen kReadTemperature{"ASIC Temperature", "trelwin -tr <hba instance>|<hba wwpn> --info",
                                         PortLines::port, nullptr, nullptr};
// The two alarm limits have separate ranges, 0-5 and 1-100, which overlap from 1 to 5. All
// parameters go in as name and value pairs, so the range lines here are what tells the user what a
// value may be.
inline constexpr Screen kTemperatureMonitor{"Temperature Monitoring",
                                            "trelwin -tm <hba instance>|<hba wwpn>|<all> {<param> <value>}",
                                            PortLines::port_or_all,
                                            "AutoPoll AP      Polls.\n"
                                            "SetRate SR       5-300 seconds.\n"
                                            "LogToFile LF     A CSV file.\n"
                                            "LoAlarm LO       0-5.\n"
                                            "HiAlarm HI       1-100.",
                                            "The fields shown: the board temperature and its alarms."};
// Each mode has a name and a number, "fc" or 0 and "cna" or 1, and either can follow --type. Both
// showing and changing accept <all>.
inline constexpr Screen kPersonality{"Adapter Personality",
                                     "trelwin -pc <hba instance>|<hba wwpn>|<all> --info\n"
                                     "trelwin -pc <hba instance>|<hba wwpn>|<all> --type <mode>",
                                     PortLines::port_or_all, "<mode>           fc or 0, cna or 1.", nullptr};
// One dump goes to one file, so the forms offer a single port. The file is an output here,
// although the argument is written like an input file elsewhere.
inline constexpr Screen kFirmwareDump{"Firmware Dump", "trelwin -fwdump <hba instance>|<hba wwpn> <file>",
                                      PortLines::port, "<file>           The compressed dump file.", nullptr};
// Laid out like the firmware dump, with the file as output. The trace is raw, so the file isn't
// text to be read directly.
inline constexpr Screen kFcTrace{"FC Extended Trace", "trelwin -trace <hba instance>|<hba wwpn> <file>",
                                 PortLines::port, "<file>           The raw trace file.", nullptr};
// The port comes third here, after the adapter family and the command, while most screens have it
// directly after the switch. Which commands a family has isn't listed, so the option lines only
// name the places.
inline constexpr Screen kFactoryCommands{
    "Factory Flash Commands",
    "trelwin -fabwerkoem <adapter family> <command> <hba instance>|<hba wwpn>|<all> [<file>]",
    PortLines::port_or_all,
    "<adapter family> The adapter-family switch.\n"
    "<command>        The factory command.\n"
    "<file>           An optional input or output file.",
    nullptr};
// Shared by the three screens below, so a changed range shows on all of them. It has to be
// declared before them, as their constant initialisers use it. It is a bare text and not a Screen,
// and so has no place in kScreens.
inline constexpr const char* kPingOptions = "TestCount TC     0-10000.\n"
                                            "TestIncrement TI 1-10000.\n"
                                            "OnError OE       0-2.";
// The switch has a short and a long spelling. The exclusion names a device to leave out, and the
// whole bracket may be omitted, so a port alone is a complete command.
inline constexpr Screen kFcPing{
    "FC Ping",
    "trelwin -fcp|-fcping <hba instance>|<hba wwpn> [{-ex|-exclude <device wwpn>} {<param> <value>}]",
    PortLines::port, kPingOptions, nullptr};
// Differs from the FC ping in title and switch only; arguments and ranges are the same, the latter
// through the shared text.
inline constexpr Screen kCtPing{
    "CT Ping",
    "trelwin -ctp|-ctping <hba instance>|<hba wwpn> [{-ex|-exclude <device wwpn>} {<param> <value>}]",
    PortLines::port, kPingOptions, nullptr};
// Takes the count, increment and error parameters of the pings, so kPingOptions must keep suiting
// a trace route as well as a ping.
inline constexpr Screen kTraceRoute{
    "Fabric Trace Route",
    "trelwin -ftr|-ftraceroute <hba instance>|<hba wwpn> [{-ex|-exclude <device wwpn>} {<param> <value>}]",
    PortLines::port, kPingOptions, nullptr};
// The type may be left out, and the seven switches are alternatives for that one argument. They
// aren't explained singly, so a new one only has to be added to this line.
inline constexpr Screen kFlashRegionVersion{"Flash Information", "trelwin -mbiv <hba instance>|<hba wwpn> [<type>]",
                                            PortLines::port,
                                            "<type>           --mbi, --ffv, --info, --rec, --crbinit, --varnick, --chk.",
                                            nullptr};
// "<all>" and "--ports" widen the command in different ways: the first takes in all adapter ports,
// the second starts from the port given and takes in the others of its adapter. Besides switching
// the correction on and off, the statistics can be shown and cleared.
inline constexpr Screen kHostFec{"Forward Error Correction",
                                 "trelwin -fec <hba instance>|<hba wwpn>|<all> <command> [--ports]",
                                 PortLines::port_or_all,
                                 "<command>        --info, --enable, --disable, --stats, --clear.\n"
                                 "--ports          Every port of the adapter.",
                                 nullptr};
// Differs from the error correction screen in two places: there is no --clear, and a credit value
// may follow the command. The value is in brackets because --info, --disable and the like make
// sense without one.
inline constexpr Screen kCreditRecovery{"Buffer-to-Buffer Credit Recovery",
                                        "trelwin -bbcr <hba instance>|<hba wwpn>|<all> <command> [<value>] [--ports]",
                                        PortLines::port_or_all,
                                        "<command>        --info, --enable, --disable, --stats.\n"
                                        "<value>          The credit value.\n"
                                        "--ports          Every port of the adapter.",
                                        nullptr};
// Uses the load, save and version forms of the firmware table, again with <all> for loading only.
// The switch is what tells this table from the others, as all of them are described as .dat files.
inline constexpr Screen kBoardConfig{"On-Board Processor Board Configuration",
                                     "trelwin -pcl <hba instance>|<hba wwpn>|<all> <file>\n"
                                     "trelwin -pcl <hba instance>|<hba wwpn> save <file>\n"
                                     "trelwin -pcl <hba instance>|<hba wwpn> /version",
                                     PortLines::port_or_all, "<file>           The table file (.dat).", nullptr};
// The three commands are alternatives for a required argument: a port alone isn't a complete
// command.
inline constexpr Screen kSanManagement{"Glenwick Feature", "trelwin -ss <hba instance>|<hba wwpn>|<all> <command>",
                                       PortLines::port_or_all, "<command>        --info, --enable, --disable.",
                                       nullptr};
// The one test is driven by four switches, so starting it, ending it and looking at it are
// separate calls of the program.
inline constexpr Screen kDPort{"D_Port Test", "trelwin -dport <hba instance>|<hba wwpn> <options>", PortLines::port,
                               "<options>        --info, --enable, --disable, --show.", nullptr};
// The remote port stands outside the square brackets and is required, while the payload, count,
// interval and error settings may be left out. The long option names exceed the common width, so
// their values follow after a single space and don't line up with the rest.
inline constexpr Screen kEchoTest{"ELS Echo Test", "trelwin -fcep <hba instance>|<hba wwpn> -wwn <wwpn> [<options>]",
                                  PortLines::port,
                                  "-wwn <wwpn>      The remote port's World Wide Port Name.\n"
                                  "-P|--PayloadPattern RPAT, CRPAT, CSPAT, CJTPAT or a predefined byte.\n"
                                  "-L|--PayloadSize 8 to 2048.\n"
                                  "-C|--Count       0-10000.\n"
                                  "-I|--Interval    0-60.\n"
                                  "-E|--OnError     0-2.",
                                  nullptr};
// --info is the only command offered, but it has to be given all the same.
inline constexpr Screen kRdp{"Read Diagnostic Parameters", "trelwin -rdp <hba instance>|<hba wwpn> <command>",
                             PortLines::port, "<command>        --info.", nullptr};
// A level can be set for one LUN or for a range whose two ends lie in 0-255: lunid[4]=2 gives LUN
// 4 medium priority, and lunid[0-7]=3 gives eight LUNs high. Level 0 switches the feature off for
// them. Saving is a form of its own, so it isn't part of --configure.
inline constexpr Screen kLunQos{
    "LUN QoS",
    "trelwin -lunqos <hba instance>|<hba wwpn> --info <target wwpn> [lunid[<id>]|lunid[<x>-<y>]]\n"
    "trelwin -lunqos <hba instance>|<hba wwpn> --configure <target wwpn> {lunid[<id>]=<level>|lunid[<x>-<y>]=<level>}\n"
    "trelwin -lunqos <hba instance>|<hba wwpn> --save",
    PortLines::port,
    "<id>, <x>-<y>    LUN IDs 0-255.\n"
    "<level>          0 disable, 1 low, 2 medium, 3 high.",
    nullptr};
// "all" is a fixed word here and not the <all> of the port arguments, which is why the screen
// prints no port lines.
inline constexpr Screen kNvme{"NVMe Targets", "trelwin -nvme all --list", PortLines::none, nullptr, nullptr};
// On is 1 and off is 2, so 0 isn't a way to switch the beacon off. The frequency counts blinks in
// ten seconds: 60 is six a second and 5 is one every two seconds. A duration of 0 stands apart
// from the timed range of 1 to 120 seconds.
inline constexpr Screen kSwitchPortBeacon{"Switch Port Beaconing", "trelwin -lcb <hba instance>|<hba wwpn> {<options>}",
                                          PortLines::port,
                                          "-BC|--BeaconCmd  1 on, 2 off.\n"
                                          "-FM|--FlashMode  1-3.\n"
                                          "-CP|--Capability 0-3.\n"
                                          "-FQ|--Frequency  0-60 blinks per 10 seconds.\n"
                                          "-DR|--Duration   0, or 1-120 seconds.",
                                          nullptr};
// "-scm" and "-kplm" are two switches for one command set. The Activation levels rise from 0,
// which only watches, to 3, the strongest reaction, so 1 is the first that acts. RevertToDrv has 0
// as its single value. With --ports the command reaches further than the one port named, yet <all>
// isn't offered.
inline constexpr Screen kCongestion{
    "KPLM Congestion Management",
    "trelwin -scm|-kplm <hba instance>|<hba wwpn> <command> [--ports]",
    PortLines::port,
    "<command>        --config, --enable, --disable, --hba, --chk, --clear, --stats, --tgtstats, --profile.\n"
    "AutoPoll AP      Polls.\n"
    "SetRate SR       5-300 seconds.\n"
    "LogToFile LF     A CSV file.\n"
    "RevertToDrv RD   0.\n"
    "Activation AC    0 monitor only, 1 conservative, 2 moderate, 3 aggressive.",
    nullptr};
// Works on configuration sections instead of adapter ports, hence `none`. Lines that continue a
// list carry 17 spaces of their own, as print_lines adds the same indent to every line and knows
// nothing of continuations. The algorithms differ between -esp and -ike: aes128gcm16 is in both
// lists, while sha256 and modp4096 are for -ike only. The lone "-" after -secretkey matters
// because other processes can see a program's arguments.
inline constexpr Screen kEConfig{
    "Sealvane (EDif) Configuration",
    "trelwin -ec <command> <section>|<subsection> <parameter> [all]",
    PortLines::none,
    "<command>        --list, --add, --del, --set.\n"
    "<section>        auth|auth-els, remotes|disabled_remotes, rekey|rekey_config,\n"
    "                 shared_secret|shared_secret_config, encryption|algorithm_config.\n"
    "<subsection>     remote_[n], rekey_1, shared secret 1.\n"
    "<parameter>      -load, -vmware, -wwpn, -separator, -reauthtime, -rekeytime, -jittertime,\n"
    "                 -ikeauth, -secretkey, -esp, -ike.\n"
    "-secretkey -     Read the shared secret from standard input (prompted on a terminal).\n"
    "-esp, -ike       The ESP algorithms aes128gmac, aes256gmac, aes128gcm16, aes256gcm16; the IKE\n"
    "                 algorithms aes128gcm16, aes256gcm16, aes256, sha256, aes128gmac, aes256gmac,\n"
    "                 prfsha256, prfaesxcbc, curve25519, modp4096.",
    "Defaults: load yes, reauth_time 86400, rekey_time 28800, reauth_rekey_jitter 1800,\n"
    "ike_auth_direct_child false.\n"
    "Give the shared secret as \"-\" so that it appears in no process listing."};
// The file follows --save here, whereas the firmware dump takes it directly after the port; the
// two commands can't be written alike.
inline constexpr Screen kMpiDump{"MPI Firmware Dump", "trelwin -mpidump <hba instance>|<hba wwpn> --save <file>",
                                 PortLines::port, "<file>           The dump file.", nullptr};

// The QoS screen: its title and not-available line always, each section
// behind its switch.
inline constexpr const char* kQosTitle = "Quality of Service (QoS)";
// Carries its own four spaces because DisplayQoSUsage prints it directly and not through
// print_lines, which would add the indent.
inline constexpr const char* kQosNotAvailable = "    This feature is not available on current OS platform.";
// The sections are printed in this order, each depending on its own key, so either, both or
// neither can appear. The size must match the entries: one too many doesn't compile, but one too
// few leaves a section of null pointers, whose key would still be looked up. In the first section
// the --bwspd and --bwper parts are one command line, joined from two literals without '\n'.
// Priorities are words for virtual ports and 0 to 7 for virtual fabrics.
inline constexpr std::array<Section, 2> kQosSections{{
    {"node.hba.virtual.qos.enable", "NPIV QoS",
     "trelwin -qos <hba instance>|<hba wwpn> info --vp all|<vport wwpn> [--per|--spd]\n"
     "trelwin -qos <hba instance>|<hba wwpn> {--vp <vport wwpn> --pri <priority>|--bwspd <speed> [Gbps|Mbps]|"
     "--bwper <percent>|--lock 1|0|--enable 1|0}",
     "<priority>       low, medium or high.\n"
     "--lock           1 lock, 0 unlock.\n"
     "--enable         1 enable, 0 disable."},
    {"node.hba.virtual.vf.enable", "Virtual Fabric QoS",
     "trelwin -qos <hba instance>|<hba wwpn> info --vf all\n"
     "trelwin -qos <hba instance>|<hba wwpn> {--vf <number> --pri <priority>}",
     "<priority>       Virtual fabric priority 0 to 7."},
}};

// The further FCoE engine commands, each behind its own switch, in order.
inline constexpr std::array<Section, 11> kOrvelExtendedSections{{
    {"node.orvel.params.retrycount.enable", "Retry Count Parameter",
     "trelwin -fcoe <hba instance>|<hba wwpn> --setparam --port0|--port1 RetryCount|RC <value>",
     "RetryCount RC    0-255."},
    {"node.orvel.params.updatefwtimeout.enable", "Firmware Update Time-out Parameter",
     "trelwin -fcoe <hba instance>|<hba wwpn> --setparam --port0|--port1 FwUpdateTimeOut|UT <value>",
     "FwUpdateTimeOut UT 0-65535."},
    {"node.orvel.params.timeout.enable", "FCoE Time-out Parameter",
     "trelwin -fcoe <hba instance>|<hba wwpn> --setparam --port0|--port1 OrvelTimeOut|MT <value>",
     "OrvelTimeOut MT  0-65535."},
    {"node.orvel.params.fcmap.enable", "FC-MAP Parameter",
     "trelwin -fcoe <hba instance>|<hba wwpn> --setparam --port0|--port1 FCMap|FM <value>",
     "FCMap FM         \"XX-XX-XX\"."},
    {"node.orvel.mon.asic.enable", "ASIC Statistics", "trelwin -fcoe <hba instance>|<hba wwpn> --mon --asic", nullptr},
    {"node.orvel.mon.cpu.enable", "CPU Statistics", "trelwin -fcoe <hba instance>|<hba wwpn> --mon --cpu", nullptr},
    {"node.orvel.mon.fc.enable", "FC Statistics",
     "trelwin -fcoe <hba instance>|<hba wwpn> --mon --fc --port0|--port1|--lif0|--lif1", nullptr},
    {"node.orvel.mon.ethernet.enable", "Ethernet Statistics",
     "trelwin -fcoe <hba instance>|<hba wwpn> --mon --eth --port0|--port1|--lif0|--lif1", nullptr},
    {"node.orvel.diag.memory.enable", "Memory Access",
     "trelwin -fcoe <hba instance>|<hba wwpn> --diag --read [--address <hex> --size <number>]\n"
     "trelwin -fcoe <hba instance>|<hba wwpn> --diag --write [--address <hex> --size <number>]\n"
     "trelwin -fcoe <hba instance>|<hba wwpn> --diag --modwrite [--address <hex> --size <number>] "
     "--bytes <hex> --offset <number>",
     "--address        0x80000000 by default.\n"
     "--size           2048 by default.\n"
     "--bytes          The new byte.\n"
     "--offset         Where it goes in the block."},
    {"node.orvel.logs.panic.enable", "Panic Log", "trelwin -fcoe <hba instance>|<hba wwpn> --log --panic", nullptr},
    {"node.orvel.reset.fcoe.enable", "Reset", "trelwin -fcoe <hba instance>|<hba wwpn> --reset", nullptr},
}};

// Every fixed screen, in the help file's order.
inline constexpr std::array<const Screen*, 61> kScreens{{
    &kSysInfo,        &kHbaParameterDisplay, &kHbaGeneralInfo,   &kTargetInfo,      &kLunList,
    &kSetHbaParameters, &kPersistentBinding, &kFirmwareUpdate,   &kNvramUpdate,     &kDriverUpdate,
    &kSelectiveLun,   &kBootDevice,          &kAdapterLed,       &kAllInformation,  &kDiagnosticsTest,
    &kFeatures,       &kHbaStatistics,       &kLinkStatus,       &kTargetBeacon,    &kDriverOp,
    &kCmdFile,        &kOutputToFile,        &kQuietMode,        &kProgramNvram,    &kDmi,
    &kTopology,       &kHbaAlias,            &kPortAlias,        &kTargetLinkSpeed, &kExitCodes,
    &kVirtualPort,    &kOrvel,               &kFirmwareTable,    &kLunNames,        &kSerdesTable,
    &kSfpFirmware,    &kDriverLogging,       &kCna,              &kReadTemperature, &kTemperatureMonitor,
    &kPersonality,    &kFirmwareDump,        &kFcTrace,          &kFactoryCommands, &kFcPing,
    &kCtPing,         &kTraceRoute,          &kFlashRegionVersion, &kHostFec,       &kCreditRecovery,
    &kBoardConfig,    &kSanManagement,       &kDPort,            &kEchoTest,        &kRdp,
    &kLunQos,         &kNvme,                &kSwitchPortBeacon, &kCongestion,      &kEConfig,
    &kMpiDump,
}};

}  // namespace morix::cli::usage
