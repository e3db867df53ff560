#pragma once

// The printer's input and output ports, the support nozzle and the LED. Ports below 100 are
// the printer's own and have their commands; ports from 100 on live in system variables. Each
// returns 1 on success and 0 on failure.

// *pValue := the port's state. Below 100 the printer answers a digit; *pValue is the digit's
// value, and -48 when the exchange failed or no digit came. From 100 on it is bit (port - 4) mod 32 of the
// input bits, and *pValue is unchanged when their read failed.
int GetInPort(int nPort, int* pValue);
// Sets output port nPort (0..355) to nValue (below 100 one digit; from 100 on zero or not).
int SetOutPort(int nPort, int nValue);
// Lifts (nUp nonzero) or lowers the support nozzle.
int SupportNozzleUpDown(int nUp);
// Blinks the LED dFrequency times per second; below 0.001 it goes off.
int SetLedFreq(double dFrequency);
