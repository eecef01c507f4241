#pragma once

namespace toolkit {

// Where an image of W×H is drawn on a control of w×h, for the three background types:
// 0 (or any unknown type) at its own size at the top-left corner, 1 stretched over the whole
// control, 2 shrunk to fit (never enlarged) and centred. All arithmetic is on integers,
// divisions truncated toward zero.
struct ImagePlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

enum BackgroundType { kOwnSize = 0, kStretched = 1, kFitted = 2 };

struct ImageSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size W×H takes when shrunk into w×h keeping its proportions; a smaller image keeps its
// size.
ImageSize fitImage(ImageSize image, ImageSize control);
ImagePlacement placeImage(int backgroundType, ImageSize image, ImageSize control);

} // namespace toolkit
