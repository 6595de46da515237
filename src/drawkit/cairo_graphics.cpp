/*
 * Draws the editor's 2D graphics with Cairo into in-memory pixel surfaces, and supplies the fonts,
 * pictures and shape masks this needs. Surface::graphics opens a CairoGraphics on its pixels;
 * drawing calls describe a Shape, and fill or stroke sets the source from a Brush, tries the shape
 * cache, and otherwise builds and paints the path. Failures throw nothing: they land in
 * lastStatus, and the call draws nothing or a reduced form. Contexts from a Surface are shifted by
 * half a pixel, so calls that copy pixels undo that shift first.
 */
#include "drawkit/cairo_graphics.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "drawkit/live_objects.h"

namespace vantel::ui::cairo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An Argb holds alpha from bit 24, red from 16, green from 8 and blue from 0; `shift` picks the
// channel. The byte 0x80 becomes 128 / 255, about 0.502.
double channel(Argb c, int shift) noexcept { return double((c >> shift) & 0xFFu) / 255.0; }

void setColour(cairo_t* cr, Argb c) noexcept {
  cairo_set_source_rgba(cr, channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
}

// Cairo takes stop colours with straight alpha, as an Argb holds them; premultiplying here would
// darken translucent stops.
void addStop(cairo_pattern_t* p, double offset, Argb c) noexcept {
  cairo_pattern_add_color_stop_rgba(p, offset, channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
}

// `from` + f (`to` - `from`), channel by channel (straight alpha).
Argb mix(Argb from, Argb to, float f) noexcept {
  Argb out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = float((from >> shift) & 0xFFu), b = float((to >> shift) & 0xFFu);
    // The added 0.5 makes the truncating cast below round: from 0 to 255 with f = 0.5 gives 127.5
    // + 0.5 = 128. The clamp after it catches an f outside 0 to 1, whose result would spill into
    // the neighbouring channel.
    float v = a + f * (b - a) + 0.5f;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= Argb(v) << shift;
  }
  return out;
}

// Turns away NaN and infinities before they reach Cairo, whose context keeps its first error for
// good.
bool finite(float v) noexcept { return std::isfinite(v); }

// The key under which a readout font face keeps what it is made of: only its address matters.
cairo_user_data_key_t readoutKey;

// What a readout face keeps alive: Cairo calls `dropReadout` when it lets go of the face.
struct ReadoutFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::unique_ptr<unsigned char[]> bytes;
  // The order matters: the face belongs to the library, so it goes first, and FreeType reads the
  // font from `bytes` without copying, so they must outlive both. As a member, `bytes` is freed
  // after this body has run.
  ~ReadoutFace() {
    if (face) {
      FT_Done_Face(face);
      live::gone(Live::Fonts);
    }
    if (library) FT_Done_FreeType(library);
  }
};

// Pairs with the Faces count made at the end of loadReadout; the Fonts count is taken back by the
// destructor, since a face can fail between the two.
void dropReadout(void* data) noexcept {
  live::gone(Live::Faces);
  delete static_cast<ReadoutFace*>(data);
}

// The live counts of faces and surfaces drop when Cairo destroys them, which may be long
// after our last reference goes (its caches hold faces and surfaces they have drawn).
cairo_user_data_key_t liveKey;

void faceGone(void*) noexcept { live::gone(Live::Faces); }
void surfaceGone(void*) noexcept { live::gone(Live::Surfaces); }
void imageGone(void*) noexcept { live::gone(Live::Images); }

// Counts `face` until Cairo destroys it; false (nothing counted) when memory runs out. A
// face Cairo hands out again (it shares equal faces) is counted once.
bool countFace(cairo_font_face_t* face) noexcept {
  // Counting comes before attaching. On a face that already carries the key, Cairo replaces the
  // old entry and calls its faceGone, so the count goes 1, 2, 1 and the face stays counted once.
  live::made(Live::Faces);
  // The data pointer is just a non-null marker: attaching null would remove the entry, and
  // faceGone would not be called later.
  if (cairo_font_face_set_user_data(face, &liveKey, &liveKey, faceGone) == CAIRO_STATUS_SUCCESS) return true;
  live::gone(Live::Faces);
  return false;
}

// Counts `surface` as `kind` (Surfaces or Images) until Cairo destroys it; false (nothing
// counted) when memory runs out.
bool countSurface(cairo_surface_t* surface, Live kind) noexcept {
  // Counted first and taken back on failure, so that a success leaves exactly one later call of
  // imageGone or surfaceGone to match it.
  live::made(kind);
  if (cairo_surface_set_user_data(surface, &liveKey, &liveKey,
                                  kind == Live::Images ? imageGone : surfaceGone) == CAIRO_STATUS_SUCCESS)
    return true;
  live::gone(kind);
  return false;
}

// GDI+ measures arc angles to the point on the ellipse itself; a unit circle scaled to
// the box wants the angle of the parameter instead. Whole turns are kept.
double onCircle(double degrees, double rx, double ry) noexcept {
  const double a = degrees * kPi / 180.0;
  // Example: in a box twice as wide as high (rx = 2, ry = 1), 45 degrees becomes atan2(0.707,
  // 0.354), about 63.4 degrees on the unit circle.
  const double t = std::atan2(std::sin(a) / ry, std::cos(a) / rx);
  // atan2 forgets full turns, so the correction is added to `a` as the nearest difference: 405
  // degrees in the same box gives 423.4, not 63.4. A sweep of 360 thus still ends one whole turn
  // after its start.
  return a + std::remainder(t - a, 2 * kPi);
}

// Adds the arc to the path, joined to the current point when there is one. False when
// the box is empty.
bool addArc(cairo_t* cr, float x, float y, float w, float h, float start, float sweep) noexcept {
  // The negated comparisons also refuse NaN sizes. A zero radius must not get through, as the
  // scale below would make the matrix singular.
  if (!(w > 0) || !(h > 0) || !finite(start) || !finite(sweep)) return false;
  if (sweep > 360) sweep = 360;
  if (sweep < -360) sweep = -360;
  const double rx = w / 2.0, ry = h / 2.0;
  // Both ends are converted, not the sweep itself, because the same sweep covers different
  // parameter ranges depending on where it starts.
  const double a0 = onCircle(start, rx, ry), a1 = onCircle(double(start) + sweep, rx, ry);
  // The matrix is put back before anyone strokes. Path points are already transformed when added,
  // so the arc keeps its elliptical shape while the pen keeps its even width.
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_translate(cr, x + rx, y + ry);
  cairo_scale(cr, rx, ry);
  // cairo_arc raises the end angle by full turns until it passes the start, so a negative sweep
  // needs the other function to run backwards.
  if (sweep >= 0) {
    cairo_arc(cr, 0, 0, 1, a0, a1);
  } else {
    cairo_arc_negative(cr, 0, 0, 1, a0, a1);
  }
  cairo_set_matrix(cr, &saved);
  return true;
}

void addEllipse(cairo_t* cr, float x, float y, float w, float h) noexcept {
  // Without a fresh sub-path the arc would be joined to the previous figure by a straight line.
  // The one after closing stops the next figure from starting at this one's end.
  cairo_new_sub_path(cr);
  if (addArc(cr, x, y, w, h, 0, 360)) cairo_close_path(cr);
  cairo_new_sub_path(cr);
}

void addRectangle(cairo_t* cr, float x, float y, float w, float h) noexcept {
  cairo_new_sub_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_new_sub_path(cr);
}

void joinTo(cairo_t* cr, PointF p) noexcept {
  // Lets consecutive path items connect by a line, while the first item of a figure just sets the
  // pen down.
  if (cairo_has_current_point(cr)) {
    cairo_line_to(cr, p.x, p.y);
  } else {
    cairo_move_to(cr, p.x, p.y);
  }
}

