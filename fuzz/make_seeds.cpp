// Writes the fuzz targets' seed corpus into the folder given: trace files
// of this instrument in both layouts, plain files of another maker and a
// file of the older format. Runs in the data folder (OTDR_ROOT) it is given.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dravisk/model/dataobject.h"
#include "dravisk/tracefile/bellcore.h"
#include "tests/dravisk/tracefile/load/load_fixture.h"
#include "tests/dravisk/tracefile/load/own_trace.h"

using namespace loadtest;

namespace {

void Save(const std::string& folder, const std::string& name, int oldLayout)
{
    if (CDataObject().Save(name.c_str(), oldLayout) != 0)
        throw std::runtime_error("cannot save " + name);
    WriteFile(folder + "/" + name, ReadFile(name));
}

ForeignTrace Foreign()
{
    ForeignTrace t;
    for (int i = 0; i < 200; ++i)
        t.samples.push_back(static_cast<uint16_t>(65535 - (40000 - 11 * i)));
    t.acquisitionOffset = 40;
    t.acquisitionRange = static_cast<uint32_t>(t.samples.size() * t.dataSpacing / 10000);
    t.events = {{3000, 250, -42000, "1F9999"}, {20000, 90, 0, "0A9999"}, {38000, 0, -14500, "1E9999"}};
    return t;
}

LegacyFile Legacy()
{
    LegacyFile f;
    for (int w = 0; w < 2; ++w)
        f.Word(2 + 2 * w, 0x8002);
    for (int i = 0; i < 300; ++i)
        f.Word(6 + 2 * i, static_cast<uint16_t>(38000 - 9 * i - 32768));
    f.Word(9772, 301);
    f.Long(9734, 600000);
    f.Word(9738, 100);
    f.Word(9740, 1310);
    f.Long(9742, 1468000);
    f.Long(9778, 600000);
    f.Long(9790, 512);
    f.Text(9979, "03/09/96 10:11:12");
    f.Text(10075, "Seed comment");
    f.Event(0, 4, 40, 20, 38, 42, 60, 36, 44);
    f.Event(1, 3, 150, 130, 148, 152, 180, 0, 0);
    f.Event(2, 6, 200, 0, 0, 0, 0, 0, 0);
    f.Text(8194, "Landmark");
    f.Event(3, 2, 280, 270, 278, 282, 290, 276, 284);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        CDataObject base;
        PutOwnTrace(ANALYSIS_SPLICE);
        Save(folder, "OWN110.SOR", 0);
        Save(folder, "OWN101.SOR", 1);
        PutOwnTrace(ANALYSIS_REFLEX, 40);
        Save(folder, "MANY.SOR", 0);

        const ForeignTrace t = Foreign();
        WriteFile(folder + "/PLAIN100.SOR",
                  BuildSor({GenParams(t, 100), SupParams(t, 100), FxdParams(t, 100), DataPts(t, 100),
                            KeyEvents(t, 100)},
                           false, 100));
        WriteFile(folder + "/PLAIN110.SOR",
                  BuildSor({GenParams(t, 110), SupParams(t, 110), FxdParams(t, 110), DataPts(t, 110),
                            KeyEvents(t, 110)},
                           true, 110));
        WriteFile(folder + "/OLD6190.DAT", Legacy().Bytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
