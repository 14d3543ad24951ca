#pragma once
// The log file: opened for appending from a wide path, and rolled over to "<path>.1" when full.

#include <cstdint>
#include <cstdio>
#include <string>

namespace logging {

constexpr const wchar_t* kRolledSuffix = L".1";

// Creates the file if it is missing. Null when it cannot be opened (on POSIX also when it is no
// regular file: a symbolic link is not followed, a FIFO not waited on); then, if `sayWhy`, one line
// on standard error says why.
std::FILE* OpenForAppend(const std::wstring& path, bool sayWhy);

// Bytes in the open file (what was flushed), 0 when that cannot be told.
std::uint64_t FileSize(std::FILE* file);

// Closes `file`, which is open on `path`, moves `path` to "<path>.1" (replacing an older one) and
// opens `path` afresh; returns the new file, null when it cannot be opened (as OpenForAppend, and
// saying why). When `path` no longer names the file `file` was open on, another writer of the same
// log has rolled it over already, and `path` is only opened again. The check and the move are made
// under an advisory lock on `file`, which every writer of the log that finds it full takes: else two
// of them could both find it still named, and the second would move aside the fresh file of the
// first, losing the full one.
std::FILE* RollOver(std::FILE* file, const std::wstring& path);

}  // namespace logging
