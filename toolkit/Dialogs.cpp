#include "toolkit/Dialogs.h"

#include <QFileDialog>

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

void Dialogs::setScripted(bool scripted) {
    script() = Script{scripted, {}};
}

void Dialogs::setNextAnswer(const QString& answer) {
    script().answers.push_back(answer);
}

} // namespace toolkit
