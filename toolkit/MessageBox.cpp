#include "toolkit/MessageBox.h"

#include <QMessageBox>
#include <QPointer>

#include <deque>

namespace toolkit {
namespace {

// Boxes are modal and shown on the GUI thread only, so this state needs no lock.
struct Script {
    bool enabled = false;
    std::deque<MessageAnswer> answers;
    std::vector<MessageRecord> shown;
};

Script& script() {
    static Script s;
    return s;
}

QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageAnswer MessageBox::show(QWidget* parent, const QString& text, const QString& title,
                               MessageButtons buttons, MessageIcon icon) {
    Script& s = script();
    if (s.enabled) {
        s.shown.push_back({text, title, buttons, icon});
        MessageAnswer answer = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
        }
        return answer;
    }
    QString shownText = text;
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // On the heap and watched: the program may shut down while the box runs its own event loop,
    // and the box then goes with its parent window instead of being freed twice.
    QPointer<QMessageBox> box = new QMessageBox(
        toQt(icon), title, shownText,
        buttons == MessageButtons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No), parent);
    const int result = box->exec();
    delete box.data();
    if (buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void MessageBox::setScripted(bool scripted) {
    script() = Script{};
    script().enabled = scripted;
}

void MessageBox::setNextAnswer(MessageAnswer answer) {
    script().answers.push_back(answer);
}

std::vector<MessageRecord> MessageBox::takeShown() {
    return std::exchange(script().shown, {});
}

} // namespace toolkit
