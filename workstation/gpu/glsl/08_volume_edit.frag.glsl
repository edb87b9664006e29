#version 450 compatibility
// Volume edits, one slice per draw (program 6: sources 21 or 22, 8). The host draws the quad into
// a framebuffer the size of one slice, reads the result back and writes it into the same slice
// of the cut or index texture, so each fragment computes the new 8-bit value of one voxel: the
// voxel at vTex on slice round(zPos (n - 1)) of n.
//
// Cut bits (workModel below 20, read from pixelMapCut). A voxel is selected when its projection
// through mvpMatrix (voxel to clip space) falls inside the marked region of cutMap (cutIn 1) or
// outside it (cutIn 0). Modes 0, 5, 8 and 9 keep the old bits of smoothBitMask and add cutBitMask
// on selected voxels (commit a cut); 1, 2 and 4 keep only the smoothBitMask bits (reset, undo the
// newest layer, show an object); 3 adds cutBitMask everywhere (hide an object); 10 keeps only the
// cutBitMask bits on selected voxels (give a region back). The flag bit flagCutMask is then set
// exactly when a cut-layer bit (above the reserved bits, cutLimit = (2^reserved - 1) / 256) is.
//
// Index labels (workModel 20 and up, read from pixelMapIndex; labels locked in colorLock are not
// overwritten by painting; in-plane neighbours are the eight roundOffset steps):
//   20 clear                      21 grow toIndex into doIndex neighbours
//   22 shrink toIndex to doIndex   23 clear voxels with data in [lowValue, highValue]
//   24 clear the selected voxels   25 relabel doIndex as toIndex
//   26 projection image: 1 where a labelled voxel lies on the ray (fractions vTex, depth 0..zPos
//      in voxels, taken to the volume by mvpMatrix); the target is the image, not a slice
//   27 label toIndex on unlabelled voxels that project into that image (cutMap, image fractions
//      through mvpMatrix) and border data at or below lowValue
//   28 label toIndex where data >= lowValue on doIndex   30 copy
//   32 sketch paint, 33 sketch erase (doIndex to toIndex): inside the cutMap polygon, on the
//      sketch's plane (|depth| <= 0.5 voxel under mvMatrix) or at every depth with cutIn 1
//   34 dilate: unlabelled voxels next to doIndex become toIndex
//   35 erode: doIndex voxels next to another label become toIndex
//   36 label toIndex where data in [lowValue, highValue] on doIndex
// The data (pixelMap) is read by modes 23, 27, 28 and 36; the host binds it for them.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform int workModel;
uniform int cutIn;
uniform int cutBitMask;
uniform int smoothBitMask;
uniform int flagCutMask;
uniform float cutLimit;
uniform float zPos;
uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;
uniform int doIndex;
uniform int toIndex;
uniform float lowValue;
uniform float highValue;
uniform vec3 roundOffset[8];
uniform int colorLock[128];
uniform sampler2D cutMap;

float vxSampleData(vec3 p);
int vxSampleCut(vec3 p);
int vxSampleIndex(vec3 p);
vec3 vxVolumeSize();

bool MaskAt(vec2 at) {
  return all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0))) &&
         textureLod(cutMap, at, 0.0).r > 0.5;
}

// The voxel's projection through mvpMatrix, in the canvas's fractions.
bool InRegion(vec3 p) {
  vec4 clip = mvpMatrix * vec4(p, 1.0);
  return MaskAt(clip.xy / clip.w * 0.5 + 0.5);
}

bool Selected(vec3 p) {
  return InRegion(p) == (cutIn != 0);
}

bool Locked(int label) {
  return label > 0 && label < 128 && colorLock[label] != 0;
}

bool NeighbourIs(vec3 p, int label) {
  for (int k = 0; k < 8; ++k)
    if (vxSampleIndex(p + roundOffset[k]) == label) return true;
  return false;
}

bool NeighbourIsNot(vec3 p, int label) {
  for (int k = 0; k < 8; ++k)
    if (vxSampleIndex(p + roundOffset[k]) != label) return true;
  return false;
}

bool InRange(float v) {
  return v >= min(lowValue, highValue) && v <= max(lowValue, highValue);
}

int CutBits(vec3 p) {
  int old = vxSampleCut(p);
  int kept = old & smoothBitMask;
  int result = kept;
  if (workModel == 0 || workModel == 5 || workModel == 8 || workModel == 9) {
    if (Selected(p)) result = kept | cutBitMask;
  } else if (workModel == 3) {
    result = kept | cutBitMask;
  } else if (workModel == 10) {
    result = Selected(p) ? old & cutBitMask : old;
  } else if (workModel != 1 && workModel != 2 && workModel != 4) {
    result = old;
  }
  if (flagCutMask != 0) {
    int reserved = int(cutLimit * 256.0 + 0.5);
    int layers = 0xFF & ~(flagCutMask | reserved);
    result = (result & layers) != 0 ? result | flagCutMask : result & ~flagCutMask;
  }
  return result & 0xFF;
}

// Mode 26: does a labelled voxel lie on this pixel's ray through the volume?
int ProjectionImage() {
  int steps = int(ceil(max(zPos, 0.0)));
  for (int i = 0; i <= steps && i < 4096; ++i) {
    vec4 h = mvpMatrix * vec4(vTex, float(i), 1.0);
    vec3 p = h.xyz / h.w;
    if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0)))) continue;
    if (vxSampleIndex(p) != 0) return 1;
  }
  return 0;
}

bool BordersLow(vec3 p) {
  for (int k = 0; k < 8; ++k)
    if (vxSampleData(p + roundOffset[k]) <= lowValue) return true;
  return false;
}

int IndexLabel(vec3 p) {
  int old = vxSampleIndex(p);
  switch (workModel) {
    case 20:
      return 0;
    case 21:
      return old == doIndex && NeighbourIs(p, toIndex) ? toIndex : old;
    case 22:
      return old == toIndex && NeighbourIsNot(p, toIndex) ? doIndex : old;
    case 23:
      return InRange(vxSampleData(p)) ? 0 : old;
    case 24:
      return Selected(p) && !Locked(old) ? 0 : old;
    case 25:
      return old == doIndex ? toIndex : old;
    case 27: {
      vec4 h = mvpMatrix * vec4(p, 1.0);
      bool onImage = MaskAt(h.xy / h.w);
      return old == 0 && onImage && vxSampleData(p) > lowValue && BordersLow(p) ? toIndex : old;
    }
    case 28:
      return old == doIndex && vxSampleData(p) >= lowValue ? toIndex : old;
    case 32:
    case 33: {
      bool onPlane = cutIn != 0 || abs((mvMatrix * vec4(p, 1.0)).z) <= 0.5;
      if (!onPlane || !InRegion(p)) return old;
      if (workModel == 32) return Locked(old) ? old : toIndex;
      return old == doIndex ? toIndex : old;
    }
    case 34:
      return old == 0 && NeighbourIs(p, doIndex) ? toIndex : old;
    case 35:
      return old == doIndex && NeighbourIsNot(p, doIndex) ? toIndex : old;
    case 36:
      return old == doIndex && InRange(vxSampleData(p)) ? toIndex : old;
    default:
      return old;
  }
}

void main() {
  int value;
  if (workModel == 26) {
    value = ProjectionImage();
  } else {
    vec3 size = vxVolumeSize();
    float slice = floor(zPos * (size.z - 1.0) + 0.5);
    vec3 p = vec3(vTex, (slice + 0.5) / size.z);
    value = workModel < 20 ? CutBits(p) : IndexLabel(p);
  }
  vFragColor = vec4(float(clamp(value, 0, 255)) / 255.0);
}
