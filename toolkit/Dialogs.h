#pragma once

#include <QString>

class QWidget;

namespace toolkit {

// The folder browser, the open-file dialog and a one-line input box; all give "" when cancelled. Tests switch
// on scripting, which answers with queued texts (or "") without showing a window.
class Dialogs {
public:
    static QString browseFolder(QWidget* parent, const QString& title);
    static QString openFile(QWidget* parent);
    // A small box with `label` above a line of text to type, prefilled with `initial`.
    static QString askText(QWidget* parent, const QString& title, const QString& label,
                           const QString& initial = {});

    static void setScripted(bool scripted);
    static void setNextAnswer(const QString& answer);
};

} // namespace toolkit
