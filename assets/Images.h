#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <array>

namespace assets {

// Resource paths of the embedded images.
inline const QString kStartOff = QStringLiteral(":/img/start_off.png");
inline const QString kStartOn = QStringLiteral(":/img/start_on.png");
inline const QString kStatusOff = QStringLiteral(":/img/status_off.png");
inline const QString kStatusOn = QStringLiteral(":/img/status_on.png");
inline const QString kAppIcon = QStringLiteral(":/img/app_icon.png");
inline const QString kHeaderBand = QStringLiteral(":/img/header_band.png");
inline const QString kPageHome = QStringLiteral(":/img/page_home.png");
inline const QString kPageLog = QStringLiteral(":/img/page_log.png");
inline const QString kPageSettings = QStringLiteral(":/img/page_settings.png");
inline const QString kClose = QStringLiteral(":/img/close.png");
inline const QString kMinimise = QStringLiteral(":/img/minimise.png");

// The seven 16×16 status images of the log rows, in their index order: created, deleted,
// modified, renamed, process, process suspended, file held.
const std::array<QString, 7>& logStatusImages();

QIcon appIcon();

// The PNG file of an embedded image, as bytes.
QByteArray pngBytes(const QString& path);

} // namespace assets
