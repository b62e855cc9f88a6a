#include "dravisk/tracefile/bellcore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dravisk/model/documentary.h"
#include "dravisk/model/eventtable.h"
#include "dravisk/model/hwdata.h"
#include "dravisk/model/landmarktable.h"
#include "dravisk/model/tracehandle.h"
#include "dravisk/tracefile/cksumblock.h"
#include "dravisk/tracefile/crc16.h"
#include "dravisk/tracefile/dataptsblock.h"
#include "dravisk/tracefile/fileimage.h"
#include "dravisk/tracefile/fxdparamsblock.h"
#include "dravisk/tracefile/genparamsblock.h"
#include "dravisk/tracefile/keyeventsblock.h"
#include "dravisk/tracefile/lnkparamsblock.h"
#include "dravisk/tracefile/mapblock.h"
#include "dravisk/tracefile/qmeventblock.h"
#include "dravisk/tracefile/qmextendedblock.h"
#include "dravisk/tracefile/qmspecialinfoblock.h"
#include "dravisk/tracefile/savetemp.h"
#include "dravisk/tracefile/supparamsblock.h"
#include "dravisk/tracefile/thresholdblock.h"
#include "dravisk/tracefile/tracefilestate.h"
#include "platform/os/floppy.h"
#include "platform/os/paths.h"
#include "platform/sysclock/sysclock.h"

namespace {

// The new content of a file, written beside it under a name of its own and
// put in its place by one rename. Until then the target is untouched; a
// file that is never committed is removed.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        if (m_file)
            std::fclose(m_file);
        if (!m_temp.empty() && !m_committed)
            unlink(m_temp.c_str());
    }

    bool Create(const std::string& target)
    {
        if (!os::MayWrite(target))
            return false;
        const auto slash = target.rfind('/');
        m_folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (name.empty())
            return false;
        m_target = target;
        struct stat st {};
        bool exists = false;
        if (stat(target.c_str(), &st) == 0) {
            // The rename would replace what the user may not write.
            if (S_ISDIR(st.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
                return false;
            exists = true;
        }
        RemoveStaleSaveFiles(m_folder);
        static unsigned serial = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp = m_folder + "/." + name + "." + std::to_string(getpid()) + "." +
                                     std::to_string(++serial) + ".tmp";
            const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            m_temp = temp;
            MarkSaveInProgress(fd);
            if (exists)
                fchmod(fd, st.st_mode & 07777);
            m_file = fdopen(fd, "wb");
            if (!m_file) {
                close(fd);
                return false;
            }
            return true;
        }
        return false;
    }

    FILE* File() const { return m_file; }
    const std::string& TempPath() const { return m_temp; }

    // Everything on disk and the stream closed.
    bool Close()
    {
        bool ok = std::fflush(m_file) == 0;
        ok = fsync(fileno(m_file)) == 0 && ok;
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        return ok;
    }

    bool Commit()
    {
        if (rename(m_temp.c_str(), m_target.c_str()) != 0)
            return false;
        m_committed = true;
        // The new name on disk as well; a failure here loses nothing.
        const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }

private:
    std::string m_folder;
    std::string m_target;
    std::string m_temp;
    FILE* m_file = nullptr;
    bool m_committed = false;
};

// What the temporary file holds when read back (in one read): its length,
// its check sum and the value in its last two bytes.
struct ReadBack {
    std::size_t length = 0;
    uint16_t crc = 0;
    uint16_t stored = 0;
};

bool ReadFileBack(const std::string& path, ReadBack& out)
{
    FileImage file;
    if (!file.Open(path) || !CalcFileCrc(file.Data(), file.Size(), out.crc))
        return false;
    out.length = file.Size();
    return file.At(-2, &out.stored, sizeof out.stored);
}

bool PatchCheckSum(const std::string& path, uint16_t crc)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    bool ok = std::fseek(f, -2, SEEK_END) == 0 && std::fwrite(&crc, 1, 2, f) == 2 && std::fflush(f) == 0 &&
              fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// FileTraceType as the fills read it: the trace type of the trace being
// saved, for the length of one save.
class WriterLabel {
public:
    explicit WriterLabel(trace_type type) : m_saved(FileTraceType) { FileTraceType = type; }
    ~WriterLabel() { FileTraceType = m_saved; }
    WriterLabel(const WriterLabel&) = delete;
    WriterLabel& operator=(const WriterLabel&) = delete;

private:
    int32_t m_saved;
};

}  // namespace

