/*
 * Supplies the embedded resource images: the log rows' status paths, the program icon and the raw
 * bytes of a PNG.
 */
#include "assets/Images.h"

#include <QFile>

namespace assets {

const std::array<QString, 7>& logStatusImages() {
    // Built on the first call and kept for the program's life; the order matches the rows' status
    // indexes.
    static const std::array<QString, 7> paths = {
        QStringLiteral(":/img/log_created.png"),  QStringLiteral(":/img/log_deleted.png"),
        QStringLiteral(":/img/log_modified.png"), QStringLiteral(":/img/log_renamed.png"),
        QStringLiteral(":/img/log_process.png"),  QStringLiteral(":/img/log_suspended.png"),
        QStringLiteral(":/img/log_held.png"),
    };
    return paths;
}

QIcon appIcon() {
    return QIcon(kAppIcon);
}

QByteArray pngBytes(const QString& path) {
    QFile file(path);
    // A path that cannot be opened gives an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace assets
