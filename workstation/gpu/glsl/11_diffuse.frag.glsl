#version 450 compatibility
// Meshes with diffuse light (program 8: sources 12, 11). lightMode 0 lights from the point
// lightPosition (eye space), 1 from the direction lightDir (towards the light, eye space). Both
// faces are lit, so open meshes look right from inside. Output 0 is the colour, output 1 the
// fragment's NDC depth, which the volume passes read to stop their rays at the model.

in vec3 eyeNormal;
in vec3 eyePosition;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform vec4 diffuseColor;
uniform vec3 lightPosition;
uniform vec3 lightDir;
uniform int lightMode;

void main() {
  vec3 n = normalize(eyeNormal);
  vec3 toLight = lightMode == 0 ? normalize(lightPosition - eyePosition) : normalize(lightDir);
  float diffuse = abs(dot(n, toLight));
  vFragColor = vec4(diffuseColor.rgb * (0.2 + 0.8 * diffuse), diffuseColor.a);
  vZPosOut = gl_FragCoord.z * 2.0 - 1.0;
}
