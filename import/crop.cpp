// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/crop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tools {

Rect LargestBox(double photo_width, double photo_height, double aspect) {
  Rect box;
  if (photo_width / photo_height > aspect) {
    box.height = photo_height;
    box.width = photo_height * aspect;
  } else {
    box.width = photo_width;
    box.height = photo_width / aspect;
  }
  box.x = (photo_width - box.width) / 2;
  box.y = (photo_height - box.height) / 2;
  return box;
}

Rect CentredIn(const Rect& box, double aspect) {
  Rect inner = LargestBox(box.width, box.height, aspect);
  inner.x += box.x;
  inner.y += box.y;
  return inner;
}

Rect WholeFace(const Rect& detected) {
  // The detector's box runs from the brows to the chin; the forehead and
  // the top of the head above it are about half as high again.
  constexpr double kAbove = 0.45, kBelow = 0.1, kSide = 0.1;
  return {detected.x - kSide * detected.width, detected.y - kAbove * detected.height,
          detected.width * (1 + 2 * kSide), detected.height * (1 + kAbove + kBelow)};
}

Rect FaceBox(double photo_width, double photo_height, double aspect, std::span<const Rect> faces,
             int& whole) {
  Rect box = LargestBox(photo_width, photo_height, aspect);
  whole = 0;
  if (faces.empty()) return box;
  // The box fills the photo one way; it can move only the other.
  const bool across = box.width < photo_width;
  const double room = across ? photo_width : photo_height;
  const double length = across ? box.width : box.height;
  struct Span {
    double start, end;
  };
  std::vector<Span> spans;
  double group_start = room, group_end = 0;
  for (const Rect& f : faces) {
    Span s = across ? Span{f.x, f.x + f.width} : Span{f.y, f.y + f.height};
    s.start = std::max(s.start, 0.0);
    s.end = std::min(s.end, room);
    if (s.end <= s.start) continue;
    spans.push_back(s);
    group_start = std::min(group_start, s.start);
    group_end = std::max(group_end, s.end);
  }
  if (spans.empty()) return box;
  const double last = room - length;
  const double group_centre = (group_start + group_end) / 2;
  // A tolerance for faces that just fit.
  constexpr double kSlack = 1e-6;
  const auto is_whole = [&](const Span& s, double at) {
    return s.start >= at - kSlack && s.end <= at + length + kSlack;
  };
  const auto is_cut = [&](const Span& s, double at) {
    return !is_whole(s, at) && s.end > at + kSlack && s.start < at + length - kSlack;
  };

  // The best places are where a face's edge meets the box's.
  std::vector<double> places = {0, last, std::clamp(group_centre - length / 2, 0.0, last)};
  for (const Span& s : spans)
    for (double at : {s.start, s.end - length, s.end, s.start - length})
      if (at >= 0 && at <= last) places.push_back(at);
  double best = places.front();
  int best_cut = 1 << 30, best_whole = -1;
  double best_off = 0;
  for (double at : places) {
    int cut = 0, in = 0;
    for (const Span& s : spans) {
      cut += is_cut(s, at);
      in += is_whole(s, at);
    }
    const double off = std::abs(at + length / 2 - group_centre);
    if (cut < best_cut || (cut == best_cut && in > best_whole) ||
        (cut == best_cut && in == best_whole && off < best_off)) {
      best = at, best_cut = cut, best_whole = in, best_off = off;
    }
  }

  // Centred on the faces it holds, as far as it can move without losing one
  // of them or cutting one it left out.
  double low = 0, high = last, kept_start = room, kept_end = 0;
  for (const Span& s : spans) {
    if (is_whole(s, best)) {
      low = std::max(low, s.end - length);
      high = std::min(high, s.start);
      kept_start = std::min(kept_start, s.start);
      kept_end = std::max(kept_end, s.end);
    } else if (!is_cut(s, best)) {
      if (s.end <= best + kSlack)
        low = std::max(low, s.end);
      else
        high = std::min(high, s.start - length);
    }
  }
  double at = best;
  if (kept_end > kept_start && low <= high)
    at = std::clamp((kept_start + kept_end) / 2 - length / 2, low, high);
  (across ? box.x : box.y) = at;
  whole = best_whole;
  return box;
}

}  // namespace tools
