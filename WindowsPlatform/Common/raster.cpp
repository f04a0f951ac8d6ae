/*
 * Draws shapes into a row-by-row pixel array; fills, lines and outlines all end in Dot, which
 * alone decides whether a pixel lies on the canvas.
 */
#include "raster.h"

#include <algorithm>
#include <cstdlib>

namespace pc {

// Negative sizes become 0, giving an empty canvas on which every Dot is dropped.
Raster::Raster(int width, int height, Colour fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(static_cast<size_t>(width_) * height_, fill) {}

void Raster::Dot(Point p, Colour colour) {
  if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_) return;
  pixels_[static_cast<size_t>(p.y) * width_ + p.x] = colour;
}

void Raster::Fill(Rect rect, Colour colour) {
  for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, height_); ++y) {
    for (int x = std::max(rect.left, 0); x < std::min(rect.right, width_); ++x) Dot({x, y}, colour);
  }
}

void Raster::Line(Point from, Point to, Colour colour) {
  // The programs draw only horizontal, vertical and 45-degree lines, for
  // which this stepping is exact.
  int dx = to.x - from.x, dy = to.y - from.y;
  int steps = std::max(std::abs(dx), std::abs(dy));
  // Equal end points give no steps, so nothing is drawn and nothing is divided by zero.
  for (int i = 0; i < steps; ++i) {
    // The half step takes the sign of the direction, so both ways round alike: from 5 to 2 gives
    // 5, 4, 3.
    int x = from.x + (dx * i + (dx >= 0 ? steps / 2 : -steps / 2)) / steps;
    int y = from.y + (dy * i + (dy >= 0 ? steps / 2 : -steps / 2)) / steps;
    Dot({x, y}, colour);
  }
}

void Raster::Polyline(std::initializer_list<Point> points, Colour colour) {
  for (auto it = points.begin(); it + 1 < points.end(); ++it) Line(*it, *(it + 1), colour);
}

void Raster::Rectangle(Rect rect, Colour pen, Colour fill) {
  Fill(rect, fill);
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  // Returning to the first corner draws the left side; each line leaves its end pixel to the next.
  Polyline({{rect.left, rect.top},
            {rect.right - 1, rect.top},
            {rect.right - 1, rect.bottom - 1},
            {rect.left, rect.bottom - 1},
            {rect.left, rect.top}},
           pen);
}

}  // namespace pc
