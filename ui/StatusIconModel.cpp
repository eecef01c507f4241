/*
 * Turns the log model's numeric status image into the icon of a row for the list view, building
 * the seven icons once.
 */
#include "ui/StatusIconModel.h"

#include "assets/Images.h"
#include "log/LogModel.h"

namespace ui {

StatusIconModel::StatusIconModel(QAbstractItemModel* source, QObject* parent) : QIdentityProxyModel(parent) {
    for (std::size_t i = 0; i < m_icons.size(); ++i)
        m_icons[i] = QIcon(assets::logStatusImages()[i]);
    setSourceModel(source);
}

QVariant StatusIconModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DecorationRole)
        return QIdentityProxyModel::data(index, role);
    bool ok = false;
    const int image = QIdentityProxyModel::data(index, eventlog::LogModel::StatusImageRole).toInt(&ok);
    // A value that is not a number or lies outside 0–6, such as 7, gives no icon.
    if (!ok || image < 0 || image >= static_cast<int>(m_icons.size()))
        return {};
    return m_icons[static_cast<std::size_t>(image)];
}

} // namespace ui
