#version 450 compatibility
// Lit volume rendering (program 11: sources 26, 21 or 22, 5), used where the eye may sit inside
// the volume (endoscopy) and the proxy cube's faces cannot give the rays.
//
// invMvpMatrix takes canvas fractions and an NDC depth to texture coordinates (as for the slice
// pass); the pixel's ray runs from depth zPos to the far plane (depth 1), is clipped to the unit
// cube and sampled every tinyStep from a noise-jittered start. Samples are classified with the
// single transfer function (fa, fb, opacityMap, colorMap row 0), lit (source 26) and composited
// front to back until 99 % opaque. Output 1 is the NDC depth of the first visible sample (1
// where the ray hits nothing). centerPos, wndCenter and eyeHeight describe the endoscope for the
// views; this program casts plain perspective rays.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform mat4 invMvpMatrix;
uniform mat4 mvpMatrix;
uniform float zPos;
uniform float tinyStep;
uniform float fa;
uniform float fb;
uniform sampler2D opacityMap;
uniform sampler2D colorMap;
uniform sampler2D noiseMap;

vec3 vxLight(vec3 colour, vec3 p, vec3 toEye);
float vxSampleData(vec3 p);

const int kMaxSteps = 4096;
const float kOpaque = 0.99;

vec3 Unproject(float depth) {
  vec4 h = invMvpMatrix * vec4(vTex, depth, 1.0);
  return h.xyz / h.w;
}

void main() {
  vec3 near = Unproject(zPos);
  vec3 far = Unproject(1.0);
  vec3 ray = far - near;
  float len = length(ray);
  vFragColor = vec4(0.0);
  vZPosOut = 1.0;
  if (len <= 0.0) return;
  vec3 dir = ray / len;
  // Slab clip against the unit cube.
  vec3 inverse = 1.0 / mix(vec3(1.0e-8), dir, greaterThan(abs(dir), vec3(1.0e-8)));
  vec3 t0 = (vec3(0.0) - near) * inverse;
  vec3 t1 = (vec3(1.0) - near) * inverse;
  float tIn = max(max(min(t0.x, t1.x), min(t0.y, t1.y)), max(min(t0.z, t1.z), 0.0));
  float tOut = min(min(max(t0.x, t1.x), max(t0.y, t1.y)), min(max(t0.z, t1.z), len));
  if (tIn >= tOut) return;

  float step = max(tinyStep, 1.0e-4);
  float t = tIn + texelFetch(noiseMap, ivec2(gl_FragCoord.xy) & 31, 0).r * step;
  vec3 colour = vec3(0.0);
  float alpha = 0.0;
  float hitT = -1.0;
  for (int i = 0; i < kMaxSteps && t <= tOut; ++i, t += step) {
    vec3 p = near + dir * t;
    float u = clamp(vxSampleData(p) * fa + fb, 0.0, 1.0);
    float a = textureLod(opacityMap, vec2(u, 0.5), 0.0).r;
    if (a <= 0.0) continue;
    vec3 c = vxLight(textureLod(colorMap, vec2(u, 0.5), 0.0).rgb, p, -dir);
    if (hitT < 0.0) hitT = t;
    colour += (1.0 - alpha) * a * c;
    alpha += (1.0 - alpha) * a;
    if (alpha >= kOpaque) break;
  }
  vFragColor = vec4(colour, alpha);
  if (hitT >= 0.0) {
    vec4 clip = mvpMatrix * vec4(near + dir * hitT, 1.0);
    vZPosOut = clip.z / clip.w;
  }
}
