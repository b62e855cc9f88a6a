// "SupParams": who made the instrument and the module, and which software
// wrote the file. On file: seven texts (supplier, mainframe name, mainframe
// serial number, module name, module serial number, software revision,
// other), each with its NUL.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dravisk/tracefile/fileblock.h"

class CSupParamsBlock final : public CFileBlock {
public:
    static constexpr int kTextSlot = 50;

    const char* Id() const override { return "SupParams"; }
    uint16_t Revision(int oldLayout) const override { return oldLayout ? 101 : 110; }
    // The sum of (length + 1) over the seven texts.
    uint32_t GetSize() override;

    // 0, or 104 when the documentation cannot be read.
    int16_t Fill();
    // Instrument and module texts into the documentation, the writer's
    // software revision into WriterSoftwareRevision: 0, or 104.
    int16_t Store();
    // The revision is not used; always 0.
    int16_t Read(FILE* f, unsigned short revision, uint32_t limit = BlockSource::kRestOfFile);
    int16_t Read(BlockSource& in, unsigned short revision);

    const char* GetSupplier() const { return m_supplier; }
    const char* GetMainframe() const { return m_mainframe; }
    const char* GetMainframeSerial() const { return m_mainframeSerial; }
    const char* GetModule() const { return m_module; }
    const char* GetModuleSerial() const { return m_moduleSerial; }
    const char* GetSoftwareRevision() const { return m_softwareRevision; }
    const char* GetOther() const { return m_other; }

protected:
    void Emit(BlockSink& out, int oldLayout) override;

private:
    char m_supplier[kTextSlot] = {};
    char m_mainframe[kTextSlot] = {};
    char m_mainframeSerial[kTextSlot] = {};
    char m_module[kTextSlot] = {};
    char m_moduleSerial[kTextSlot] = {};
    char m_softwareRevision[kTextSlot] = {};
    char m_other[kTextSlot] = {};
};
