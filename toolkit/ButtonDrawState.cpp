/*
 * Moves an image button between its normal, hover, pressed and disabled states as pointer, focus
 * and enable events arrive, each handler reporting whether a redraw is due. `set` always reports
 * true, so a handler returns false only on the paths that leave the state untouched.
 */
#include "toolkit/ButtonDrawState.h"

namespace toolkit {

bool ButtonDrawState::set(State state) {
    m_state = state;
    return true;
}

bool ButtonDrawState::pointerOver() {
    // A move over a hovered or pressed button changes nothing, so it costs no drawing.
    if (m_state == Hover || m_state == Pressed || m_state == Disabled)
        return false;
    return set(Hover);
}

bool ButtonDrawState::pointerLeft() {
    if (m_state == Disabled)
        return false;
    return set(Normal);
}

bool ButtonDrawState::pressed() {
    if (m_state == Disabled)
        return false;
    return set(Pressed);
}

// A release ends in hover only when it follows a press and the pointer is still inside; any other
// release ends in normal.
bool ButtonDrawState::released(bool inside) {
    if (m_state == Disabled)
        return false;
    return set(m_state == Pressed && inside ? Hover : Normal);
}

bool ButtonDrawState::focusIn() {
    m_focus = true;
    return m_state == Pressed ? set(Hover) : false;
}

bool ButtonDrawState::focusOut() {
    m_focus = false;
    return m_state == Hover ? set(Normal) : false;
}

bool ButtonDrawState::enabledChanged(bool enabled) {
    return set(enabled ? Normal : Disabled);
}

// `hasImage` is indexed by the state's value 0 to 3. For example, Pressed (2) with hasImage
// {1,1,0,1} falls back to Normal.
ButtonDrawState::State ButtonDrawState::imageFor(State state, const std::array<bool, 4>& hasImage) {
    return state != Normal && hasImage[state] ? state : Normal;
}

} // namespace toolkit
