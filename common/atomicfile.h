#pragma once
// Replacing a file's contents, for every file the programs write. A failure on the way (a
// full disk, a missing permission) leaves the old file as it was: the new contents go to
// a temporary file in the same folder, which then takes the old file's place.
//
// - A file that exists and that the user may not write is refused, as a program that
//   opened it for writing would be (root may write any file).
// - A symbolic link is followed: its target is replaced, the link stays.
// - The replaced file keeps its mode (and its owner and group where the user may set
//   them); a new file gets `mode`, less the umask.
// - The temporary file is created exclusively under an unpredictable name and never
//   through a link, so nothing planted in a shared folder can redirect the write.
// - A writable file in a folder the user may not write is written in place.
#include <string>

#include "bytes.h"
#include "expected.h"

namespace kmx
{

// The error says what went wrong. `durable` also waits until the new contents and their
// name are on the disk.
Expected<void> replaceFileContents(const std::string& path, ByteView contents, bool durable = false,
                                   unsigned mode = 0644);

} // namespace kmx
