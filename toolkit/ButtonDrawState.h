#pragma once

#include <array>

namespace toolkit {

// The drawing state of an image button and how input moves it. Every handler returns
// whether the button must be drawn again: a move the user caused redraws even when the state
// (and so the image) stays the same, so the screen always answers the input.
class ButtonDrawState {
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    State state() const { return m_state; }
    bool hasFocus() const { return m_focus; }

    // The pointer entered the button, or moved over it.
    bool pointerOver();
    bool pointerLeft();
    bool pressed();
    // The button was released with the pointer over the button (inside) or elsewhere.
    bool released(bool inside);
    bool focusIn();
    bool focusOut();
    bool enabledChanged(bool enabled);

    // Which state's image to draw: the state's own when it has one, the normal image
    // otherwise (always in the normal state).
    static State imageFor(State state, const std::array<bool, 4>& hasImage);

private:
    bool set(State state);

    State m_state = Normal;
    bool m_focus = false;
};

} // namespace toolkit
