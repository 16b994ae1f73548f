// The FC copies of the tree have the device database's layout up to their
// own fields: every field the copies take sits at the database record's
// offset, with its width. The copy operations rely on it (a prefix of each
// record is copied whole).
#pragma once

#include "morix/common2.h"
#include "morix/sdmdevice.h"

#include <cstddef>

// Compares offset and width but not type, so two fields of equal size and different meaning pass.
// A mismatch stops the build with a text made from the arguments, such as
// "MORIX_SDMDevice.DeviceStatusWord does not sit where SDMDevice.DeviceStatusFlags does".
#define MORIX_SAME_FIELD(copy, copy_field, record, record_field)                  \
    static_assert(offsetof(copy, copy_field) == offsetof(record, record_field) && \
                      sizeof(copy::copy_field) == sizeof(record::record_field),   \
                  #copy "." #copy_field " does not sit where " #record "." #record_field " does")

MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceStatusWord, SDMDevice, DeviceStatusFlags);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceHandle, SDMDevice, DeviceHandle);
// Names may differ between the two sides, as here; a prefix copy moves bytes, so only the position
// and the width matter.
MORIX_SAME_FIELD(MORIX_SDMDevice, Instance, SDMDevice, DeviceNumber);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceChipProperty, SDMDevice, DeviceChipProperty);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceDriverProperty, SDMDevice, DeviceDriverProperty);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceNodeProperty, SDMDevice, DeviceNodeProperty);
MORIX_SAME_FIELD(MORIX_SDMDevice, DevicePortProperty, SDMDevice, DevicePortProperty);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceStatistics, SDMDevice, DeviceStatistics);
MORIX_SAME_FIELD(MORIX_SDMDevice, LastIOCount, SDMDevice, LastIOCount);
MORIX_SAME_FIELD(MORIX_SDMDevice, LastMegabyteCount, SDMDevice, LastMegabyteCount);
MORIX_SAME_FIELD(MORIX_SDMDevice, LastPollTime, SDMDevice, LastPollTime);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceFlashSequenceNumber, SDMDevice, DeviceFlashSequenceNumber);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceFlashSequenceReserved, SDMDevice, DeviceFlashSequenceReserved);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceInitialNVRAM, SDMDevice, DeviceInitialNVRAM);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceCurrentNVRAM, SDMDevice, DeviceCurrentNVRAM);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceFlags, SDMDevice, DeviceFlags);
// The list head lies among the shared fields, so copying the bytes alone would leave the copy
// pointing at the database's own targets. It has to be given its own records before FreeTargetList
// may run on it.
MORIX_SAME_FIELD(MORIX_SDMDevice, TargetList, SDMDevice, DeviceTargetList);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceBeaconState, SDMDevice, DeviceBeaconState);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceVPortQoSValue, SDMDevice, DeviceVPortQoSValue);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceVPortQoSType, SDMDevice, DeviceVPortQoSType);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceOriginTag, SDMDevice, DeviceOriginTag);
// The reserved fields are checked too, because a prefix copy carries them along with the named
// ones.
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceReserved1, SDMDevice, DeviceReserved1);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceReserved2, SDMDevice, DeviceReserved2);
MORIX_SAME_FIELD(MORIX_SDMDevice, DeviceReserved3, SDMDevice, DeviceReserved3);
// The cache takes the place of the database's final block, which follows it.
static_assert(offsetof(MORIX_SDMDevice, MpiTableCache) == offsetof(SDMDevice, DeviceNVMeHostInfo));
// Compares widths only, and of DeviceExtraBlock, while the offset check above it is on
// MpiTableCache. A change to either member needs both lines looked at.
static_assert(sizeof(MORIX_SDMDevice::DeviceExtraBlock) == sizeof(SDMDevice::DeviceNVMeHostInfo));

