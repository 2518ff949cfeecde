/* A plain C program using only the public header and the shared library, as a user's would.
 *   c_client before   every export answers INITIAL_ERROR before ZEB_API_Init (exit 0 when so)
 *   c_client init     prints "<init status> <version> <platform name>"; exits with the init status */
#include <stdio.h>
#include <string.h>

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
      ZEB_WDT_Disable(),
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

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "before") == 0) return all_refuse_before_init();
  if (argc == 2 && strcmp(argv[1], "init") == 0) {
    char version[16] = "", name[80] = "";
    int32_t status = ZEB_API_Init();
    ZEB_API_GetVersion(version);
    ZEB_Board_GetPlatformName(name);
    printf("%d %s %s\n", status, version, name);
    ZEB_API_Uninit();
    return status;
  }
  fprintf(stderr, "usage: c_client before|init\n");
  return 64;
}
