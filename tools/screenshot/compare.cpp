// mirravox-screenshot-compare A.png B.png [TEXT_MASK.png] [--diff OUT.png]
// mirravox-screenshot-compare --close A.png B.png
//
// --close compares two renders by the same system (before and after a change to the
// painting): it prints the largest difference of any channel, the mean difference over
// all channels, the pixels off by more than 4, and where the largest differences are;
// it exits 1 when a channel is off by more than 4 or the mean reaches 0.5.
//
// Compares two renders of one editor state (the Linux and the Windows tool's) pixel by
// pixel and prints:
//   - the share of pixels whose four channels (alpha, red, green, blue; not
//     premultiplied) all differ by at most 8, and by at most 24, over the whole picture
//     and outside text;
//   - the largest regions of pixels outside text that differ by more than 24, joined
//     when they lie within a few pixels of each other, largest first.
// Text is where TEXT_MASK.png (`mirravox-screenshot --text-mask`) is light, grown by
// two design units in every direction to take in glyphs that the other system's fonts
// place a little differently. Without a mask nothing counts as text.
// --diff writes a picture of the differences: A dimmed to grey, pixels off by more than
// 8 in yellow, by more than 24 in red, text in blue.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // not premultiplied, rows of `width`
};

bool load(const char* file, Picture& picture) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(file);
  const cairo_status_t status = cairo_surface_status(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", file, cairo_status_to_string(status));
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  const cairo_format_t format = cairo_image_surface_get_format(s);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    std::fprintf(stderr, "%s: unexpected pixel format %d\n", file, static_cast<int>(format));
    cairo_surface_destroy(s);
    return false;
  }
  picture.width = cairo_image_surface_get_width(s);
  picture.height = cairo_image_surface_get_height(s);
  picture.argb.resize(static_cast<std::size_t>(picture.width) * picture.height);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      std::uint32_t p = row[x];
      if (format == CAIRO_FORMAT_RGB24) {
        p |= 0xFF000000u;
      } else {
        const std::uint32_t a = p >> 24;
        if (a == 0) {
          p = 0;
        } else if (a < 255) {
          auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
          p = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
        }
      }
      picture.argb[static_cast<std::size_t>(y) * picture.width + x] = p;
    }
  }
  cairo_surface_destroy(s);
  return true;
}

int channelDifference(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    most = std::max(most, d < 0 ? -d : d);
  }
  return most;
}

// Grows the set pixels of `mask` by `radius` pixels in every direction (a square).
std::vector<unsigned char> grow(const std::vector<unsigned char>& mask, int width, int height, int radius) {
  std::vector<unsigned char> across(mask.size()), out(mask.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char v = 0;
      for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius) && !v; ++i)
        v = mask[static_cast<std::size_t>(y) * width + i];
      across[static_cast<std::size_t>(y) * width + x] = v;
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char v = 0;
      for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius) && !v; ++j)
        v = across[static_cast<std::size_t>(j) * width + x];
      out[static_cast<std::size_t>(y) * width + x] = v;
    }
  return out;
}

struct Region {
  int left, top, right, bottom;  // inclusive pixel bounds of the differing pixels
  long pixels = 0;
  long sum = 0;  // of the differences, for the mean
  int most = 0;
};

// Regions of `differs`, joined when their pixels lie within `join` pixels of each other.
std::vector<Region> regions(const std::vector<unsigned char>& differs, const std::vector<int>& difference,
                            int width, int height, int join) {
  const std::vector<unsigned char> joined = grow(differs, width, height, join);
  std::vector<int> label(differs.size(), -1);
  std::vector<Region> found;
  std::vector<int> stack;
  for (int start = 0; start < static_cast<int>(joined.size()); ++start) {
    if (!joined[start] || label[start] >= 0) continue;
    const int id = static_cast<int>(found.size());
    Region r{width, height, -1, -1};
    stack.assign(1, start);
    label[start] = id;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % width, y = at / width;
      if (differs[at]) {
        r.left = std::min(r.left, x), r.top = std::min(r.top, y);
        r.right = std::max(r.right, x), r.bottom = std::max(r.bottom, y);
        ++r.pixels;
        r.sum += difference[at];
        r.most = std::max(r.most, difference[at]);
      }
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
        const int to = n[1] * width + n[0];
        if (joined[to] && label[to] < 0) {
          label[to] = id;
          stack.push_back(to);
        }
      }
    }
    found.push_back(r);
  }
  found.erase(std::remove_if(found.begin(), found.end(), [](const Region& r) { return r.pixels == 0; }),
              found.end());
  std::sort(found.begin(), found.end(), [](const Region& a, const Region& b) { return a.pixels > b.pixels; });
  return found;
}

