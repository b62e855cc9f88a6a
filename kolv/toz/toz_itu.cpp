// The 100 GHz ITU grid of the C band and the frequency/wavelength
// conversions.
#include "kolv/toz/toz.h"

#include <cmath>

namespace {
constexpr double kC = 299792458.0;   // m/s
}

// 191.5 to 197.2 THz; wavelength = c / frequency, to 0.01 nm.
const TOZGridEntry TOZItuGrid[TOZ_GRID_ENTRIES + 1] = {
    {191500, 1565.50f}, {191600, 1564.68f}, {191700, 1563.86f}, {191800, 1563.05f},
    {191900, 1562.23f}, {192000, 1561.42f}, {192100, 1560.61f}, {192200, 1559.79f},
    {192300, 1558.98f}, {192400, 1558.17f}, {192500, 1557.36f}, {192600, 1556.55f},
    {192700, 1555.75f}, {192800, 1554.94f}, {192900, 1554.13f}, {193000, 1553.33f},
    {193100, 1552.52f}, {193200, 1551.72f}, {193300, 1550.92f}, {193400, 1550.12f},
    {193500, 1549.32f}, {193600, 1548.51f}, {193700, 1547.72f}, {193800, 1546.92f},
    {193900, 1546.12f}, {194000, 1545.32f}, {194100, 1544.53f}, {194200, 1543.73f},
    {194300, 1542.94f}, {194400, 1542.14f}, {194500, 1541.35f}, {194600, 1540.56f},
    {194700, 1539.77f}, {194800, 1538.98f}, {194900, 1538.19f}, {195000, 1537.40f},
    {195100, 1536.61f}, {195200, 1535.82f}, {195300, 1535.04f}, {195400, 1534.25f},
    {195500, 1533.47f}, {195600, 1532.68f}, {195700, 1531.90f}, {195800, 1531.12f},
    {195900, 1530.33f}, {196000, 1529.55f}, {196100, 1528.77f}, {196200, 1527.99f},
    {196300, 1527.22f}, {196400, 1526.44f}, {196500, 1525.66f}, {196600, 1524.89f},
    {196700, 1524.11f}, {196800, 1523.34f}, {196900, 1522.56f}, {197000, 1521.79f},
    {197100, 1521.02f}, {197200, 1520.25f},
    {0, 0.0f},
};

int32_t TOZGetITUWavelength(double wavelength, double* gridWavelength, int32_t* channel)
{
    const double x = wavelength * 1e9;
    float best = static_cast<float>(x);
    int i = 0;
    // The walk stops at the first entry farther away than the one before it;
    // of two equally near entries the later one wins.
    while (TOZItuGrid[i].frequency != 0 && std::fabs(TOZItuGrid[i].wavelength - x) <= best) {
        best = static_cast<float>(std::fabs(TOZItuGrid[i].wavelength - x));
        ++i;
    }
    // Nothing beat the wavelength itself (below 782.75 nm, or not a number):
    // the nearest entry is then the shortest wavelength, the last one.
    const int entry = i == 0 ? TOZ_GRID_ENTRIES - 1 : i - 1;
    if (gridWavelength)
        *gridWavelength = TOZItuGrid[entry].wavelength * 1e-9;
    if (channel)
        *channel = entry + 15;
    return 0;
}

int32_t TOZGetGHzFromNmDiff(double a, double b, double unit, double* result)
{
    if (result)
        *result = kC * (a - b) / (a * b) / unit;
    return 0;
}

int32_t TOZGetGHzFromNmAbs(double wavelength, double unit, double* result)
{
    if (result)
        *result = kC / wavelength / unit;
    return 0;
}

int32_t TOZGetNmFromGHzDiff(double wavelength, double difference, double unit, double* result)
{
    if (result) {
        const double x = kC * wavelength / (kC - difference * wavelength) / unit;
        *result = std::fabs(x - wavelength);
    }
    return 0;
}

int32_t TOZGetNmFromGHzAbs(double frequency, double unit, double* result)
{
    if (result)
        *result = kC / unit / frequency;
    return 0;
}
