/*
 * Stores and returns the texts and the measurement time that document each of four traces. Most
 * setters go through SetText, which checks the length, takes the document mutex, clears the field
 * and may signal an event; the firmware revision has its own path because it is cut short. Getters
 * copy straight from the record without the mutex, while whole records are copied under it. Time,
 * comments and identity texts belong to the current trace, whereas file names can be addressed by
 * trace number.
 */
#include "dravisk/model/documentary.h"
#include "dravisk/model/mutexnames.h"

#include "platform/sysclock/sysclock.h"

#include <cstring>

namespace {

// Lies outside both ranges of valid event ids, so SetText can tell it from a real event and stay
// silent.
constexpr uint16_t kNoEvent = 0xFFFF;

// The field's width into the caller's buffer, ending in NUL even when the
// field (from an old file) has none.
int16_t CopyField(char* buffer, const char* field, std::size_t width)
{
    if (!buffer)
        return 1;
    // The full width is copied, so the buffer must be at least as large as the field, however
    // short the text is.
    std::memcpy(buffer, field, width);
    buffer[width - 1] = '\0';
    return 0;
}

// Up to the field's NUL.
int16_t CopyText(char* buffer, const char* field, std::size_t width)
{
    if (!buffer)
        return 1;
    // The search stops at width - 1, which leaves room for the NUL: an unterminated field of 10
    // bytes yields 9 characters. Bytes of the buffer behind the NUL keep their old content.
    const std::size_t n = strnlen(field, width - 1);
    std::memcpy(buffer, field, n);
    buffer[n] = '\0';
    return 0;
}

}  // namespace

CDocumentary::CDocumentary(uint16_t n)
    : CDataObject(n),
      m_mutex(OpenRecordMutex(kDocumentMutex)),
      m_timeDateEvent(OpenGlobalEvent(EV_DATE_TIME)),
      m_filenameEvent(OpenGlobalEvent(EV_TRACE_NAME))
{
    for (int i = 0; i < kNumTraceSlots; ++i)
        m_doc[i] = GetDocumentAddr(static_cast<int16_t>(i));
}

Document_st* CDocumentary::FileNameSlot(int16_t trace) const
{
    // Numbers above 3 fall back to the current trace instead of failing, unlike in
    // SetDocumentation, so the file name methods have no error for a bad trace.
    return trace >= 0 && trace <= 3 ? m_doc[trace] : Current();
}

int16_t CDocumentary::Init()
{
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Only the current trace is cleared: its texts become empty and its time 0. No event is sent.
    std::memset(Current(), 0, sizeof(Document_st));
    return 0;
}

int16_t CDocumentary::Copy(uint16_t from)
{
    // Being unsigned, the source cannot name the current trace by a negative number; -1 becomes
    // 65535 and fails here.
    if (from > 3)
        return 1;
    return CopyRecordLocked(m_mutex, Current(), m_doc[from], [this] { SendEvent(EV_TRACE_NAME); });
}

int16_t CDocumentary::SetDocumentation(const Document_st* doc, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_mutex, m_doc[SlotOf(trace)], doc, [this] { SendEvent(EV_TRACE_NAME); });
}

int16_t CDocumentary::GetDocumentation(Document_st* doc, int16_t trace)
{
    if (trace > 3)
        return 1;
    return CopyRecordLocked(m_mutex, doc, m_doc[SlotOf(trace)]);
}

int16_t CDocumentary::SetTimeDate(uint32_t t)
{
    // The instrument's clock (the date-and-time dialog's), not the machine's.
    if (t == 0)
        t = static_cast<uint32_t>(sysclock::Now());
    // The clock has been read by now, so waiting for the mutex does not shift the stored time.
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    Current()->timeDate = t;
    SendEvent(EV_DATE_TIME);
    return 0;
}

uint32_t CDocumentary::GetTimeDate() const
{
    return Current()->timeDate;
}

int16_t CDocumentary::SetText(char* field, std::size_t width, const char* text, uint16_t event)
{
    // The NUL needs a byte too: a field of 8 bytes takes 7 characters and refuses 8. A refused
    // text leaves the old one in place.
    if (!text || std::strlen(text) >= width)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    // Clearing the whole field removes the tail of a longer old text and supplies the NUL, which
    // the copy below leaves out. The text must not point into this same field, since it would be
    // emptied before it is copied.
    std::memset(field, 0, width);
    std::memcpy(field, text, std::strlen(text));
    if (event != kNoEvent)
        SendEvent(event);
    return 0;
}

int16_t CDocumentary::SetFilename(const char* name, int16_t trace)
{
    return SetText(FileNameSlot(trace)->fileName, sizeof(Document_st::fileName), name, EV_TRACE_NAME);
}

int16_t CDocumentary::GetFilename(char* buffer, int16_t trace) const
{
    return CopyText(buffer, FileNameSlot(trace)->fileName, sizeof(Document_st::fileName));
}

