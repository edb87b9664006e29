#version 450 compatibility
// Kalvor tool pass (program 4: sources 25, 3): the dose of the point sources over a slice.
// invMvpMatrix takes the pixel's canvas fractions and the plane's depth zPos to the sources'
// space (millimetres). Output 0 is drawColor with the dose mapped to 0..1 (dose da + db) as its
// strength and coverage; output 1 (colour attachment 2 of the dose framebuffer) is the dose.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vDoseOut;

uniform mat4 invMvpMatrix;
uniform float zPos;
uniform vec3 drawColor;
uniform float da;
uniform float db;

float vxDoseAt(vec3 p);

void main() {
  vec4 h = invMvpMatrix * vec4(vTex, zPos, 1.0);
  float dose = vxDoseAt(h.xyz / h.w);
  float level = clamp(dose * da + db, 0.0, 1.0);
  vFragColor = vec4(drawColor * level, level);
  vDoseOut = dose;
}
