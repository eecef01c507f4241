/*
 * Shows the folder, open-file and text-input dialogs, unless scripting is on; then each call
 * instead pops the next queued answer from one process-wide script.
 */
#include "toolkit/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

#include <deque>

namespace toolkit {
namespace {

struct Script {
    bool enabled = false;
    std::deque<QString> answers;
};

Script& script() {
    static Script s;
    return s;
}

// Returns false only when scripting is off. With scripting on, an empty queue answers "", the same
// as a cancel.
bool scriptedAnswer(QString& answer) {
    Script& s = script();
    if (!s.enabled)
        return false;
    answer.clear();
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    return true;
}

} // namespace

QString Dialogs::browseFolder(QWidget* parent, const QString& title) {
    QString answer;
    if (scriptedAnswer(answer))
        return answer;
    return QFileDialog::getExistingDirectory(parent, title);
}

QString Dialogs::openFile(QWidget* parent) {
    QString answer;
    if (scriptedAnswer(answer))
        return answer;
    return QFileDialog::getOpenFileName(parent);
}

QString Dialogs::askText(QWidget* parent, const QString& title, const QString& label,
                         const QString& initial) {
    QString answer;
    if (scriptedAnswer(answer))
        return answer;
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // `getText` can return the prefilled text even when the box is cancelled, so `ok` decides, and
    // a cancel gives "".
    return ok ? text : QString();
}

void Dialogs::setScripted(bool scripted) {
    // Switching scripting on or off also discards any answers still queued.
    script() = Script{scripted, {}};
}

void Dialogs::setNextAnswer(const QString& answer) {
    script().answers.push_back(answer);
}

} // namespace toolkit
