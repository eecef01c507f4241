/*
 * Checks that a DropTarget registered on a window turns a drop into one dropped signal per local
 * file, in URL order, and skips other URLs. A drag holding only remote URLs is refused.
 */
#include "toolkit/DropTarget.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sends the events in the order a drag would. The drop goes out only when the enter was accepted,
// so a target that refuses the drag at its start gives false.
bool sendDrop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST(DropTarget, ReportsLocalItemsDroppedOnItsWindow) {
    QWidget window;
    auto* target = new toolkit::DropTarget(&window);
    target->registerOn(&window);
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_TRUE(target->isHidden());
    QSignalSpy spy(target, &toolkit::DropTarget::dropped);

    // Of three URLs, the remote one gives no signal. The spaces and non-ASCII characters of the
    // local paths come through unchanged.
    EXPECT_TRUE(sendDrop(&window, {QUrl::fromLocalFile("/tmp/a dir"), QUrl("https://example.org/x"),
                                   QUrl::fromLocalFile("/tmp/文件")}));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "/tmp/a dir");
    EXPECT_EQ(spy.at(1).at(0).toString(), "/tmp/文件");

    // With only a remote URL, the enter is refused and no new signal comes.
    EXPECT_FALSE(sendDrop(&window, {QUrl("https://example.org/only-remote")}));
    EXPECT_EQ(spy.count(), 2);
}
