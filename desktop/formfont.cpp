/*
 * Registers the form font files from a folder with Qt's font database at most once per folder, and
 * builds the forms' QFont with fallback families for when the first is not matched.
 */
#include "desktop/formfont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>

namespace kmx
{

bool loadFormFont(const QString& folder)
{
    // Shared over calls: a repeated folder returns whether any folder so far loaded the regular
    // face, not that folder's own result.
    static QSet<QString> tried;
    static bool loaded = false;
    if (tried.contains(folder))
        return loaded;
    tried.insert(folder);
    bool regular = false;
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"}) {
        const QString path = folder + "/" + QString::fromLatin1(file);
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        // Only the regular file decides the result; the bold file is registered but its outcome is
        // ignored.
        if (id >= 0 && QString::fromLatin1(file) == QLatin1String("tahoma.ttf"))
            regular = !QFontDatabase::applicationFontFamilies(id).isEmpty();
    }
    loaded = loaded || regular;
    return regular;
}

QFont formFont(int pixelSize)
{
    // Uses the default folder; after the first call this returns from the cache.
    loadFormFont();
    QFont font;
    // Without Tahoma, a condensed sans comes closest to its widths.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

bool formFontIsTahoma()
{
    // QFontInfo reports the family actually matched, so this is false when a fallback family was
    // chosen.
    return QFontInfo(formFont()).family() == QLatin1String("Tahoma");
}

} // namespace kmx
