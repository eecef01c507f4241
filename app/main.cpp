#include "app/Application.h"
#include "assets/Images.h"
#include "platform/TerminationSignals.h"
#include "toolkit/Fonts.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    // The hidden auxiliary windows must not end the program; it ends when the main window
    // has shut everything down.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(assets::appIcon());
    toolkit::applyApplicationFont();

    app::Application application;
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &application,
                     &app::Application::requestExit);
    QObject::connect(&application, &app::Application::finished, &qtApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    application.start();
    QApplication::exec();
    return 0;
}
