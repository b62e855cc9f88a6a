#include "dravisk/tracefile/bellcore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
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
#include "platform/os/plainfile.h"
#include "platform/sysclock/sysclock.h"

namespace {

// The new content of a file, written beside it under a name of its own and
// put in its place by one rename. Until then the target is untouched; a
// file that is never committed is removed. Everything goes through one
// descriptor of the file and one of its folder: a save is mostly system
// calls, and each costs about as much as writing a few kilobytes.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_temp.empty() && !m_committed)
            unlinkat(m_dir, m_temp.c_str(), 0);
        if (m_dir >= 0)
            close(m_dir);
    }

    bool Create(const std::string& target)
    {
        if (!os::MayWrite(target))
            return false;
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
        m_name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (m_name.empty())
            return false;
        struct stat st {};
        bool exists = false;
        if (stat(target.c_str(), &st) == 0) {
            // The rename would replace what the user may not write, or what
            // is no trace file (a folder, a FIFO, a device of that name).
            if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
                return false;
            exists = true;
        }
        RemoveStaleSaveFiles(folder);
        m_dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0)
            return false;
        static unsigned serial = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp = "." + m_name + "." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".tmp";
            const int fd = openat(m_dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            m_temp = temp;
            m_fd = fd;
            MarkSaveInProgress(fd);
            if (exists)
                fchmod(fd, st.st_mode & 07777);
            return true;
        }
        return false;
    }

    bool Write(const uint8_t* data, std::size_t size)
    {
        return os::WriteAll(m_fd, data, size);
    }

    bool Sync() { return fsync(m_fd) == 0; }

    // What the file holds read back, up to `limit` bytes (not cleared
    // first: every byte kept is read); its length, or nullopt.
    std::optional<std::size_t> ReadBack(std::unique_ptr<uint8_t[]>& out, std::size_t limit)
    {
        out.reset(new (std::nothrow) uint8_t[limit]);
        if (!out)
            return std::nullopt;
        std::size_t got = 0;
        while (got < limit) {
            const ssize_t n = pread(m_fd, out.get() + got, limit - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
            if (n == 0 || got < limit)
                break;   // a plain file reads short only at its end
        }
        return got;
    }

    bool Patch(uint16_t crc, std::size_t size)
    {
        return size >= 2 && pwrite(m_fd, &crc, 2, static_cast<off_t>(size - 2)) == 2 && Sync();
    }

    // The file's date; a failure leaves the machine's.
    void SetTime(time_t t)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
        futimens(m_fd, times);
    }

    bool Close()
    {
        const bool ok = close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

    bool Commit()
    {
        if (renameat(m_dir, m_temp.c_str(), m_dir, m_name.c_str()) != 0)
            return false;
        m_committed = true;
        // The new name on disk as well; a failure here loses nothing.
        fsync(m_dir);
        return true;
    }

private:
    std::string m_name;   // the target's, in its folder
    std::string m_temp;   // the temporary file's, beside it
    int m_dir = -1;
    int m_fd = -1;
    bool m_committed = false;
};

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

    if (!file.Write(image.data(), image.size()) || !file.Sync())
        return kSaveWriteFailed;

    // Read the file back: all of it must be there, ending with its own
    // check sum.
    std::unique_ptr<uint8_t[]> back;
    const auto length = file.ReadBack(back, expected + 1);
    uint16_t crc = 0;
    if (!length || !CalcFileCrc(back.get(), *length, crc))
        return kSaveFillFailed;
    if (*length != expected)
        return kSaveWriteFailed;
    uint16_t stored = 0;
    std::memcpy(&stored, back.get() + *length - 2, sizeof stored);
    if (stored != crc && !file.Patch(crc, *length))
        return kSaveWriteFailed;

    // The file's date is the instrument's clock, as the file lists and the
    // directory printout show it.
    file.SetTime(sysclock::Now());
    if (!file.Close())
        return kSaveWriteFailed;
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
