#pragma once
// The font the windows were laid out in: Tahoma at 8 points, 11 pixels high. Debian's
// fonts-wine ships a Tahoma with the same metrics (Cyrillic included); where its files
// are present they are loaded into the application, so that every designed pixel width
// holds. Without them the system's nearest sans stands in, and texts may be cut.
#include <QFont>
#include <QString>

namespace kmx
{

// Where fonts-wine puts its fonts.
inline constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";

// Loads tahoma.ttf and tahomabd.ttf from `folder` into the application's fonts (once per
// folder; a QGuiApplication must exist). True when the regular face was loaded.
bool loadFormFont(const QString& folder = QString::fromLatin1(kWineFontFolder));

// The forms' font at `pixelSize` (11 for the forms' 8 points): Tahoma, loaded first
// from fonts-wine when present, else the nearest sans of about its width.
QFont formFont(int pixelSize = 11);

// Whether the forms' font is the real Tahoma metrics (loaded or installed).
bool formFontIsTahoma();

} // namespace kmx