// A cardinal spline through `p`, as Béziers: the segment from p[i] to p[i+1] has the
// control points p[i] + t/3 (p[i+1] - p[i-1]) and p[i+1] - t/3 (p[i+2] - p[i]), the end
// points standing in for their missing neighbours.
bool addCurve(cairo_t* cr, const PointF* p, int n, float tension) noexcept {
  if (!p || n < 2) return false;
  // Example: for (0,0), (30,0), (30,30) and tension 0.75, k is 0.25. The first segment gets the
  // control points (7.5, 0) and (22.5, -7.5). Tension 0 puts the control points on the ends, which
  // gives straight lines.
  const double k = tension / 3.0;
  joinTo(cr, p[0]);
  for (int i = 0; i + 1 < n; ++i) {
    const PointF& before = p[i > 0 ? i - 1 : 0];
    const PointF& after = p[i + 2 < n ? i + 2 : n - 1];
    const PointF& a = p[i];
    const PointF& b = p[i + 1];
    cairo_curve_to(cr, a.x + k * (b.x - before.x), a.y + k * (b.y - before.y), b.x - k * (after.x - a.x),
                   b.y - k * (after.y - a.y), b.x, b.y);
  }
  return true;
}

// Adds `path` to the context's path. Items that cannot be drawn (too few points, empty
// boxes) are left out; false when any was.
bool addPath(cairo_t* cr, const Path& path) noexcept {
  bool whole = true;
  // Keeps the first item from being joined to whatever the context's path held before.
  cairo_new_sub_path(cr);
  for (int i = 0; i < path.itemCount(); ++i) {
    const Path::Item& it = path.item(i);
    const PointF* p = path.pointsOf(it);
    const int n = it.count;
    switch (it.kind) {
      case Path::Kind::Start:
        cairo_new_sub_path(cr);
        break;
      case Path::Kind::Lines:
        if (n < 1) {
          whole = false;
          break;
        }
        for (int j = 0; j < n; ++j) joinTo(cr, p[j]);
        break;
      case Path::Kind::Beziers:
        // A Bézier run is one starting point and three more for each segment, so 4, 7 or 10 points
        // are accepted and 5 is not.
        if (n < 4 || (n - 1) % 3 != 0) {
          whole = false;
          break;
        }
        joinTo(cr, p[0]);
        for (int j = 1; j + 2 < n; j += 3)
          cairo_curve_to(cr, p[j].x, p[j].y, p[j + 1].x, p[j + 1].y, p[j + 2].x, p[j + 2].y);
        break;
      case Path::Kind::Curve:
        // The call stands before `&& whole` so that the curve is still added after an earlier item
        // has failed; swapped, the short circuit would skip it. The arc below follows the same
        // order.
        whole = addCurve(cr, p, n, it.tension) && whole;
        break;
      case Path::Kind::Arc:
        whole = n == 2 && addArc(cr, p[0].x, p[0].y, p[1].x, p[1].y, it.start, it.sweep) && whole;
        break;
      case Path::Kind::Rect:
        if (n == 2) addRectangle(cr, p[0].x, p[0].y, p[1].x, p[1].y);
        break;
      case Path::Kind::Ellipse:
        if (n == 2) addEllipse(cr, p[0].x, p[0].y, p[1].x, p[1].y);
        break;
      case Path::Kind::Close:
        if (cairo_has_current_point(cr)) cairo_close_path(cr);
        // After closing, Cairo's current point is the start of the closed figure; this clears it
        // so that the next item begins a figure of its own.
        cairo_new_sub_path(cr);
        break;
    }
  }
  return whole;
}

struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const noexcept { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// Drops one reference. The surface itself lives on for as long as a Cairo source pattern or a
// cache still holds it.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The pattern of a gradient brush; its status tells whether it was made.
PatternPtr makeLinear(const Brush& brush, int& lastStatus) noexcept {
  PatternPtr p(cairo_pattern_create_linear(brush.from.x, brush.from.y, brush.to.x, brush.to.y));
  // Bounds the loop by the size of the blend's arrays, whatever count the brush carries.
  const int stops = brush.blend.count < Blend::kMaxStops ? brush.blend.count : Blend::kMaxStops;
  // A blend runs from position 0 to position 1; any other is refused and the two colours
  // stand in.
  const bool blend = stops >= 2 && brush.blend.positions[0] == 0 && brush.blend.positions[stops - 1] == 1;
  // The status records the refused blend, but drawing goes on with the two plain colours. No stops
  // at all is the ordinary two-colour case and sets nothing.
  if (stops > 0 && !blend) lastStatus = CAIRO_STATUS_INVALID_SIZE;
  if (blend) {
    for (int i = 0; i < stops; ++i) addStop(p.get(), brush.blend.positions[i], brush.blend.colours[i]);
  } else {
    addStop(p.get(), 0, brush.colour);
    addStop(p.get(), 1, brush.colourTo);
  }
  // Decides what lies before `from` and beyond `to`: the run mirrored back and forth, or started
  // again from its first colour.
  cairo_pattern_set_extend(p.get(), brush.flip ? CAIRO_EXTEND_REFLECT : CAIRO_EXTEND_REPEAT);
  return p;
}

// A path gradient over an ellipse: a radial pattern from the centre point (radius 0) to
// the unit circle, in a space where the ellipse is that circle. Every point then takes
// its colour from how far along the ray from the centre to the rim it lies.
PatternPtr makeRadial(const Brush& brush) noexcept {
  const RectF& e = brush.ellipse;
  const double rx = e.w / 2.0, ry = e.h / 2.0, cx = e.x + rx, cy = e.y + ry;
  PatternPtr p(
      cairo_pattern_create_radial((brush.centre.x - cx) / rx, (brush.centre.y - cy) / ry, 0, 0, 0, 1));
  cairo_matrix_t m;
  // Maps user space to the unit circle. Example: the ellipse {10, 20, 40, 20} has rx = 20, ry = 10
  // and its middle at (30, 30), so the rim point (50, 30) becomes (2.5 - 1.5, 3 - 3) = (1, 0).
  // Both radii must be above zero, which setSource checks first.
  cairo_matrix_init(&m, 1 / rx, 0, 0, 1 / ry, -cx / rx, -cy / ry);
  cairo_pattern_set_matrix(p.get(), &m);
  const int factors = brush.factorCount < 5 ? brush.factorCount : 5;
  if (factors > 0) {
    // Position 0 is the rim: the pattern runs the other way.
    for (int i = 0; i < factors; ++i) {
      // A factor is the share of the centre colour: 0 gives `colourTo`, 1 gives `colour`. Position
      // 0 with factor 0 therefore puts `colourTo` at offset 1, the rim, and position 0.25 lands at
      // offset 0.75.
      addStop(p.get(), 1.0 - brush.factorPositions[i], mix(brush.colourTo, brush.colour, brush.factors[i]));
    }
  } else {
    addStop(p.get(), 0, brush.colour);
    addStop(p.get(), 1, brush.colourTo);
  }
  // Holds the rim colour outside the ellipse, so pixels crossed by the clip's edge blend with that
  // colour rather than with transparency.
  cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
  return p;
}

// UTF-8 of `text`, zero-terminated, in a new buffer; null when memory runs out. Code
// points that are not Unicode scalar values become U+FFFD.
std::unique_ptr<char[]> utf8(const wchar_t* text, std::size_t& length) noexcept {
  const std::size_t n = std::wcslen(text);
  // Four bytes is the longest UTF-8 form of one code point, and one more byte holds the final
  // zero, so the loop needs no bounds checks.
  std::unique_ptr<char[]> out(new (std::nothrow) char[n * 4 + 1]);
  if (!out) return nullptr;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Each wchar_t is taken as a whole code point. Surrogates are not paired up: either half
    // becomes its own U+FFFD.
    auto c = static_cast<std::uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out[k++] = char(c);
    } else if (c < 0x800) {
      out[k++] = char(0xC0 | (c >> 6));
      out[k++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Example: U+20AC splits into 2, 0x02 and 0x2C, giving the bytes E2 82 AC.
      out[k++] = char(0xE0 | (c >> 12));
      out[k++] = char(0x80 | ((c >> 6) & 0x3F));
      out[k++] = char(0x80 | (c & 0x3F));
    } else {
      out[k++] = char(0xF0 | (c >> 18));
      out[k++] = char(0x80 | ((c >> 12) & 0x3F));
      out[k++] = char(0x80 | ((c >> 6) & 0x3F));
      out[k++] = char(0x80 | (c & 0x3F));
    }
  }
  out[k] = 0;
  length = k;
  return out;
}

