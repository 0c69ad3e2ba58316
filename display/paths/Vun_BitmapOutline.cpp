/*
 * Turns the alpha of a pixel rectangle into a polygon. TraceBitmapOutline cuts the rectangle to
 * the image, finds the first filled pixel and walks the lattice points around it, with Step
 * choosing each move from the four pixels that meet at a point. The closed walk is thinned by
 * SimplifyOutline and reversed. Bad arguments, an empty region and a walk that fails to close all
 * give an empty result.
 */
#include "Vun_BitmapOutline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vun {

namespace {

enum Direction { kNone, kUp, kDown, kLeft, kRight };

// Reads pixels by coordinates relative to the region. The pixel memory is borrowed and must
// outlive the object.
class Pixels {
public:
    Pixels(const uint8_t* pixels, const OutlineRegion& region, int32_t bytesPerPixel, int32_t bytesPerRow,
           int32_t alphaOffset)
        : fPixels(pixels),
          fRegion(region),
          fBytesPerPixel(bytesPerPixel),
          fBytesPerRow(bytesPerRow),
          fAlphaOffset(alphaOffset) {}

    // Outside the region every pixel is empty, so the region's own edges
    // are part of the boundary.
    bool Filled(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= fRegion.width || y >= fRegion.height) {
            return false;
        }
        // Widened before multiplying, so that large images do not overflow 32 bits. With region
        // corner (2, 1), 4 bytes per pixel, 40 per row and alpha at 3, pixel (0, 0) is at 40 + 8 +
        // 3 = 51.
        const size_t offset = static_cast<size_t>(fRegion.y + y) * static_cast<size_t>(fBytesPerRow) +
                              static_cast<size_t>(fRegion.x + x) * static_cast<size_t>(fBytesPerPixel) +
                              static_cast<size_t>(fAlphaOffset);
        return fPixels[offset] != 0;
    }

private:
    const uint8_t* fPixels;
    OutlineRegion fRegion;
    int32_t fBytesPerPixel;
    int32_t fBytesPerRow;
    int32_t fAlphaOffset;
};

// Picks the move that keeps filled pixels on the walker's left. State adds 1 for the upper left
// pixel, 2 for the upper right, 4 for the lower left and 8 for the lower right. In 6 and 9 two
// filled pixels touch only at a corner; the previous move tells which one is being followed, and
// the walk stays with it, so a diagonal contact does not join regions.
Direction Step(int state, Direction previous) {
    switch (state) {
    case 1:
    case 5:
    case 13:
        return kUp;
    case 2:
    case 3:
    case 7:
        return kRight;
    case 4:
    case 12:
    case 14:
        return kLeft;
    case 8:
    case 10:
    case 11:
        return kDown;
    case 6:
        return previous == kUp ? kLeft : kRight;
    case 9:
        return previous == kRight ? kUp : kDown;
    default:
        // 0 and 15 lie off the boundary: the walk has lost its edge.
        return kNone;
    }
}

// Distance of q from the line through f and l.
double Distance(const Vertex2& q, const Vertex2& f, const Vertex2& l) {
    // Measures to the endless line, not to the stretch between f and l. A vertical line has no
    // slope and is handled below. For q (1, 1), f (0, 1) and l (1, 0) the slope is -1, the
    // intercept 1 and the distance about 0.71.
    if (f.x != l.x) {
        const double slope = (static_cast<double>(l.y) - f.y) / (static_cast<double>(l.x) - f.x);
        const double intercept = f.y - slope * f.x;
        return std::fabs(intercept + slope * q.x - q.y) / std::sqrt(slope * slope + 1.0);
    }
    return std::fabs(static_cast<double>(q.x) - f.x);
}

} // namespace

