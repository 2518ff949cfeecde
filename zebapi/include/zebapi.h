/* SPDX-License-Identifier: MIT */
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
 * 0 = EC version, 16 = board revision ("A" to "D"), 128 = version of the board's second EC (on the board
 * whose power supply answers through the dedicated EC driver: that controller's version; READ_ERROR when
 * a register could not be read, DRIVER_NOT_LOADED when the driver refuses the request). */
ZEB_EXPORT int32_t ZEB_Board_GetECVersion(char* text);
ZEB_EXPORT int32_t ZEB_Board_GetECInfo(int32_t selector, char* text);
ZEB_EXPORT int32_t ZEB_Get_Boot_Counter(int32_t* count);
ZEB_EXPORT int32_t ZEB_Get_Platform_Version(int32_t* version);
/* Row `index` (from 0) of the built-in table of supported boards: product-name prefix (80 bytes),
 * back-end type (1, 2, 5 Super I/O types; 3 EC; 4 chipset; 6 EC driver; 10 second EC), variant,
 * platform code, board id and secondary back-end type (0 = none). INVALID_PARAMETER past the last row.
 * Needs no ZEB_API_Init. */
ZEB_EXPORT int32_t ZEB_Board_GetTableRow(int32_t index, char* product, int32_t* backend, int32_t* variant,
                                         int32_t* platform, int32_t* board_id, int32_t* secondary);
/* The row ZEB_API_Init would choose for this board: the board name as the library reads it (the
 * SMBIOS board name, or the simulated board's; 80 bytes) and the index of the table row it selects,
 * -1 when none (NOT_SUPPORT, as ZEB_API_Init answers). DMI_GETMISS, the outputs left alone, when the
 * name cannot be read. Needs no ZEB_API_Init and touches no hardware. */
ZEB_EXPORT int32_t ZEB_Board_FindTableRow(char* name, int32_t* index);
/* Port access obtained as ZEB_API_Init obtains it (on Linux: port privilege, else /dev/port) and given
 * back at once: NOERROR when granted, else the status ZEB_API_Init would answer for it
 * (CANNOT_SET_IO_PERMISSION, DRIVER_NOT_FOUND). While the library holds access, NOERROR without
 * touching it. Reads and writes no port. */
ZEB_EXPORT int32_t ZEB_API_ProbePortAccess(void);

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
/* The watchdog as the hardware shows it, whichever process armed it (Available answers for this
 * process only): armed 1 or 0, the unit the hardware counts in (0 seconds, 1 minutes), and the time
 * left in that unit, or -1 where the hardware does not show it (the EC keeps only the programmed
 * time-out; the type-1 Super I/O counter counts down). Takes the lock. NOT_SUPPORT on back-ends whose
 * watchdog cannot be read back. */
ZEB_EXPORT int32_t ZEB_WDT_GetState(int32_t* armed, int32_t* unit, int32_t* left);

/* Hardware monitor. Temperatures in degrees Celsius, voltages in volts, currents in amperes (double);
 * fan speed in revolutions per minute, fan duty in percent 0 to 100. Which channels exist depends on
 * the board; the others answer NOT_SUPPORT or INVALID_PARAMETER.
 * CPU temperature channels: 0 = the board's CPU sensor, 1 = the processor's own sensor, 2 to 4 reserved.
 * Temperature channels: 0 system, 1 system2, 2 system3, 4 psu1, 5 psu2 (SysTemperature = channel 0).
 * Voltage channels 0 to 18: 0 vcore, 1 vccddr, 2 3p3v, 3 vcc, 4 12v, 5 24v, 6 vbat, 8 ccm, 9 3vsb,
 * 10 avsb, 11 psuvin, 12 psuvout. Current channels 0 to 6 (embedded controller boards).
 * Fan channels: 0 cpu, 1 system, 2 aux, 3 system2, 4 aux2, 5 system3, 6 aux3, 7 psu1, 8 psu2.
 * Smart fan (automatic fan control), arrays of 4 elements. Mode 0 = off (manual duty). Mode 1 = the
 * embedded controller's two-point control: temperatures[0] low and [1] high point, duties[0] the duty
 * at the low point, duties[1] always 100, extra the controller's third parameter (on set, negative
 * leaves it unchanged). Mode 7 = a four-point curve: temperatures[0..3] and the duty at each point.
 * Modes 3 and 5 are other automatic modes, reported only. Temperature points must lie in 0 to 255,
 * duty points in 0 to 100. ZEB_HWM_CPUNumber is not supported and answers NOT_SUPPORT. */
