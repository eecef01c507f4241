#include "toolkit/CoalescedUpdate.h"

#include "toolkit/GuiThread.h"

namespace toolkit {

CoalescedUpdate::CoalescedUpdate(QObject* context, std::function<void()> update)
    : m_context(context), m_update(std::move(update)) {}

void CoalescedUpdate::request() {
    if (isGuiThread()) {
        m_queued.store(false);
        m_update();
        return;
    }
    if (m_queued.exchange(true))
        return;
    // The context owns this object: the queued call dies with it, and `this` with the context.
    postToGui(m_context, [this] {
        if (m_queued.exchange(false))
            m_update();
    });
}

} // namespace toolkit