// The advance of `text[0, length)`; `scratch` holds at least length + 1 bytes.
double advanceOf(cairo_t* cr, const char* text, std::size_t length, char* scratch) noexcept {
  // Cairo measures zero-terminated strings, so the piece is copied out instead of writing a zero
  // into the middle of the text.
  std::memcpy(scratch, text, length);
  scratch[length] = 0;
  cairo_text_extents_t ext;
  cairo_text_extents(cr, scratch, &ext);
  return ext.x_advance;
}

// One output line as a byte range of the UTF-8 text; it points to nothing, so the text must be
// kept for drawing.
struct Line {
  std::size_t begin, length;
};
// Text that breaks into more lines than this loses the rest, because breakLines stops when the
// array is full.
constexpr int kMaxLines = 32;

// Splits `text` at line feeds and, when `wrap`, at spaces so that each line fits `width`
// (a word wider than that stands on a line of its own). Returns the number of lines.
int breakLines(cairo_t* cr, const char* text, std::size_t length, bool wrap, double width, char* scratch,
               Line* lines) noexcept {
  int count = 0;
  std::size_t start = 0;
  // The `<=` gives a line feed at the very end its empty last line: for "a" and a line feed,
  // length is 2 and start takes the values 0, 2 and then 3. An empty text gives one empty line in
  // the same way, if it may be 0 wide.
  while (start <= length && count < kMaxLines) {
    std::size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    // [start, end) is one paragraph.
    std::size_t lineStart = start;
    if (!wrap || advanceOf(cr, text + start, end - start, scratch) <= width) {
      lines[count++] = {start, end - start};
    } else {
      while (lineStart < end && count < kMaxLines) {
        // `probe` runs ahead word by word, and `fit` is the end of the last stretch that was
        // accepted.
        std::size_t fit = lineStart, probe = lineStart;
        while (probe < end) {
          std::size_t next = probe;
          while (next < end && text[next] == ' ') ++next;
          while (next < end && text[next] != ' ') ++next;
          // The first word is taken unmeasured, because `fit` still equals lineStart. This gives
          // an overlong word its own line and makes sure that every pass moves forward.
          if (fit > lineStart && advanceOf(cr, text + lineStart, next - lineStart, scratch) > width) break;
          // Example: in "aa bb cc" with room for five letters, `fit` goes to 2, then 5; "aa bb cc"
          // is too wide, so the line is "aa bb" and the next starts at "cc" after the space is
          // skipped.
          fit = probe = next;
        }
        lines[count++] = {lineStart, fit - lineStart};
        lineStart = fit;
        while (lineStart < end && text[lineStart] == ' ') ++lineStart;
      }
    }
    start = end + 1;
  }
  return count;
}

// Intersects the clip with the current path (alternate fill) as Windows clips: whole
// pixels, each in or out by its centre, so that clips have no soft edges.
void clipToPath(cairo_t* cr) noexcept {
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  const cairo_antialias_t smoothing = cairo_get_antialias(cr);
  // cairo_clip reads the fill rule and the smoothing from the context, so both are set for this
  // one call and then put back for the drawing that follows. The clip also uses up the current
  // path.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_clip(cr);
  cairo_set_antialias(cr, smoothing);
  cairo_set_fill_rule(cr, rule);
}

cairo_status_t readFrom(void* closure, unsigned char* data, unsigned int length) noexcept {
  struct Cursor {
    const unsigned char* at;
    std::size_t left;
  };
  // The layout must match the struct that Picture::fromPng passes as closure: the read position
  // first, then the number of bytes left.
  auto* cursor = static_cast<Cursor*>(closure);
  // Cairo expects exactly `length` bytes, so data that ends early is an error and not a short
  // read.
  if (length > cursor->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->at, length);
  cursor->at += length;
  cursor->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// --- Fonts ----------------------------------------------------------------------------

bool Fonts::loadReadout(const unsigned char* data, std::size_t size) noexcept {
  // FreeType takes the size as a signed long; anything larger would change its value in the cast
  // below.
  if (!data || size == 0 || size > static_cast<std::size_t>(LONG_MAX)) {
    lastStatus = CAIRO_STATUS_NULL_POINTER;
    return false;
  }
  std::unique_ptr<ReadoutFace> kept(new (std::nothrow) ReadoutFace);
  if (kept) kept->bytes.reset(new (std::nothrow) unsigned char[size]);
  if (!kept || !kept->bytes) {
    lastStatus = CAIRO_STATUS_NO_MEMORY;
    return false;
  }
  // A private copy, since Cairo may keep the face long after the caller's buffer is gone.
  std::memcpy(kept->bytes.get(), data, size);
  if (FT_Init_FreeType(&kept->library) != 0) {
    // Null tells the ReadoutFace destructor that there is no library to close; the failure path of
    // the face below does the same.
    kept->library = nullptr;
    lastStatus = CAIRO_STATUS_FREETYPE_ERROR;
    return false;
  }
  if (FT_New_Memory_Face(kept->library, kept->bytes.get(), static_cast<FT_Long>(size), 0, &kept->face) != 0) {
    kept->face = nullptr;
    lastStatus = CAIRO_STATUS_FREETYPE_ERROR;
    return false;
  }
  // Counted as soon as the face exists, because from here on every way out passes through the
  // destructor that takes the count back.
  live::made(Live::Fonts);
  // The text is drawn at whatever size the style asks for, so a face holding just fixed-size
  // bitmaps is refused.
  if (!FT_IS_SCALABLE(kept->face)) {
    lastStatus = CAIRO_STATUS_FREETYPE_ERROR;
    return false;
  }
  cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(kept->face, 0);
  cairo_status_t status = cairo_font_face_status(made);
  // Attaching `kept` ties the FreeType objects to the life of the Cairo face: Cairo calls
  // dropReadout when the last reference goes, which can be after this Fonts is destroyed.
  if (status == CAIRO_STATUS_SUCCESS)
    status = cairo_font_face_set_user_data(made, &readoutKey, kept.get(), dropReadout);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(made);  // the face is still ours: `kept` frees it
    lastStatus = status;
    return false;
  }
  live::made(Live::Faces);
  kept.release();  // Cairo frees it with the font face
  // The old readout face goes once the new one is complete, so a failed load leaves the earlier
  // face in use.
  release();
  face = made;
  return true;
}

void Fonts::release() noexcept {
  if (face) cairo_font_face_destroy(face);
  face = nullptr;
}

// Gives up this object's references, the two cached system faces included; Cairo frees a face when
// its own caches let go too.
Fonts::~Fonts() {
  release();
  for (cairo_font_face_t*& f : system) {
    if (f) cairo_font_face_destroy(f);
    f = nullptr;
  }
}

