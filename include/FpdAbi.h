#pragma once
// How the module's boundary meets the compilers that build against it: the one place of the
// boundary headers where the platform shows.
//
// FPD_API, FPD_CALL: the factory functions are plain C functions of the C calling convention on
// every platform, whatever a kit's default convention is (a Microsoft build with /Gz would
// otherwise bind them as standard-call). On Windows a kit imports them from ConnUSBfifo.dll. The
// module's own build defines FPD_BUILDING_MODULE: its .def files say what the DLL exports, since
// its objects also make the test programs and the stand-in driver, which must export none of it.
//
// FPD_DESTRUCTOR_SLOT_FIRST, FPD_DESTRUCTOR_SLOT_LAST: where IFpdConnection's destructor sits in
// its vtable. The kit's core on Windows is built with Microsoft's compiler and calls the connection
// by slot. Microsoft's ABI gives a virtual destructor one slot, the scalar deleting destructor
// (thiscall, taking flags: bit 0 set frees the object); GCC's gives it two, which would move every
// operation one slot on for such a caller. So a GCC build for Windows puts a function of the scalar
// deleting destructor's signature in slot 0 and declares the real virtual destructor after the
// operations, where the core never looks; delete works through it as everywhere else.

#if defined(_WIN32) && !defined(FPD_BUILDING_MODULE)
#define FPD_API __declspec(dllimport)
#else
#define FPD_API
#endif
#if defined(_WIN32)
#define FPD_CALL __cdecl
#else
#define FPD_CALL
#endif

#if defined(_WIN32) && !defined(_MSC_VER)
#define FPD_DESTRUCTOR_SLOT_FIRST(Class)                  \
    virtual void* ScalarDeletingDestructor(unsigned flags) \
    {                                                      \
        if (flags & 1u)                                    \
            delete this;                                   \
        else                                               \
            this->~Class();                                \
        return this;                                       \
    }
#define FPD_DESTRUCTOR_SLOT_LAST(Class) virtual ~Class() = default;
#else
#define FPD_DESTRUCTOR_SLOT_FIRST(Class) virtual ~Class() = default;
#define FPD_DESTRUCTOR_SLOT_LAST(Class)
#endif
