#pragma once
// Where IFpdConnection's destructor sits in its vtable. The kit's core on Windows is built with
// Microsoft's compiler and calls the connection by slot. Microsoft's ABI gives a virtual destructor
// one slot, the scalar deleting destructor (thiscall, taking flags: bit 0 set frees the object);
// GCC's gives it two, which would move every operation one slot on for such a caller. So a GCC
// build for Windows puts a function of the scalar deleting destructor's signature in slot 0 and
// declares the real virtual destructor after the operations, where the core never looks; delete
// works through it as everywhere else.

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
