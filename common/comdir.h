#pragma once
// The pair folder: where the virtual COM pairs live as links COMN and COMNS, shared by
// the pair tool and the server. $KMX_COMDIR when set, else /run/kmx-com when that folder
// exists (the installed service's), else $XDG_RUNTIME_DIR/kmx-com, else /tmp/kmx-com-<uid>.
#include <string>

#include "common/expected.h"

namespace kmx
{

inline constexpr const char* kSystemComPairFolder = "/run/kmx-com";

std::string comPairFolder();

// The folder itself when its links may be trusted: missing (nothing to trust yet), or a
// real folder (not a symbolic link) that others may not write, and that is either owned by
// this user or by root and not written by its group, or a shared pair folder: written by
// its group, with the sticky bit (no one removes or replaces another's links). Otherwise a message
// that says what is wrong and how to mend it: another user could plant a link to a terminal of
// theirs and read or inject a modem's data (in /tmp anyone may create the folder first).
Expected<std::string> trustedComPairFolder(const std::string& folder);

} // namespace kmx
