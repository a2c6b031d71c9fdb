// Starts of the radio and SSID modules called by core's start-up.
#pragma once

int swMacFilterInit();
int swBandWidthCtrlInit();
int swQosInit();
int swRegionInit();
int swRadioModuleInit();
int mssidModuleInit();
int swBandSteerInit();
int swMacBlockInit();
int swRssiFilterInit();
int mssidFactorySsidInit();

// 1 when nvram "rftestflag" holds a text whose decimal value is 1, else 0.
int swRadioGetRfTestFlag();
