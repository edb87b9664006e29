// A synthetic head for demo studies and test fixtures: which tissue lies at a point, and the
// value a CT (Hounsfield units) and a T1-weighted MR give each tissue.
//
// Points are patient coordinates in mm (x towards the patient's left, y towards the back, z
// upwards). The head is a pure function of the point, so a slice in any orientation cuts the
// same anatomy: scalp, a skull of two bony tables around marrow, CSF, folded grey matter around
// white matter, lateral ventricles that widen and narrow from slice to slice, a bleed with its
// oedema, a fat lesion, calcifications, the eyes and orbits above the nasal cavity, a neck with
// its spine below, and a headrest behind. Plain C++, no state: callable from any thread.
#pragma once

#include <cstdint>
#include <random>

namespace vx::demo {

enum class Tissue {
  kAir,
  kScalp,
  kSoftTissue,
  kBoneCortex,
  kBoneMarrow,
  kCsf,
  kGreyMatter,
  kWhiteMatter,
  kDura,
  kBleed,
  kOedema,
  kFat,
  kCalcification,
  kVitreous,
  kLens,
  kOrbitFat,
  kNerve,
  kHeadrest,
};

// The head spans these heights (mm); above kHeadTop there is only air. The neck continues below
// kHeadBottom.
inline constexpr double kHeadBottom = -70.0;
inline constexpr double kHeadTop = 98.0;

Tissue TissueAt(double x, double y, double z);

// Hounsfield units of the tissue.
double CtValue(Tissue tissue);
// Signal of a T1-weighted spin echo, in arbitrary units from 0 (air) to about 900 (fat).
double MrValue(Tissue tissue);

// The mean of `value` over the 2 x 2 sub-points of the pixel centred at `centre` whose sides
// are `row` and `column` (full pixel steps, mm): edges come out partial-volumed, as a scanner
// draws them.
template <typename ValueOf>
double PixelValue(const double centre[3], const double row[3], const double column[3],
                  ValueOf value) {
  double sum = 0.0;
  for (double u : {-0.25, 0.25}) {
    for (double v : {-0.25, 0.25}) {
      sum += value(TissueAt(centre[0] + u * row[0] + v * column[0],
                            centre[1] + u * row[1] + v * column[1],
                            centre[2] + u * row[2] + v * column[2]));
    }
  }
  return sum / 4.0;
}

// Gaussian noise that is the same on every platform for one seed: std::normal_distribution is
// free to differ between libraries, the Mersenne Twister's raw output is not.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : engine_(seed) {}
  // A sample of mean 0 and the given standard deviation.
  double Next(double sigma);

 private:
  std::mt19937 engine_;
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

}  // namespace vx::demo
