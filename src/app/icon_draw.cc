// Build-time tool: draws the application icon with cairo and writes it as hicolor PNGs.
//
//   ledgerwick-icons OUT_DIR
//
// writes OUT_DIR/hicolor/<n>x<n>/apps/ledgerwick.png for the usual sizes. The drawing is
// ours: a ledger sheet with ruled lines and a ticked total on a rounded teal tile.
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Draws on a 256-unit square; the caller scales.
void draw(cairo_t* cr) {
  // Tile.
  cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, 0, 256);
  cairo_pattern_add_color_stop_rgb(tile, 0, 0.06, 0.52, 0.48);
  cairo_pattern_add_color_stop_rgb(tile, 1, 0.04, 0.36, 0.34);
  rounded_rect(cr, 8, 8, 240, 240, 52);
  cairo_set_source(cr, tile);
  cairo_fill(cr);
  cairo_pattern_destroy(tile);

  // Sheet with a folded corner.
  cairo_move_to(cr, 60, 40);
  cairo_line_to(cr, 164, 40);
  cairo_line_to(cr, 200, 76);
  cairo_line_to(cr, 200, 216);
  cairo_line_to(cr, 60, 216);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.98, 0.98, 0.96);
  cairo_fill(cr);
  cairo_move_to(cr, 164, 40);
  cairo_line_to(cr, 164, 76);
  cairo_line_to(cr, 200, 76);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.80, 0.86, 0.85);
  cairo_fill(cr);

  // Ruled lines.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 10);
  cairo_set_source_rgb(cr, 0.55, 0.62, 0.62);
  const double ys[] = {92, 120, 148};
  for (double y : ys) {
    cairo_move_to(cr, 82, y);
    cairo_line_to(cr, y == 92 ? 140 : 178, y);
    cairo_stroke(cr);
  }

  // The total, underlined, with a tick.
  cairo_set_source_rgb(cr, 0.96, 0.62, 0.12);
  cairo_set_line_width(cr, 12);
  cairo_move_to(cr, 120, 186);
  cairo_line_to(cr, 178, 186);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.06, 0.52, 0.48);
  cairo_set_line_width(cr, 11);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 80, 180);
  cairo_line_to(cr, 92, 194);
  cairo_line_to(cr, 110, 168);
  cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ledgerwick-icons OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    const auto dir = out / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 256.0, size / 256.0);
    draw(cr);
    cairo_destroy(cr);
    const auto file = (dir / "ledgerwick.png").string();
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::cerr << "ledgerwick-icons: could not write " << file << ": "
                << cairo_status_to_string(status) << "\n";
      return 1;
    }
  }
  return 0;
}
