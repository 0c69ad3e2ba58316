// Outlines traced from image alpha, for physics bodies shaped like their
// images: the boundary of the first filled region of a pixel rectangle,
// walked with marching squares and thinned with a distance tolerance.
#pragma once

#include "Vun_Vertex2.h"

#include <cstdint>
#include <vector>

namespace Vun {

struct OutlineRegion {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Traces the rectangle region of an image of imageWidth x imageHeight
// pixels; a pixel is filled when its byte at alphaOffset is non-zero. The
// points are lattice points relative to the region's top-left corner (y
// downwards), simplified with tolerance and in reverse walking order. Empty
// when no pixel is filled or the walk does not close. Pixels are
// bytesPerPixel wide and rows bytesPerRow long (imageWidth pixels when 0);
// the region is cut to the image.
std::vector<Vertex2> TraceBitmapOutline(const uint8_t* pixels, const OutlineRegion& region, int32_t imageWidth,
                                        int32_t imageHeight, int32_t alphaOffset, float tolerance,
                                        int32_t bytesPerPixel = 4, int32_t bytesPerRow = 0);

// Drops the points that lie within tolerance of the line through the ends
// of their stretch, splitting each stretch at its farthest point.
std::vector<Vertex2> SimplifyOutline(const std::vector<Vertex2>& points, float tolerance);

} // namespace Vun
