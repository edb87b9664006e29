#version 450 compatibility
// Volume sampling, variant 1: a volume too deep for one 3D texture, held in two. With n slices
// and h = n / 2, each half holds about h slices plus four that overlap the other half, so a
// trilinear sample near the seam finds both its neighbours in either texture. A coordinate z of
// the whole volume lies at z * zMul in the first texture and at z * zMul + zAdd in the second,
// with zMul = n / (h + 4) and zAdd = (4 - h) / (h + 4) as the views compute them. The lower half
// of the volume (z < 0.5) is read from the first texture, the upper from the second; both agree
// over the overlap, so the choice never shows.
//
// The functions are those of source 21; coordinates are of the whole volume.

uniform sampler3D pixelMap;
uniform sampler3D pixelMap2;
uniform sampler3D pixelMapCut;
uniform sampler3D pixelMapCut2;
uniform sampler3D pixelMapIndex;
uniform sampler3D pixelMapIndex2;
// Whether the cut and index textures hold the volume's bits (1) or a stand-in of no storage yet
// (0). The stand-ins keep the bound set of textures one from the first frame on (the GL may build
// a program anew for every new set, as long as a frame on a software GL); they read zero.
uniform int hasCutMap;
uniform int hasIndexMap;
uniform float zAdd;
uniform float zMul;

vec3 vxFirstHalf(vec3 p) {
  return vec3(p.xy, p.z * zMul);
}

vec3 vxSecondHalf(vec3 p) {
  return vec3(p.xy, p.z * zMul + zAdd);
}

float vxSampleData(vec3 p) {
  if (p.z < 0.5) return textureLod(pixelMap, vxFirstHalf(p), 0.0).r;
  return textureLod(pixelMap2, vxSecondHalf(p), 0.0).r;
}

int vxSampleCut(vec3 p) {
  float c = p.z < 0.5 ? textureLod(pixelMapCut, vxFirstHalf(p), 0.0).r
                      : textureLod(pixelMapCut2, vxSecondHalf(p), 0.0).r;
  return int(c * 255.0 + 0.5);
}

int vxSampleIndex(vec3 p) {
  float i = p.z < 0.5 ? textureLod(pixelMapIndex, vxFirstHalf(p), 0.0).r
                      : textureLod(pixelMapIndex2, vxSecondHalf(p), 0.0).r;
  return int(i * 255.0 + 0.5);
}

void vxIndexRingOf(sampler3D map, vec3 q, out ivec4 sides, out ivec4 corners) {
  sides = ivec4(vec4(textureLodOffset(map, q, 0.0, ivec3(-1, 0, 0)).r,
                     textureLodOffset(map, q, 0.0, ivec3(1, 0, 0)).r,
                     textureLodOffset(map, q, 0.0, ivec3(0, -1, 0)).r,
                     textureLodOffset(map, q, 0.0, ivec3(0, 1, 0)).r) * 255.0 + 0.5);
  corners = ivec4(vec4(textureLodOffset(map, q, 0.0, ivec3(-1, -1, 0)).r,
                       textureLodOffset(map, q, 0.0, ivec3(1, 1, 0)).r,
                       textureLodOffset(map, q, 0.0, ivec3(1, -1, 0)).r,
                       textureLodOffset(map, q, 0.0, ivec3(-1, 1, 0)).r) * 255.0 + 0.5);
}

// The in-plane neighbours lie on the slice of p, so in the half that holds p.
void vxSampleIndexRing(vec3 p, out ivec4 sides, out ivec4 corners) {
  if (p.z < 0.5)
    vxIndexRingOf(pixelMapIndex, vxFirstHalf(p), sides, corners);
  else
    vxIndexRingOf(pixelMapIndex2, vxSecondHalf(p), sides, corners);
}

bool vxHasCut() {
  return hasCutMap != 0;
}

bool vxHasIndex() {
  return hasIndexMap != 0;
}

// The slice count n of the whole volume: zMul = n / m, m the depth of the halves. (Taking it
// from zAdd alone gives 2 (n + 1) / 2, one slice too many for an odd n.)
vec3 vxVolumeSize() {
  ivec3 s = max(textureSize(pixelMap, 0), max(textureSize(pixelMapCut, 0),
                                                textureSize(pixelMapIndex, 0)));
  float n = floor(zMul * float(s.z) + 0.5);
  return vec3(max(vec2(s.xy), vec2(1.0)), max(n, 1.0));
}
