#version 450 compatibility
// Meshes with a point light (program 13: sources 20, 19): vColor with ambient, two-sided diffuse
// and a white highlight from the light at vLightPos (eye space).

in vec3 eyeNormal;
in vec3 toLight;
in vec3 toEye;
layout(location = 0) out vec4 vFragColor;

uniform vec4 vColor;

void main() {
  vec3 n = normalize(eyeNormal);
  vec3 l = normalize(toLight);
  if (dot(n, normalize(toEye)) < 0.0) n = -n;
  float diffuse = max(dot(n, l), 0.0);
  vec3 h = normalize(l + normalize(toEye));
  float highlight = pow(max(dot(n, h), 0.0), 64.0);
  vFragColor = vec4(vColor.rgb * (0.2 + 0.8 * diffuse) + vec3(0.3 * highlight), vColor.a);
}
