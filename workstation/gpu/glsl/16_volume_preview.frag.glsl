#version 450 compatibility
// Volume preview (program 15: sources 21 or 22, 16): the transverse plane at depth zPos (texture
// coordinate) across the whole target, windowed with fa and fb. No view uses it; it is a quick
// way to check that a volume's textures hold what was loaded.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform float zPos;
uniform float fa;
uniform float fb;

float vxSampleData(vec3 p);

void main() {
  float g = clamp(vxSampleData(vec3(vTex, zPos)) * fa + fb, 0.0, 1.0);
  vFragColor = vec4(vec3(g), 1.0);
}