// --- Picture --------------------------------------------------------------------------

std::unique_ptr<Picture> Picture::fromPng(const unsigned char* data, std::size_t size) noexcept {
  if (!data || size == 0) return nullptr;
  struct {
    const unsigned char* at;
    std::size_t left;
  } cursor{data, size};
  SurfacePtr made(cairo_image_surface_create_from_png_stream(readFrom, &cursor));
  // An undecodable PNG still yields a surface object, but one in an error state, so the status is
  // tested and not the pointer.
  if (cairo_surface_status(made.get()) != CAIRO_STATUS_SUCCESS || !countSurface(made.get(), Live::Images))
    return nullptr;
  const int w = cairo_image_surface_get_width(made.get()), h = cairo_image_surface_get_height(made.get());
  if (w <= 0 || h <= 0) return nullptr;
  Picture* picture = new (std::nothrow) Picture(made.get(), w, h);
  // On success the Picture takes over the reference. When the allocation fails, `made` still owns
  // the surface and destroys it.
  if (picture) made.release();
  return std::unique_ptr<Picture>(picture);
}

Picture::~Picture() {
  // The filtered copy that drawImage keeps has its own reference, apart from the decoded image.
  if (cache.surface) cairo_surface_destroy(cache.surface);
  cairo_surface_destroy(image);
}

// --- CairoGraphics --------------------------------------------------------------------

struct CairoGraphics::Shape {
  // The kind decides which fields count: Rect and Ellipse use box; Line uses a and b; Arc uses
  // box, start and sweep; Path uses path; Curve uses points, count and tension.
  enum class Kind { Rect, Ellipse, Line, Arc, Path, Curve } kind;
  RectF box{};
  PointF a{}, b{};
  float start = 0, sweep = 0, tension = 0;
  // Borrowed from the caller, as `points` is; a Shape is built on the stack and must not outlive
  // the drawing call.
  const Path* path = nullptr;
  const PointF* points = nullptr;
  int count = 0;

  // Adds the shape to the context's path; false when it is empty or malformed.
  bool add(cairo_t* cr) const noexcept {
    switch (kind) {
      case Kind::Rect:
        addRectangle(cr, box.x, box.y, box.w, box.h);
        return true;
      case Kind::Ellipse:
        addEllipse(cr, box.x, box.y, box.w, box.h);
        return true;
      case Kind::Line:
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        return true;
      case Kind::Arc:
        return addArc(cr, box.x, box.y, box.w, box.h, start, sweep);
      case Kind::Path:
        return addPath(cr, *path);
      case Kind::Curve:
        return addCurve(cr, points, count, tension);
    }
    return false;
  }
};

CairoGraphics::CairoGraphics(cairo_t* context, const Fonts* readoutFonts) noexcept
    : cr(context ? cairo_reference(context) : nullptr), fonts(readoutFonts) {}

CairoGraphics::CairoGraphics(CairoGraphics&& other) noexcept
    : Graphics(other),
      cr(other.cr),
      fonts(other.fonts),
      shapes(other.shapes),
      depth(other.depth),
      pixelShift(other.pixelShift),
      system{other.system[0], other.system[1]} {
  // The emptied source has no context and no open saves, so its destructor does nothing to Cairo
  // and later calls on it stop in ready().
  other.cr = nullptr;
  other.depth = 0;
  other.system[0] = other.system[1] = nullptr;
}

CairoGraphics& CairoGraphics::operator=(CairoGraphics&& other) noexcept {
  if (this != &other) {
    // The old context must have its saves undone and its reference dropped before the fields are
    // overwritten.
    release();
    lastStatus = other.lastStatus;
    cr = other.cr;
    fonts = other.fonts;
    shapes = other.shapes;
    depth = other.depth;
    pixelShift = other.pixelShift;
    system[0] = other.system[0];
    system[1] = other.system[1];
    other.cr = nullptr;
    other.depth = 0;
    other.system[0] = other.system[1] = nullptr;
  }
  return *this;
}

CairoGraphics::~CairoGraphics() { release(); }

void CairoGraphics::release() noexcept {
  if (cr) {
    // Others may hold references to the same context, so saves still open here are undone rather
    // than left behind for them.
    for (; depth > 0; --depth) cairo_restore(cr);
    cairo_destroy(cr);
  }
  cr = nullptr;
  depth = 0;
  for (cairo_font_face_t*& f : system) {
    if (f) cairo_font_face_destroy(f);
    f = nullptr;
  }
}

void CairoGraphics::clipPixels(int left, int top, int right, int bottom) noexcept {
  if (!ready()) return;
  if (right < left || bottom < top) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return;
  }
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  // The bounds are device pixels, so the current transform and its half-pixel shift are set aside.
  // Whole pixel edges need no smoothing switched off, unlike in clipToPath.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  cairo_set_matrix(cr, &saved);
  check();
}

void CairoGraphics::toPixelEdges() noexcept {
  if (pixelShift == 0) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // x0 and y0 are in device pixels, so subtracting here moves by half a pixel at any scale;
  // cairo_translate would have scaled the step. Callers wrap this in a save and restore.
  m.x0 -= pixelShift;
  m.y0 -= pixelShift;
  cairo_set_matrix(cr, &m);
}

bool CairoGraphics::ready() noexcept {
  if (!cr) {
    lastStatus = CAIRO_STATUS_NULL_POINTER;
    return false;
  }
  // An error already in the context stops the call here, since Cairo would ignore the drawing
  // anyway.
  return check();
}

// Copies an error from the context to lastStatus but does not clear lastStatus on success, so an
// earlier failure stays readable.
bool CairoGraphics::check() noexcept {
  const cairo_status_t status = cairo_status(cr);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  lastStatus = status;
  return false;
}

unsigned CairoGraphics::save() noexcept {
  if (!ready()) return 0;
  cairo_save(cr);
  if (!check()) return 0;
  // The handle is the depth after saving, starting at 1; 0 is free to mean that nothing was saved.
  return ++depth;
}

void CairoGraphics::restore(unsigned state) noexcept {
  if (!ready()) return;
  // A handle above the current depth was already undone by restoring an outer one; going on would
  // pop states that belong to someone else.
  if (state == 0 || state > depth) {
    lastStatus = CAIRO_STATUS_INVALID_RESTORE;
    return;
  }
  // Also undoes the saves made inside `state`: with depth 3, restore(2) pops twice and leaves
  // depth 1. As `state` is at least 1, the unsigned depth cannot wrap.
  for (; depth >= state; --depth) cairo_restore(cr);
  check();
}

void CairoGraphics::clip(RectF r) noexcept {
  if (!ready()) return;
  cairo_new_path(cr);
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  clipToPath(cr);
  check();
}

void CairoGraphics::clip(const Path& path) noexcept {
  if (!ready()) return;
  cairo_new_path(cr);
  // The result is ignored: items that cannot be drawn are left out and the rest still clips. A
  // path with nothing in it clips everything away.
  addPath(cr, path);
  clipToPath(cr);
  check();
}

void CairoGraphics::scale(float sx, float sy) noexcept {
  if (!ready()) return;
  // A singular transform would put the context into a lasting error.
  if (!finite(sx) || !finite(sy) || sx == 0 || sy == 0) {
    lastStatus = CAIRO_STATUS_INVALID_MATRIX;
    return;
  }
  cairo_scale(cr, sx, sy);
  check();
}