ZEB_EXPORT int32_t ZEB_HWM_CPUNumber(void);
ZEB_EXPORT int32_t ZEB_HWM_CPUTemperature(int32_t channel, double* celsius);
ZEB_EXPORT int32_t ZEB_HWM_SysTemperature(double* celsius);
ZEB_EXPORT int32_t ZEB_HWM_Temperature(int32_t channel, double* celsius);
ZEB_EXPORT int32_t ZEB_HWM_Voltage(int32_t channel, double* volts);
ZEB_EXPORT int32_t ZEB_HWM_Current(int32_t channel, double* amperes);
ZEB_EXPORT int32_t ZEB_HWM_GetFanSpeed(int32_t channel, int32_t* rpm);
ZEB_EXPORT int32_t ZEB_HWM_SetFanSpeed(int32_t channel, uint32_t duty);
ZEB_EXPORT int32_t ZEB_HWM_GetSmartfan(uint32_t fan, int32_t* mode, int32_t* temperatures, int32_t* duties,
                                       int32_t* extra);
ZEB_EXPORT int32_t ZEB_HWM_SetSmartfan(uint32_t fan, int32_t mode, const int32_t* temperatures,
                                       const int32_t* duties, int32_t extra);
ZEB_EXPORT int32_t ZEB_HWM_Smartfan_Enable(uint32_t fan);
ZEB_EXPORT int32_t ZEB_HWM_Smartfan_Disable(uint32_t fan);

/* Speaker tones through timer channel 2 and port 0x61. Beeps take 500.0 to 10000.0 Hz (both included)
 * and at least one second; anything else, and a note the scale does not hold, answers UNAVAILABLE_SOUND.
 * Notes: octave -1 to 1 (0 begins at middle C) and C of octave 2; note 1 = C ... 7 = B; sharp 1 raises
 * C, D, F, G and A by a semitone. A note lasts beats times the beat SetMetronome set (beats per minute,
 * clamped to 20..1000; 0 ms until it is called). SetBeep and PlayNote return when the tone has ended;
 * StartBeep returns at once and the tone sounds until StopBeep (or the end of another tone).
 * None of them takes the library lock, and port 0x61 is read, changed and written back: tones sounded
 * from two threads at once are the caller's to serialise. */
ZEB_EXPORT int32_t ZEB_HWM_SetMetronome(int32_t beats_per_minute);
ZEB_EXPORT int32_t ZEB_HWM_PlayNote(int32_t octave, int32_t note, int32_t sharp, double beats);
ZEB_EXPORT int32_t ZEB_HWM_SetBeep(double hertz, int32_t seconds);
ZEB_EXPORT int32_t ZEB_HWM_StartBeep(double hertz);
ZEB_EXPORT int32_t ZEB_HWM_StopBeep(void);

/* Status LEDs: LED 0 to 7 on the embedded controller (state 1 = on), or LED 0 to 11 on chipset GPIO
 * pins (state = the pin's level; READ_ERROR / WRITE_ERROR when their memory cannot be reached). Value
 * 0 = off, 1 = on. */
ZEB_EXPORT int32_t ZEB_LED_Set(int32_t led, uint32_t value);
ZEB_EXPORT int32_t ZEB_LED_Get(int32_t led, int32_t* state);

/* Front-panel button 0: the EC's whole button byte. */
ZEB_EXPORT int32_t ZEB_Button_Get(int32_t button, int32_t* value);

/* LAN bypass (the LAN-bypass boards only). Kind 0: master switch, value 0 or 1 (pair unused). Kinds 1 to
 * 5: the mode of pair 0 or 1, value 0, 1 or 3. Kind 6: the bypass watchdog's time, 3 to 15359 seconds
 * (pair unused), kept by the library for WDT_Trigger. Kinds 4 to 6 answer NOT_READY while the watchdog
 * runs. WDT_Trigger starts the watchdog with the kept time (INITIAL_ERROR when none is kept; WRITE_ERROR
 * when the EC does not take it in ten attempts); WDT_Disable stops it. */
ZEB_EXPORT int32_t ZEB_LANBYPASS_Mode_Set(uint32_t pair, uint32_t kind, uint32_t value);
ZEB_EXPORT int32_t ZEB_LANBYPASS_Mode_Get(uint32_t pair, uint32_t kind, int32_t* value);
ZEB_EXPORT int32_t ZEB_LANBYPASS_WDT_Trigger(void);
ZEB_EXPORT int32_t ZEB_LANBYPASS_WDT_Disable(void);

/* Hardware-configuration switches of the board with two embedded controllers, kept by its second EC.
 * Item 0: status bit (read only). Items 1 to 5: switches, value 0 or 1. Items 8 and 9: bytes (set takes
 * the value's low byte). Items 6 and 7 answer NOT_SUPPORT; others INVALID_PARAMETER. */
