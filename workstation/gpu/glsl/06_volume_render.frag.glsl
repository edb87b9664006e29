#version 450 compatibility
// Volume rendering and maximum-intensity projection (program 1: sources 27, 17, 21 or 22, 6).
//
// Each pixel casts one ray through the volume, from the proxy cube's front face to its back face
// (source 27), in steps of tinyStep texture units, starting a noise-jittered fraction of a step in.
// - Composite (useMip 0): every sample is classified through its index slot's transfer function
//   (source 17) and composited front to back; the opacity is corrected from the reference
//   spacing of one slice (invFrameNumber) to the actual step, so the image does not change its
//   density with the step. The ray stops once it is 99 % opaque.
// - Maximum intensity (useMip 1): the largest sample along the ray, windowed with the first slot's
//   fa and fb, in grey or through the palette.
// Samples are skipped where the cut texture marks the voxel as cut away (any bit above the
// reserved low bits, cutLimit = (2^reserved - 1) / 256; for one render object of the
// multi-object view, cutObjectMask = its bit: only that bit hides, the cut history does not, so
// each object shows the voxels it keeps), where the index slot is switched off
// (indexPosMask bit 1, usingFlag), in front of the plane cut (NDC depth below zPosLimit; 0 means
// no cut), outside the threshold range outValue0..outValue1 (shadowType bit 2) and, for the
// composite, at or below airValue (empty space costs no lookups).
// shadowType bit 0 lights the samples with a headlight through the volume's gradient, bit 1 adds
// a highlight; shadowType 8 tints samples within boneKeyRadius of the bone keys.
// A model image (meshDrawMap with its NDC depth in meshDepthMap) is composited where the ray
// passes its depth, with modelOpacity. Output 1 is the NDC depth of the first visible sample
// (composite) or of the maximum (projection), which the views read back for picking.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;
uniform int useMip;
uniform int shadowType;
uniform int negative;
uniform int indexPosMask;
uniform int useKalvorTool;
uniform int boneKeyCount;
uniform float tinyStep;
uniform float invFrameNumber;
uniform float cutLimit;
uniform int cutObjectMask;  // 0: the cut history decides
uniform float airValue;
uniform float zPosLimit;
uniform float showRate;
uniform float modelOpacity;
uniform float outValue0;
uniform float outValue1;
uniform float boneKeyRadius;
uniform sampler2D meshDrawMap;
uniform sampler2D meshDepthMap;
uniform sampler2D kalvorMap;
uniform samplerBuffer boneKeyList;
uniform sampler3D blockMap;  // 0 where no sample of the block (or within a voxel of it) shows
uniform int blockSize;       // voxels along a block's edge; 0: no grid, every sample is read
uniform sampler3D smoothMap;  // the volume smoothed by a Gaussian of one voxel
uniform int useSmoothMap;
uniform vec3 voxelSpacing;  // mm along x, y and z

// Ray set-up (27).
bool vxRaySegment(out vec3 entry, out vec3 exit);
float vxRayJitter();
// Transfer functions (17).
float vxCurvePosition(float v, int slot);
bool vxSlotShown(int slot);
float vxOpacityRow(float u, float row);
vec3 vxColourRow(float u, float row);
float vxTableRow(int slot);
vec3 vxGreyColour(float g);
// Volume sampling (21 or 22).
float vxSampleData(vec3 p);
int vxSampleCut(vec3 p);
int vxSampleIndex(vec3 p);
bool vxHasCut();
bool vxHasIndex();
vec3 vxVolumeSize();

const int kMaxSteps = 4096;  // a diagonal at the finest step the views use fits well within
const float kOpaque = 0.99;  // early ray termination
const vec3 kBoneKeyTint = vec3(1.0, 0.85, 0.2);
const vec3 kLabelTint = vec3(1.0, 0.55, 0.0);

float DepthOf(vec3 p) {
  vec4 clip = mvpMatrix * vec4(p, 1.0);
  return clip.z / clip.w;
}

bool CutAway(vec3 p) {
  int cut = vxSampleCut(p);
  if (cutObjectMask != 0) return (cut & cutObjectMask) != 0;
  return float(cut) > cutLimit * 256.0 + 0.5;
}