// Sets the source for `brush`; a radial brush also clips to its ellipse, as a path
// gradient paints nothing outside its path. Call inside a saved state.
static bool setSource(cairo_t* cr, const Brush& brush, int& lastStatus) noexcept {
  if (brush.kind == Brush::Kind::Solid) {
    setColour(cr, brush.colour);
    return true;
  }
  // makeRadial divides by both half sizes, so an empty or NaN ellipse is turned away before it.
  if (brush.kind == Brush::Kind::Radial && (!(brush.ellipse.w > 0) || !(brush.ellipse.h > 0))) {
    lastStatus = CAIRO_STATUS_INVALID_MATRIX;
    return false;
  }
  if (brush.kind == Brush::Kind::Linear && brush.from == brush.to) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;  // no direction to run in
    return false;
  }
  const PatternPtr p = brush.kind == Brush::Kind::Linear ? makeLinear(brush, lastStatus) : makeRadial(brush);
  const cairo_status_t status = cairo_pattern_status(p.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    lastStatus = status;
    return false;
  }
  // Uses the context's path, so the source must be set before the shape is added; fill and stroke
  // keep that order.
  if (brush.kind == Brush::Kind::Radial) {
    cairo_new_path(cr);
    addEllipse(cr, brush.ellipse.x, brush.ellipse.y, brush.ellipse.w, brush.ellipse.h);
    cairo_clip(cr);
  }
  // The context takes its own reference, so the pattern outlives `p`, which is dropped on return.
  cairo_set_source(cr, p.get());
  return true;
}

// --- Shape cache ------------------------------------------------------------------------

void ShapeCache::dropMask(Entry& e) noexcept {
  if (!e.mask) return;
  // Must match what cached() added for the mask: stride times height. Otherwise maskBytes drifts
  // and the size limit stops meaning anything.
  maskBytes -= static_cast<std::size_t>(cairo_image_surface_get_stride(e.mask)) *
               static_cast<std::size_t>(cairo_image_surface_get_height(e.mask));
  cairo_surface_destroy(e.mask);
  e.mask = nullptr;
}

void ShapeCache::clear() noexcept {
  // Empties every entry through dropMask, so that surfaces are freed as well as keys; a null key
  // is what marks an entry as unused.
  for (Entry& e : entries) {
    dropMask(e);
    e.key.reset();
    e.keyLength = 0;
    e.hash = e.used = 0;
  }
  maskBytes = 0;
}

int ShapeCache::masks() const noexcept {
  int n = 0;
  for (const Entry& e : entries) n += e.mask != nullptr;
  return n;
}

ShapeCache::Entry* ShapeCache::find(const double* key, std::size_t length, std::uint64_t hash) noexcept {
  for (Entry& e : entries) {
    // The hash and the length sort out most entries cheaply; the full comparison decides, so two
    // shapes with the same hash cannot swap masks.
    if (e.key && e.hash == hash && e.keyLength == length &&
        std::memcmp(e.key.get(), key, length * sizeof(double)) == 0) {
      // A higher number means used more recently; both the choice of entry in add() and the choice
      // of mask to drop go by it.
      e.used = ++clock;
      return &e;
    }
  }
  return nullptr;
}

ShapeCache::Entry* ShapeCache::add(const double* key, std::size_t length, std::uint64_t hash) noexcept {
  // Takes the first unused entry, or else the one used longest ago.
  Entry* oldest = &entries[0];
  for (Entry& e : entries) {
    if (!e.key) {
      oldest = &e;
      break;
    }
    if (e.used < oldest->used) oldest = &e;
  }
  // The copy is made before anything is thrown out, so running out of memory leaves the old entry
  // whole.
  std::unique_ptr<double[]> copy(new (std::nothrow) double[length]);
  if (!copy) return nullptr;
  std::memcpy(copy.get(), key, length * sizeof(double));
  // The mask belongs to the key being replaced; kept, it would be drawn for the new shape.
  dropMask(*oldest);
  oldest->key = std::move(copy);
  oldest->keyLength = length;
  oldest->hash = hash;
  oldest->used = ++clock;
  return oldest;
}

namespace {

// What decides a shape's coverage, as numbers: the transform, the smoothing, the pen
// (or none for a fill) and the outline.
class ShapeKey {
 public:
  static constexpr std::size_t kMax = 16 + 2 * Path::kMaxPoints + 8 * Path::kMaxItems;
  bool put(double v) noexcept {
    // A full key is marked and later values are dropped; cached() then gives up, as a cut-off key
    // could match a different shape.
    if (n == kMax) return full = false;
    values[n++] = v;
    return true;
  }
  void point(PointF p) noexcept { put(p.x), put(p.y); }
  const double* data() const noexcept { return values; }
  std::size_t size() const noexcept { return n; }
  bool complete() const noexcept { return full; }
  std::uint64_t hash() const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    // Runs over the raw bytes of the values in use and leaves out the uninitialised rest of the
    // array.
    for (std::size_t i = 0; i < n * sizeof(double); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
  }

 private:
  double values[kMax];
  std::size_t n = 0;
  bool full = true;
};

}  // namespace

