/* The C++ side of "morix/pciheader.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_PCIHEADER_INTERNAL_H
#define MORIX_PCIHEADER_INTERNAL_H

#include <cstddef>

#include "morix/pciheader.h"
#include "imageprofile.h"

namespace morix::boot_image {

/* The bodies of the logging image reads above, writing to `log`: the tool's
 * exported functions hand them the tool log, the flash-update library its
 * own. Arguments and results as above. */
void print_data_structure(const LogSink& log, const SPciRomHeader* header, const SPciDataStructure* pcir,
                          uint32_t image_number);
uint32_t is_this_pci_image(const LogSink& log, const uint8_t* image, uint32_t size);
uint32_t file_image_header(const LogSink& log, FILE* file, uint8_t header[PCI_FILE_HEADER_READ],
                           uint8_t pcir[PCI_FILE_HEADER_READ], uint32_t offset);

}  // namespace morix::boot_image

#endif
