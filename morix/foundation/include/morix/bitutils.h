/* Bit, byte-order and checksum helpers, file-size and file-existence
 * helpers, line-end conversion, a millisecond sleep, a hexadecimal dump to
 * the console sinks and the look-up of a device of the tool's device list. */
#ifndef MORIX_BITUTILS_H
#define MORIX_BITUTILS_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Restricts device look-ups to FCoE functions; set only by the command-line
 * front end, so 0 in this library. */
MORIX_EXPORT extern int bOrvelDevice;

/* Bits and byte order. */
MORIX_EXPORT int GetMSB(uint32_t value);
MORIX_EXPORT int Sign(int32_t value);
MORIX_EXPORT uint16_t swapshort(uint32_t value);
MORIX_EXPORT uint16_t swapData(uint32_t value);
MORIX_EXPORT uint32_t swapint(uint32_t value);
MORIX_EXPORT int Chg_Endian(unsigned char* bytes, int n);
MORIX_EXPORT int findbit(uint32_t value, int n, int wide);
MORIX_EXPORT void bit_set(uint64_t* word, int n);
MORIX_EXPORT void bit_clr(uint64_t* word, int n);
MORIX_EXPORT int bit_tst(const uint64_t* word, int n);
MORIX_EXPORT uint32_t ReverseBits(uint32_t value, int n);

/* Additive checksums; 16- and 32-bit units are little-endian. */
MORIX_EXPORT uint8_t ComputeChecksum8(unsigned char* buffer, uint32_t size, uint32_t index, int store);
MORIX_EXPORT uint16_t ComputeChecksum16(unsigned char* buffer, uint32_t size, uint32_t index, int store);
MORIX_EXPORT uint32_t ComputeChecksum32(unsigned char* buffer, uint32_t size, uint32_t index, int store);
MORIX_EXPORT uint32_t VerifyChecksum32(const unsigned char* buffer, uint32_t size, uint32_t index);

/* Files. */
MORIX_EXPORT int getFileSize(const char* path, uint32_t* size);
MORIX_EXPORT long filesize(FILE* stream);
MORIX_EXPORT long GetBinaryFileSize(const char* path);
MORIX_EXPORT int isFileExists(const char* path);
MORIX_EXPORT int IsFileExist(const char* path);
MORIX_EXPORT int isDirExists(const char* path);
/* 1 created, 0 already there, -1 when it could not be created. */
MORIX_EXPORT int CreateNewDir(const char* path);
/* 0, 1 when the file cannot be opened, 3 when not every byte reached it. */
MORIX_EXPORT int saveBufferToFile(const void* buffer, uint32_t n, const char* path);
MORIX_EXPORT int WriteBufferToFile(const char* path, const char* mode, const void* buffer, uint32_t n);
MORIX_EXPORT char* BuildFileName(char* output, const char* prefix, const char* suffix, int size);
MORIX_EXPORT int ConvertDosFileToUnixFile(FILE* input, FILE* output, int mode);
MORIX_EXPORT int ConvertUnixFileToDosFile(FILE* input, FILE* output, int mode);
MORIX_EXPORT int IsBinary(const unsigned char* bytes, int n);
MORIX_EXPORT int FileBinary(FILE* stream);

/* Memory, time and display. */
MORIX_EXPORT void* CoreRMalloc(void* block, size_t size);
MORIX_EXPORT int msleep(uint32_t milliseconds);
MORIX_EXPORT void OSSMSleep(uint32_t milliseconds);
MORIX_EXPORT void HexDump(const unsigned char* bytes, uint32_t n);
MORIX_EXPORT void PrintTimeStamp(void);
MORIX_EXPORT void DummyFunction(void);

/* Device look-up over the tool's device list. */
MORIX_EXPORT SDMDevice* FindDeviceInDeviceListByDeviceNumber(uint32_t instance);
MORIX_EXPORT SDMDevice* FindDeviceInDeviceListByDeviceWWPN(const unsigned char* wwpn);
MORIX_EXPORT int SetHBAHardwarePortNumber(SDMDevice* device);

#ifdef __cplusplus
}
#endif

#endif
