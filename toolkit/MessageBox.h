#pragma once

#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace toolkit {

enum class MessageIcon { None, Information, Question, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRecord {
    QString text;
    QString title;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// The program's modal message boxes. Texts are given as the program writes them (CR LF line
// breaks included) and shown with plain line breaks.
//
// Tests switch on scripting: boxes are then recorded and answered at once without a window,
// so no test ever waits on a modal box.
class MessageBox {
public:
    static MessageAnswer show(QWidget* parent, const QString& text, const QString& title,
                              MessageButtons buttons = MessageButtons::Ok,
                              MessageIcon icon = MessageIcon::None);

    static void setScripted(bool scripted);
    // Answer for the next scripted box; without one, Ok boxes answer Ok and Yes/No boxes No.
    static void setNextAnswer(MessageAnswer answer);
    static std::vector<MessageRecord> takeShown();
};

} // namespace toolkit
