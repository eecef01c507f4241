/*
 * Checks the logic behind the image controls without widgets. placeImage is tested for each
 * background type with traced numbers, and fitImage on sizes whose products overflow an int. The
 * ButtonDrawState machine is driven by pointer, button, focus and enabling steps, each step's
 * result telling whether to redraw, along with its image fallback. MoveResize::resolve is shown
 * keeping the current values for the ones left out.
 */
#include "toolkit/ButtonDrawState.h"
#include "toolkit/ImagePlacement.h"
#include "toolkit/MoveResize.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using toolkit::ButtonDrawState;
using toolkit::ImagePlacement;
using toolkit::ImageSize;

TEST(ImagePlacement, EachBackgroundTypePlacesTheImage) {
    struct Case {
        int type;
        ImageSize image;
        ImageSize control;
        ImagePlacement expected;
    };
    // Trace of the first case: 100×50 on 40×40 scales the width to 40 and the height to 50·40/100
    // = 20, then centres it at (40−20)/2 = 10, giving {0, 10, 40, 20}. A 0×0 image lands at the
    // centre, 20,20.
    const Case cases[] = {
        // shrunk to fit, never enlarged, centred with truncation
        {2, {100, 50}, {40, 40}, {0, 10, 40, 20}},
        {2, {30, 60}, {40, 40}, {10, 0, 20, 40}},
        {2, {20, 10}, {40, 40}, {10, 15, 20, 10}},
        {2, {41, 3}, {40, 40}, {0, 19, 40, 2}},   // 3*40/41 = 2, (40-2)/2 = 19
        {2, {7, 100}, {40, 40}, {19, 0, 2, 40}},  // 7*40/100 = 2
        {2, {45, 90}, {40, 40}, {10, 0, 20, 40}}, // both steps: 40x80, then 20x40
        {2, {13, 13}, {16, 16}, {1, 1, 13, 13}},  // (16-13)/2 truncated
        {2, {0, 0}, {40, 40}, {20, 20, 0, 0}},
        // stretched over the whole control
        {1, {13, 7}, {16, 16}, {0, 0, 16, 16}},
        {1, {100, 50}, {40, 40}, {0, 0, 40, 40}},
        // own size at the top-left corner, also when larger than the control; unknown types alike
        {0, {13, 13}, {16, 16}, {0, 0, 13, 13}},
        {0, {100, 50}, {40, 40}, {0, 0, 100, 50}},
        {7, {13, 7}, {16, 16}, {0, 0, 13, 7}},
    };
    // The message names the failing case by type and sizes.
    for (const Case& c : cases)
        EXPECT_EQ(toolkit::placeImage(c.type, c.image, c.control), c.expected)
            << "type " << c.type << ", " << c.image.width << "x" << c.image.height << " on "
            << c.control.width << "x" << c.control.height;
}

TEST(ImagePlacement, FittingHugeImagesDoesNotOverflow) {
    // 2e9 times 300 is far above the int range. The ratio 2e9 : 1.5e9 is 4 : 3, the same as 400 :
    // 300, so an exact fit fills the control.
    EXPECT_EQ(toolkit::fitImage({2'000'000'000, 1'500'000'000}, {400, 300}), (ImageSize{400, 300}));
}

namespace {

using Step = std::function<bool(ButtonDrawState&)>;

// Runs the steps and returns the state after each, failing when a step did not redraw.
std::vector<int> statesAfter(ButtonDrawState& button, const std::vector<Step>& steps) {
    // The state is read after each step, so the list shows the whole path and not just its end.
    std::vector<int> states;
    for (const Step& step : steps) {
        EXPECT_TRUE(step(button)) << "step " << states.size() << " did not redraw";
        states.push_back(button.state());
    }
    return states;
}

// Each step returns what the matching ButtonDrawState call returns; statesAfter takes true to mean
// that a redraw is due.
const Step over = [](ButtonDrawState& b) { return b.pointerOver(); };
const Step leave = [](ButtonDrawState& b) { return b.pointerLeft(); };
const Step press = [](ButtonDrawState& b) { return b.pressed(); };
const Step releaseInside = [](ButtonDrawState& b) { return b.released(true); };
const Step releaseOutside = [](ButtonDrawState& b) { return b.released(false); };

} // namespace

