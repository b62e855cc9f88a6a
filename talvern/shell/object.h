// The root of the handler classes: an object that can say what class it is.
//
// Every handler class carries a run-time class record (name, size, schema,
// base) so that code can tell handlers apart by name ("CEvtabRPGHandler").
// A class declares its record with DECLARE_DYNAMIC in its body and defines it
// with IMPLEMENT_DYNAMIC(class, base) in its source; a class without one
// reports the record of the nearest class that has one.
#pragma once

#include <cstdint>

struct CRuntimeClass {
    const char* m_lpszClassName;
    int32_t m_nObjectSize;
    uint32_t m_wSchema;  // 0xFFFF: not serialisable
    const CRuntimeClass* m_pBaseClass;

    // True for this class and every class whose chain of bases reaches it.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    const char* GetClassName() const { return GetRuntimeClass()->m_lpszClassName; }

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)                              \
public:                                                    \
    static const CRuntimeClass class##name;                \
    const CRuntimeClass* GetRuntimeClass() const override;

// The base named in the record is normally the C++ base; a class may name
// another one (a record can differ from the inheritance).
#define IMPLEMENT_DYNAMIC(name, base)                                                                   \
    const CRuntimeClass name::class##name = {#name, static_cast<int32_t>(sizeof(name)), 0xFFFF,         \
                                             RUNTIME_CLASS(base)};                                      \
    const CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }
