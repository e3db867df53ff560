#pragma once

// Setting up the Wi-Fi module of a printer attached by USB (see CWifiModule, whose functions
// these are on the process's link with the module's own time limits: up to 15 s for a scan,
// 25 s for a join). Supported with firmware up to 500 only.

// Copies up to 10 network names, 32 bytes each and NUL-terminated only when shorter, into
// names; returns how many, -1 when the module cannot be reached.
int SearchAP(char (*names)[32]);
// Joins the module to the network; with nFlag 0 the 24-byte block goes first. 1 joined, 0 not.
int ConnectAP(const char* szNetwork, const char* szPassword, int nValue, int nFlag,
              const unsigned char* pBlock);
// a, b and c are 8-byte fields of the module's (null: zeros). 1 when the module accepts it.
int SetWifiAccessMode(int nMode, int nValue, const char* pA, const char* pB, const char* pC);
// Fills the mode, the second value and the 8-byte fields a, b and c (null ones skipped); 1 or 0.
int GetWifiAccessMode(int* pMode, int* pValue, char* pA, char* pB, char* pC);
// Copies the module's 58-byte connection status; 1 or 0.
int GetWifiConnectStatus(unsigned char* pStatus);

// Kept for callers of an older interface; they do nothing.
void SelectNetDevice(int nDevice);
void SetHostIDandWifiPW(int* pHostId, unsigned char* pPassword);
