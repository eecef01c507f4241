#pragma once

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

// The seven 16×16 status images of the log rows, in their index order: created, deleted,
// modified, renamed, process, process suspended, file held.
const std::array<QString, 7>& logStatusImages();

QIcon appIcon();

} // namespace assets
