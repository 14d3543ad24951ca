#pragma once
// The folder where the user's processes meet: one in which no other user can make, replace or
// remove a name. It plays the part of the Windows session's namespace.

#include "os/posix/UniqueFd.h"

namespace os::posix {

// "<home>/.local/state/ConnUSBfifo", the home being the one the password database names for the
// effective user (not $HOME, which anyone who starts the process may set), so that every process of
// the user finds the same folder, whatever its environment. The missing parts below the home are
// made, 0700. Sound: every component reached from "/" without following a link, a directory owned
// by root or the user and writable by no one else, the last one the user's own. None when it is not.
UniqueFd OpenPrivateDirectory();

}  // namespace os::posix
