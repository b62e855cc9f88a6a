// What a trace-file load may change, kept so that a load that fails leaves
// it as it was: the current trace slot, the second sample buffer and its
// valid word, the working parameters with the saved sector tables and the
// continue flag they clear, the current trace's reduced records, and the
// per-process variables of the trace-file code.
#pragma once

#include <cstdint>
#include <memory>

#include "dravisk/model/dataobject.h"

class CLoadTransaction : public CDataObject {
public:
    // Takes the copy.
    CLoadTransaction();
    // Puts the copy back (and tells the other processes that the trace
    // changed) unless the load was committed.
    ~CLoadTransaction();
    CLoadTransaction(const CLoadTransaction&) = delete;
    CLoadTransaction& operator=(const CLoadTransaction&) = delete;

    void Commit() { m_committed = true; }

    struct Saved;

private:
    // Hands the copy on to the next transaction.
    struct Spare {
        void operator()(Saved* s) const;
    };
    std::unique_ptr<Saved, Spare> m_saved;
    uint16_t m_slot;
    bool m_committed = false;
};

// The file name of a path: after its last '/', else after its last '\',
// else the whole path.
const char* FileNamePart(const char* path);
