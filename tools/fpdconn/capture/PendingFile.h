#pragma once
// A file written under a temporary name beside its destination ("FILE.partial") and put in place
// only by Commit, so that a run that fails before it has anything to keep leaves an earlier file of
// that name as it was.

#include <fstream>
#include <string>

namespace fpdconn {

class PendingFile {
public:
    // Opens the temporary for writing (binary); see IsOpen.
    explicit PendingFile(std::string path);
    ~PendingFile();  // removes the temporary unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool IsOpen() const { return file.is_open(); }
    std::ofstream& Stream() { return file; }
    const std::string& Path() const { return path; }

    // Closes the temporary and renames it to the destination, replacing what was there. False when
    // writing or renaming failed; the temporary is gone either way.
    bool Commit();

private:
    const std::string path;
    const std::string temporary;
    std::ofstream file;
    bool committed = false;
};

}  // namespace fpdconn