int16_t CDocumentary::SetDefaultFilename(const char* name, int16_t trace)
{
    return SetText(FileNameSlot(trace)->defaultFileName, sizeof(Document_st::defaultFileName), name,
                   EV_TRACE_NAME);
}

int16_t CDocumentary::GetDefaultFilename(char* buffer, int16_t trace) const
{
    return CopyText(buffer, FileNameSlot(trace)->defaultFileName, sizeof(Document_st::defaultFileName));
}

int16_t CDocumentary::SetComment(const char* text, uint16_t n)
{
    // There are five comment lines, 0 to 4. The check must come before the index is used.
    if (n > 4)
        return 1;
    // The width is that of one line, not of the whole array, so a long text is refused rather than
    // running into the next line. No event is sent, so listeners do not learn of a new comment.
    return SetText(Current()->comments[n], sizeof(Document_st::comments[0]), text, kNoEvent);
}

int16_t CDocumentary::GetComment(char* buffer, uint16_t n) const
{
    if (n > 4)
        return 1;
    return CopyField(buffer, Current()->comments[n], sizeof(Document_st::comments[0]));
}

int16_t CDocumentary::SetCommentLabel(const char* text, uint16_t n)
{
    if (n > 4)
        return 1;
    return SetText(Current()->labels[n], sizeof(Document_st::labels[0]), text, kNoEvent);
}

int16_t CDocumentary::GetCommentLabel(char* buffer, uint16_t n) const
{
    if (n > 4)
        return 1;
    return CopyField(buffer, Current()->labels[n], sizeof(Document_st::labels[0]));
}

int16_t CDocumentary::SetInstrument(const char* text)
{
    return SetText(Current()->instrument, sizeof(Document_st::instrument), text, kNoEvent);
}

int16_t CDocumentary::GetInstrument(char* buffer) const
{
    return CopyField(buffer, Current()->instrument, sizeof(Document_st::instrument));
}

int16_t CDocumentary::SetSerialNumber(const char* text)
{
    return SetText(Current()->serialNumber, sizeof(Document_st::serialNumber), text, kNoEvent);
}

int16_t CDocumentary::GetSerialNumber(char* buffer) const
{
    return CopyField(buffer, Current()->serialNumber, sizeof(Document_st::serialNumber));
}

int16_t CDocumentary::SetCalibrationDate(const char* text)
{
    return SetText(Current()->calibrationDate, sizeof(Document_st::calibrationDate), text, kNoEvent);
}

int16_t CDocumentary::GetCalibrationDate(char* buffer) const
{
    // Copies only up to the NUL, unlike the neighbouring getters, so the rest of the caller's
    // buffer is not cleared.
    return CopyText(buffer, Current()->calibrationDate, sizeof(Document_st::calibrationDate));
}

int16_t CDocumentary::SetModuleType(const char* text)
{
    return SetText(Current()->moduleType, sizeof(Document_st::moduleType), text, kNoEvent);
}

int16_t CDocumentary::GetModuleType(char* buffer) const
{
    return CopyField(buffer, Current()->moduleType, sizeof(Document_st::moduleType));
}

int16_t CDocumentary::SetModuleNumber(const char* text)
{
    return SetText(Current()->moduleNumber, sizeof(Document_st::moduleNumber), text, kNoEvent);
}

int16_t CDocumentary::GetModuleNumber(char* buffer) const
{
    return CopyField(buffer, Current()->moduleNumber, sizeof(Document_st::moduleNumber));
}

int16_t CDocumentary::SetFirmwareRev(const char* text)
{
    // SetText is not used because the text is shortened after the copy: "123.45" passes the length
    // check and is kept as "123.4".
    constexpr std::size_t kWidth = sizeof(Document_st::firmwareRev);
    if (!text || std::strlen(text) >= kWidth)
        return 1;
    RecordLock lock(m_mutex);
    if (!lock.Held())
        return 1;
    char* field = Current()->firmwareRev;
    std::memset(field, 0, kWidth);
    std::memcpy(field, text, std::strlen(text));
    // Revisions are "NNN.N": five characters are kept.
    field[5] = '\0';
    field[7] = '\0';
    return 0;
}

int16_t CDocumentary::GetFirmwareRev(char* buffer) const
{
    if (!buffer)
        return 1;
    // Five characters and three zeros fill the 8 bytes, so the result is terminated even when the
    // record holds no NUL. Characters that a longer text left behind the fifth are not returned.
    std::memcpy(buffer, Current()->firmwareRev, 5);
    std::memset(buffer + 5, 0, 3);
    return 0;
}

int16_t CDocumentary::SetDspSwRev(const char* text)
{
    return SetText(Current()->dspSwRev, sizeof(Document_st::dspSwRev), text, kNoEvent);
}

int16_t CDocumentary::GetDspSwRev(char* buffer) const
{
    return CopyField(buffer, Current()->dspSwRev, sizeof(Document_st::dspSwRev));
}
