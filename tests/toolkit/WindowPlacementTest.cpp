#include "toolkit/WindowPlacement.h"
#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

TEST(WindowPlacement, CentredOverTheOwnerAndKeptOnTheScreen) {
    const QRect screen(0, 0, 1280, 1024);
    struct Case {
        QSize window;
        QRect owner;
        QPoint expected;
    };
    const Case cases[] = {
        {{384, 160}, {50, 50, 820, 563}, {268, 251}},    // the list editor over the main window
        {{385, 161}, {50, 50, 820, 563}, {267, 251}},    // odd differences truncate
        {{400, 300}, {-300, -200, 400, 300}, {0, 0}},    // owner partly off the top-left
        {{400, 300}, {1100, 900, 400, 300}, {880, 724}}, // owner partly off the bottom-right
        {{2000, 1500}, {50, 50, 820, 563}, {0, 0}},      // larger than the screen: top-left shows
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolkit::centredOver(c.window, c.owner, screen), c.expected);
    // A screen that does not start at the origin.
    EXPECT_EQ(toolkit::centredOver({100, 100}, {2100, 10, 50, 50}, QRect(1280, 0, 800, 600)),
              QPoint(1980, 0));
}

TEST(WindowPlacement, AWindowOpensCentredOverItsShownOwner) {
    QWidget owner;
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(200, 100);
    toolkit::placeOver(&window, &owner);
    const QPoint centre = owner.frameGeometry().center();
    EXPECT_LE(std::abs(window.geometry().center().x() - centre.x()), 1);
    EXPECT_LE(std::abs(window.geometry().center().y() - centre.y()), 1);
}

// Message boxes are dialogs with the window they belong to as parent: Qt opens them centred
// over that window and on the screen. Checked here on a real (unscripted) box.
TEST(WindowPlacement, MessageBoxesOpenCentredOverTheirWindow) {
    QWidget owner(nullptr, Qt::Window | Qt::FramelessWindowHint);
    owner.setGeometry(300, 200, 820, 563);
    owner.show();
    toolkit::MessageBox::setScripted(false);
    QRect boxGeometry;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000));
        QWidget* box = QApplication::activeModalWidget();
        boxGeometry = box->frameGeometry();
        box->close();
    });
    toolkit::MessageBox::show(&owner, QStringLiteral("提示文字"), QStringLiteral("提示"),
                              toolkit::MessageButtons::Ok, toolkit::MessageIcon::Information);
    toolkit::MessageBox::setScripted(true);
    ASSERT_TRUE(boxGeometry.isValid());
    EXPECT_LE(std::abs(boxGeometry.center().x() - owner.frameGeometry().center().x()), 1);
    EXPECT_LE(std::abs(boxGeometry.center().y() - owner.frameGeometry().center().y()), 1);
}