ZEB_EXPORT int32_t ZEB_HW_Config_Set(int32_t item, uint32_t value);
ZEB_EXPORT int32_t ZEB_HW_Config_Get(int32_t item, int32_t* value);

/* Smart battery data as the EC mirrors it: device 0x16 (battery), 0x12 (charger) or 0x14 (selector) and a
 * Smart Battery command code. Two-byte values arrive low byte first in data[0..1]; texts (0x20 to 0x23)
 * as up to 14 bytes, a length byte first. data holds 14 bytes. A command the device does not mirror is
 * INVALID_PARAMETER; another device answers NOERROR with data untouched; a board whose EC I2C is not
 * served by an embedded controller answers NOT_SUPPORT. */
ZEB_EXPORT int32_t ZEB_EC_SmartBattery(uint8_t device, uint8_t command, uint8_t* data);

/* The embedded controller's smart fan of fan 0: enabled flag (1 = automatic mode), low and high
 * temperature point (0 to 255, degrees Celsius) and the controller's third parameter; Config with a
 * negative extra leaves it unchanged and switches the fan to automatic mode. */
ZEB_EXPORT int32_t ZEB_EC_SMF_GetConfig(int32_t* enabled, int32_t* low_temperature, int32_t* high_temperature,
                                        int32_t* extra);
ZEB_EXPORT int32_t ZEB_EC_SMF_Config(uint32_t low_temperature, uint32_t high_temperature, int32_t extra);
ZEB_EXPORT int32_t ZEB_EC_SMF_Enable(void);
ZEB_EXPORT int32_t ZEB_EC_SMF_Disable(void);

/* SMBus of the chipset. Device addresses in the 8-bit form (7-bit address shifted left, bit 0 clear).
 * Direction 0 = write, 1 = read. Available answers NOT_READY when no controller was found. Block
 * transfers move 1 to 32 bytes; on most controllers a block read puts the byte count the device reported
 * in data[0] and its bytes after it. The EEPROM transfers address devices with a 16-bit internal address
 * (offset + count at most 0x10000); count 0 does nothing. */
ZEB_EXPORT int32_t ZEB_SMBus_Available(void);
ZEB_EXPORT int32_t ZEB_SMBus_ByteData(int32_t direction, int32_t address, int32_t command, uint8_t* value);
ZEB_EXPORT int32_t ZEB_SMBus_WordData(int32_t direction, int32_t address, int32_t command, int32_t* value);
ZEB_EXPORT int32_t ZEB_SMBus_ProcessCall(int32_t address, int32_t command, int32_t* value, int32_t* result);
ZEB_EXPORT int32_t ZEB_SMBus_Block(int32_t direction, int32_t address, int32_t command, int32_t count,
                                   uint8_t* data);
ZEB_EXPORT int32_t ZEB_SMBus_Read_EEPROM(int32_t address, int32_t offset, int32_t count, uint8_t* data);
ZEB_EXPORT int32_t ZEB_SMBus_Write_EEPROM(int32_t address, int32_t offset, int32_t count, uint8_t* data);

/* I2C bus behind the embedded controller. Slave addresses in the 8-bit form (bit 0 ignored); transfers
 * of 1 to 32 bytes at a one-byte (Byte_Addr) or two-byte (Word_Addr) register address. Set_Frequency:
 * 0 = 400 kHz, 1 = 100 kHz, 2 = 50 kHz. A failed one-byte Byte_Addr_Read returns 0x800 plus the
 * controller's status byte (any nonzero result is a failure); failures are also described on stderr. */
ZEB_EXPORT int32_t ZEB_EC_IIC_Set_Frequency(int32_t frequency);
ZEB_EXPORT int32_t ZEB_EC_IIC_Byte_Addr_Read(int32_t slave, int32_t address, uint8_t* data, int32_t count);
ZEB_EXPORT int32_t ZEB_EC_IIC_Byte_Addr_Write(int32_t slave, int32_t address, uint8_t* data, int32_t count);
ZEB_EXPORT int32_t ZEB_EC_IIC_Word_Addr_Read(int32_t slave, int32_t address, uint8_t* data, uint32_t count);
ZEB_EXPORT int32_t ZEB_EC_IIC_Word_Addr_Write(int32_t slave, int32_t address, uint8_t* data, uint32_t count);
ZEB_EXPORT int32_t ZEB_EC_IIC_Quick_Read(int32_t slave);
ZEB_EXPORT int32_t ZEB_EC_IIC_Quick_Write(int32_t slave);
ZEB_EXPORT int32_t ZEB_EC_IIC_Receive_Byte(int32_t slave, uint8_t* byte);
ZEB_EXPORT int32_t ZEB_EC_IIC_Send_Byte(int32_t slave, int32_t byte);

