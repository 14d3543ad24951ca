/*
 * Replaces a file's contents, closing it before the check so that a failed flush counts too.
 */
#include "text/TextFile.h"

#include <fstream>

namespace fpdconn {

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

}  // namespace fpdconn