int SlotAt(vec3 p, bool useIndex) {
  if (!useIndex) return 0;
  int label = vxSampleIndex(p);
  return label < 128 ? label : 0;
}

// `smoothNormals` is a constant at every call (see main): a switch between the two reads would
// cost both of them on rasterisers that run both sides of a branch.
float NormalSample(vec3 p, bool smoothNormals) {
  return smoothNormals ? textureLod(smoothMap, p, 0.0).r : vxSampleData(p);
}

// Central differences over one voxel on each axis; `voxel` is one voxel in texture units. Forward
// differences would save three reads but measure the slope half a voxel off the sample: on a
// sharp boundary that tilts the normal by how the surface sits between two voxel layers, which
// paints rings around every pole of a round surface and darkens the shading away from the cosine
// law. (Four reads at alternate corners of a cube are no cure: their error depends on the
// direction and shows on a lit sphere.)
// The differences are taken on the smoothed copy of the volume when there is one: an edge
// sharper than a voxel (bone) leaves the raw samples no room to tell the surface's tilt from
// where it sits between two layers, and the normals then ring once per voxel layer; wider
// stencils on the raw samples only saturate across such an edge.
vec3 Gradient(vec3 p, vec3 voxel, bool smoothNormals) {
  vec3 dx = vec3(voxel.x, 0.0, 0.0);
  vec3 dy = vec3(0.0, voxel.y, 0.0);
  vec3 dz = vec3(0.0, 0.0, voxel.z);
  return vec3(NormalSample(p + dx, smoothNormals) - NormalSample(p - dx, smoothNormals),
              NormalSample(p + dy, smoothNormals) - NormalSample(p - dy, smoothNormals),
              NormalSample(p + dz, smoothNormals) - NormalSample(p - dz, smoothNormals));
}

// Headlight shading: the light sits at the eye, so the surfaces facing the viewer are brightest
// whichever way the volume is turned. Flat regions (no gradient) keep their colour.
// The angle is taken in millimetres: `perMm` turns the differences (per voxel) into slopes per
// millimetre and `toEye` is the unit view direction in millimetres. In texture or voxel units a
// volume of thick slices would tilt every normal towards the slice axis, and a terrace of the
// slices would shade as steeply as its height in voxels, not in millimetres, makes it.
vec3 Shade(vec3 colour, vec3 p, vec3 voxel, vec3 perMm, vec3 toEye, bool smoothNormals) {
  vec3 g = Gradient(p, voxel, smoothNormals);
  if (dot(g, g) < 1.0e-8) return colour;
  g *= perMm;
  float facing = abs(dot(g * inversesqrt(dot(g, g)), toEye));
  vec3 lit = colour * (0.3 + 0.7 * facing);
  if ((shadowType & 2) != 0) {
    // facing^32 by squaring: five products instead of an exp2/log2 pair.
    float f = facing * facing;
    f *= f;
    f *= f;
    f *= f;
    f *= f;
    lit += vec3(0.25 * f);
  }
  return lit;
}

// The largest sample along the ray that is kept: inside the threshold range, of a shown slot and
// not cut away; returns the t of the first sample that reaches it, or -1 when none is kept.
float MaxKept(vec3 entry, vec3 dir, float tStart, float tEnd, float step, bool useIndex,
              bool hideSlots, bool hasCut, bool threshold, out float best, out int bestSlot) {
  float hitT = -1.0;
  best = -1.0;
  bestSlot = 0;
  for (int i = 0; i < kMaxSteps; ++i) {
    float t = tStart + float(i) * step;
    if (t > tEnd) break;
    vec3 p = entry + dir * t;
    float v = vxSampleData(p);
    if (v <= best) continue;
    if (threshold && (v < outValue0 || v > outValue1)) continue;
    int slot = SlotAt(p, useIndex);
    if (hideSlots && !vxSlotShown(slot)) continue;
    if (hasCut && CutAway(p)) continue;
    best = v;
    bestSlot = slot;
    hitT = t;
  }
  return hitT;
}

// The empty-space grid along a ray: blocks split the voxel-centre coordinates (p * size - 0.5)
// every blockSize voxels, so the ray's block coordinates run linearly in t from `at0` by `perT`;
// the outer blocks reach past the volume's faces, where the ray ends anyway.
struct BlockRay {
  vec3 at0;
  vec3 perT;
  vec3 invPerT;  // 0 on axes the ray does not cross
  ivec3 last;
};