/* Raw port and MSR access: unserialised; a failed access still returns NOERROR and leaves the output. */
ZEB_EXPORT int32_t ZEB_Read_IO_Byte(uint16_t port, uint8_t* value);
ZEB_EXPORT int32_t ZEB_Read_IO_Word(uint16_t port, uint16_t* value);
ZEB_EXPORT int32_t ZEB_Read_IO_DWord(uint16_t port, uint32_t* value);
ZEB_EXPORT int32_t ZEB_Write_IO_Byte(uint16_t port, uint8_t value);
ZEB_EXPORT int32_t ZEB_Write_IO_Word(uint16_t port, uint16_t value);
ZEB_EXPORT int32_t ZEB_Write_IO_DWord(uint16_t port, uint32_t value);
ZEB_EXPORT int32_t ZEB_Read_MSR(uint32_t index, uint32_t* low, uint32_t* high);

/* Processor identification and thermal figures (Intel processors; AMD platforms answer NOT_SUPPORT).
 * ZEB_New_CPU_Obj fills the whole record. A cache text describes the first data or unified cache that
 * CPUID leaf 4 lists at that level ("L1-cache:32KBytes,8-way set associative,64-byte line size") and is
 * empty when the processor has no such cache. The three operations may be called at any time after
 * ZEB_New_CPU_Obj, without the library lock. An unreadable MSR counts as 0: voltage and frequency then
 * answer 0, and the temperature is TjMax, or 100 when TjMax is unknown. */
#define ZEB_CPU_TEXT_SIZE 150
#define ZEB_CPU_MAX_DESCRIPTORS 15
#define ZEB_CPU_MAX_FEATURES 64

typedef struct CpuInfo {
  int32_t tj_max;   /* maximum junction temperature, degrees Celsius; 0 when unknown */
  int32_t reserved; /* not written by the library */
  char vendor[13];  /* "GenuineIntel" */
  int32_t stepping;
  int32_t family;
  int32_t model; /* display model, extended model included */
  int32_t type;
  char cache_l1[ZEB_CPU_TEXT_SIZE];
  char cache_l2[ZEB_CPU_TEXT_SIZE];
  char cache_l3[ZEB_CPU_TEXT_SIZE];
  char descriptors[ZEB_CPU_MAX_DESCRIPTORS][ZEB_CPU_TEXT_SIZE]; /* cache and TLB descriptors, CPUID leaf 2 */
  int32_t descriptor_count;
  char features[ZEB_CPU_MAX_FEATURES][ZEB_CPU_TEXT_SIZE]; /* set bits of CPUID leaf 1 ECX, then EDX */
  int32_t feature_count;
  double (*get_voltage)(void);       /* core voltage, volts */
  int64_t (*get_frequency)(void);    /* core frequency, MHz */
  int64_t (*get_temperature)(void);  /* processor temperature, degrees Celsius */
} CpuInfo;

ZEB_EXPORT int32_t ZEB_New_CPU_Obj(CpuInfo* info);

/* Backlight brightness of monitor 0. */
ZEB_EXPORT int32_t ZEB_BLC_Read_Brightness(int32_t monitor, uint8_t* brightness);
ZEB_EXPORT int32_t ZEB_BLC_Set_Brightness(int32_t monitor, int32_t brightness);
ZEB_EXPORT int32_t ZEB_BLC_Change_Brightness(int32_t direction); /* 1 = up, 0 = down */

/* Simulated board only (ZEBAPI_SIM): records that the program restarted (operation 0, which also counts
 * a boot) or switched off (1) the board, where on real hardware it would call the kernel. NOT_SUPPORT
 * when the library runs on real hardware; INVALID_PARAMETER for another operation. */
ZEB_EXPORT int32_t ZEB_SIM_RecordPowerEvent(int32_t operation);
/* Simulated board only: its named properties ("ec.ram.0x2c", "identity.product" ...), the ones that
 * ZEBAPI_SIM_CONFIG files use. Get copies the value with its terminator into `value` of `size` bytes;
 * Set describes a refused value in `error` (may be null); List gives one line per property family.
 * NOT_SUPPORT on real hardware; INVALID_PARAMETER for an unknown key, a refused value or a buffer too
 * small. Like RecordPowerEvent they need no ZEB_API_Init. */
ZEB_EXPORT int32_t ZEB_SIM_GetProperty(const char* key, char* value, int32_t size);
ZEB_EXPORT int32_t ZEB_SIM_SetProperty(const char* key, const char* value, char* error, int32_t size);
ZEB_EXPORT int32_t ZEB_SIM_ListProperties(char* text, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZEBAPI_H */
