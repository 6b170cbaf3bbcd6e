#include "cloud/qr_code.h"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>

#include "cloud/jwt.h"

namespace lumivane::cloud {
namespace {

struct QrFree {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

void AppendPng(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

constexpr int kQuietZone = 4;

// An 8-bit grey PNG of side × side pixels.
bool WritePng(const std::vector<unsigned char>& rows, const int side, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPng, nullptr);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < side; ++y)
    png_write_row(png, const_cast<png_bytep>(&rows[static_cast<size_t>(y) * side]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> GenerateQRCodeBase64(const std::string& text, int size) {
  if (size <= 0) size = 256;
  std::unique_ptr<QRcode, QrFree> qr(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
  if (!qr) return Error{"qr encode: text cannot be encoded"};
  const int modules = qr->width + 2 * kQuietZone;
  if (size < modules) return Error{"qr encode: size too small for the code"};

  // Each pixel takes the module it falls into, so the image is exactly
  // size × size and every module spans at least one pixel.
  std::vector<unsigned char> rows(static_cast<size_t>(size) * size, 255);
  for (int y = 0; y < size; ++y) {
    const int my = y * modules / size - kQuietZone;
    for (int x = 0; x < size; ++x) {
      const int mx = x * modules / size - kQuietZone;
      if (mx < 0 || my < 0 || mx >= qr->width || my >= qr->width) continue;
      if (qr->data[my * qr->width + mx] & 1) rows[static_cast<size_t>(y) * size + x] = 0;
    }
  }

  std::string out;
  if (!WritePng(rows, size, &out)) return Error{"qr encode: png write failed"};
  return Base64Encode(out);
}

}  // namespace lumivane::cloud
