#version 450 compatibility
// Volume sampling, variant 0: the volume, its cut bits and its index labels each held in one 3D
// texture. Linked into every program that reads the volume; source 22 offers the same functions
// for a volume split into two textures. Coordinates p are texture coordinates of the whole
// volume, 0..1 on each axis, voxel centres at (i + 0.5) / size.
//
// The data texture is 16-bit normalised (stored value / 65535) with a zero border, so rays and
// planes that leave the volume read 0. Cut bits and index labels are 8-bit, read nearest.

uniform sampler3D pixelMap;
uniform sampler3D pixelMapCut;
uniform sampler3D pixelMapIndex;
// Whether the cut and index textures hold the volume's bits (1) or a stand-in of no storage yet
// (0). The stand-ins keep the bound set of textures one from the first frame on (the GL may build
// a program anew for every new set, as long as a frame on a software GL); they read zero.
uniform int hasCutMap;
uniform int hasIndexMap;

// The normalised sample at p, trilinear.
float vxSampleData(vec3 p) {
  return textureLod(pixelMap, p, 0.0).r;
}

// The 8-bit cut bits of the voxel at p (0 when the cut texture has no storage yet).
int vxSampleCut(vec3 p) {
  return int(textureLod(pixelMapCut, p, 0.0).r * 255.0 + 0.5);
}

// The 8-bit index label of the voxel at p (0 when the index texture has no storage yet).
int vxSampleIndex(vec3 p) {
  return int(textureLod(pixelMapIndex, p, 0.0).r * 255.0 + 0.5);
}

// The index labels of the eight in-plane neighbours of the voxel at p: the sides (-x, +x, -y,
// +y) and the corners (-x-y, +x+y, +x-y, -x+y). A neighbour off the texture reads its nearest
// edge voxel; the caller masks those.
void vxSampleIndexRing(vec3 p, out ivec4 sides, out ivec4 corners) {
  sides = ivec4(vec4(textureLodOffset(pixelMapIndex, p, 0.0, ivec3(-1, 0, 0)).r,
                     textureLodOffset(pixelMapIndex, p, 0.0, ivec3(1, 0, 0)).r,
                     textureLodOffset(pixelMapIndex, p, 0.0, ivec3(0, -1, 0)).r,
                     textureLodOffset(pixelMapIndex, p, 0.0, ivec3(0, 1, 0)).r) * 255.0 + 0.5);
  corners = ivec4(vec4(textureLodOffset(pixelMapIndex, p, 0.0, ivec3(-1, -1, 0)).r,
                       textureLodOffset(pixelMapIndex, p, 0.0, ivec3(1, 1, 0)).r,
                       textureLodOffset(pixelMapIndex, p, 0.0, ivec3(1, -1, 0)).r,
                       textureLodOffset(pixelMapIndex, p, 0.0, ivec3(-1, 1, 0)).r) * 255.0 + 0.5);
}

bool vxHasCut() {
  return hasCutMap != 0;
}

bool vxHasIndex() {
  return hasIndexMap != 0;
}

// Voxels of the whole volume along x, y and z (of whichever texture kind is bound; a stand-in is
// never larger than the texture it stands for).
vec3 vxVolumeSize() {
  ivec3 s = max(textureSize(pixelMap, 0), max(textureSize(pixelMapCut, 0),
                                                textureSize(pixelMapIndex, 0)));
  return vec3(max(s, ivec3(1)));
}
