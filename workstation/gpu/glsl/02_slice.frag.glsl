#version 450 compatibility
// Slice pass of the multiplanar views (program 2: sources 18, 21 or 22, 2).
//
// Every pixel of the view is taken back into the volume through invMvpMatrix, which maps canvas
// fractions (vTex) and the plane's depth zPos to texture coordinates, and the volume is sampled
// there, trilinearly. With zThickCount n > 0 the pass takes 2n + 1 samples along the slab step
// zThick (the plane, and k steps on either side) and shows their average, maximum or minimum
// (thickType 0, 1, 2). Output 0 is the windowed image, output 1 the sample itself (normalised),
// which the views read back as their value map; outside the volume the image is transparent and
// the value nearstValue.
//
// Overlays, in this order: the threshold range outValue0..outValue1 tinted with outValueColor
// by outValueRate; the index labels' colours (useLut 2, or indexPosMask bit 0); cut voxels dimmed
// (drawType bit 1); the brush mask of cutMap tinted with pushColor (usePushMap); the model image
// where the models reach the plane (meshDepthMap at or before zPos), with modelOpacity; the label
// map (kalvorMap, useKalvorTool).
//
// The core may build lean copies of this program for frames that need less, by defines put in
// front of every source: VX_SLICE_SINGLE (one sample, no slab), VX_SLICE_NO_PALETTE (no lutMap),
// VX_SLICE_NO_INDEX, VX_SLICE_NO_CUT, VX_SLICE_NO_PUSH_MAP, VX_SLICE_NO_MODEL and
// VX_SLICE_NO_LABEL_MAP. Software rasterisers fetch every texture a program names even behind a
// false uniform branch, so only a text without the fetch is spared its cost. A copy is used only
// where the uniforms make the left-out code do nothing, so it draws the same pixels.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform mat4 invMvpMatrix;
uniform float zPos;
uniform int zThickCount;
uniform vec3 zThick;
uniform int thickType;
uniform int indexPosMask;
uniform int drawType;
uniform int cutIgnoreMask;  // record bits (lung mode): kept voxels, never dimmed
uniform int usePushMap;
uniform int useKalvorTool;
uniform float outValue0;
uniform float outValue1;
uniform float outValueRate;
uniform vec3 outValueColor;
uniform vec3 pushColor;
uniform float pushColorRate;
uniform float nearstValue;
uniform float modelOpacity;
uniform sampler2D meshDrawMap;
uniform sampler2D meshDepthMap;
uniform sampler2D kalvorMap;
uniform sampler2D cutMap;

// Display helpers (18).
vec3 vxWindowColour(float v);
vec4 vxIndexColour(int label);
bool vxIndexColoursWanted();
// Volume sampling (21 or 22).
float vxSampleData(vec3 p);
int vxSampleCut(vec3 p);
int vxSampleIndex(vec3 p);
bool vxHasCut();
bool vxHasIndex();

const vec3 kLabelTint = vec3(1.0, 0.55, 0.0);

float SlabSample(vec3 p) {
  float v = vxSampleData(p);
#ifdef VX_SLICE_SINGLE
  return v;
#else
  if (zThickCount <= 0) return v;
  float sum = v;
  float low = v;
  float high = v;
  for (int k = 1; k <= zThickCount; ++k) {
    float a = vxSampleData(p + zThick * float(k));
    float b = vxSampleData(p - zThick * float(k));
    sum += a + b;
    low = min(low, min(a, b));
    high = max(high, max(a, b));
  }
  if (thickType == 1) return high;
  if (thickType == 2) return low;
  return sum / float(2 * zThickCount + 1);
#endif
}

void main() {
  vec4 h = invMvpMatrix * vec4(vTex, zPos, 1.0);
  vec3 p = h.xyz / h.w;
  if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0)))) {
    vFragColor = vec4(0.0);
    vZPosOut = nearstValue;
    return;
  }
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float v = SlabSample(p);
  vec3 colour = vxWindowColour(v);
  if (outValue1 > outValue0 && v >= outValue0 && v <= outValue1)
    colour = mix(colour, outValueColor, outValueRate);
#ifndef VX_SLICE_NO_INDEX
  if ((vxIndexColoursWanted() || (indexPosMask & 1) != 0) && vxHasIndex()) {
    vec4 label = vxIndexColour(vxSampleIndex(p));
    colour = mix(colour, label.rgb, label.a);
  }
#endif
#ifndef VX_SLICE_NO_CUT
  bool cut = (drawType & 2) != 0 && vxHasCut() && (vxSampleCut(p) & ~cutIgnoreMask) != 0;
  if (cut) colour *= 0.35;
#endif
#ifndef VX_SLICE_NO_PUSH_MAP
  if (usePushMap != 0 && texelFetch(cutMap, pixel, 0).r > 0.5)
    colour = mix(colour, pushColor, pushColorRate);
#endif
#ifndef VX_SLICE_NO_MODEL
  // A model image that was never sized reads as opaque black; it counts as no model.
  vec4 mesh = textureSize(meshDrawMap, 0).x > 0 ? texelFetch(meshDrawMap, pixel, 0) : vec4(0.0);
  if (mesh.a > 0.0 && texelFetch(meshDepthMap, pixel, 0).r <= zPos)
    colour = mix(colour, mesh.rgb, modelOpacity);
#endif
#ifndef VX_SLICE_NO_LABEL_MAP
  if (useKalvorTool != 0 && texelFetch(kalvorMap, pixel, 0).r > 0.0)
    colour = mix(colour, kLabelTint, 0.5);
#endif
  vFragColor = vec4(colour, 1.0);
  vZPosOut = v;
}