int16_t CBellcore::Save(const char* path, int oldLayout)
{
    std::lock_guard operation(TraceFileOperationMutex());

    CMapBlock map;
    CGenParamsBlock genParams;
    CSupParamsBlock supParams;
    CFxdParamsBlock fxdParams;
    CDataPtsBlock dataPts;
    CKeyEventsBlock keyEvents;
    CLnkParamsBlock lnkParams;
    CQMEventBlock qmEvent;
    CThresholdBlock threshold;
    CQMExtendedBlock qmExtended;
    CQMSpecialInfoBlock qmSpecial;
    CCksumBlock cksum;
    CEventTable eventTable;
    CLandmarkTable landmarkTable;
    CTraceHandle trace;

    if (trace.GetNumPoints(-1) == 0)
        return kSaveNoSamples;
    // The file is labelled by what the saved trace is (a new measurement
    // names this instrument), not by the last file this process loaded.
    WriterLabel label(trace.GetTraceType());

    const auto target = path ? os::MapPath(path) : std::nullopt;
    if (!target)
        return kSaveCannotCreate;
    PendingFile file;
    if (!file.Create(*target))
        return kSaveCannotCreate;

    // The file carries the firmware that writes it.
    char firmware[8] = {};
    CHwData().GetFirmwareRev(firmware);
    CDocumentary().SetFirmwareRev(firmware);

    // Fill in map order; the map lists what was filled.
    std::vector<MapEntry> entries;
    std::vector<CFileBlock*> blocks;
    bool failed = false;
    auto enter = [&](CFileBlock& block, int16_t fillResult, bool required) {
        // A block without content (1) is left out; any other failure - a
        // lock time-out, no memory - must not save a trace without it.
        if (!required && fillResult == 1)
            return;
        if (fillResult != 0)
            failed = true;
        MapEntry e{};
        std::snprintf(e.id, sizeof e.id, "%s", block.Id());
        e.revision = block.Revision(oldLayout);
        e.size = block.GetSize() + (oldLayout ? 0 : static_cast<uint32_t>(std::strlen(block.Id()) + 1));
        entries.push_back(e);
        blocks.push_back(&block);
    };
    enter(genParams, genParams.Fill(), true);
    enter(supParams, supParams.Fill(), true);
    enter(fxdParams, fxdParams.Fill(), true);
    enter(dataPts, dataPts.Fill(), false);
    enter(keyEvents, keyEvents.Fill(&eventTable, oldLayout), false);
    enter(lnkParams, lnkParams.Fill(&landmarkTable, &eventTable), false);
    enter(qmEvent, qmEvent.Fill(&eventTable, oldLayout), false);
    enter(threshold, threshold.Fill(&eventTable, oldLayout), true);
    enter(qmExtended, qmExtended.Fill(), true);
    enter(qmSpecial, qmSpecial.Fill(), true);
    {
        MapEntry e{};
        std::snprintf(e.id, sizeof e.id, "%s", CCksumBlock::kId);
        e.revision = CCksumBlock::Revision(oldLayout);
        e.size = CCksumBlock::SizeOnFile(oldLayout);
        entries.push_back(e);
    }
    if (map.Build(entries.data(), static_cast<unsigned short>(entries.size())) != 0)
        failed = true;
    if (failed)
        return kSaveFillFailed;

    // The whole file in memory first: the check sum is that of the very
    // bytes written, and they go to disk in one write.
    std::size_t expected = map.SizeOnFile(oldLayout);
    for (const MapEntry& e : entries)
        expected += e.size;
    std::vector<uint8_t> image;
    try {
        image.reserve(expected);
    } catch (const std::bad_alloc&) {
        return kSaveFillFailed;
    }
    BufferSink out(image);
    map.Write(out, oldLayout);
    for (CFileBlock* block : blocks)
        block->Write(out, oldLayout);
    cksum.SetValue(AddCrc16(image.data(), image.size(), kCrcInitial));
    cksum.Write(out, oldLayout);

    FILE* f = file.File();
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (std::fwrite(image.data(), 1, image.size(), f) != image.size())
        return kSaveWriteFailed;
    if (!file.Close())
        return kSaveWriteFailed;

    // Read the file back: all of it must be there, ending with its own
    // check sum.
    ReadBack back;
    if (!ReadFileBack(file.TempPath(), back))
        return kSaveFillFailed;
    if (back.length != expected)
        return kSaveWriteFailed;
    if (back.stored != back.crc && !PatchCheckSum(file.TempPath(), back.crc))
        return kSaveWriteFailed;

    // The file's date is the instrument's clock, as the file lists and the
    // directory printout show it; a failure leaves the machine's.
    const timespec times[2] = {{0, UTIME_OMIT}, {sysclock::Now(), 0}};
    utimensat(AT_FDCWD, file.TempPath().c_str(), times, 0);
    if (!file.Commit())
        return kSaveCannotCreate;
    trace.SetTraceSaved(1);
    return kSaveDone;
}

int16_t CDataObject::Save(const char* path, int flag)
{
    CBellcore bellcore;
    return bellcore.Save(path, flag);
}
