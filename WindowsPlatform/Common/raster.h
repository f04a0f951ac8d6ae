// A small pixel canvas with the drawing rules of the dialogs' painting:
// rectangles are right- and bottom-exclusive, a line from a to b sets the
// pixels from a up to but not including b. Everything is clipped to the
// canvas. Owner-drawn controls paint into it (headless tests read the
// pixels; the wx windows copy it to the screen).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "colour.h"

namespace pc {

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

class Raster {
 public:
  Raster(int width, int height, Colour fill = {});

  int Width() const { return width_; }
  int Height() const { return height_; }
  Colour At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const std::vector<Colour>& Pixels() const { return pixels_; }

  void Dot(Point p, Colour colour);
  void Fill(Rect rect, Colour colour);
  void Line(Point from, Point to, Colour colour);
  // Lines through the points in turn: a->b->c...
  void Polyline(std::initializer_list<Point> points, Colour colour);
  // Outline in `pen`, inside filled with `fill`.
  void Rectangle(Rect rect, Colour pen, Colour fill);

 private:
  int width_, height_;
  std::vector<Colour> pixels_;
};

}  // namespace pc
