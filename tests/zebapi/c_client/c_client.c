/* SPDX-License-Identifier: MIT */
/* A plain C program using only the public header and the shared library, as a user's would.
 *   c_client before   every export answers INITIAL_ERROR before ZEB_API_Init (exit 0 when so)
 *   c_client init     prints "<init status> <version> <platform name>"; exits with the init status
 *   c_client fork-gpio ROUNDS
 *                     initialises, makes GPIO set 1 all outputs at 0, forks three workers; the parent
 *                     and each worker toggle a pin of their own (pins 1 to 4) ROUNDS times through
 *                     ZEB_GPIO_WritePin and read it back, ending high. Prints "<set 1 levels>
 *                     <read-backs that differed>"; exits 0 when set 1 reads 0x0F and no read-back
 *                     differed
 *   c_client toggle PIN ROUNDS
 *                     initialises, makes pin PIN of GPIO set 1 an output and toggles it ROUNDS times
 *                     with a read-back after every write, as another program on the board would.
 *                     Prints the read-backs that differed; exits 0 when none did
 *   c_client features  initialises and calls the LED, button, LAN-bypass, hardware-configuration,
 *                     smart-battery and speaker exports once each; prints their statuses in that
 *                     order, space-separated */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zebapi.h"

static int all_refuse_before_init(void) {
  char text[80];
  int32_t n = 0;
  uint8_t b = 0;
  uint16_t w = 0;
  uint32_t d = 0, lo = 0, hi = 0;
  int32_t results[] = {
      ZEB_API_GetVersion(text),        ZEB_API_SetIOSleepTime(1),       ZEB_Board_GetBIOSVendor(text),
      ZEB_Board_GetBIOSVersion(text),  ZEB_Board_GetPlatformName(text), ZEB_Board_GetSerialNumber(text),
      ZEB_Board_GetPlatformType(text), ZEB_GPIO_TotalSet(&n),           ZEB_GPIO_TotalNumber(1, &n),
      ZEB_Read_IO_Byte(0x80, &b),      ZEB_Read_IO_Word(0x80, &w),      ZEB_Read_IO_DWord(0x80, &d),
      ZEB_Write_IO_Byte(0x80, 0),      ZEB_Write_IO_Word(0x80, 0),      ZEB_Write_IO_DWord(0x80, 0),
      ZEB_Read_MSR(0x198, &lo, &hi),   ZEB_BLC_Read_Brightness(0, &b),  ZEB_BLC_Set_Brightness(0, 50),
      ZEB_BLC_Change_Brightness(1),    ZEB_Board_GetECVersion(text),    ZEB_Board_GetECInfo(0, text),
      ZEB_Get_Boot_Counter(&n),        ZEB_Get_Platform_Version(&n),    ZEB_GPIO_SetDirection(1, 0),
      ZEB_GPIO_SetPinDirection(1, 1, 0), ZEB_GPIO_ReadDirection(1, &b), ZEB_GPIO_ReadPinDirection(1, 1, &b),
      ZEB_GPIO_Read(1, &b),            ZEB_GPIO_ReadPin(1, 1, &b),      ZEB_GPIO_Write(1, 0),
      ZEB_GPIO_WritePin(1, 1, 0),      ZEB_WDT_Available(),             ZEB_WDT_GetRange(0, &b, &b),
      ZEB_WDT_SetConfig(0, 10),        ZEB_WDT_GetConfig(&n, &b),       ZEB_WDT_Trigger(),
      ZEB_WDT_Disable(),               ZEB_LED_Set(0, 1),               ZEB_LED_Get(0, &n),
      ZEB_Button_Get(0, &n),           ZEB_LANBYPASS_Mode_Set(0, 0, 1), ZEB_LANBYPASS_Mode_Get(0, 0, &n),
      ZEB_LANBYPASS_WDT_Trigger(),     ZEB_LANBYPASS_WDT_Disable(),     ZEB_HW_Config_Set(1, 1),
      ZEB_HW_Config_Get(1, &n),        ZEB_EC_SmartBattery(0x16, 0x09, (uint8_t*)text),
      ZEB_HWM_SetMetronome(120),       ZEB_HWM_PlayNote(0, 6, 0, 1.0),  ZEB_HWM_SetBeep(500.0, 1),
      ZEB_HWM_StartBeep(500.0),        ZEB_HWM_StopBeep(),
  };
  int bad = 0;
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
    if (results[i] != INITIAL_ERROR) {
      printf("export %zu returned %d\n", i, results[i]);
      bad = 1;
    }
  }
  return bad;
}

enum { kWorkers = 3 };

/* Toggles `pin` of set 1 `rounds` times, ending high; the number of read-backs that differed from
 * what was written, or -1 when an export failed. */
