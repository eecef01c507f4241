#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

#include <array>

namespace ui {

// The log's list model as the list view shows it: each row's status image, which the log keeps
// as a number, becomes the icon of its first column. Rows and columns are the log model's own.
class StatusIconModel final : public QIdentityProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusIconModel)
public:
    StatusIconModel(QAbstractItemModel* source, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::array<QIcon, 7> m_icons;
};

} // namespace ui
