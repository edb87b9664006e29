#version 450 compatibility
// Marching-cubes surface (program 14, fragment stage: sources 21 or 22, 13): vColor lit from the
// point vLightPos (eye space) with ambient, two-sided diffuse and a highlight. Output 1 is the NDC
// depth, the value image by which translucent surfaces are composited in depth order (and which
// the volume pass reads as meshDepthMap).

in vec3 surfaceNormal;
in vec3 surfaceEye;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform vec4 vColor;
uniform vec3 vLightPos;

float vxSampleData(vec3 p);

void main() {
  vec3 n = length(surfaceNormal) > 0.0 ? normalize(surfaceNormal) : vec3(0.0, 0.0, 1.0);
  vec3 toEye = normalize(-surfaceEye);
  if (dot(n, toEye) < 0.0) n = -n;
  vec3 l = normalize(vLightPos - surfaceEye);
  float diffuse = max(dot(n, l), 0.0);
  float highlight = pow(max(dot(n, normalize(l + toEye)), 0.0), 48.0);
  vFragColor = vec4(vColor.rgb * (0.2 + 0.8 * diffuse) + vec3(0.25 * highlight), vColor.a);
  vZPosOut = gl_FragCoord.z * 2.0 - 1.0;
}
