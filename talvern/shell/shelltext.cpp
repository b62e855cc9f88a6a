#include "talvern/shell/shelltext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

unsigned g_lengthUnit = 0;
char g_lengthUnitName[10] = "km";

}  // namespace

int FormatString(QString& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        out.clear();
        return -1;
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    out = QString::fromUtf8(text);
    return static_cast<int>(out.size());
}

QString FormatNumber(const char* format, double value)
{
    QString s;
    // The formats are the program's own, never a text from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    FormatString(s, format, value);
#pragma GCC diagnostic pop
    return s;
}

const char* SetLengthUnitName(unsigned unit)
{
    static constexpr const char* kNames[] = {"km", "kft", "mi"};
    g_lengthUnit = unit;
    if (unit < 3)
        std::strcpy(g_lengthUnitName, kNames[unit]);
    return g_lengthUnitName;
}

unsigned GetLengthUnit()
{
    return g_lengthUnit;
}

const char* GetLengthUnitName()
{
    return g_lengthUnitName;
}

float GetLengthUnitMillimetres()
{
    switch (g_lengthUnit) {
    case 1: return 304800.0f;
    case 2: return 1609340.0f;
    default: return 1000000.0f;
    }
}
