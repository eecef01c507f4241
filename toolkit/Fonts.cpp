/*
 * Picks the family for Chinese text and builds the 12-pixel caption font that is also set as the
 * application default.
 */
#include "toolkit/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace toolkit {

QString chineseFontFamily() {
    // The family is chosen once, on first use, and kept for the life of the process; fonts
    // installed later are not seen.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // Candidates are tried in order, matched without regard to case, and the first one
        // installed wins.
        for (const char* candidate : {"微软雅黑", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC",
                                      "WenQuanYi Micro Hei", "Source Han Sans SC"}) {
            const QString name = QString::fromUtf8(candidate);
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        // With no candidate installed, the application's current default family is used.
        return QApplication::font().family();
    }();
    return family;
}

QFont captionFont() {
    QFont font(chineseFontFamily());
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

void applyApplicationFont() {
    QApplication::setFont(captionFont());
}

} // namespace toolkit
