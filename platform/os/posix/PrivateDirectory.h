#pragma once
// The folder where the user's processes meet: one in which no other user can make, replace or
// remove a name. It plays the part of the Windows session's namespace.

#include "os/posix/UniqueFd.h"

namespace os::posix {

// The user's runtime directory ($XDG_RUNTIME_DIR, one per user while the user has a session) when
// it is trustworthy, else "/tmp/named-mutex.uid<N>", made on first use. Trustworthy: a directory,
// not reached through a final symbolic link, owned by the effective user and writable by no one
// else. None when the folder under /tmp exists and is not trustworthy: it may be another user's.
UniqueFd OpenPrivateDirectory();

}  // namespace os::posix