bool CairoGraphics::cached(const Shape& shape, const Pen* pen) noexcept {
  // Rectangles and single lines are drawn faster than a mask is put back.
  if (!shapes || shape.kind == Shape::Kind::Rect || shape.kind == Shape::Kind::Line) return false;
  ShapeKey key;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // With rotation or shear, two opposite corners no longer give the box on the device, which the
  // extents below rely on.
  if (m.xy != 0 || m.yx != 0) return false;
  key.put(static_cast<double>(shape.kind));
  // The offset is part of the key, so a shape that moves gets a new mask; the mask depends on
  // where its edges fall within a pixel.
  key.put(m.xx), key.put(m.yy), key.put(m.x0), key.put(m.y0);
  key.put(static_cast<double>(cairo_get_antialias(cr))), key.put(cairo_get_tolerance(cr));
  if (pen) {
    key.put(cairo_get_line_width(cr)), key.put(static_cast<double>(cairo_get_line_cap(cr)));
    key.put(static_cast<double>(cairo_get_line_join(cr))), key.put(cairo_get_miter_limit(cr));
    key.put(static_cast<double>(cairo_get_dash_count(cr)));
  } else {
    // Stands in the place of the line width, which stroke makes positive, so a fill and a stroke
    // of the same outline get different keys.
    key.put(-1);
  }
  switch (shape.kind) {
    case Shape::Kind::Rect:
    case Shape::Kind::Ellipse:
      key.point({shape.box.x, shape.box.y}), key.point({shape.box.w, shape.box.h});
      break;
    case Shape::Kind::Line:
      key.point(shape.a), key.point(shape.b);
      break;
    case Shape::Kind::Arc:
      key.point({shape.box.x, shape.box.y}), key.point({shape.box.w, shape.box.h});
      key.put(shape.start), key.put(shape.sweep);
      break;
    case Shape::Kind::Curve:
      if (!shape.points) return false;
      key.put(shape.tension), key.put(shape.count);
      for (int i = 0; i < shape.count; ++i) key.point(shape.points[i]);
      break;
    case Shape::Kind::Path:
      if (!shape.path) return false;
      for (int i = 0; i < shape.path->itemCount(); ++i) {
        const Path::Item& it = shape.path->item(i);
        // The kind and the count go in ahead of the points, so that the same run of numbers
        // divided into items differently gives another key.
        key.put(static_cast<double>(it.kind)), key.put(it.count), key.put(it.tension), key.put(it.start),
            key.put(it.sweep);
        const PointF* p = shape.path->pointsOf(it);
        for (int k = 0; k < it.count; ++k) key.point(p[k]);
      }
      break;
  }
  if (!key.complete()) return false;
  if (pen && cairo_get_dash_count(cr) > 0) return false;  // dashes are rare and cheap enough

  const std::uint64_t hash = key.hash();
  ShapeCache::Entry* e = shapes->find(key.data(), key.size(), hash);
  if (!e) {
    // A shape gets a mask at its second sighting and is served from it from the third on. Shapes
    // that change with every frame thus cost a key and no surface.
    shapes->add(key.data(), key.size(), hash);  // seen once: drawn the plain way this time
    return false;
  }
  if (!e->mask) {
    // Seen before: keep its coverage. Its extents on the device, in whole pixels.
    cairo_new_path(cr);
    if (!shape.add(cr)) return false;
    double x1, y1, x2, y2;
    if (pen)
      cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    else
      cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    // Extents come back in user space; the mask is made of device pixels.
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    cairo_new_path(cr);
    if (!(x2 > x1) || !(y2 > y1)) return false;
    // One spare pixel on each side leaves room for smoothed edges.
    const double left = std::floor(std::min(x1, x2)) - 1, top = std::floor(std::min(y1, y2)) - 1;
    const double right = std::ceil(std::max(x1, x2)) + 1, bottom = std::ceil(std::max(y1, y2)) + 1;
    // The limits keep the casts to int below in range and refuse shapes too large to be worth
    // keeping.
    if (right - left > 4096 || bottom - top > 4096 || std::fabs(left) > 1e6 || std::fabs(top) > 1e6)
      return false;
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    const std::size_t bytes = static_cast<std::size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_A8, w)) * h;
    // One mask may take a quarter of the budget at most, so a single large shape cannot push out
    // all the others.
    if (bytes > ShapeCache::kMaxBytes / 4) return false;
    // Room: the masks used longest ago go first.
    while (shapes->maskBytes + bytes > ShapeCache::kMaxBytes) {
      ShapeCache::Entry* oldest = nullptr;
      for (ShapeCache::Entry& other : shapes->entries)
        if (other.mask && (!oldest || other.used < oldest->used)) oldest = &other;
      // The entry being filled has no mask yet and cannot be chosen here; the loop ends when there
      // is nothing left to drop.
      if (!oldest) break;
      shapes->dropMask(*oldest);
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return false;
    }
    cairo_t* into = cairo_create(mask);
    // The same transform, moved so that device pixel (left, top) is the mask's (0, 0). With left =
    // 99, an edge at device x = 100.25 falls at 1.25, which keeps its place within the pixel.
    cairo_matrix_t moved = m;
    moved.x0 -= left;
    moved.y0 -= top;
    cairo_set_matrix(into, &moved);
    // Smoothing, tolerance and pen settings are part of the key, so the mask must be drawn with
    // the same ones. The clip is not: this new context has none, and the real clip applies when
    // the mask is put on.
    cairo_set_antialias(into, cairo_get_antialias(cr));
    cairo_set_tolerance(into, cairo_get_tolerance(cr));
    cairo_set_source_rgba(into, 0, 0, 0, 1);
    shape.add(into);
    if (pen) {
      cairo_set_line_width(into, cairo_get_line_width(cr));
      cairo_set_line_cap(into, cairo_get_line_cap(cr));
      cairo_set_line_join(into, cairo_get_line_join(cr));
      cairo_set_miter_limit(into, cairo_get_miter_limit(cr));
      cairo_stroke(into);
    } else {
      cairo_set_fill_rule(into, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(into);
    }
    // The status has to be read before the context is destroyed, and a half-drawn mask must not be
    // kept.
    const bool fine = cairo_status(into) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(into);
    if (!fine) {
      cairo_surface_destroy(mask);
      return false;
    }
    cairo_surface_flush(mask);
    e->mask = mask;
    e->x = static_cast<int>(left);
    e->y = static_cast<int>(top);
    shapes->maskBytes += bytes;
    ++shapes->made;
  } else {
    ++shapes->hits;
  }
  cairo_new_path(cr);
  // The mask is in device pixels, so it goes on without a transform. It holds coverage alone; the
  // colour comes from the source that setSource left on the context, so one mask serves every
  // colour.
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, e->mask, e->x, e->y);
  cairo_set_matrix(cr, &m);
  return true;
}

