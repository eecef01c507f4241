#pragma once

#include <QImage>

#include <gtest/gtest.h>

class QWidget;

namespace testing_support {

// Whether the screen shows `image` at its own size at the top-left corner of `control`,
// composed over what the control's parent shows there without the control (read back by
// grabbing the parent with the control shown, then hidden).
::testing::AssertionResult showsImageOverBackground(QWidget* control, const QImage& image);

} // namespace testing_support
