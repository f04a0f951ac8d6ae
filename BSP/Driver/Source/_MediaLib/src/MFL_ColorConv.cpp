// Colour conversion: YUV to RGB565 renderers and the overlay copy. The
// conversion is table-driven: R = Y + CrToR[Cr], G = Y + CbToG[Cb] +
// CrToG[Cr], B = Y + CbToB[Cb], each clamped to 0..255 through a limit table.

#include <string.h>

#include "ColorConv.h"
#include "jpeg_codec.h"

namespace {

constexpr int floor_int(double x) {
  int i = (int)x;
  return x < (double)i ? i - 1 : i;
}
constexpr int round_int(double x) { return floor_int(x + 0.5); }

struct Tables {
  INT16 i16CrToR[256];
  INT16 i16CbToG[256];
  INT16 i16CrToG[256];
  INT16 i16CbToB[256];
  UINT8 u8limit_table[896];  // read at value + 256
};

constexpr Tables make_tables() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.i16CrToR[c] = (INT16)round_int(1.402 * (c - 128));
    t.i16CbToB[c] = (INT16)round_int(1.772 * (c - 128));
    t.i16CbToG[c] = (INT16)floor_int(-0.34414 * (c - 128));
    t.i16CrToG[c] = (INT16)floor_int(-0.71414 * (c - 128));
  }
  for (int i = 0; i < 896; ++i) t.u8limit_table[i] = (UINT8)(i < 256 ? 0 : i < 511 ? i - 256 : 255);
  return t;
}
constexpr Tables kTables = make_tables();

UINT16 rgb565(int y, int cb, int cr) {
  const UINT8* limit = kTables.u8limit_table + 256;
  UINT32 r = limit[y + kTables.i16CrToR[cr]];
  UINT32 g = limit[y + kTables.i16CbToG[cb] + kTables.i16CrToG[cr]];
  UINT32 b = limit[y + kTables.i16CbToB[cb]];
  return (UINT16)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The part of the image inside the display: source and display corners and
// the size.
struct Clip {
  INT sx, sy, dx, dy, w, h;
};

Clip clip(const VPE_T* v) {
  Clip c{0, 0, v->X0, v->Y0, 0, 0};
  if (c.dx < 0) {
    c.sx = -c.dx;
    c.dx = 0;
  }
  if (c.dy < 0) {
    c.sy = -c.dy;
    c.dy = 0;
  }
  c.w = v->nImageWidth - c.sx < v->nVpostWidth - c.dx ? v->nImageWidth - c.sx : v->nVpostWidth - c.dx;
  c.h = v->nImageHeight - c.sy < v->nVpostHeight - c.dy ? v->nImageHeight - c.sy : v->nVpostHeight - c.dy;
  if (c.w < 0) c.w = 0;
  if (c.h < 0) c.h = 0;
  return c;
}

void put_pixel(const VPE_T* v, INT x, INT y, UINT16 pixel) {
  UINT8* at = v->pVpostBuff + ((size_t)y * (size_t)v->nVpostWidth + (size_t)x) * 2;
  at[0] = (UINT8)pixel;
  at[1] = (UINT8)(pixel >> 8);
}

// Renders through 'sample', which gives Y, Cb and Cr of a source pixel.
template <typename Sample>
void render(const VPE_T* v, Sample sample) {
  if (v->pVpostBuff == nullptr) return;
  Clip c = clip(v);
  for (INT row = 0; row < c.h; ++row)
    for (INT col = 0; col < c.w; ++col) {
      int y, cb, cr;
      sample(c.sx + col, c.sy + row, y, cb, cr);
      put_pixel(v, c.dx + col, c.dy + row, rgb565(y, cb, cr));
    }
}

// Planar YUV with chroma rows of half the width, one chroma row for every
// 'lines' image rows.
void render_planar(const VPE_T* v, INT lines) {
  const UINT8* yp = (const UINT8*)JPEG_GET_YADDR();
  const UINT8* up = (const UINT8*)JPEG_GET_UADDR();
  const UINT8* vp = (const UINT8*)JPEG_GET_VADDR();
  if (yp == nullptr || up == nullptr || vp == nullptr) return;
  const size_t width = (size_t)v->nImageWidth;
  render(v, [&](INT x, INT y, int& luma, int& cb, int& cr) {
    size_t chroma = width / 2 * (size_t)(y / lines) + (size_t)(x / 2);
    luma = yp[(size_t)y * width + (size_t)x];
    cb = up[chroma];
    cr = vp[chroma];
  });
}

}  // namespace

extern "C" {

VOID YUV422ToRGB565Render(VPE_T* ptVpe) {
  const UINT8* src = ptVpe->pImageBuff;
  if (src == nullptr) return;
  const size_t stride = (size_t)ptVpe->nImageWidth * 2;
  render(ptVpe, [&](INT x, INT y, int& luma, int& cb, int& cr) {
    const UINT8* pair = src + (size_t)y * stride + (size_t)(x / 2) * 4;  // Y0 Cb Y1 Cr
    luma = pair[(x & 1) * 2];
    cb = pair[1];
    cr = pair[3];
  });
}

VOID PlanarYUV420ToRGB565Render(VPE_T* ptVpe) { render_planar(ptVpe, 2); }

VOID PlanarYUV422ToRGB565Render(VPE_T* ptVpe) { render_planar(ptVpe, 1); }

VOID OverlayRender(VPE_T* ptVpe, UINT8* pOverlayBuff) {
  if (ptVpe->pImageBuff == nullptr || pOverlayBuff == nullptr) return;
  UINT8* overlay = static_cast<UINT8*>(SYS_CACHED(pOverlayBuff));
  Clip c = clip(ptVpe);
  const size_t stride = (size_t)ptVpe->nImageWidth * 2;
  for (INT row = 0; row < c.h; ++row)
    memcpy(overlay + ((size_t)c.dx + (size_t)row * (size_t)ptVpe->nVpostWidth) * 2,
           ptVpe->pImageBuff + (size_t)(c.sy + row) * stride + (size_t)c.sx * 2, (size_t)c.w * 2);
}

}  // extern "C"
