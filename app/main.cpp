/*
 * Program entry: reads the command line under a bare core application, picks the windowing
 * platform, then builds the Qt application and the Application and runs the event loop. Help,
 * version and bad options end the program before any display is opened, and only --watch carries
 * on into the windows. A termination signal closes the main window as its close button does, and
 * Application's finished signal ends the event loop.
 */
#include "app/Application.h"
#include "app/PlatformChoice.h"
#include "assets/Images.h"
#include "platform/TerminationSignals.h"
#include "toolkit/Fonts.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace {

// Printed by --version and set as the application version on both application objects.
const QString kVersion = QStringLiteral("2014.11");

struct CommandLine {
    std::optional<int> exitCode; // set when the program ends here, having printed what was asked
    // The PATH given with --watch; empty when the option is absent or the program ends early.
    std::optional<QString> watch;
};

// Reads the command line before any window system is touched, so that --help, --version and a
// wrong option work where there is no display.
CommandLine readCommandLine(int argc, char** argv) {
    // Destroyed when this function returns, before main builds the QApplication, because Qt allows
    // only one application object at a time.
    QCoreApplication cli(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationVersion(kVersion);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("文件操作监控 / a file-operation monitor"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("Fills the path box with PATH and starts monitoring it."),
                                   QStringLiteral("PATH"));
    parser.addOption(watch);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        // Exit code 2 for an unknown option or a missing PATH, with the error printed before the
        // help text.
        return {2, {}};
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return {0, {}};
    }
    if (parser.isSet(version)) {
        std::printf("Quorvel %s\n", qPrintable(kVersion));
        return {0, {}};
    }
    // The program takes no plain arguments; any one of them gets the same exit code 2 as a bad
    // option.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "Unexpected argument: %s\n\n%s", qPrintable(parser.positionalArguments().first()),
                     qPrintable(parser.helpText()));
        return {2, {}};
    }
    if (parser.isSet(watch))
        return {std::nullopt, parser.value(watch)};
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    // This must run before the QApplication is constructed, because that is when Qt reads
    // QT_QPA_PLATFORM to load its platform plugin.
    if (const auto platform = app::platformOverride(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                                    qgetenv("DISPLAY"), qgetenv("XDG_SESSION_TYPE")))
        qputenv("QT_QPA_PLATFORM", *platform);
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(kVersion);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.quorvel.Quorvel"));

    // The hidden auxiliary windows must not end the program; it ends when the main window
    // has shut everything down.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(assets::appIcon());
    toolkit::applyApplicationFont();

    app::Application application;
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &application,
                     &app::Application::requestExit);
    // Queued, so the quit is posted and runs once control is back in the event loop rather than
    // inside the code that emitted finished.
    QObject::connect(&application, &app::Application::finished, &qtApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    application.start();
    // Runs after start, which builds the main window whose path box this fills.
    if (commandLine.watch)
        application.watch(*commandLine.watch);
    QApplication::exec();
    return 0;
}
