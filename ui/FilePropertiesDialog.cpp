/*
 * Describes one path with QFileInfo as "name: value" lines and shows them in a read-only text box
 * inside a dialog that deletes itself when closed. describe is static, so the lines can be had
 * without building the dialog.
 */
#include "ui/FilePropertiesDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {
namespace {

// Renders the nine owner, group and other bits in that order, with '-' for each bit that is
// absent: owner read and write plus group read and other read gives "rw-r--r--".
QString permissionText(QFile::Permissions p) {
    const auto bit = [p](QFile::Permission flag, char c) { return p.testFlag(flag) ? QChar(c) : QChar('-'); };
    return QString() + bit(QFile::ReadOwner, 'r') + bit(QFile::WriteOwner, 'w') + bit(QFile::ExeOwner, 'x') +
           bit(QFile::ReadGroup, 'r') + bit(QFile::WriteGroup, 'w') + bit(QFile::ExeGroup, 'x') +
           bit(QFile::ReadOther, 'r') + bit(QFile::WriteOther, 'w') + bit(QFile::ExeOther, 'x');
}

// An invalid time, such as one that is not available, shows as "-".
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

} // namespace

QStringList FilePropertiesDialog::describe(const QString& path) {
    // Not followed: a link is described as the link it is.
    QFileInfo info(path);
    QStringList lines;
    lines << QStringLiteral("路径: ") + path;
    QString type = QStringLiteral("其他");
    // The link test comes first because QFileInfo's isDir and isFile answer for a link's target. A
    // path that is none of the three, for example one that is missing, stays "其他".
    if (info.isSymLink())
        type = QStringLiteral("符号链接");
    else if (info.isDir())
        type = QStringLiteral("文件夹");
    else if (info.isFile())
        type = QStringLiteral("文件");
    lines << QStringLiteral("类型: ") + type;
    if (info.isSymLink())
        lines << QStringLiteral("链接目标: ") + info.symLinkTarget();
    lines << QStringLiteral("大小: ") + QString::number(info.size()) + QStringLiteral(" 字节");
    lines << QStringLiteral("所有者: ") + info.owner() + QStringLiteral(" (") +
                 QString::number(info.ownerId()) + QStringLiteral(")");
    lines << QStringLiteral("组: ") + info.group() + QStringLiteral(" (") + QString::number(info.groupId()) +
                 QStringLiteral(")");
    lines << QStringLiteral("权限: ") + permissionText(info.permissions());
    lines << QStringLiteral("修改时间: ") + timeText(info.lastModified());
    lines << QStringLiteral("访问时间: ") + timeText(info.lastRead());
    lines << QStringLiteral("更改时间: ") + timeText(info.metadataChangeTime());
    return lines;
}

FilePropertiesDialog::FilePropertiesDialog(const QString& path, QWidget* parent) : QDialog(parent) {
    // The dialog frees itself on close, so a caller can create it with new and show it without
    // keeping a pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("文件属性"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QPlainTextEdit(describe(path).join(QLatin1Char('\n')), this);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected; closing then deletes the dialog through WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(420, 260);
}

} // namespace ui