TEST(ButtonDrawState, PointerAndButtonMoveTheStates) {
    ButtonDrawState button;
    EXPECT_EQ(button.state(), ButtonDrawState::Normal);
    // As ints, the states run 0 normal, 1 hover, 2 pressed, as these expectations show.
    EXPECT_EQ(statesAfter(button, {over, press, releaseInside}), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(statesAfter(button, {leave}), (std::vector<int>{0}));
    // Even a release outside after the leave already made the state normal must still report a
    // redraw.
    EXPECT_EQ(statesAfter(button, {over, press, leave, releaseOutside}), (std::vector<int>{1, 2, 0, 0}));
    // A press released outside without a leave seen first still ends in the normal state.
    EXPECT_EQ(statesAfter(button, {over, press, releaseOutside}), (std::vector<int>{1, 2, 0}));

    // Moves over a hovered or pressed button change nothing and draw nothing.
    button.pointerOver();
    // A second move over an already hovered button returns false.
    EXPECT_FALSE(button.pointerOver());
    button.pressed();
    EXPECT_FALSE(button.pointerOver());
    EXPECT_EQ(button.state(), ButtonDrawState::Pressed);
}

TEST(ButtonDrawState, FocusAndEnabling) {
    ButtonDrawState button;
    button.pressed();
    // The press left the state pressed; gaining focus turns it into hover.
    EXPECT_TRUE(button.focusIn());
    EXPECT_TRUE(button.hasFocus());
    EXPECT_EQ(button.state(), ButtonDrawState::Hover);
    EXPECT_TRUE(button.focusOut());
    EXPECT_FALSE(button.hasFocus());
    EXPECT_EQ(button.state(), ButtonDrawState::Normal);
    // Focus on a normal button changes nothing, so it asks for no redraw.
    EXPECT_FALSE(button.focusIn()); // normal stays normal
    EXPECT_EQ(button.state(), ButtonDrawState::Normal);

    EXPECT_TRUE(button.enabledChanged(false));
    EXPECT_EQ(button.state(), ButtonDrawState::Disabled);
    // A disabled button ignores the pointer.
    EXPECT_FALSE(button.pointerOver());
    EXPECT_FALSE(button.pressed());
    EXPECT_FALSE(button.released(true));
    EXPECT_FALSE(button.pointerLeft());
    EXPECT_EQ(button.state(), ButtonDrawState::Disabled);
    // Enabling leads to the normal state, whatever the state before the disable.
    EXPECT_TRUE(button.enabledChanged(true));
    EXPECT_EQ(button.state(), ButtonDrawState::Normal);
}

TEST(ButtonDrawState, StatesWithoutTheirOwnImageShowTheNormalOne) {
    using S = ButtonDrawState;
    // Each array flags, in the order Normal, Hover, Pressed, Disabled, whether that state has its
    // own image.
    const std::array<bool, 4> all{true, true, true, true};
    const std::array<bool, 4> normalOnly{true, false, false, false};
    const std::array<bool, 4> disabledOnly{false, false, false, true};
    for (S::State state : {S::Normal, S::Hover, S::Pressed, S::Disabled}) {
        EXPECT_EQ(S::imageFor(state, all), state);
        EXPECT_EQ(S::imageFor(state, normalOnly), S::Normal);
    }
    EXPECT_EQ(S::imageFor(S::Disabled, disabledOnly), S::Disabled);
    // Hover falls back to Normal even though Normal's flag is false here.
    EXPECT_EQ(S::imageFor(S::Hover, disabledOnly), S::Normal);
}

TEST(MoveResize, LeftOutValuesKeepTheCurrentOnes) {
    const QRect current(10, 20, 30, 40);
    struct Case {
        std::optional<int> left, top, width, height;
        std::optional<QPoint> position;
        std::optional<QSize> size;
    };
    const Case cases[] = {
        {{}, {}, {}, {}, {}, {}},
        {5, {}, {}, {}, QPoint(5, 20), {}},
        {{}, 6, {}, {}, QPoint(10, 6), {}},
        {5, 6, {}, {}, QPoint(5, 6), {}},
        {{}, {}, 50, {}, {}, QSize(50, 40)},
        {{}, {}, {}, 60, {}, QSize(30, 60)},
        {1, {}, {}, 2, QPoint(1, 20), QSize(30, 2)},
        {1, 2, 3, 4, QPoint(1, 2), QSize(3, 4)},
    };
    for (const Case& c : cases) {
        // A position comes back only when left or top is given, with the missing one taken from
        // `current`. A size comes back likewise only for width or height.
        const auto result = toolkit::MoveResize::resolve(current, c.left, c.top, c.width, c.height);
        EXPECT_EQ(result.position, c.position);
        EXPECT_EQ(result.size, c.size);
    }
}
