#pragma once

// Exports that manage the printer link's Wi-Fi mode. The main program connects the printer,
// hands the connected socket in with SetWifiSockin and turns Wi-Fi mode on with SetWifiMode;
// from then on every command of the link goes over that socket (CKSWifi).

// Turns Wi-Fi mode on (nonzero) or off; returns 1.
int SetWifiMode(int nFlag);
// 1 in Wi-Fi mode, else 0.
int IsWifiMode();
// Hands in the connected socket; the link neither closes it nor keeps it beyond a lost link.
void SetWifiSockin(int hSocket);
// The socket in use, -1 when there is none (never handed in, or forgotten after a lost link).
int GetWifiSockin();
// Time limit of one Wi-Fi exchange in seconds (5 unless set).
void SetWifiWaitTime(int nSeconds);
// Starts counting program packets afresh on both sides: the host's packet counter and the
// printer's (system variable 192) become 0. Returns the result of writing the variable.
int ResetWifiPackageCount();
// Program packets sent since the reset that the printer has not counted; the printer's count
// is taken as 0 when it cannot be read. A difference beyond the int range (a printer reporting
// INT_MIN, say) answers INT_MAX or INT_MIN.
int VerifyWifiPackageCount();
