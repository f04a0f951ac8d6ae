#include "screenshot.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/image.h>

#include <filesystem>

namespace pc {

namespace {

// The few GTK/GDK calls that read a window's own pixels, found in the
// toolkit wx has already loaded. (Reading the root window instead gives
// undefined pixels for windows of another depth on a virtual display.)
struct Toolkit {
  void* (*widget_get_window)(void*);
  void* (*pixbuf_get_from_window)(void*, int, int, int, int);
  int (*pixbuf_get_width)(const void*);
  int (*pixbuf_get_height)(const void*);
  int (*pixbuf_get_rowstride)(const void*);
  int (*pixbuf_get_n_channels)(const void*);
  unsigned char* (*pixbuf_get_pixels)(const void*);
  void (*object_unref)(void*);

  bool Load() {
    return Find(widget_get_window, "gtk_widget_get_window") &&
           Find(pixbuf_get_from_window, "gdk_pixbuf_get_from_window") &&
           Find(pixbuf_get_width, "gdk_pixbuf_get_width") && Find(pixbuf_get_height, "gdk_pixbuf_get_height") &&
           Find(pixbuf_get_rowstride, "gdk_pixbuf_get_rowstride") &&
           Find(pixbuf_get_n_channels, "gdk_pixbuf_get_n_channels") &&
           Find(pixbuf_get_pixels, "gdk_pixbuf_get_pixels") && Find(object_unref, "g_object_unref");
  }
  template <typename F>
  static bool Find(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
  }
};

}  // namespace

bool SaveScreenshot(wxWindow* window, const std::string& png_path) {
  static Toolkit toolkit;
  static const bool loaded = toolkit.Load();
  if (!loaded) return false;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  window->Update();
  wxTheApp->Yield(true);
  void* gdk_window = toolkit.widget_get_window(window->GetHandle());
  wxSize size = window->GetSize();
  if (!gdk_window || size.x <= 0 || size.y <= 0) return false;
  void* pixbuf = toolkit.pixbuf_get_from_window(gdk_window, 0, 0, size.x, size.y);
  if (!pixbuf) return false;
  int width = toolkit.pixbuf_get_width(pixbuf), height = toolkit.pixbuf_get_height(pixbuf);
  int stride = toolkit.pixbuf_get_rowstride(pixbuf), channels = toolkit.pixbuf_get_n_channels(pixbuf);
  const unsigned char* pixels = toolkit.pixbuf_get_pixels(pixbuf);
  wxImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = pixels + y * stride + x * channels;
      image.SetRGB(x, y, p[0], p[1], p[2]);
    }
  }
  toolkit.object_unref(pixbuf);
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(png_path).parent_path(), ignored);
  return image.SaveFile(wxString::FromUTF8(png_path.c_str()), wxBITMAP_TYPE_PNG);
}

}  // namespace pc
