/*
 * Works out where a background image lands on a control: fitImage shrinks the image keeping its
 * proportions, and placeImage uses that result for the centred fit, the stretch or the image's own
 * size.
 */
#include "toolkit/ImagePlacement.h"

#include <cstdint>

namespace toolkit {

ImageSize fitImage(ImageSize image, ImageSize control) {
    // 64-bit products: a large image on a large control must not overflow the scaling.
    std::int64_t width = image.width;
    std::int64_t height = image.height;
    // Only a positive width is ever divided by, so an empty image cannot divide by zero.
    if (width > control.width && width > 0) {
        // For example, 400×200 into 100×100 gives height 200*100/400 = 50 and width 100, and the
        // height step below then leaves it as it is.
        height = height * control.width / width;
        width = control.width;
    }
    if (height > control.height && height > 0) {
        width = width * control.height / height;
        height = control.height;
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

ImagePlacement placeImage(int backgroundType, ImageSize image, ImageSize control) {
    switch (backgroundType) {
    case kStretched:
        return {0, 0, control.width, control.height};
    case kFitted: {
        const ImageSize fitted = fitImage(image, control);
        return {(control.width - fitted.width) / 2, (control.height - fitted.height) / 2, fitted.width,
                fitted.height};
    }
    default:
        return {0, 0, image.width, image.height};
    }
}

} // namespace toolkit