BlockRay BlockRayOf(vec3 entry, vec3 dir, vec3 size) {
  BlockRay r;
  float edge = float(blockSize);
  r.at0 = (entry * size - 0.5) / edge;
  r.perT = dir * size / edge;
  bvec3 crosses = greaterThanEqual(abs(r.perT), vec3(1.0e-9));
  r.invPerT = mix(vec3(0.0), 1.0 / mix(vec3(1.0), r.perT, crosses), crosses);
  r.last = textureSize(blockMap, 0) - 1;
  return r;
}

// The block that holds the sample at t, and the t where the ray leaves it.
float BlockExit(BlockRay r, float t, out ivec3 block) {
  block = clamp(ivec3(floor(r.at0 + r.perT * t)), ivec3(0), r.last);
  vec3 low = mix(vec3(block), vec3(-1.0e6), equal(block, ivec3(0)));
  vec3 high = mix(vec3(block + 1), vec3(1.0e6), equal(block, r.last));
  vec3 bound = mix(low, high, greaterThan(r.perT, vec3(0.0)));
  vec3 tb = mix(vec3(1.0e30), (bound - r.at0) * r.invPerT, notEqual(r.invPerT, vec3(0.0)));
  return min(tb.x, min(tb.y, tb.z));
}

vec3 BoneKeyTint(vec3 colour, vec3 p) {
  vec3 at = (mvMatrix * vec4(p, 1.0)).xyz;
  for (int k = 0; k < boneKeyCount; ++k) {
    vec3 key = (mvMatrix * vec4(texelFetch(boneKeyList, k).xyz, 1.0)).xyz;
    if (distance(at, key) <= boneKeyRadius) return mix(colour, kBoneKeyTint, 0.6);
  }
  return colour;
}

