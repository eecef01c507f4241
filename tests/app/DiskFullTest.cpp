// Saving on a full filesystem: the settings, the intercept list and the log export each leave
// the old file as it was and tell the user, through the whole program. A small tmpfs is
// mounted for it, which needs root.
#include "app/Application.h"
#include "intercept/InterceptAddWindow.h"
#include "intercept/InterceptListWindow.h"
#include "log/CsvExport.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"
#include "ui_InterceptAddWindow.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A tmpfs of a few pages on a private folder, unmounted with the object.
class SmallFilesystem {
public:
    SmallFilesystem() {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                            MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallFilesystem() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    int error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    // Takes every free block; true once a write has failed for want of space.
    bool fill() const {
        const int fd =
            ::open(QFile::encodeName(m_dir.file("filler")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        int written = 0;
        while (written < 1024 && ::write(fd, block.data(), block.size()) > 0)
            ++written;
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    TempDir m_dir;
    bool m_mounted = false;
    int m_error = 0;
};

// Keeps the current directory of the process, where the export goes, and restores it.
struct CurrentDirectory {
    explicit CurrentDirectory(const QString& path) { QDir::setCurrent(path); }
    ~CurrentDirectory() { QDir::setCurrent(previous); }
    QString previous = QDir::currentPath();
};

// The one box the save showed: a warning that names the file.
void expectToldAbout(const QString& file) {
    std::vector<toolkit::MessageRecord> shown;
    (void)QTest::qWaitFor(
        [&] {
            auto more = toolkit::MessageBox::takeShown();
            shown.insert(shown.end(), more.begin(), more.end());
            return !shown.empty();
        },
        10000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);
    EXPECT_TRUE(shown[0].text.contains(file)) << shown[0].text.toStdString();
}

} // namespace

TEST(DiskFull, SavesKeepTheOldFileAndTellTheUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small filesystem to fill needs root";
    SmallFilesystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << "this root may not mount a filesystem here: " << std::strerror(disk.error());
    const QString settingsFile = disk.path() + "/config.ini";
    const std::string oldSettings =
        "[设置]\n弹窗提示=真\n拦截列表=D41D8CD98F00B204E9800998ECF8427E|分||隔|old|结||束|\n";
    writeFile(settingsFile, oldSettings);
    const QString exportFile = disk.path() + "/" + QString::fromUtf8(eventlog::kExportFileName);
    writeFile(exportFile, "good old export");

    app::Application application{disk.path()};
    application.start();
    // A short log: its export fits in the file's buffer and is written only as it is committed.
    for (int i = 0; i < 3; ++i)
        application.log().append(eventlog::CellTexts{"创建", "t", "/some/file" + std::to_string(i), "-", "-"},
                                 eventlog::StatusImage::Created);
    toolkit::MessageBox::takeShown();
    ASSERT_TRUE(disk.fill());
    Ui::MainWindow& form = application.mainWindow()->form();

    // The settings page's "保存".
    form.按钮4->click();
    expectToldAbout(settingsFile);
    EXPECT_EQ(readFile(settingsFile).toStdString(), oldSettings);

    // The intercept list, saved as its window closes.
    intercept::InterceptListWindow* list = application.openInterceptList();
    intercept::InterceptAddWindow* add = list->openAddWindow();
    add->setMd5(QString(32, 'A'));
    QTest::mouseClick(add->form().超级按钮2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(list->saveAndClose());
    expectToldAbout(settingsFile);
    EXPECT_EQ(readFile(settingsFile).toStdString(), oldSettings);

    // The export, into the current directory.
    {
        CurrentDirectory here(disk.path());
        form.按钮2->click();
        expectToldAbout(exportFile);
    }
    EXPECT_EQ(readFile(exportFile), "good old export");
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"config.ini", "filler", QString::fromUtf8(eventlog::kExportFileName)}));
}
