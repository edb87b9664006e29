#version 450 compatibility
// Volume edits, one slice per draw (program 6: sources 21 or 22, 8). The host draws the quad into
// a framebuffer the size of one slice, reads the result back and writes it into the same slice
// of the cut or index texture, so each fragment computes the new 8-bit value of one voxel: the
// voxel at vTex on slice round(zPos (n - 1)) of n.
//
// Cut bits (workModel below 20, read from pixelMapCut). A voxel is selected when its projection
// through mvpMatrix (voxel to clip space) falls inside the marked region of cutMap (cutIn 1) or
// outside it (cutIn 0). Modes 0, 5, 8 and 9 keep the old bits of smoothBitMask and set cutBitMask
// exactly on the selected voxels (commit a cut); 1, 2 and 4 keep only the smoothBitMask bits
// (reset, undo the newest layer, show an object); 3 adds cutBitMask everywhere (hide an object);
// 10 keeps only the cutBitMask bits on selected voxels (give a region back).
// The layers rotate through the usable bits, so a commit may reuse the bit of a cut that can no
// longer be undone: before the bit is taken, what it held is folded into the flag bit
// (flagCutMask), which stays set until the reset. So an older cut never comes back when the cut
// that reused its bit is undone. The flag is a cut bit like the others for the views.
//
// Index labels (workModel 20 and up, read from pixelMapIndex; labels locked in colorLock are not
// overwritten by painting; in-plane neighbours are the eight roundOffset steps):
//   20 clear                      23 clear voxels with data in [lowValue, highValue]
//   21, 22 grow and shrink. With doIndex != toIndex the pair rule of the skin layers: 21 turns
//      doIndex voxels next to toIndex into toIndex, 22 turns toIndex voxels next to another
//      value into doIndex. With doIndex == toIndex (the panel's 膨胀/收缩 at rest) every label
//      moves: 21 gives an unlabelled voxel the smallest label among its neighbours, 22 clears a
//      labelled voxel that has a neighbour of any other value (unlabelled or another label, so
//      where two labels meet both give way). Neither looks at the lock flags.
//   24 VR outline cut: selected doIndex voxels become toIndex   25 relabel doIndex as toIndex
//   26 projection image: 255 where a labelled voxel lies on the ray (fractions vTex, depth 0..zPos
//      in voxels, taken to the volume by mvpMatrix); the target is the image, not a slice
//   27 label toIndex on unlabelled voxels that project into that image (cutMap, image fractions
//      through mvpMatrix) and border data at or below lowValue
//   28 label toIndex where data >= lowValue on doIndex   30 copy
//   32 sketch paint, 33 sketch erase (doIndex to toIndex), on the sketch's plane only (|depth|
//      <= 0.5 under mvMatrix, which the host scales to the voxel): inside the sketch's polygon
//      (cutMap below 0.75: inside or on the outline) with cutIn 0, outside it with cutIn 1
//      (a voxel that projects off the canvas lies outside every outline)
//   34 dilate: unlabelled voxels next to doIndex become toIndex; next to toIndex too, so that
//      each pass of a dilation by several grows from what the passes before it marked
//   35 erode: doIndex voxels next to another label become toIndex
//   36 label toIndex where data in [lowValue, highValue] on doIndex
// The host builds copies with VX_EDIT_CUT or VX_EDIT_INDEX defined that hold one set of rules
// only, and index copies with VX_WORK_MODEL defined to the one rule they run (a software GL pays
// for every branch a program holds).
// The data (pixelMap) is read by modes 23, 27, 28 and 36; the host binds it for them. Values
// (lowValue, highValue) are normalised as (v + o) / 65536, and compared with the stored sample
// in the same units, so a range bound equal to a voxel's value takes that voxel in.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform int workModel;
#if defined(VX_WORK_MODEL)
#define WORK_MODEL VX_WORK_MODEL
#else
#define WORK_MODEL workModel
#endif
uniform int cutIn;
uniform int cutBitMask;
uniform int smoothBitMask;
uniform int flagCutMask;
uniform float cutLimit;
uniform float zPos;
// The volume's slice count when the host knows it (0: taken from the textures).
uniform int sliceCount;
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
void vxSampleIndexRing(vec3 p, out ivec4 sides, out ivec4 corners);
vec3 vxVolumeSize();

