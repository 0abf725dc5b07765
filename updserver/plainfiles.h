#pragma once
// The server's own files read and written only as plain files: a symbolic link in one of
// its folders is never followed, so a link planted there reaches nothing outside.
#include <QByteArray>
#include <optional>
#include <string>

namespace kmx::updserver
{

// The contents of a plain file (not a link), at most limit + 1 bytes of it; nothing when
// it is missing, a link or unreadable.
std::optional<QByteArray> readPlainFile(const std::string& path, qint64 limit);

// True when path is a symbolic link (which a write must not go through).
bool isLink(const std::string& path);

} // namespace kmx::updserver