static long toggle_pin(uint32_t pin, long rounds) {
  long differed = 0;
  for (long r = 1; r <= rounds; ++r) {
    uint8_t level = (uint8_t)(r & 1), back = 2;
    if (ZEB_GPIO_WritePin(1, pin, level) != NOERROR || ZEB_GPIO_ReadPin(1, pin, &back) != NOERROR) return -1;
    if (back != level) ++differed;
  }
  return differed;
}

static int forked_gpio(long rounds) {
  int start[2], results[2];
  pid_t workers[kWorkers];
  long differed = 0;
  uint8_t levels = 0;
  int failed = 0;
  if (rounds % 2 == 0) ++rounds; /* an odd count ends every pin high */
  if (ZEB_API_Init() != NOERROR || ZEB_GPIO_SetDirection(1, 0x00) != NOERROR || ZEB_GPIO_Write(1, 0x00) != NOERROR) {
    fprintf(stderr, "set-up failed\n");
    return 2;
  }
  if (pipe(start) != 0 || pipe(results) != 0) return 2;
  for (int w = 0; w < kWorkers; ++w) {
    workers[w] = fork();
    if (workers[w] < 0) return 2;
    if (workers[w] == 0) {
      char go;
      long own;
      close(start[1]);
      if (read(start[0], &go, 1) != 0) _exit(3); /* every process starts when the parent closes it */
      own = toggle_pin((uint32_t)(w + 2), rounds);
      if (write(results[1], &own, sizeof own) != (ssize_t)sizeof own) _exit(3);
      _exit(own < 0 ? 4 : 0);
    }
  }
  close(start[0]);
  close(start[1]);
  {
    long own = toggle_pin(1, rounds);
    if (own < 0) failed = 1;
    else differed += own;
  }
  for (int w = 0; w < kWorkers; ++w) {
    int status = 0;
    long own = 0;
    if (waitpid(workers[w], &status, 0) != workers[w] || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    else if (read(results[0], &own, sizeof own) == (ssize_t)sizeof own) differed += own;
  }
  if (ZEB_GPIO_Read(1, &levels) != NOERROR) failed = 1;
  printf("0x%02X %ld\n", levels, differed);
  ZEB_API_Uninit();
  return failed ? 2 : (levels == 0x0F && differed == 0) ? 0 : 1;
}

static int toggle(uint32_t pin, long rounds) {
  long differed = 0;
  if (ZEB_API_Init() != NOERROR || ZEB_GPIO_SetPinDirection(1, pin, 0) != NOERROR) {
    fprintf(stderr, "set-up failed\n");
    return 2;
  }
  differed = toggle_pin(pin, rounds);
  printf("%ld\n", differed);
  ZEB_API_Uninit();
  return differed < 0 ? 2 : differed == 0 ? 0 : 1;
}

static int features(void) {
  int32_t value = 0;
  uint8_t battery[14];
  int32_t status = ZEB_API_Init();
  int32_t results[] = {
      ZEB_LED_Set(3, 1),           ZEB_LED_Get(3, &value),        ZEB_Button_Get(0, &value),
      ZEB_LANBYPASS_Mode_Set(0, 6, 125), ZEB_LANBYPASS_Mode_Get(0, 6, &value), ZEB_LANBYPASS_WDT_Trigger(),
      ZEB_LANBYPASS_WDT_Disable(), ZEB_HW_Config_Set(1, 1),       ZEB_HW_Config_Get(1, &value),
      ZEB_EC_SmartBattery(0x16, 0x09, battery), ZEB_HWM_SetMetronome(240), ZEB_HWM_PlayNote(0, 1, 0, 1.0),
      ZEB_HWM_SetBeep(500.0, 1),   ZEB_HWM_StartBeep(1000.0),     ZEB_HWM_StopBeep(),
  };
  printf("%d", status);
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) printf(" %d", results[i]);
  printf("\n");
  ZEB_API_Uninit();
  return status;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "fork-gpio") == 0) return forked_gpio(strtol(argv[2], NULL, 10));
  if (argc == 4 && strcmp(argv[1], "toggle") == 0)
    return toggle((uint32_t)strtoul(argv[2], NULL, 10), strtol(argv[3], NULL, 10));
  if (argc == 2 && strcmp(argv[1], "before") == 0) return all_refuse_before_init();
  if (argc == 2 && strcmp(argv[1], "features") == 0) return features();
  if (argc == 2 && strcmp(argv[1], "init") == 0) {
    char version[16] = "", name[80] = "";
    int32_t status = ZEB_API_Init();
    ZEB_API_GetVersion(version);
    ZEB_Board_GetPlatformName(name);
    printf("%d %s %s\n", status, version, name);
    ZEB_API_Uninit();
    return status;
  }
  fprintf(stderr, "usage: c_client before|init|features|fork-gpio ROUNDS|toggle PIN ROUNDS\n");
  return 64;
}
