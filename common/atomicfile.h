#pragma once
// Replacing a file's contents so that a failure on the way (a full disk, a missing
// permission) leaves the old file as it was: the new contents go to a temporary file in
// the same folder, which then takes the old file's place.
#include <string>

#include "bytes.h"

namespace kmx
{

// Empty on success, else what went wrong. A new file gets `mode`; an existing file keeps
// its own. `durable` also waits until the new contents are on the disk.
std::string replaceFileContents(const std::string& path, ByteView contents, bool durable = false,
                                unsigned mode = 0644);

} // namespace kmx
