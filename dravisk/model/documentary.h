// The texts documenting each trace: time of measurement, file names, five
// comment lines with their labels, and the instrument's and module's identity.
#pragma once

#include <cstdint>

#include "dravisk/model/dataobject.h"

class CDocumentary : public CDataObject {
public:
    explicit CDocumentary(uint16_t n = 0);

    // Results: 0, or 1 on a lock time-out, a bad argument or a text that does
    // not fit its field (the field's width or more characters).
    int16_t Init();
    int16_t Copy(uint16_t from);
    // trace: 0..3, negative for the current trace; above 3 is refused.
    int16_t SetDocumentation(const Document_st* doc, int16_t trace);
    int16_t GetDocumentation(Document_st* doc, int16_t trace);
    Document_st** getMemAddress() { return m_doc; }

    // 0 stores the present time.
    int16_t SetTimeDate(uint32_t t);
    uint32_t GetTimeDate() const;

    // trace: 0..3; any other value is the current trace.
    int16_t SetFilename(const char* name, int16_t trace);
    int16_t GetFilename(char* buffer, int16_t trace) const;
    int16_t SetDefaultFilename(const char* name, int16_t trace);
    int16_t GetDefaultFilename(char* buffer, int16_t trace) const;

    // Current trace; n is 0..4.
    int16_t SetComment(const char* text, uint16_t n);
    int16_t GetComment(char* buffer, uint16_t n) const;
    int16_t SetCommentLabel(const char* text, uint16_t n);
    int16_t GetCommentLabel(char* buffer, uint16_t n) const;
    int16_t SetInstrument(const char* text);
    int16_t GetInstrument(char* buffer) const;
    int16_t SetSerialNumber(const char* text);
    int16_t GetSerialNumber(char* buffer) const;
    int16_t SetCalibrationDate(const char* text);
    int16_t GetCalibrationDate(char* buffer) const;
    int16_t SetModuleType(const char* text);
    int16_t GetModuleType(char* buffer) const;
    int16_t SetModuleNumber(const char* text);
    int16_t GetModuleNumber(char* buffer) const;
    // Up to 7 characters; the first 5 are kept.
    int16_t SetFirmwareRev(const char* text);
    // buffer holds 8 bytes.
    int16_t GetFirmwareRev(char* buffer) const;
    int16_t SetDspSwRev(const char* text);
    int16_t GetDspSwRev(char* buffer) const;

    EventHandle getTimeDateEvent() const { return m_timeDateEvent; }
    EventHandle getFilenameEvent() const { return m_filenameEvent; }

private:
    Document_st* Current() const { return m_doc[GetCurrentTrace() > 3 ? 3 : GetCurrentTrace()]; }
    Document_st* FileNameSlot(int16_t trace) const;
    int16_t SetText(char* field, std::size_t width, const char* text, uint16_t event);

    Document_st* m_doc[kNumTraceSlots];
    MutexHandle m_mutex;
    EventHandle m_timeDateEvent;
    EventHandle m_filenameEvent;
};
