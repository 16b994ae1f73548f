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
extern int bOrvelDevice;

/* Bits and byte order. */
int GetMSB(uint32_t value);
int Sign(int32_t value);
uint16_t swapshort(uint32_t value);
uint16_t swapData(uint32_t value);
uint32_t swapint(uint32_t value);
int Chg_Endian(unsigned char* bytes, int n);
int findbit(uint32_t value, int n, int wide);
void bit_set(uint64_t* word, int n);
void bit_clr(uint64_t* word, int n);
int bit_tst(const uint64_t* word, int n);
uint32_t ReverseBits(uint32_t value, int n);

/* Additive checksums; 16- and 32-bit units are little-endian. */
uint8_t ComputeChecksum8(unsigned char* buffer, uint32_t size, uint32_t index, int store);
uint16_t ComputeChecksum16(unsigned char* buffer, uint32_t size, uint32_t index, int store);
uint32_t ComputeChecksum32(unsigned char* buffer, uint32_t size, uint32_t index, int store);
uint32_t VerifyChecksum32(const unsigned char* buffer, uint32_t size, uint32_t index);

/* Files. */
int getFileSize(const char* path, uint32_t* size);
long filesize(FILE* stream);
long GetBinaryFileSize(const char* path);
int isFileExists(const char* path);
int IsFileExist(const char* path);
int isDirExists(const char* path);
/* 1 created, 0 already there, -1 when it could not be created. */
int CreateNewDir(const char* path);
/* 0, 1 when the file cannot be opened, 3 when not every byte reached it. */
int saveBufferToFile(const void* buffer, uint32_t n, const char* path);
int WriteBufferToFile(const char* path, const char* mode, const void* buffer, uint32_t n);
char* BuildFileName(char* output, const char* prefix, const char* suffix, int size);
int ConvertDosFileToUnixFile(FILE* input, FILE* output, int mode);
int ConvertUnixFileToDosFile(FILE* input, FILE* output, int mode);
int IsBinary(const unsigned char* bytes, int n);
int FileBinary(FILE* stream);

/* Memory, time and display. */
void* CoreRMalloc(void* block, size_t size);
int msleep(uint32_t milliseconds);
void OSSMSleep(uint32_t milliseconds);
void HexDump(const unsigned char* bytes, uint32_t n);
void PrintTimeStamp(void);
void DummyFunction(void);

/* Device look-up over the tool's device list. */
SDMDevice* FindDeviceInDeviceListByDeviceNumber(uint32_t instance);
SDMDevice* FindDeviceInDeviceListByDeviceWWPN(const unsigned char* wwpn);
int SetHBAHardwarePortNumber(SDMDevice* device);

#ifdef __cplusplus
}
#endif

#endif