bool OnMap(vec2 at) {
  return all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0)));
}

bool MaskAt(vec2 at) {
  return OnMap(at) && textureLod(cutMap, at, 0.0).r > 0.5;
}

// The sketch's mask marks the outside (255) and the outline (128); 0 inside.
bool SketchAt(vec2 at) {
  return OnMap(at) && textureLod(cutMap, at, 0.0).r < 0.75;
}

// A sample value normalised as the host passes values ((v + o) / 65536) from the stored
// 16-bit sample the texture holds (stored / 65535).
float Normalised(float raw) {
  return floor(raw * 65535.0 + 0.5) / 65536.0;
}

float DataAt(vec3 p) {
  return Normalised(vxSampleData(p));
}

// Neighbours off the slice do not count.
bool InSlice(vec3 q) {
  return all(greaterThanEqual(q.xy, vec2(0.0))) && all(lessThanEqual(q.xy, vec2(1.0)));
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

// The eight in-plane neighbours (roundOffset's order: the sides, then the corners) of the voxel
// at p, read at once: a software GL runs a loop's every turn for every fragment anyway, and
// offsets in whole texels spare the coordinate arithmetic of each read.
struct Ring {
  ivec4 sides;
  ivec4 corners;
  bvec4 sidesOn;  // the neighbour lies on the slice
  bvec4 cornersOn;
};

Ring RingAt(vec3 p) {
  Ring r;
  vxSampleIndexRing(p, r.sides, r.corners);
  vec2 size = vxVolumeSize().xy;
  vec2 at = floor(p.xy * size);
  bool left = at.x >= 1.0, right = at.x <= size.x - 2.0;
  bool below = at.y >= 1.0, above = at.y <= size.y - 2.0;
  r.sidesOn = bvec4(left, right, below, above);
  r.cornersOn = bvec4(left && below, right && above, right && below, left && above);
  return r;
}

// Whether a neighbour holds label a or label b.
bool NeighbourIsEither(vec3 p, int a, int b) {
  Ring r = RingAt(p);
  // Neighbours off the slice do not count: they take a value no label has.
  ivec4 sides = mix(ivec4(-1), r.sides, r.sidesOn);
  ivec4 corners = mix(ivec4(-1), r.corners, r.cornersOn);
  return any(equal(sides, ivec4(a))) || any(equal(corners, ivec4(a))) ||
         any(equal(sides, ivec4(b))) || any(equal(corners, ivec4(b)));
}

bool NeighbourIs(vec3 p, int label) {
  return NeighbourIsEither(p, label, label);
}

bool NeighbourIsNot(vec3 p, int label) {
  Ring r = RingAt(p);
  return any(notEqual(mix(ivec4(label), r.sides, r.sidesOn), ivec4(label))) ||
         any(notEqual(mix(ivec4(label), r.corners, r.cornersOn), ivec4(label)));
}

// The smallest label among the neighbours, 0 when all are unlabelled.
int SmallestNeighbourLabel(vec3 p) {
  Ring r = RingAt(p);
  const ivec4 none = ivec4(256);
  ivec4 sides = mix(none, r.sides, notEqual(r.sides, ivec4(0)));
  ivec4 corners = mix(none, r.corners, notEqual(r.corners, ivec4(0)));
  sides = mix(none, sides, r.sidesOn);
  corners = mix(none, corners, r.cornersOn);
  ivec4 m = min(sides, corners);
  int best = min(min(m.x, m.y), min(m.z, m.w));
  return best == 256 ? 0 : best;
}

bool InRange(float v) {  // v normalised (DataAt)
  return v >= min(lowValue, highValue) && v <= max(lowValue, highValue);
}

int CutBits(vec3 p) {
  int old = vxSampleCut(p);
  int kept = old & smoothBitMask;
  int result = kept;
  if (workModel == 0 || workModel == 5 || workModel == 8 || workModel == 9) {
    int folded = (old & cutBitMask) != 0 ? flagCutMask : 0;
    result = (kept & ~cutBitMask) | folded | (Selected(p) ? cutBitMask : 0);
  } else if (workModel == 3) {
    result = kept | cutBitMask;
  } else if (workModel == 10) {
    result = Selected(p) ? old & cutBitMask : old;
  } else if (workModel != 1 && workModel != 2 && workModel != 4) {
    result = old;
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
    if (vxSampleIndex(p) != 0) return 255;
  }
  return 0;
}

bool BordersLow(vec3 p) {
  for (int k = 0; k < 8; ++k) {
    vec3 q = p + roundOffset[k];
    if (InSlice(q) && DataAt(q) <= lowValue) return true;
  }
  return false;
}

int IndexLabel(vec3 p) {
  int old = vxSampleIndex(p);
  switch (WORK_MODEL) {
    case 20:
      return 0;
    case 21:
      if (doIndex == toIndex) return old == 0 ? SmallestNeighbourLabel(p) : old;
      return old == doIndex && NeighbourIs(p, toIndex) ? toIndex : old;
    case 22:
      if (doIndex == toIndex) return old != 0 && NeighbourIsNot(p, old) ? 0 : old;
      return old == toIndex && NeighbourIsNot(p, toIndex) ? doIndex : old;
    case 23:
      return InRange(DataAt(p)) ? 0 : old;
    case 24:
      return Selected(p) && old == doIndex ? toIndex : old;
    case 25:
      return old == doIndex ? toIndex : old;
    case 27: {
      vec4 h = mvpMatrix * vec4(p, 1.0);
      bool onImage = MaskAt(h.xy / h.w);
      return old == 0 && onImage && DataAt(p) > lowValue && BordersLow(p) ? toIndex : old;
    }
    case 28:
      return old == doIndex && DataAt(p) >= lowValue ? toIndex : old;
    case 32:
    case 33: {
      if (abs((mvMatrix * vec4(p, 1.0)).z) > 0.5) return old;
      vec4 clip = mvpMatrix * vec4(p, 1.0);
      if (SketchAt(clip.xy / clip.w * 0.5 + 0.5) == (cutIn != 0)) return old;
      if (WORK_MODEL == 32) return Locked(old) ? old : toIndex;
      return old == doIndex ? toIndex : old;
    }
    case 34:
      return old == 0 && NeighbourIsEither(p, doIndex, toIndex) ? toIndex : old;
    case 35:
      return old == doIndex && NeighbourIsNot(p, doIndex) ? toIndex : old;
    case 36:
      return old == doIndex && InRange(DataAt(p)) ? toIndex : old;
    default:
      return old;
  }
}

void main() {
  int value;
#if defined(VX_EDIT_CUT)
  const bool projection = false;
#else
  bool projection = WORK_MODEL == 26;
#endif
  if (projection) {
    value = ProjectionImage();
  } else {
#if defined(VX_EDIT_CUT) || defined(VX_EDIT_INDEX)
    float n = float(max(sliceCount, 1));
#else
    float n = sliceCount > 0 ? float(sliceCount) : vxVolumeSize().z;
#endif
    float slice = floor(zPos * (n - 1.0) + 0.5);
    vec3 p = vec3(vTex, (slice + 0.5) / n);
#if defined(VX_EDIT_CUT)
    value = CutBits(p);
#elif defined(VX_EDIT_INDEX)
    value = IndexLabel(p);
#else
    value = workModel < 20 ? CutBits(p) : IndexLabel(p);
#endif
  }
  vFragColor = vec4(float(clamp(value, 0, 255)) / 255.0);
}
