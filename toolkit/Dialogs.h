#pragma once

#include <QString>

class QWidget;

namespace toolkit {

// The folder browser and the open-file dialog; both give "" when cancelled. Tests switch on
// scripting, which answers with queued texts (or "") without showing a window.
class Dialogs {
public:
    static QString browseFolder(QWidget* parent, const QString& title);
    static QString openFile(QWidget* parent);

    static void setScripted(bool scripted);
    static void setNextAnswer(const QString& answer);
};

} // namespace toolkit
