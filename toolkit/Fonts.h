#pragma once

#include <QFont>
#include <QString>

namespace toolkit {

// The family used for Chinese text: "微软雅黑" where it is installed, otherwise the system's
// CJK sans serif font.
QString chineseFontFamily();

// The font of the page captions: the Chinese family, 12 pixels, regular weight.
QFont captionFont();

// Makes the Chinese family at 12 pixels the default of every window, so that captions fit
// the designed control heights whatever the desktop's default font is.
void applyApplicationFont();

} // namespace toolkit