std::vector<Vertex2> TraceBitmapOutline(const uint8_t* pixels, const OutlineRegion& requested, int32_t imageWidth,
                                        int32_t imageHeight, int32_t alphaOffset, float tolerance,
                                        int32_t bytesPerPixel, int32_t bytesPerRow) {
    std::vector<Vertex2> result;
    if (!pixels || imageWidth <= 0 || imageHeight <= 0 || bytesPerPixel <= 0 || alphaOffset < 0 ||
        alphaOffset >= bytesPerPixel) {
        return result;
    }
    if (bytesPerRow <= 0) {
        bytesPerRow = imageWidth * bytesPerPixel;
    }
    // A sheet frame may reach past its image: only the image is read.
    OutlineRegion region = requested;
    region.x = std::max(region.x, 0);
    region.y = std::max(region.y, 0);
    // The far edge comes from the requested x, so cutting the near edge does not move it: x -2 and
    // width 10 on an image 6 wide give x 0 and width 6.
    region.width = std::min(requested.x + requested.width, imageWidth) - region.x;
    region.height = std::min(requested.y + requested.height, imageHeight) - region.y;
    if (region.width <= 0 || region.height <= 0) {
        return result;
    }
    const Pixels image(pixels, region, bytesPerPixel, bytesPerRow, alphaOffset);

    int32_t startX = -1;
    int32_t startY = -1;
    // Scanning row by row means nothing is filled above the start pixel or to its left. The walk
    // therefore begins in state 8, moving down, and never needs a previous direction for its first
    // step.
    for (int32_t y = 0; y < region.height && startX < 0; ++y) {
        for (int32_t x = 0; x < region.width; ++x) {
            if (image.Filled(x, y)) {
                startX = x;
                startY = y;
                break;
            }
        }
    }
    if (startX < 0) {
        return result;
    }

    // A closed boundary passes each lattice edge at most once; a walk longer
    // than that does not close.
    const int64_t limit = 2 * (static_cast<int64_t>(region.width) + 1) * (static_cast<int64_t>(region.height) + 1);
    std::vector<Vertex2> walked;
    int32_t j = startX;
    int32_t k = startY;
    Direction previous = kNone;
    for (int64_t steps = 0;; ++steps) {
        if (steps > limit) {
            return result;
        }
        const int state = (image.Filled(j - 1, k - 1) ? 1 : 0) + (image.Filled(j, k - 1) ? 2 : 0) +
                          (image.Filled(j - 1, k) ? 4 : 0) + (image.Filled(j, k) ? 8 : 0);
        const Direction direction = Step(state, previous);
        if (direction == kNone) {
            return result;
        }
        if (j <= region.width && k >= 0 && k <= region.height) {
            walked.push_back(Vertex2{static_cast<float>(j), static_cast<float>(k)});
        }
        switch (direction) {
        case kUp:
            --k;
            break;
        case kDown:
            ++k;
            break;
        case kLeft:
            --j;
            break;
        default:
            ++j;
            break;
        }
        previous = direction;
        // Tested after the move, so the start point is stored once and not repeated at the end. A
        // lone pixel at (0, 0) walks (0, 0), (0, 1), (1, 1), (1, 0).
        if (j == startX && k == startY) {
            break;
        }
    }
    result = SimplifyOutline(walked, tolerance);
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<Vertex2> SimplifyOutline(const std::vector<Vertex2>& points, float tolerance) {
    const size_t n = points.size();
    if (n < 3) {
        return points;
    }
    // The stretches still to look at, without recursion: long outlines
    // would otherwise nest one call per point.
    std::vector<bool> keep(n, false);
    keep[0] = keep[n - 1] = true;
    std::vector<std::pair<size_t, size_t>> stretches{{0, n - 1}};
    while (!stretches.empty()) {
        // The pair is copied, so it stays valid after the pop and while new stretches are added.
        const auto [first, last] = stretches.back();
        stretches.pop_back();
        double farthest = 0.0;
        size_t at = first;
        for (size_t i = first + 1; i < last; ++i) {
            const double d = Distance(points[i], points[first], points[last]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // With a tolerance of zero or more, a split point lies strictly between the ends, so both
        // parts are shorter and the loop ends. At tolerance 0 points exactly on the line are still
        // dropped.
        if (tolerance < farthest) {
            keep[at] = true;
            stretches.emplace_back(first, at);
            stretches.emplace_back(at, last);
        }
    }
    std::vector<Vertex2> result;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) {
            result.push_back(points[i]);
        }
    }
    return result;
}

} // namespace Vun