// Front-to-back composition of the ray's samples with the model image at its depth; rgb colour
// premultiplied, a opacity. hitT becomes the t of the first sample (or model) that shows.
//
// The march runs in two stages. The light stage steps over the samples that add nothing (air,
// outside the threshold, hidden slots, no opacity) with only the reads that decide it; the
// heavy stage (cut bits, colour, gradient, opacity correction) runs once for each sample that
// shows. Same samples, same order, same sums as one loop; but on SIMD rasterisers that run a
// branch's reads whenever any pixel of the group takes it, or even when none does, the heavy
// reads are no longer paid at every step.
vec4 Composite(vec3 entry, vec3 dir, float tStart, float tEnd, float step, vec4 mesh, float tMesh,
               bool useIndex, bool hideSlots, bool hasCut, bool threshold, bool smoothNormals,
               bool blocks, inout float hitT) {
  float opacityExponent = invFrameNumber > 0.0 ? step / invFrameNumber : 1.0;
  bool shaded = (shadowType & 3) != 0;
  vec3 voxel = 1.0 / vxVolumeSize();
  vec3 spacing = max(voxelSpacing, vec3(1.0e-6));
  vec3 perMm = 1.0 / spacing;
  vec3 eyeMm = -dir * vxVolumeSize() * spacing;  // the view direction in millimetres
  eyeMm = dot(eyeMm, eyeMm) > 0.0 ? normalize(eyeMm) : vec3(0.0, 0.0, 1.0);
  bool boneKeys = shadowType == 8 && boneKeyCount > 0;
  bool meshPending = mesh.a > 0.0;
  float row = vxTableRow(0);
  vec3 colour = vec3(0.0);
  float alpha = 0.0;
  int i = 0;
  // Empty-space skipping: where the grid says a block shows nothing, the light stage jumps to
  // the first sample past it. Those samples would all have been passed over below (air, outside
  // the threshold or no opacity), so the picture is the same; only their reads are saved. The
  // grid holds one table row, so rays that read labels march every sample.
  BlockRay blockRay;
  if (blocks) blockRay = BlockRayOf(entry, dir, vxVolumeSize());
  float tBlockEnd = -1.0;  // the samples before it lie in a block that shows
  for (int shown = 0; shown < kMaxSteps; ++shown) {
    // Light stage: to the next sample with opacity, the model's depth or the ray's end.
    const int kEnd = 0, kModel = 1, kSample = 2;
    int next = kEnd;
    float t = 0.0;
    float u = 0.0;
    float opacity = 0.0;
    float slotRow = row;
    // The grid and the samples are read in loops of their own: a rasteriser that runs a branch's
    // reads for the whole group would otherwise pay a sample at every block it skips, and a
    // block at every sample.
    bool searching = true;
    while (searching) {
      if (blocks) {
        // Over the blocks that show nothing, reading only the grid.
        while (i < kMaxSteps) {
          t = tStart + float(i) * step;
          if (t > tEnd || t < tBlockEnd || (meshPending && t >= tMesh)) break;
          ivec3 block;
          float tExit = BlockExit(blockRay, t, block);
          // A model inside the block is drawn at its own step: such a block is marched.
          if (texelFetch(blockMap, block, 0).r != 0.0 || (meshPending && tMesh <= tExit)) {
            tBlockEnd = max(tExit, t + 0.5 * step);  // at least this sample
            break;
          }
          // To the first sample past the block; those before it would all be passed over.
          i = max(i + 1, int(floor((min(tExit, tEnd) - tStart) / step)) + 1);
        }
      }
      // Every sample of a block that may show (of the whole ray without a grid).
      searching = false;
      for (; i < kMaxSteps; ++i) {
        t = tStart + float(i) * step;
        if (t > tEnd) break;
        if (meshPending && t >= tMesh) {
          next = kModel;
          break;
        }
        if (blocks && t >= tBlockEnd) {
          searching = true;
          break;
        }
        float v = vxSampleData(entry + dir * t);
        if (v <= airValue) continue;
        if (threshold && (v < outValue0 || v > outValue1)) continue;
        int slot = SlotAt(entry + dir * t, useIndex);
        if (hideSlots && !vxSlotShown(slot)) continue;
        u = vxCurvePosition(v, slot);
        if (useIndex) slotRow = vxTableRow(slot);
        opacity = vxOpacityRow(u, slotRow);
        if (opacity <= 0.0) continue;
        next = kSample;
        break;
      }
    }
    if (next == kEnd) break;
    if (next == kModel) {
      // The model first, then the sample at this same step (the light stage looks at it again).
      colour += (1.0 - alpha) * modelOpacity * mesh.rgb;
      alpha += (1.0 - alpha) * modelOpacity;
      meshPending = false;
      if (hitT < 0.0) hitT = t;
      continue;
    }
    // Heavy stage, for this one sample.
    vec3 p = entry + dir * t;
    ++i;
    if (hasCut && CutAway(p)) continue;
    float a = 1.0 - pow(1.0 - min(opacity, 0.9999), opacityExponent);
    vec3 c = vxColourRow(u, slotRow);
    if (shaded) c = Shade(c, p, voxel, perMm, eyeMm, smoothNormals);
    if (boneKeys) c = BoneKeyTint(c, p);
    if (hitT < 0.0) hitT = t;
    colour += (1.0 - alpha) * a * c;
    alpha += (1.0 - alpha) * a;
    if (alpha >= kOpaque) break;
  }
  if (meshPending && tMesh <= tEnd) {
    colour += (1.0 - alpha) * modelOpacity * mesh.rgb;
    alpha += (1.0 - alpha) * modelOpacity;
  }
  return vec4(colour, alpha);
}

