#version 450 compatibility
// Region growing from a seed, one slice per draw (program 17: sources 21 or 22, 31). The host
// sweeps the slices up and down from the seed's slice; each draw writes the new labels of the
// slice at currentZPos (slice / (n - 1)). A voxel labelled doIndex whose normalised sample lies
// within the tolerance of the seed's value pointValue (lowRange below and highRange above, or
// fitRange where they are 0) takes the label toIndex when it is connected to the region: it is the
// seed itself (curPointPos, on the first step of a sweep, workModel 0), one of its eight in-plane
// neighbours (tc_offset entries 1 to 8) already carries toIndex, or the same voxel of the slice
// drawn before (lastZPos, workModel 1) does. The data (pixelMap) must be bound by the host.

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

float SliceCoordinate(vec3 size, float zPos) {
  return (floor(zPos * (size.z - 1.0) + 0.5) + 0.5) / size.z;
}

void main() {
  vec3 size = vxVolumeSize();
  vec3 p = vec3(vTex, SliceCoordinate(size, currentZPos));
  int old = vxSampleIndex(p);
  int result = old;
  float below = lowRange > 0.0 ? lowRange : fitRange;
  float above = highRange > 0.0 ? highRange : fitRange;
  float v = vxSampleData(p);
  if (old == doIndex && old != toIndex && v >= pointValue - below && v <= pointValue + above) {
    bool connected = false;
    if (workModel == 0) {
      vec2 texel = 1.0 / size.xy;
      connected = all(lessThanEqual(abs(vTex - curPointPos), texel * 0.5));
    }
    for (int k = 1; k < 9 && !connected; ++k)
      connected = vxSampleIndex(p + vec3(tc_offset[k], 0.0)) == toIndex;
    if (!connected && workModel == 1)
      connected = vxSampleIndex(vec3(vTex, SliceCoordinate(size, lastZPos))) == toIndex;
    if (connected) result = toIndex;
  }
  vFragColor = vec4(float(clamp(result, 0, 255)) / 255.0);
}
