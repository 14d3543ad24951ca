/*
 * Writes go to the temporary name, and either a successful Commit renames it or the file is
 * removed.
 */
#include "capture/PendingFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace fpdconn {

PendingFile::PendingFile(std::string path)
    : path(std::move(path)), temporary(this->path + ".partial"), file(temporary, std::ios::binary | std::ios::trunc)
{
}

PendingFile::~PendingFile()
{
    if (committed) return;
    file.close();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
}

bool PendingFile::Commit()
{
    // Closing writes out what is still buffered, so a late write error shows in fail() before the
    // rename can replace the destination.
    file.close();
    committed = true;
    std::error_code error;
    if (!file.fail()) std::filesystem::rename(temporary, path, error);
    if (file.fail() || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace fpdconn
