#pragma once

class QWidget;

namespace ui {

// The window's "请稍等..." label, shown while any background job of the log (a hash, a cloud
// scan) runs. Each job calls begin() when it starts and end() when it is over; the GUI thread
// only.
class WaitIndicator {
public:
    explicit WaitIndicator(QWidget& label) : m_label(label) {}
    WaitIndicator(const WaitIndicator&) = delete;
    WaitIndicator& operator=(const WaitIndicator&) = delete;

    void begin();
    void end();

private:
    QWidget& m_label;
    int m_jobs = 0;
};

} // namespace ui
