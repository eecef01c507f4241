#pragma once

#include <QPointer>
#include <QWidget>

namespace toolkit {

// An invisible receiver of files dropped onto a whole window. It sits in the window's form
// like any control; once registered on a window, every local file or folder dropped onto that
// window (outside child controls that take drops themselves) is reported by `dropped`.
class DropTarget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DropTarget)
public:
    explicit DropTarget(QWidget* parent = nullptr);

    void registerOn(QWidget* window);

signals:
    // The local path of a dropped item, one signal per item in the order of the drop.
    void dropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace toolkit
