#version 450 compatibility
// Brush pass (program 10: sources 24, 4): the MPR brush mask. The mask so far (cutMap, canvas
// sized) is written out again with an ellipse around the pointer painted in (type 1) or rubbed
// out (type 0). The ellipse holds the canvas fractions d from mousePos with
// dx^2 / ra2 + dy^2 / rb2 <= 1, which the view chooses as a circle of fixed pixel radius. The
// host reads the red channel back as the new mask.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D cutMap;
uniform float ra2;
uniform float rb2;
uniform vec2 mousePos;
uniform int type;

void main() {
  float mask = texelFetch(cutMap, ivec2(gl_FragCoord.xy), 0).r > 0.5 ? 1.0 : 0.0;
  vec2 d = vTex - mousePos;
  bool inside = ra2 > 0.0 && rb2 > 0.0 && d.x * d.x / ra2 + d.y * d.y / rb2 <= 1.0;
  if (inside) mask = type != 0 ? 1.0 : 0.0;
  vFragColor = vec4(mask, mask, mask, 1.0);
}