MORIX_SAME_FIELD(MORIX_SDMTarget, DiscTargetProperty, SDMTarget, DiscTargetProperty);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetInquiryHeader, SDMTarget, TargetInquiryHeader);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetVendorId, SDMTarget, TargetVendorId);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetProductId, SDMTarget, TargetProductId);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetRevision, SDMTarget, TargetRevision);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetMultipathControl, SDMTarget, TargetMultipathControl);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetNewMultipathControl, SDMTarget, TargetNewMultipathControl);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetAgentFlags, SDMTarget, TargetAgentFlags);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetFlags, SDMTarget, TargetFlags);
// The database's binding state is seen through the copy as flags: same bytes, no translation
// between the two.
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetBindFlags, SDMTarget, TargetBindingState);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetLoopID, SDMTarget, TargetLoopID);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetBaseLunNumber, SDMTarget, TargetBaseLunNumber);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetAbilityFlags, SDMTarget, TargetAbilityFlags);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetWWULNOffset, SDMTarget, TargetWWULNOffset);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetReadyLun, SDMTarget, TargetReadyLun);
// As with the device's target list, the bytes of this head refer to the database's LUNs until the
// copy gets its own.
MORIX_SAME_FIELD(MORIX_SDMTarget, LunList, SDMTarget, TargetLunList);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetType, SDMTarget, TargetType);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetBeaconControlFlags, SDMTarget, TargetBeaconState);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetSerialNumberOffset, SDMTarget, TargetSerialNumberOffset);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetSerialNumber, SDMTarget, TargetSerialNumber);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetSerialNumberLength, SDMTarget, TargetSerialNumberLength);
MORIX_SAME_FIELD(MORIX_SDMTarget, TargetSecurePort, SDMTarget, TargetSecurePort);
MORIX_SAME_FIELD(MORIX_SDMTarget, NvmeTargetInfo, SDMTarget, NvmeTargetInfo);
// A link copied as bytes would lead from the copy into the database's list, so each copied target
// has to be linked anew.
MORIX_SAME_FIELD(MORIX_SDMTarget, Next, SDMTarget, Next);

MORIX_SAME_FIELD(MORIX_SDMLun, LunID, SDMLun, LunID);
MORIX_SAME_FIELD(MORIX_SDMLun, LunData, SDMLun, LunData);
MORIX_SAME_FIELD(MORIX_SDMLun, LunNewData, SDMLun, LunNewData);
// The copy splits the start of LunSpare in two: if LunSpare sat at offset 40, LunHasPhysicalPath
// would be at 40 and LunPhysicalPath at 41. The first member can therefore be one byte at most.
// Widths are not compared here.
static_assert(offsetof(MORIX_SDMLun, LunHasPhysicalPath) == offsetof(SDMLun, LunSpare) &&
              offsetof(MORIX_SDMLun, LunPhysicalPath) == offsetof(SDMLun, LunSpare) + 1);
MORIX_SAME_FIELD(MORIX_SDMLun, LunInquiryHeader, SDMLun, LunInquiryHeader);
MORIX_SAME_FIELD(MORIX_SDMLun, LunVendorId, SDMLun, LunVendorId);
MORIX_SAME_FIELD(MORIX_SDMLun, LunProductId, SDMLun, LunProductId);
MORIX_SAME_FIELD(MORIX_SDMLun, LunRevision, SDMLun, LunRevision);
MORIX_SAME_FIELD(MORIX_SDMLun, LunCurrentPath, SDMLun, LunCurrentPath);
MORIX_SAME_FIELD(MORIX_SDMLun, LunWWULN, SDMLun, LunWWULN);
MORIX_SAME_FIELD(MORIX_SDMLun, LunWWULNSize, SDMLun, LunWWULNSize);
// The copy's name states the unit: this is the address of the last block, so the number of blocks
// is one more.
MORIX_SAME_FIELD(MORIX_SDMLun, LunMaxLogicalBlockAddress, SDMLun, LunLastBlock);
MORIX_SAME_FIELD(MORIX_SDMLun, LunBytesPerBlock, SDMLun, LunBlockLength);
// The database's three numbered OS values appear in the copy as the device number, the RAID type
// and the number of partitions. The pairing is fixed by these checks, so swapping two of equal
// width in one record alone breaks the build.
MORIX_SAME_FIELD(MORIX_SDMLun, LunOSDeviceNumber, SDMLun, LunOSValue1);
MORIX_SAME_FIELD(MORIX_SDMLun, LunOSDeviceName, SDMLun, LunOSDeviceName);
MORIX_SAME_FIELD(MORIX_SDMLun, LunOSRaidType, SDMLun, LunOSValue2);
MORIX_SAME_FIELD(MORIX_SDMLun, LunOSNumberOfPartitions, SDMLun, LunOSValue3);
// The copy receives the path type's raw value under a yes-or-no name; a byte copy does not reduce
// it to 0 or 1.
MORIX_SAME_FIELD(MORIX_SDMLun, LunOnPassivePath, SDMLun, LunPathType);
MORIX_SAME_FIELD(MORIX_SDMLun, LunFlags, SDMLun, LunFlags);
// The last LUN field both sides share, so a common prefix must end with it. Beyond it the copy's
// Next is expected at the offset of LunIndex rounded up to a multiple of 8: an offset of 1001
// gives (1001 + 7) / 8 * 8 = 1008, while 1000 stays 1000.
MORIX_SAME_FIELD(MORIX_SDMLun, LunExtendedRevision, SDMLun, NvmeLunRevision);
// The copy's links follow its extended revision; the database record has
// its LUN index in between.
static_assert(offsetof(MORIX_SDMLun, Next) == (offsetof(SDMLun, LunIndex) + 7) / 8 * 8);

#undef MORIX_SAME_FIELD
