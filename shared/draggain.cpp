// Window/level drag gain.
#include "shared/draggain.h"

#include <cstdint>
#include <cstdlib>

namespace vx {

namespace {

struct Band {
  std::int64_t from;    // distance where the band starts
  std::int64_t offset;  // change accumulated below it
  std::int64_t gain;    // change per pixel inside it
};

// Piecewise linear and continuous: each band's offset is where the band below ends.
constexpr Band kWidthBands[] = {{0, 0, 1}, {200, 200, 2}, {300, 400, 4}};
// Each offset is the previous offset plus the previous gain times that band's length: 20 + 2 * 80
// = 180, then 180 + 10 * 100 = 1180, then 1180 + 20 * 100 = 3180. A changed gain or start needs
// the later offsets worked out again.
constexpr Band kLevelBands[] = {
    {0, 0, 1}, {20, 20, 2}, {100, 180, 10}, {200, 1180, 20}, {300, 3180, 50}};

// The last band starting at or below t wins, so the bands must stay in ascending order. A negative
// t matches none and keeps the first.
template <std::size_t N>
const Band& BandFor(const Band (&bands)[N], std::int64_t t) {
  const Band* band = &bands[0];
  for (const Band& b : bands)
    if (t >= b.from) band = &b;
  return *band;
}

// Looks up the distance without its sign and puts the sign back afterwards: for the width, -250
// gives -(200 + 2 * 50) = -300.
template <std::size_t N>
float ChangeFromStart(const Band (&bands)[N], std::int64_t d) {
  const std::int64_t a = d < 0 ? -d : d;
  const Band& band = BandFor(bands, a);
  const std::int64_t magnitude = band.offset + band.gain * (a - band.from);
  return static_cast<float>(d > 0 ? magnitude : -magnitude);
}

// The band at the current position sets the gain for the whole step: a width step from 190 to 210
// past the start gives 20 * 2 = 40.
template <std::size_t N>
float StepChange(const Band (&bands)[N], std::int64_t current, std::int64_t start,
                 std::int64_t previous) {
  const float step =
      static_cast<float>(current > previous ? current - previous : previous - current) *
      static_cast<float>(BandFor(bands, current - start).gain);
  return current > previous ? step : -step;
}

}  // namespace

void ApplyDragGain(float* result, platform::Point current, platform::Point start,
                   platform::Point previous, const float* startValues) {
  // Worked out from the start values on each call, so rounding does not build up during a drag.
  if (current.x != previous.x)
    result[0] = startValues[0] +
                ChangeFromStart(kWidthBands, static_cast<std::int64_t>(current.x) - start.x);
  if (current.y != previous.y)
    result[1] = startValues[1] +
                ChangeFromStart(kLevelBands, static_cast<std::int64_t>(current.y) - start.y);
}

void ApplyDragGainStep(float* values, platform::Point current, platform::Point start,
                       platform::Point previous) {
  if (current.x != previous.x) values[0] += StepChange(kWidthBands, current.x, start.x, previous.x);
  if (current.y != previous.y) values[1] += StepChange(kLevelBands, current.y, start.y, previous.y);
}

}  // namespace vx
