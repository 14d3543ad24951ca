#include "os/DynamicLibrary.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace os {
namespace {

constexpr DWORD kSearch = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// The names of the DLLs that the PE file at `path` imports from, read from the file itself: its
// import directory, through the section table from addresses to file offsets. Empty when the file
// cannot be read or is no PE file.
std::vector<std::string> ImportedNames(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto at = [&](std::size_t offset, std::size_t size) -> const char* {
        return offset <= bytes.size() && size <= bytes.size() - offset ? bytes.data() + offset : nullptr;
    };
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    const char* dosBytes = at(0, sizeof dos);
    if (dosBytes == nullptr) return {};
    std::memcpy(&dos, dosBytes, sizeof dos);
    const char* ntBytes = at(dos.e_lfanew, sizeof nt);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || ntBytes == nullptr) return {};
    std::memcpy(&nt, ntBytes, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return {};

    const std::size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    const auto offsetOf = [&](DWORD rva, std::size_t& offset) {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            const char* sectionBytes = at(sections + i * sizeof section, sizeof section);
            if (sectionBytes == nullptr) return false;
            std::memcpy(&section, sectionBytes, sizeof section);
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData) {
                offset = section.PointerToRawData + (rva - section.VirtualAddress);
                return true;
            }
        }
        return false;
    };

    std::vector<std::string> names;
    std::size_t descriptorOffset = 0;
    const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.Size == 0 || !offsetOf(imports.VirtualAddress, descriptorOffset)) return names;
    for (;; descriptorOffset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        const char* descriptorBytes = at(descriptorOffset, sizeof descriptor);
        if (descriptorBytes == nullptr) break;
        std::memcpy(&descriptor, descriptorBytes, sizeof descriptor);
        if (descriptor.Name == 0) break;  // the table ends with an empty entry
        std::size_t nameOffset = 0;
        if (!offsetOf(descriptor.Name, nameOffset) || at(nameOffset, 1) == nullptr) break;
        names.emplace_back(at(nameOffset, 1), strnlen(at(nameOffset, 1), bytes.size() - nameOffset));
    }
    return names;
}

// Error 126 names no module: for a file that is there, it is one of the file's own imports that
// the loader could not find (those Windows maps by its API sets aside), looked for as the loader
// looks for them. Empty when each of them loads, e.g. when the missing one lies deeper.
std::string MissingDependency(const char* path)
{
    for (const std::string& name : ImportedNames(path)) {
        if (name.compare(0, 7, "api-ms-") == 0 || name.compare(0, 7, "ext-ms-") == 0) continue;
        if (GetModuleHandleA(name.c_str()) != nullptr) continue;
        const HMODULE dependency = LoadLibraryExA(name.c_str(), nullptr, kSearch);
        if (dependency == nullptr && GetLastError() == ERROR_MOD_NOT_FOUND) return name;
        if (dependency != nullptr) FreeLibrary(dependency);
    }
    return {};
}

}  // namespace

DynamicLibrary::DynamicLibrary(const char* name) : module(LoadLibraryExA(name, nullptr, kSearch))
{
    if (module != nullptr) return;
    const DWORD code = GetLastError();
    error = "error " + std::to_string(code);
    // A bare name that is not found is itself the missing module.
    const bool isPath = std::strpbrk(name, "\\/") != nullptr;
    if (code != ERROR_MOD_NOT_FOUND || !isPath || GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return;
    const std::string missing = MissingDependency(name);
    if (!missing.empty()) error += ": it needs " + missing + ", which was not found";
}

DynamicLibrary::~DynamicLibrary()
{
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

void* DynamicLibrary::Function(const char* name) const
{
    if (module == nullptr) return nullptr;
    // Through void*: FARPROC stands for any function type, and the caller knows the one it has.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace os
