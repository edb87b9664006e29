#version 450 compatibility
// Region growing from a seed, one slice per draw (program 17: sources 21 or 22, 31). The host
// sweeps the slices up and down from the seed's slice; each draw writes the new labels of the
// slice at currentZPos (slice / (n - 1)). A voxel labelled doIndex whose sample lies within the
// tolerance of the seed's value pointValue (lowRange below and highRange above, or fitRange where
// they are 0; all normalised as (v + o) / 65536) takes the label toIndex when it is connected to
// the region: it is the seed itself (curPointPos, on the first step of a sweep, workModel 0), or
// a straight run of such voxels along one of the eight in-plane directions (tc_offset entries 1
// to 8) reaches a voxel that already carries toIndex, or the same voxel of the slice drawn before
// (lastZPos, workModel 1) carries it. The runs let one draw fill a convex cross-section from a
// few labelled voxels, so the few sweeps the host makes reach round the whole region. The data
// (pixelMap) must be bound by the host.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform int workModel;
uniform float lowRange;
uniform float highRange;
uniform float fitRange;
uniform float pointValue;
uniform vec2 curPointPos;
uniform int toIndex;
uniform int doIndex;
uniform vec2 tc_offset[9];
uniform float currentZPos;
uniform float lastZPos;

float vxSampleData(vec3 p);
int vxSampleIndex(vec3 p);
vec3 vxVolumeSize();

const int kRun = 48;  // longest straight run one draw follows

float SliceCoordinate(vec3 size, float zPos) {
  return (floor(zPos * (size.z - 1.0) + 0.5) + 0.5) / size.z;
}

bool Fits(vec3 p) {
  float below = lowRange > 0.0 ? lowRange : fitRange;
  float above = highRange > 0.0 ? highRange : fitRange;
  float v = floor(vxSampleData(p) * 65535.0 + 0.5) / 65536.0;
  return v >= pointValue - below && v <= pointValue + above;
}

bool InSlice(vec2 t) {
  return all(greaterThanEqual(t, vec2(0.0))) && all(lessThanEqual(t, vec2(1.0)));
}

void main() {
  vec3 size = vxVolumeSize();
  float z = SliceCoordinate(size, currentZPos);
  vec3 p = vec3(vTex, z);
  int old = vxSampleIndex(p);
  int result = old;
  if (old == doIndex && old != toIndex && Fits(p)) {
    bool connected = false;
    if (workModel == 0) {
      vec2 texel = 1.0 / size.xy;
      connected = all(lessThanEqual(abs(vTex - curPointPos), texel * 0.5));
    }
    if (!connected && workModel == 1)
      connected = vxSampleIndex(vec3(vTex, SliceCoordinate(size, lastZPos))) == toIndex;
    for (int k = 1; k < 9 && !connected; ++k) {
      for (int step = 1; step <= kRun; ++step) {
        vec2 t = vTex + tc_offset[k] * float(step);
        if (!InSlice(t)) break;
        int label = vxSampleIndex(vec3(t, z));
        if (label == toIndex) {
          connected = true;
          break;
        }
        if (label != doIndex || !Fits(vec3(t, z))) break;
      }
    }
    if (connected) result = toIndex;
  }
  vFragColor = vec4(float(clamp(result, 0, 255)) / 255.0);
}
