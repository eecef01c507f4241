#pragma once

#include <QWidget>

namespace toolkit {

// A top-level window built from its designed form: the controls are created by the form's
// setupUi and reached by their designed names through form().
template <class Form> class FormWindow : public QWidget {
public:
    Form& form() { return m_form; }
    const Form& form() const { return m_form; }

protected:
    FormWindow(Qt::WindowFlags flags, QWidget* parent) : QWidget(parent) {
        m_form.setupUi(this);
        setWindowFlags(flags);
    }

    Form m_form;
};

} // namespace toolkit