void main() {
  vec3 entry;
  vec3 exit;
  if (!vxRaySegment(entry, exit)) {
    vFragColor = vec4(0.0);
    vZPosOut = 0.0;
    return;
  }
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec3 ray = exit - entry;
  float len = length(ray);
  vec3 dir = len > 0.0 ? ray / len : vec3(0.0, 0.0, 1.0);
  float step = max(tinyStep, 1.0e-4);
  float depthIn = DepthOf(entry);
  float depthOut = DepthOf(exit);
  // The views project orthographically: the depth changes at one rate along the ray.
  float depthRate = len > 0.0 ? (depthOut - depthIn) / len : 0.0;

  float tStart = vxRayJitter() * step;
  float tEnd = len;
  if (zPosLimit != 0.0 && depthRate != 0.0) {
    float tCut = (zPosLimit - depthIn) / depthRate;
    if (depthRate > 0.0) tStart = max(tStart, tCut);
    else tEnd = min(tEnd, tCut);
  }
  // A model image that was never sized reads as opaque black; it counts as no model.
  vec4 mesh = textureSize(meshDrawMap, 0).x > 0 ? texelFetch(meshDrawMap, pixel, 0) : vec4(0.0);
  float tMesh = 1.0e30;
  if (mesh.a > 0.0 && depthRate != 0.0)
    tMesh = (texelFetch(meshDepthMap, pixel, 0).r - depthIn) / depthRate;

  bool useIndex = (indexPosMask & 1) != 0 && vxHasIndex();
  bool hideSlots = useIndex && (indexPosMask & 2) != 0;
  bool hasCut = vxHasCut();
  bool threshold = (shadowType & 4) != 0;

  vec4 result;
  float hitT = -1.0;
  if (useMip != 0) {
    // First the plain maximum, with nothing but the samples in the loop. The cut and the label
    // are looked up at the maximum only: when its voxel is kept, it is also the largest kept
    // sample, reached first at the same t. Only a maximum that is cut away or hidden sends the
    // ray through the search that looks up every rising sample.
    float best = -1.0;
    for (int i = 0; i < kMaxSteps; ++i) {
      float t = tStart + float(i) * step;
      if (t > tEnd) break;
      float v = vxSampleData(entry + dir * t);
      if (threshold && (v < outValue0 || v > outValue1)) continue;
      if (v > best) {
        best = v;
        hitT = t;
      }
    }
    int bestSlot = 0;
    if (hitT >= 0.0) {
      vec3 p = entry + dir * hitT;
      bestSlot = SlotAt(p, useIndex);
      if ((hideSlots && !vxSlotShown(bestSlot)) || (hasCut && CutAway(p)))
        hitT = MaxKept(entry, dir, tStart, tEnd, step, useIndex, hideSlots, hasCut, threshold,
                       best, bestSlot);
    }
    if (hitT < 0.0) {
      result = vec4(0.0);
    } else {
      float g = vxCurvePosition(best, bestSlot);
      if (negative != 0) g = 1.0 - g;
      result = vec4(vxGreyColour(g) * showRate, 1.0);
      if (mesh.a > 0.0 && tMesh < hitT) result.rgb = mix(result.rgb, mesh.rgb, modelOpacity);
    }
  } else {
    // One copy of the march reads labels, the other does not; each takes its normals from the
    // smoothed volume or from the samples, and only the copy without labels reads the grid: a
    // switch tested inside the loop costs its reads at every sample on SIMD rasterisers that run
    // both sides of a branch.
    vec4 composed;
    bool smoothNormals = useSmoothMap != 0;
    if (useIndex && smoothNormals)
      composed = Composite(entry, dir, tStart, tEnd, step, mesh, tMesh, true, hideSlots, hasCut,
                           threshold, true, false, hitT);
    else if (useIndex)
      composed = Composite(entry, dir, tStart, tEnd, step, mesh, tMesh, true, hideSlots, hasCut,
                           threshold, false, false, hitT);
    else if (smoothNormals && blockSize > 0)
      composed = Composite(entry, dir, tStart, tEnd, step, mesh, tMesh, false, false, hasCut,
                           threshold, true, true, hitT);
    else if (smoothNormals)
      composed = Composite(entry, dir, tStart, tEnd, step, mesh, tMesh, false, false, hasCut,
                           threshold, true, false, hitT);
    else
      composed = Composite(entry, dir, tStart, tEnd, step, mesh, tMesh, false, false, hasCut,
                           threshold, false, false, hitT);
    vec3 colour = composed.rgb;
    float alpha = composed.a;
    if (negative != 0) colour = vec3(alpha) - colour;
    result = vec4(colour * showRate, alpha);
  }
  if (useKalvorTool != 0 && texelFetch(kalvorMap, pixel, 0).r > 0.0)
    result = mix(result, vec4(kLabelTint, 1.0), 0.5);
  vFragColor = result;
  vZPosOut = hitT >= 0.0 ? DepthOf(entry + dir * hitT) : depthOut;
}
