#include "screenshot.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/image.h>

#include <filesystem>

namespace pc {

namespace {

// The few GTK and cairo calls that have a widget paint itself, and its
// children, into an image, found in the toolkit wx has already loaded.
// (Reading the screen instead shows what covers the window, or black where
// the window was uncovered and not yet painted again.)
struct Toolkit {
  void* (*image_surface_create)(int format, int width, int height);
  void* (*create)(void* surface);
  void (*destroy)(void* cairo);
  void (*surface_flush)(void* surface);
  void (*surface_destroy)(void* surface);
  unsigned char* (*image_surface_get_data)(void* surface);
  int (*image_surface_get_stride)(void* surface);
  void (*widget_draw)(void* widget, void* cairo);
  int (*widget_get_allocated_width)(void* widget);
  int (*widget_get_allocated_height)(void* widget);

  bool Load() {
    return Find(image_surface_create, "cairo_image_surface_create") && Find(create, "cairo_create") &&
           Find(destroy, "cairo_destroy") && Find(surface_flush, "cairo_surface_flush") &&
           Find(surface_destroy, "cairo_surface_destroy") &&
           Find(image_surface_get_data, "cairo_image_surface_get_data") &&
           Find(image_surface_get_stride, "cairo_image_surface_get_stride") && Find(widget_draw, "gtk_widget_draw") &&
           Find(widget_get_allocated_width, "gtk_widget_get_allocated_width") &&
           Find(widget_get_allocated_height, "gtk_widget_get_allocated_height");
  }
  template <typename F>
  static bool Find(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
  }
};

constexpr int kCairoFormatRgb24 = 1;  // 32 bits a pixel: blue, green, red, unused (little-endian)

}  // namespace

bool SaveScreenshot(wxWindow* window, const std::string& png_path) {
  static Toolkit toolkit;
  static const bool loaded = toolkit.Load();
  if (!loaded || !window->IsShownOnScreen()) return false;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // Pending moves and resizes first: the picture shows the window as laid out.
  wxTheApp->Yield(true);
  void* widget = window->GetHandle();
  const int width = toolkit.widget_get_allocated_width(widget);
  const int height = toolkit.widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return false;
  void* surface = toolkit.image_surface_create(kCairoFormatRgb24, width, height);
  void* cairo = toolkit.create(surface);
  toolkit.widget_draw(widget, cairo);
  toolkit.destroy(cairo);
  toolkit.surface_flush(surface);
  const unsigned char* pixels = toolkit.image_surface_get_data(surface);
  const int stride = toolkit.image_surface_get_stride(surface);
  wxImage image(width, height);
  for (int y = 0; pixels != nullptr && y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = pixels + y * stride + x * 4;
      image.SetRGB(x, y, p[2], p[1], p[0]);
    }
  }
  toolkit.surface_destroy(surface);
  if (pixels == nullptr) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(png_path).parent_path(), ignored);
  return image.SaveFile(wxString::FromUTF8(png_path.c_str()), wxBITMAP_TYPE_PNG);
}

}  // namespace pc
