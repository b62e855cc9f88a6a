#pragma once
// A printed PDF read back with poppler's tools (pdftotext, pdfinfo).
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Standard output of a command (the tests' own paths only).
inline std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The text of a PDF, its pages' columns kept apart.
inline std::string PdfText(const std::string& pdf)
{
    return Run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

struct PageSize {
    double width;   // pt
    double height;
};

// Every page's size, in page order; empty for a file that is no PDF.
inline std::vector<PageSize> PdfPageSizes(const std::string& pdf)
{
    std::vector<PageSize> sizes;
    std::istringstream lines(Run("pdfinfo -f 1 -l 9999 '" + pdf + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        int page;
        PageSize s;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &s.width, &s.height) == 3)
            sizes.push_back(s);
    }
    return sizes;
}

}  // namespace testsupport
