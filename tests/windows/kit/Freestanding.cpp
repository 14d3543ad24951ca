// What the compiler may call on its own in a program without a C runtime: it fills and copies
// records with memset and memcpy. Explicitly C calling convention: the program's default is
// standard-call.

#include <stddef.h>

extern "C" void* __cdecl memset(void* destination, int value, size_t size)
{
    unsigned char* const bytes = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
    return destination;
}

extern "C" void* __cdecl memcpy(void* destination, const void* source, size_t size)
{
    unsigned char* const to = static_cast<unsigned char*>(destination);
    const unsigned char* const from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
    return destination;
}
