// Small text helpers of the user interface: printf-style formatting into a
// QString and the name of the current length unit.
#pragma once

#include <QString>

// Formats like sprintf (the result decoded as UTF-8, any length) into out;
// returns the number of characters of out, or -1 for a bad format.
int FormatString(QString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One number in a format of one conversion ("%7.3f dB").
QString FormatNumber(const char* format, double value);

// The user interface's length unit (0 km, 1 kft, 2 mi); another unit keeps
// the previous name. Returns the name ("km" at start).
const char* SetLengthUnitName(unsigned unit);
unsigned GetLengthUnit();
const char* GetLengthUnitName();
// Millimetres per unit of the current length unit: 1,000,000 (km), 304,800
// (kft), 1,609,340 (mi).
float GetLengthUnitMillimetres();
