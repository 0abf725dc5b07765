#pragma once
// The pair folder: where the virtual COM pairs live as links COMN and COMNS, shared by
// the pair tool and the server. $KMX_COMDIR when set, else $XDG_RUNTIME_DIR/kmx-com,
// else /tmp/kmx-com-<uid>.
#include <string>

namespace kmx
{

std::string comPairFolder();

} // namespace kmx
