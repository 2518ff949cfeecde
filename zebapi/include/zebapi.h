/*
 * zebapi — access to the GPIO, watchdog, sensors, SMBus and identity of x86 embedded boards.
 *
 * Every function returns a status code (0 = success) and writes its results into buffers owned by the
 * caller. Call ZEB_API_Init once before anything else; every other function returns ZEB_INITIAL_ERROR
 * until it has succeeded.
 */
#ifndef ZEBAPI_H
#define ZEBAPI_H

#include <stdint.h>

#if defined(_WIN32)
#define ZEB_EXPORT __declspec(dllexport)
#else
#define ZEB_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. The spelling of UNAVAILAVLE_SLEEP_TIME is part of the interface. */
enum {
  NOERROR = 0,
  UNKNOWN_ERROR = 1,
  DRIVER_NOT_FOUND = 2,
  DRIVER_NOT_LOADED = 3,
  DRIVER_NOT_LOADED_ON_NETWORK = 4,
  NOSUPPORTED_PLATFORM = 5,
  INITIAL_ERROR = 6,
  INVALID_PARAMETER = 7,
  READ_ERROR = 8,
  WRITE_ERROR = 9,
  NOT_SUPPORT = 10,
  UNAVAILAVLE_SLEEP_TIME = 11,
  CANNOT_SET_IO_PERMISSION = 12,
  CANNOT_SET_BACK_IO_PERMISSION = 13,
  NOT_READY = 14,
  UNAVAILABLE_SOUND = 15,
  DMI_GETMISS = 16,
  DEVICE_NOT_FOUND = 17
};

/* Library life cycle. */
ZEB_EXPORT int32_t ZEB_API_Init(void);
ZEB_EXPORT int32_t ZEB_API_Uninit(void);
ZEB_EXPORT int32_t ZEB_API_GetVersion(char* version); /* at least 16 bytes */
ZEB_EXPORT int32_t ZEB_API_SetIOSleepTime(uint32_t microseconds);

/* Board identity; text buffers of 80 bytes. */
ZEB_EXPORT int32_t ZEB_Board_GetBIOSVendor(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetBIOSVersion(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetPlatformName(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetSerialNumber(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetPlatformType(char* text);

/* Embedded-controller information. ECVersion needs a buffer of at least 22 bytes. ECInfo selectors:
 * 0 = EC version, 16 = board revision ("A" to "D"), 128 = version of the board's second EC. */
ZEB_EXPORT int32_t ZEB_Board_GetECVersion(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetECInfo(int32_t selector, char* text);
ZEB_EXPORT int32_t ZEB_Get_Boot_Counter(int32_t* count);
ZEB_EXPORT int32_t ZEB_Get_Platform_Version(int32_t* version);

/* GPIO. Sets are numbered from 1, pins 1 to 8; in a mask pin p is bit p-1. Direction bit 1 = input,
 * 0 = output; level bit 1 = high. Set index 0 of TotalNumber gives the first back-end's set count. */
ZEB_EXPORT int32_t ZEB_GPIO_TotalSet(int32_t* sets);
ZEB_EXPORT int32_t ZEB_GPIO_TotalNumber(int32_t set, int32_t* pins);
ZEB_EXPORT int32_t ZEB_GPIO_SetDirection(int32_t set, uint8_t mask);
ZEB_EXPORT int32_t ZEB_GPIO_SetPinDirection(int32_t set, uint32_t pin, uint8_t direction);
ZEB_EXPORT int32_t ZEB_GPIO_ReadDirection(int32_t set, uint8_t* mask);
ZEB_EXPORT int32_t ZEB_GPIO_ReadPinDirection(int32_t set, uint32_t pin, uint8_t* direction);
ZEB_EXPORT int32_t ZEB_GPIO_Read(int32_t set, uint8_t* mask);
ZEB_EXPORT int32_t ZEB_GPIO_ReadPin(int32_t set, uint32_t pin, uint8_t* value);
ZEB_EXPORT int32_t ZEB_GPIO_Write(int32_t set, uint8_t mask);
ZEB_EXPORT int32_t ZEB_GPIO_WritePin(int32_t set, uint32_t pin, uint8_t value);

/* Watchdog. Unit 0 = seconds, 1 = minutes; time-out 1 to 255. SetConfig only records; Trigger arms or
 * re-arms with the recorded values; Available answers NOERROR while armed, NOT_READY otherwise. */
ZEB_EXPORT int32_t ZEB_WDT_Available(void);
ZEB_EXPORT int32_t ZEB_WDT_GetRange(int32_t unit, uint8_t* min, uint8_t* max);
ZEB_EXPORT int32_t ZEB_WDT_SetConfig(uint32_t unit, uint8_t timeout);
ZEB_EXPORT int32_t ZEB_WDT_GetConfig(int32_t* unit, uint8_t* timeout);
ZEB_EXPORT int32_t ZEB_WDT_Trigger(void);
ZEB_EXPORT int32_t ZEB_WDT_Disable(void);

/* Raw port and MSR access: unserialised; a failed access still returns NOERROR and leaves the output. */
ZEB_EXPORT int32_t ZEB_Read_IO_Byte(uint16_t port, uint8_t* value);
ZEB_EXPORT int32_t ZEB_Read_IO_Word(uint16_t port, uint16_t* value);
ZEB_EXPORT int32_t ZEB_Read_IO_DWord(uint16_t port, uint32_t* value);
ZEB_EXPORT int32_t ZEB_Write_IO_Byte(uint16_t port, uint8_t value);
ZEB_EXPORT int32_t ZEB_Write_IO_Word(uint16_t port, uint16_t value);
ZEB_EXPORT int32_t ZEB_Write_IO_DWord(uint16_t port, uint32_t value);
ZEB_EXPORT int32_t ZEB_Read_MSR(uint32_t index, uint32_t* low, uint32_t* high);

/* Backlight brightness of monitor 0. */
ZEB_EXPORT int32_t ZEB_BLC_Read_Brightness(int32_t monitor, uint8_t* brightness);
ZEB_EXPORT int32_t ZEB_BLC_Set_Brightness(int32_t monitor, int32_t brightness);
ZEB_EXPORT int32_t ZEB_BLC_Change_Brightness(int32_t direction); /* 1 = up, 0 = down */

#ifdef __cplusplus
}
#endif

#endif /* ZEBAPI_H */