bool writeDiff(const char* file, const Picture& a, const std::vector<int>& difference,
               const std::vector<unsigned char>& text) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < a.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      const std::uint32_t p = a.argb[i];
      const std::uint32_t grey =
          64 + (((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100 / 4;
      std::uint32_t out = (grey << 16) | (grey << 8) | grey;
      if (text[i]) out = (grey << 16) | (grey << 8) | std::min<std::uint32_t>(255, grey + 90);
      if (difference[i] > 24) {
        out = 0xFF2020;
      } else if (difference[i] > 8) {
        out = 0xE0C020;
      }
      row[x] = out;
    }
  }
  cairo_surface_mark_dirty(s);
  const cairo_status_t status = cairo_surface_write_to_png(s, file);
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) std::fprintf(stderr, "%s: %s\n", file, cairo_status_to_string(status));
  return status == CAIRO_STATUS_SUCCESS;
}

double percent(long part, long whole) { return whole ? 100.0 * static_cast<double>(part) / whole : 0.0; }

}  // namespace

// Before and after: how close two pictures of one system are.
int close(const char* before, const char* after) {
  Picture a, b;
  if (!load(before, a) || !load(after, b)) return 1;
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "the pictures differ in size\n");
    return 1;
  }
  int largest = 0, largestX = 0, largestY = 0;
  long over4 = 0;
  double sum = 0;
  // Where the differences above 2 lie: their bounding box.
  int left = a.width, top = a.height, right = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t p = a.argb[static_cast<std::size_t>(y) * a.width + x],
                          q = b.argb[static_cast<std::size_t>(y) * a.width + x];
      int worst = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF));
        sum += d;
        worst = std::max(worst, d);
      }
      over4 += worst > 4;
      if (worst > largest) largest = worst, largestX = x, largestY = y;
      if (worst > 2) {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x), bottom = std::max(bottom, y);
      }
    }
  }
  const double mean = sum / (4.0 * a.width * a.height);
  std::printf("%s: largest %d at (%d, %d), mean %.3f, %ld pixels over 4", after, largest, largestX, largestY,
              mean, over4);
  if (right >= 0) std::printf(", over 2 within (%d, %d)-(%d, %d)", left, top, right, bottom);
  std::printf("\n");
  return largest > 4 || mean >= 0.5 ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--close") == 0) return close(argv[2], argv[3]);
  std::vector<const char*> files;
  const char* diffFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--diff") == 0 && i + 1 < argc) {
      diffFile = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() < 2 || files.size() > 3) {
    std::fprintf(stderr, "usage: mirravox-screenshot-compare A.png B.png [TEXT_MASK.png] [--diff OUT.png]\n");
    return 2;
  }
  Picture a, b, mask;
  if (!load(files[0], a) || !load(files[1], b)) return 1;
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "the pictures differ in size: %d x %d and %d x %d\n", a.width, a.height, b.width,
                 b.height);
    return 1;
  }
  const int width = a.width, height = a.height;
  const std::size_t count = a.argb.size();
  // One design unit in pixels (the editor is 648 units wide).
  const int unit = std::max(1, (width + 324) / 648);

  std::vector<unsigned char> text(count, 0);
  if (files.size() == 3) {
    if (!load(files[2], mask)) return 1;
    if (mask.width != width || mask.height != height) {
      std::fprintf(stderr, "the text mask is %d x %d, not %d x %d\n", mask.width, mask.height, width, height);
      return 1;
    }
    for (std::size_t i = 0; i < count; ++i) text[i] = ((mask.argb[i] >> 8) & 0xFF) > 127;
    text = grow(text, width, height, 2 * unit);
  }

  std::vector<int> difference(count);
  long within8 = 0, within24 = 0, outside = 0, outside8 = 0, outside24 = 0;
  std::vector<unsigned char> differs(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const int d = channelDifference(a.argb[i], b.argb[i]);
    difference[i] = d;
    within8 += d <= 8;
    within24 += d <= 24;
    if (!text[i]) {
      ++outside;
      outside8 += d <= 8;
      outside24 += d <= 24;
      differs[i] = d > 24;
    }
  }

  std::printf("%s vs %s (%d x %d)\n", files[0], files[1], width, height);
  std::printf("  all pixels:    %6.2f%% within 8, %6.2f%% within 24\n", percent(within8, count),
              percent(within24, count));
  if (files.size() == 3)
    std::printf("  outside text:  %6.2f%% within 8, %6.2f%% within 24 (text covers %.2f%% of the picture)\n",
                percent(outside8, outside), percent(outside24, outside),
                percent(static_cast<long>(count) - outside, count));
  const std::vector<Region> found = regions(differs, difference, width, height, 3 * unit);
  std::printf("  largest regions off by more than 24 outside text (%zu in all; pixel box, design box):\n",
              found.size());
  for (std::size_t i = 0; i < found.size() && i < 10; ++i) {
    const Region& r = found[i];
    const double u = static_cast<double>(width) / 648;
    std::printf("    %6ld px  mean %5.1f  max %3d  at (%d, %d) %d x %d  = (%.0f, %.0f) %.0f x %.0f\n",
                r.pixels, static_cast<double>(r.sum) / r.pixels, r.most, r.left, r.top, r.right - r.left + 1,
                r.bottom - r.top + 1, r.left / u, r.top / u, (r.right - r.left + 1) / u,
                (r.bottom - r.top + 1) / u);
  }
  if (diffFile && !writeDiff(diffFile, a, difference, text)) return 1;
  return 0;
}
