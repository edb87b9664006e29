#version 450 compatibility
// Lit volume rendering (program 11: sources 26, 21 or 22, 5), used where the eye sits inside the
// volume (endoscopy) and the proxy cube's faces cannot give the rays. Two ways of looking:
//
// lightType 1, the endoscope: every ray starts at the eye, centerPos (texture coordinates). The
//   first three columns of invMvpMatrix are unit texture-space directions of screen right,
//   screen up and the view axis; the pixel's ray runs along right x a + up x b - eyeHeight x
//   axis, with (a, b) its offset from the view centre wndCenter in canvas heights. So -eyeHeight
//   is the focal length in canvas heights (-0.6: about 80 degrees across a full-height view).
//   The light sits at the eye and falls off with distance, as an endoscope's lamp does.
// lightType 0, parallel rays: invMvpMatrix takes canvas fractions and an NDC depth to texture
//   coordinates (as for the slice pass); the pixel's ray runs from depth zPos (the eye's plane)
//   to the far plane, lit from lightDir.
//
// Rays are clipped to the unit cube and sampled every tinyStep from a noise-jittered start.
// Samples are classified with the single transfer function (fa, fb, opacityMap, colorMap) and
// composited front to back until 99 % opaque. Output 1 is the NDC depth (through mvpMatrix) of
// the first visible sample, 1 where the ray hits nothing.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform mat4 invMvpMatrix;
uniform mat4 mvpMatrix;
uniform float zPos;
uniform float tinyStep;
uniform float fa;
uniform float fb;
uniform int lightType;
uniform float eyeHeight;
uniform vec2 wndCenter;
uniform vec3 centerPos;
uniform sampler2D opacityMap;
uniform sampler2D colorMap;
uniform sampler2D noiseMap;

vec3 vxLight(vec3 colour, vec3 p, vec3 toEye);
vec3 vxLightFrom(vec3 colour, vec3 p, vec3 toEye, vec3 toLight);
float vxSampleData(vec3 p);

const int kMaxSteps = 4096;
const float kOpaque = 0.99;

vec3 Unproject(float depth) {
  vec4 h = invMvpMatrix * vec4(vTex, depth, 1.0);
  return h.xyz / h.w;
}

// The part [tIn, tOut] of the ray start + dir x t (t in 0 .. tMax) inside the unit cube.
void ClipToCube(vec3 start, vec3 dir, float tMax, out float tIn, out float tOut) {
  vec3 inverse = 1.0 / mix(vec3(1.0e-8), dir, greaterThan(abs(dir), vec3(1.0e-8)));
  vec3 t0 = (vec3(0.0) - start) * inverse;
  vec3 t1 = (vec3(1.0) - start) * inverse;
  tIn = max(max(min(t0.x, t1.x), min(t0.y, t1.y)), max(min(t0.z, t1.z), 0.0));
  tOut = min(min(max(t0.x, t1.x), max(t0.y, t1.y)), min(max(t0.z, t1.z), tMax));
}

void main() {
  // The quad spans the canvas, so the fractions' steps per pixel give its aspect (width over
  // height); taken before any branch, where derivatives are defined.
  vec2 perPixel = abs(vec2(dFdx(vTex.x), dFdy(vTex.y)));
  float aspect = perPixel.x > 0.0 ? perPixel.y / perPixel.x : 1.0;
  vFragColor = vec4(0.0);
  vZPosOut = 1.0;

  vec3 start;
  vec3 dir;
  float tMax;
  bool endoscope = lightType == 1;
  if (endoscope) {
    vec2 offset = (vTex - wndCenter) * vec2(aspect, 1.0);
    vec3 ray = mat3(invMvpMatrix) * vec3(offset, -eyeHeight);
    if (dot(ray, ray) <= 0.0) return;
    start = centerPos;
    dir = normalize(ray);
    tMax = 2.0;  // longer than the cube's diagonal
  } else {
    vec3 near = Unproject(zPos);
    vec3 far = Unproject(1.0);
    vec3 ray = far - near;
    tMax = length(ray);
    if (tMax <= 0.0) return;
    start = near;
    dir = ray / tMax;
  }
  float tIn, tOut;
  ClipToCube(start, dir, tMax, tIn, tOut);
  if (tIn >= tOut) return;

  float step = max(tinyStep, 1.0e-4);
  float t = tIn + texelFetch(noiseMap, ivec2(gl_FragCoord.xy) & 31, 0).r * step;
  vec3 colour = vec3(0.0);
  float alpha = 0.0;
  float hitT = -1.0;
  for (int i = 0; i < kMaxSteps && t <= tOut; ++i, t += step) {
    vec3 p = start + dir * t;
    float u = clamp(vxSampleData(p) * fa + fb, 0.0, 1.0);
    float a = textureLod(opacityMap, vec2(u, 0.5), 0.0).r;
    if (a <= 0.0) continue;
    vec3 base = textureLod(colorMap, vec2(u, 0.5), 0.0).rgb;
    vec3 c;
    if (endoscope) {
      // The lamp at the tip: lit along the ray, dimmer the further the wall.
      float falloff = 1.0 / (1.0 + 6.0 * t * t);
      c = vxLightFrom(base, p, -dir, -dir) * falloff;
    } else {
      c = vxLight(base, p, -dir);
    }
    if (hitT < 0.0) hitT = t;
    colour += (1.0 - alpha) * a * c;
    alpha += (1.0 - alpha) * a;
    if (alpha >= kOpaque) break;
  }
  vFragColor = vec4(colour, alpha);
  if (hitT >= 0.0) {
    vec4 clip = mvpMatrix * vec4(start + dir * hitT, 1.0);
    vZPosOut = clip.z / clip.w;
  }
}