void CairoGraphics::fill(const Shape& shape, const Brush& brush) noexcept {
  if (!ready()) return;
  cairo_save(cr);
  // The source comes first, because cached() paints with it. When cached() returns true the shape
  // is already on the surface.
  if (setSource(cr, brush, lastStatus) && !(brush.kind == Brush::Kind::Solid && cached(shape, nullptr))) {
    cairo_new_path(cr);
    shape.add(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  // Cairo's path is not part of the saved state, so it is cleared by hand; the restore takes back
  // the source, the radial clip and the pen settings.
  cairo_new_path(cr);
  cairo_restore(cr);
  check();
}

void CairoGraphics::stroke(const Shape& shape, const Pen& pen) noexcept {
  if (!ready()) return;
  if (!finite(pen.width)) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return;
  }
  cairo_save(cr);
  if (setSource(cr, pen.brush, lastStatus)) {
    double width = pen.width;
    if (width <= 0) {  // a pen of no width draws one pixel wide
      double dx = 1, dy = 0;
      // Measures one device pixel in user units: at a scale of 2 the width becomes 0.5, which is
      // again one pixel on the device.
      cairo_device_to_user_distance(cr, &dx, &dy);
      width = std::hypot(dx, dy);
    }
    cairo_set_line_width(cr, width);
    // Dashes keep flat ends: the gap is one width long, and round caps would add half a width from
    // either side and close it.
    cairo_set_line_cap(cr, pen.roundCaps && !pen.dashed ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, pen.roundCaps ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    if (pen.dashed) {
      // The pattern grows with the pen: a width of 2 draws 6 and skips 2.
      const double dashes[2] = {3 * width, width};
      cairo_set_dash(cr, dashes, 2, 0);
    } else {
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    // The pen settings above must be on the context by now, as cached() reads them from there for
    // its key and its mask.
    if (!(pen.brush.kind == Brush::Kind::Solid && cached(shape, &pen))) {
      cairo_new_path(cr);
      shape.add(cr);
      cairo_stroke(cr);
    }
  }
  cairo_new_path(cr);
  cairo_restore(cr);
  check();
}

void CairoGraphics::fillRectangle(RectF r, const Brush& brush) noexcept {
  fill({Shape::Kind::Rect, r}, brush);
}

void CairoGraphics::fillEllipse(RectF r, const Brush& brush) noexcept {
  fill({Shape::Kind::Ellipse, r}, brush);
}

void CairoGraphics::fillPath(const Path& path, const Brush& brush) noexcept {
  Shape s{Shape::Kind::Path};
  s.path = &path;
  fill(s, brush);
}

void CairoGraphics::drawLine(PointF a, PointF b, const Pen& pen) noexcept {
  Shape s{Shape::Kind::Line};
  s.a = a;
  s.b = b;
  stroke(s, pen);
}

void CairoGraphics::drawRectangle(RectF r, const Pen& pen) noexcept { stroke({Shape::Kind::Rect, r}, pen); }

void CairoGraphics::drawEllipse(RectF r, const Pen& pen) noexcept { stroke({Shape::Kind::Ellipse, r}, pen); }

void CairoGraphics::drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept {
  Shape s{Shape::Kind::Arc, box};
  s.start = start;
  s.sweep = sweep;
  stroke(s, pen);
}

void CairoGraphics::drawPath(const Path& path, const Pen& pen) noexcept {
  Shape s{Shape::Kind::Path};
  s.path = &path;
  stroke(s, pen);
}

void CairoGraphics::drawCurve(const PointF* points, int count, float tension, const Pen& pen) noexcept {
  // Too few points are reported here, since stroke ignores what Shape::add returns and would
  // silently draw nothing.
  if (!ready()) return;
  if (!points || count < 2) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return;
  }
  Shape s{Shape::Kind::Curve};
  s.points = points;
  s.count = count;
  s.tension = tension;
  stroke(s, pen);
}

void CairoGraphics::drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                               RectF source) noexcept {
  if (!ready()) return;
  // The limit on the width keeps the four bytes per pixel of one row within an int.
  if (!pixels || width <= 0 || height <= 0 || width > INT_MAX / 4 || !(source.w > 0) || !(source.h > 0)) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return;
  }
  // An opaque bitmap goes in as RGB24: Cairo then copies it instead of blending it.
  const std::size_t count = std::size_t(width) * std::size_t(height);
  bool opaque = true;
  // Stops at the first pixel that is not fully opaque, so the full scan is paid just by bitmaps
  // that gain from it.
  for (std::size_t i = 0; i < count && opaque; ++i) opaque = pixels[i] >> 24 == 0xFF;
  const SurfacePtr image(
      cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height));
  const cairo_status_t status = cairo_surface_status(image.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    lastStatus = status;
    return;
  }
  if (!countSurface(image.get(), Live::Surfaces)) {
    lastStatus = CAIRO_STATUS_NO_MEMORY;
    return;
  }
  // Direct access to the pixels has to stand between this flush and the mark_dirty below, or Cairo
  // may work with stale contents.
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    const std::uint32_t* from = pixels + std::size_t(y) * std::size_t(width);
    if (opaque) {
      std::memcpy(row, from, std::size_t(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = from[x], a = c >> 24;
      // Cairo's ARGB32 wants colours multiplied by alpha; the 127 rounds to the nearest. Example:
      // v = 200 with a = 128 gives (25600 + 127) / 255 = 100.
      const auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      row[x] = a << 24 | pre(c >> 16 & 0xFF) << 16 | pre(c >> 8 & 0xFF) << 8 | pre(c & 0xFF);
    }
  }
  cairo_surface_mark_dirty(image.get());

  cairo_save(cr);
  // Pixels are placed by their edges, so a target at 0 must start at the edge of pixel 0 and not
  // at its centre.
  toPixelEdges();
  cairo_new_path(cr);
  cairo_rectangle(cr, target.x, target.y, target.w, target.h);
  cairo_clip(cr);
  cairo_translate(cr, target.x, target.y);
  if (target.w != 0 && target.h != 0) {
    cairo_scale(cr, target.w / source.w, target.h / source.h);
    // Moves the source rectangle's corner to the origin, which is the target's corner by now; the
    // clip set before the scaling cuts off the rest of the bitmap.
    cairo_set_source_surface(cr, image.get(), -source.x, -source.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  check();
}

namespace {

// Draws `picture` scaled into `target` (user space of `cr`, already at pixel edges),
// filtered, with padded edges that keep the filter from fading the border towards
// transparent.
void paintScaled(cairo_t* cr, const Picture& picture, RectF target) noexcept {
  cairo_new_path(cr);
  cairo_rectangle(cr, target.x, target.y, target.w, target.h);
  cairo_clip(cr);
  cairo_translate(cr, target.x, target.y);
  cairo_scale(cr, double(target.w) / picture.width(), double(target.h) / picture.height());
  cairo_set_source_surface(cr, picture.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
}

}  // namespace

void CairoGraphics::drawImage(const Image& image, RectF target) noexcept {
  if (!ready()) return;
  // Another kind of Image has no Cairo surface to draw from; it is reported and not drawn.
  const auto* picture = dynamic_cast<const Picture*>(&image);
  if (!picture) {
    lastStatus = CAIRO_STATUS_SURFACE_TYPE_MISMATCH;
    return;
  }
  if (target.w == 0 || target.h == 0) return;
  cairo_save(cr);
  toPixelEdges();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Filtering the picture afresh on every frame costs more than the rest of the header:
  // where the transform only scales and moves, the filtered picture is kept (for this
  // size and this place within a pixel) and put back at whole pixels, the same pixels.
  double x = target.x, y = target.y, w = target.w, h = target.h;
  cairo_user_to_device(cr, &x, &y);
  cairo_user_to_device_distance(cr, &w, &h);
  const bool plain = m.xy == 0 && m.yx == 0 && w > 0 && h > 0 && w < 4096 && h < 4096 && std::fabs(x) < 1e6 &&
                     std::fabs(y) < 1e6;
  if (!plain) {
    paintScaled(cr, *picture, target);
  } else {
    const double left = std::floor(x), top = std::floor(y);
    Picture::Scaled& kept = picture->scaled();
    // Exact comparison is intended: the slightest change of size or of place within the pixel
    // needs new filtering. One copy is kept per picture, so drawing it at two sizes in turn
    // filters it every time.
    if (!kept.surface || kept.width != w || kept.height != h || kept.fractionX != x - left ||
        kept.fractionY != y - top) {
      if (kept.surface) cairo_surface_destroy(kept.surface);
      // Cleared at once, so that a failure below cannot leave a pointer to the destroyed surface.
      kept = {};
      cairo_surface_t* made =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(x - left + w)),
                                     static_cast<int>(std::ceil(y - top + h)));
      if (cairo_surface_status(made) == CAIRO_STATUS_SUCCESS) {
        cairo_t* into = cairo_create(made);
        paintScaled(into, *picture,
                    {static_cast<float>(x - left), static_cast<float>(y - top), static_cast<float>(w),
                     static_cast<float>(h)});
        const bool fine = cairo_status(into) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(into);
        if (fine) kept = {made, w, h, x - left, y - top};
      }
      // Covers both a surface that could not be made and one that could not be painted; the
      // picture is then drawn directly below.
      if (!kept.surface) cairo_surface_destroy(made);
    }
    if (kept.surface) {
      // `left` and `top` are whole device pixels, so without a transform the kept pixels are
      // copied one to one and not filtered again.
      cairo_identity_matrix(cr);
      cairo_set_source_surface(cr, kept.surface, left, top);
      cairo_paint(cr);
    } else {
      paintScaled(cr, *picture, target);
    }
  }
  cairo_restore(cr);
  check();
}

namespace {

// fontconfig's match for the system face, as a new Cairo face; null with `status` set when
// fontconfig or Cairo fail.
cairo_font_face_t* matchSystemFace(bool bold, int& status) noexcept {
  FcPattern* wanted = FcPatternCreate();
  if (!wanted) {
    status = CAIRO_STATUS_NO_MEMORY;
    return nullptr;
  }
  // The face the painters were laid out with, else one of its width (fontconfig maps
  // Arial to a metric-compatible face where there is one), else the desktop's sans-serif.
  for (const char* family : {"Segoe UI", "Arial", "sans-serif"}) {
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  }
  FcPatternAddInteger(wanted, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  // fontconfig requires both substitutions before a match: the first applies the user's
  // configuration, the second fills in what the pattern leaves open.
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  if (!found) {
    status = CAIRO_STATUS_FONT_TYPE_MISMATCH;
    return nullptr;
  }
  cairo_font_face_t* made = cairo_ft_font_face_create_for_pattern(found);  // keeps its own reference
  FcPatternDestroy(found);
  const cairo_status_t madeStatus = cairo_font_face_status(made);
  // Cairo returns a face object even on failure, so it is destroyed here in either case; the
  // status tells a Cairo error from a failed count.
  if (madeStatus != CAIRO_STATUS_SUCCESS || !countFace(made)) {
    cairo_font_face_destroy(made);
    status = madeStatus != CAIRO_STATUS_SUCCESS ? madeStatus : CAIRO_STATUS_NO_MEMORY;
    return nullptr;
  }
  return made;
}

}  // namespace

cairo_font_face_t* Fonts::systemFace(bool bold, int& status) const noexcept {
  cairo_font_face_t*& slot = system[bold ? 1 : 0];
  // Looked up at first use and kept. After a failure the slot stays null, so the next call tries
  // again.
  if (!slot) slot = matchSystemFace(bold, status);
  return slot;
}

cairo_font_face_t* CairoGraphics::systemFace(bool bold) noexcept {
  // With shared fonts the face belongs to them and lasts across frames; otherwise it sits in this
  // object's own slot, which release() frees.
  if (fonts) return fonts->systemFace(bold, lastStatus);
  cairo_font_face_t*& slot = system[bold ? 1 : 0];
  if (!slot) slot = matchSystemFace(bold, lastStatus);
  return slot;
}

void CairoGraphics::drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept {
  if (!ready()) return;
  if (!text) {
    lastStatus = CAIRO_STATUS_NULL_POINTER;
    return;
  }
  if (!finite(style.size) || !(style.size > 0)) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return;
  }
  // The readout face comes from the fonts; without it the system face in bold stands in.
  const bool readout = style.face == TextStyle::Face::Readout && hasReadout();
  const bool bold = style.bold || (style.face == TextStyle::Face::Readout && !readout);
  cairo_font_face_t* face = readout ? fonts->readout() : systemFace(bold);
  if (!face) return;
  std::size_t length = 0;
  const std::unique_ptr<char[]> line = utf8(text, length);
  // Large enough for any piece of the text with its final zero, as advanceOf and the drawing loop
  // need.
  const std::unique_ptr<char[]> scratch(new (std::nothrow) char[length + 1]);
  if (!line || !scratch) {
    lastStatus = CAIRO_STATUS_NO_MEMORY;
    return;
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Unrounded advances keep line widths in proportion to the font size, whatever the pixel grid.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);

  cairo_save(cr);
  cairo_new_path(cr);
  // Face, size and options must be set before breakLines and the extents below, which measure with
  // the context's font.
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, style.size);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  setColour(cr, colour);
  // What does not fit is cut at the box.
  cairo_rectangle(cr, box.x, box.y, box.w, box.h);
  clipToPath(cr);

  // A sixth of the em on either side, as Windows lays a line out.
  const double pad = style.size / 6.0;
  // Example: size 12 gives a pad of 2, so a box 100 wide leaves 96 for the text.
  const double room = box.w - 2 * pad;
  Line lines[kMaxLines];
  const int count = breakLines(cr, line.get(), length, !style.noWrap, room, scratch.get(), lines);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double lineHeight = font.height > 0 ? font.height : font.ascent + font.descent;
  // Centres the block: two lines of 15 in a box 40 high start 5 below its top. A block higher than
  // the box gets a negative offset and is cut equally above and below.
  const double top = box.y + (box.h - count * lineHeight) / 2;
  for (int i = 0; i < count && check(); ++i) {
    const Line& l = lines[i];
    std::memcpy(scratch.get(), line.get() + l.begin, l.length);
    scratch[l.length] = 0;
    double x = box.x + pad;
    if (style.centred) {
      cairo_text_extents_t ext;
      cairo_text_extents(cr, scratch.get(), &ext);
      x = box.x + (box.w - ext.x_advance) / 2;
    }
    // Cairo places text by its baseline, hence the ascent added to the top of the line.
    cairo_move_to(cr, x, top + i * lineHeight + font.ascent);
    cairo_show_text(cr, scratch.get());
  }
  cairo_new_path(cr);
  cairo_restore(cr);
  check();
}

