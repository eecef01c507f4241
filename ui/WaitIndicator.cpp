/*
 * Shows the label on the first begin and hides it when every job has ended.
 */
#include "ui/WaitIndicator.h"

#include <QWidget>

namespace ui {

void WaitIndicator::begin() {
    if (m_jobs++ == 0) {
        m_label.show();
        m_label.raise();
    }
}

void WaitIndicator::end() {
    if (m_jobs > 0 && --m_jobs == 0)
        m_label.hide();
}

} // namespace ui
