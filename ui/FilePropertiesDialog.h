#pragma once

#include <QDialog>
#include <QString>

namespace ui {

// A read-only properties window of our own, for a desktop whose file manager offers none:
// path, type, size, owner and group, permissions, the three times and a link's target.
class FilePropertiesDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilePropertiesDialog)
public:
    explicit FilePropertiesDialog(const QString& path, QWidget* parent = nullptr);

    // The lines shown, "name: value" each.
    static QStringList describe(const QString& path);
};

} // namespace ui