// --- Surface --------------------------------------------------------------------------

bool Surface::ensure(int width, int height) noexcept {
  // True means that a new, cleared surface has replaced the old one and must be drawn again. False
  // means either that the present one fits or that making one failed, which lastStatus records.
  if (fits(width, height)) return false;
  if (width <= 0 || height <= 0) {
    lastStatus = CAIRO_STATUS_INVALID_SIZE;
    return false;
  }
  cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  const cairo_status_t status = cairo_surface_status(made);
  if (status != CAIRO_STATUS_SUCCESS || !countSurface(made, Live::Surfaces)) {
    cairo_surface_destroy(made);
    lastStatus = status != CAIRO_STATUS_SUCCESS ? status : CAIRO_STATUS_NO_MEMORY;
    return false;
  }
  // Cleared here rather than trusting fresh memory to be zero.
  cairo_surface_flush(made);
  std::memset(cairo_image_surface_get_data(made), 0,
              std::size_t(cairo_image_surface_get_stride(made)) * std::size_t(height));
  cairo_surface_mark_dirty(made);
  // The old image goes after the new one is ready, so a failure keeps the earlier contents and
  // size.
  release();
  image = made;
  w = width;
  h = height;
  return true;
}

CairoGraphics Surface::graphics(const Fonts* fonts) noexcept {
  if (!image) {
    CairoGraphics none(nullptr, fonts);
    // The caller still gets an object: without a context, its drawing calls stop in ready() and
    // draw nothing.
    none.lastStatus = lastStatus = CAIRO_STATUS_NULL_POINTER;
    return none;
  }
  cairo_t* context = cairo_create(image);
  const cairo_status_t status = cairo_status(context);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(context);
    CairoGraphics none(nullptr, fonts);
    none.lastStatus = lastStatus = status;
    return none;
  }
  cairo_set_antialias(context, CAIRO_ANTIALIAS_GOOD);
  // Pixel centres on whole coordinates, as on Windows: a one-unit line along y = 10
  // covers exactly the pixel row 10.
  cairo_translate(context, 0.5, 0.5);
  CairoGraphics made(context, fonts);
  // Records the half-pixel shift applied above, so that toPixelEdges can take it back for pictures
  // and bitmaps.
  made.pixelShift = 0.5;
  cairo_destroy(context);  // the graphics holds its own reference
  return made;
}

void Surface::fillOpaque(int left, int top, int right, int bottom, Argb rgb) noexcept {
  if (!image) return;
  // The rectangle is in pixels, with right and bottom left out, and is cut to the surface because
  // the loop writes straight to memory. No transform or clip of a CairoGraphics applies here.
  left = std::max(left, 0), top = std::max(top, 0), right = std::min(right, w), bottom = std::min(bottom, h);
  if (right <= left || bottom <= top) return;
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  if (!data) return;
  const std::uint32_t pixel = 0xFF000000u | (rgb & 0xFFFFFFu);  // opaque: premultiplied is the same
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::fill(row + left, row + right, pixel);
  }
  cairo_surface_mark_dirty_rectangle(image, left, top, right - left, bottom - top);
}

std::uint32_t Surface::pixel(int x, int y) const noexcept {
  if (!image || x < 0 || y < 0 || x >= w || y >= h) return 0;
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const std::uint32_t c = *reinterpret_cast<const std::uint32_t*>(
      data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4);
  const std::uint32_t a = c >> 24;
  // A fully transparent pixel has no colour to recover, and the division below needs an alpha
  // above zero.
  if (a == 0) return 0;
  const auto straight = [a](std::uint32_t v) {
    // Undoes the premultiplication, rounded to the nearest step the division allows: a stored 100
    // with alpha 128 gives (25500 + 64) / 128 = 199. The 200 that drawPixels stored as 100 thus
    // comes back one lower.
    const std::uint32_t s = (v * 255 + a / 2) / a;
    return s > 255 ? 255u : s;
  };
  return a << 24 | straight(c >> 16 & 0xFF) << 16 | straight(c >> 8 & 0xFF) << 8 | straight(c & 0xFF);
}

void Surface::release() noexcept {
  if (image) cairo_surface_destroy(image);
  image = nullptr;
  // A size of zero goes with the null image, so no bounds test can pass for pixels that are gone.
  w = h = 0;
}

}  // namespace vantel::ui::cairo
