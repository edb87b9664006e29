#version 450 compatibility
// Kalvor dose pass (program 9: sources 0, 29): the iso-dose surface of the point sources seen
// through the volume. Rays run from the proxy cube's entry to its exit image (texture
// coordinates; modelView takes them to the sources' millimetres) in steps of tinyStep, from a
// noise-jittered start. The first sample whose dose reaches targetDose shows drawColor, darker
// with depth along the ray; output 1 (colour attachment 2) is the highest dose on the ray.
// The kernel is the one of source 25, repeated here because this program has one source.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vDoseOut;

uniform mat4 modelView;
uniform float zPos;
uniform float lenScale;
uniform float targetDose;
uniform vec3 drawColor;
uniform float da;
uniform float db;
uniform int pointCount;
uniform float tinyStep;
uniform samplerBuffer kvPoints;
uniform sampler2D backDrawMap;
uniform sampler2D frontDrawMap;
uniform sampler2D noiseMap;

const int kMaxSteps = 2048;

float Kernel(float r, float strength, float factor, float selector) {
  if (r <= 0.0) return 1.0;
  float r2 = r * r;
  float g = selector < 0.5 ? (1.0 + 0.0001 * r2) / (1.0 + 0.0005 * r2)
                           : 1.0128002 + 0.005019 * r - 0.001178 * r2 - 0.00002008 * r2 * r;
  return g * strength / r2 * factor;
}

float DoseAt(vec3 p) {
  float dose = 0.0;
  for (int k = 0; k < pointCount; ++k) {
    int base = 6 * k;
    vec3 source = vec3(texelFetch(kvPoints, base).r, texelFetch(kvPoints, base + 1).r,
                       texelFetch(kvPoints, base + 2).r);
    dose += Kernel(lenScale * distance(p, source), texelFetch(kvPoints, base + 3).r,
                   texelFetch(kvPoints, base + 4).r, texelFetch(kvPoints, base + 5).r);
  }
  return dose;
}

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 front = texelFetch(frontDrawMap, pixel, 0);
  vec4 back = texelFetch(backDrawMap, pixel, 0);
  vFragColor = vec4(0.0);
  vDoseOut = 0.0;
  if (front.a <= 0.0 || back.a <= 0.0 || pointCount <= 0) return;
  vec3 ray = back.xyz - front.xyz;
  float len = length(ray);
  if (len <= 0.0) return;
  vec3 dir = ray / len;
  // The dose varies slowly: a coarser step than the volume's is enough.
  float step = max(tinyStep, 1.0 / 256.0);
  float highest = 0.0;
  float t = texelFetch(noiseMap, pixel & 31, 0).r * step;
  for (int i = 0; i < kMaxSteps && t <= len; ++i, t += step) {
    vec3 p = (modelView * vec4(front.xyz + dir * t, 1.0)).xyz;
    float dose = DoseAt(p);
    highest = max(highest, dose);
    if (targetDose > 0.0 && dose >= targetDose) {
      float shade = 1.0 - 0.6 * t / len;
      float level = clamp(dose * da + db, 0.0, 1.0);
      vFragColor = vec4(drawColor * shade, max(level, 0.5));
      break;
    }
  }
  vDoseOut = highest;
}
