#version 450 compatibility
// Curved planar reformation (program 3: sources 21 or 22, 1).
//
// The path is a band of segments in patient space (millimetres): segment k runs from the edge
// pair (A_k, B_k) to (A_k+1, B_k+1), the four points held as rows 4k .. 4k + 3 of matrixList
// (x, y, z, 1), and its length along the path is entry k of distanceList. fitMatrix takes the
// pixel's canvas fractions to (X, Y): X the distance along the path, Y the position across the
// band (0 at edge A, 1 at edge B). The pixel shows the volume at
//   P = A + (B - A) Y,  A = mix(A_k, A_k+1, o),  B = mix(B_k, B_k+1, o),
// o the fraction of segment k that X reaches, taken into texture coordinates by worldToTex.
// With startsInW 1 the w of row 4k holds the distance where segment k starts, and the segment is
// found by bisection instead of walking the list (the same segment but at exact boundaries).
// With drawSegment k + 1 (0: off) the draw covers segment k only (segmentStart, segmentLength
// and its four points segmentPoints A_k, B_k, A_k+1, B_k+1): other pixels are discarded, so one
// draw per segment over its own part of the view fills the image without a per-pixel search.
// Pixels before the path's start or past its end stay transparent, and with limitSide 1 so do
// those off the band (Y outside 0..1).
//
// With zThickCount n > 0 the pass takes 2n + 1 samples one millimetre apart along the band's
// normal, scaled per axis by zThickScale, and shows their average, maximum or minimum (thickType
// 0, 1, 2). Output 0 is the windowed image (fa, fb, negative, palette with useLut 1); with useLut 2
// (the batch export's palette mode) it is the raw normalised sample, which the export's 16-bit
// target keeps exactly. modelType tells the batch view's passes (1) from the CPR views' (0).
// Output 1 is the sample (zPosOutType 0), the path distance X (1) or the band position Y (2).

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform samplerBuffer distanceList;
uniform samplerBuffer matrixList;
uniform sampler1D lutMap;
uniform int listCount;
uniform mat4 fitMatrix;
uniform mat4 worldToTex;
uniform int limitSide;
uniform int zThickCount;
uniform vec3 zThickScale;
uniform int thickType;
uniform int negative;
uniform int useLut;
uniform int zPosOutType;
uniform int modelType;
uniform int startsInW;
uniform int drawSegment;
uniform float segmentStart;
uniform float segmentLength;
uniform vec3 segmentPoints[4];
uniform float fa;
uniform float fb;

float vxSampleData(vec3 p);

void Shade(float x, float y, vec3 edgeA, vec3 edgeB, vec3 a0, vec3 a1);

void Clear() {
  vFragColor = vec4(0.0);
  vZPosOut = 0.0;
}

void main() {
  vec2 at = (fitMatrix * vec4(vTex, 0.0, 1.0)).xy;
  float x = at.x;
  float y = at.y;
  if (x < 0.0 || (limitSide == 1 && (y < 0.0 || y > 1.0))) {
    Clear();
    return;
  }
  vec3 a0, b0, a1, b1;
  if (drawSegment > 0) {
    // One draw per segment over its part of the view: the segment's own pixels only, its four
    // points from uniforms (no search and no list fetch per pixel).
    if (x < segmentStart || x - segmentStart > segmentLength) discard;
    float o = (x - segmentStart) / segmentLength;
    vec3 ea = mix(segmentPoints[0], segmentPoints[2], o);
    vec3 eb = mix(segmentPoints[1], segmentPoints[3], o);
    a0 = segmentPoints[0];
    a1 = segmentPoints[2];
    Shade(x, y, ea, eb, a0, a1);
    return;
  }
  int segment = -1;
  float walked = 0.0;
  float fraction = 0.0;
  if (startsInW == 1 && listCount > 0) {
    // The last segment starting at or before x; software GL pays for every step of a walk.
    int lo = 0;
    int hi = listCount - 1;
    while (lo < hi) {
      int mid = (lo + hi + 1) / 2;
      if (texelFetch(matrixList, 4 * mid).w <= x) lo = mid;
      else hi = mid - 1;
    }
    float m = texelFetch(distanceList, lo).r;
    float start = texelFetch(matrixList, 4 * lo).w;
    if (m > 0.0 && x - start <= m) {
      segment = lo;
      fraction = (x - start) / m;
    }
  } else {
    for (int k = 0; k < listCount; ++k) {
      float m = texelFetch(distanceList, k).r;
      if (m <= 0.0) continue;
      if (x - walked > m) {
        walked += m;
        continue;
      }
      segment = k;
      fraction = (x - walked) / m;
      break;
    }
  }
  if (segment < 0) {
    Clear();
    return;
  }
  a0 = texelFetch(matrixList, 4 * segment).xyz;
  b0 = texelFetch(matrixList, 4 * segment + 1).xyz;
  a1 = texelFetch(matrixList, 4 * segment + 2).xyz;
  b1 = texelFetch(matrixList, 4 * segment + 3).xyz;
  Shade(x, y, mix(a0, a1, fraction), mix(b0, b1, fraction), a0, a1);
}

// The pixel at band position y between the edge points of its segment.
void Shade(float x, float y, vec3 edgeA, vec3 edgeB, vec3 a0, vec3 a1) {
  vec3 world = edgeA + (edgeB - edgeA) * y;
  vec3 p = (worldToTex * vec4(world, 1.0)).xyz;

  float v = vxSampleData(p);
  if (zThickCount > 0) {
    vec3 normal = cross(edgeB - edgeA, a1 - a0);
    float length2 = dot(normal, normal);
    if (length2 > 0.0) {
      vec3 stepWorld = normal * inversesqrt(length2) * zThickScale;
      vec3 stepTex = mat3(worldToTex) * stepWorld;
      float sum = v;
      float low = v;
      float high = v;
      for (int k = 1; k <= zThickCount; ++k) {
        float s0 = vxSampleData(p + stepTex * float(k));
        float s1 = vxSampleData(p - stepTex * float(k));
        sum += s0 + s1;
        low = min(low, min(s0, s1));
        high = max(high, max(s0, s1));
      }
      v = thickType == 1 ? high : (thickType == 2 ? low : sum / float(2 * zThickCount + 1));
    }
  }
  if (useLut == 2) {
    vFragColor = vec4(v, v, v, 1.0);
  } else {
    float g = clamp(v * fa + fb, 0.0, 1.0);
    if (negative != 0) g = 1.0 - g;
    vFragColor = vec4(useLut == 1 ? textureLod(lutMap, g, 0.0).rgb : vec3(g), 1.0);
  }
  vZPosOut = zPosOutType == 1 ? x : (zPosOutType == 2 ? y : v);
}
