// The commands of the second pass, one handler per command word: each
// parses A1 ... into the option state and returns 0 or its status.
#pragma once

namespace morix::cli::commands {

// Parameters, NVRAM and boot devices.
int hba_parameters();     // "-n"
int raw_nvram();          // "-r"
int global_nvram();       // "-gnvl"
int boot_devices();       // "-e"
int program_nvram();      // "-pn"
int adapter_alias();      // "-ha"
int port_alias();         // "-pa"

// Flash, firmware and configuration tables.
int flash();              // "-b"
int firmware_table();     // "-u"
int serdes_table();       // "-sp"
int processor_config();   // "-pcl"
int serdes_display();     // "-sd"
int personality();        // "-pc"
int multiboot_info();     // "-mbiv"
int factory_flash();      // "-fabwerkoem"

// Targets, LUNs, binding, virtual ports and QoS.
int persistent_binding(); // "-p"
int selective_luns();     // "-m"
int target_link_speed();  // "-q"
int virtual_ports();      // "-vp"
int qos();                // "-qos"
int lun_qos();            // "-lunqos"
int lun_names();          // "-pl"
int get_features();       // "-fg"
int set_features();       // "-fs"

// Diagnostics, beaconing, statistics and monitoring.
int loopback_test();              // "-kl"
int buffer_test();                // "-kr"
int fc_ping();                    // "-fcp"
int ct_ping();                    // "-ctp"
int trace_route();                // "-ftr"
int echo_test();                  // "-fcep"
int read_diagnostic_parameters(); // "-rdp"
int dport();                      // "-dport"
int adapter_led();                // "-a"
int target_beacon();              // "-tb"
int switch_port_beacon();         // "-lcb"
int hba_statistics();             // "-gs"
int link_status();                // "-ls"
int temperature_monitor();        // "-tm"
int congestion();                 // "-scm"
int credit_recovery();            // "-bbcr"
int host_fec();                   // "-fec"
int san_management();             // "-ss"

// Converged adapters, the FCoE engine and the transceiver EDC firmware.
int fcoe_engine();        // "-fcoe"
int converged_adapter();  // "-cna"
int transceiver_edc();    // "-sfp"

// EDif configuration requests.
int edif_request();       // "-ec"
// Overwrites, in the process's own argument vector, every value that
// follows a shared-secret option, once the arguments have been copied.
void wipe_secret_arguments(int argc, char** argv);

}  // namespace morix::cli::commands
