#version 450 compatibility
// Composition of the frame (program 16: sources 21 or 22, 30): the views' image (backDrawMap)
// with the GDI overlay (frontDrawMap). The overlay is drawn on a cleared ARGB image whose alpha
// is the drawing's coverage: 0 where nothing was drawn, 1 under ink of any colour, black
// included, and in between on anti-aliased edges. frontRowsDown 1: the overlay's rows run top
// to bottom, as the DC keeps them.
// fusionType 3 gives the overlay with its coverage as alpha, for the host to lay over the views
// with source-alpha blending: untouched pixels keep the view, black ink stays black. 2 blends
// the two by mixedRate where the overlay has ink; 1 shows the overlay alone; 0 the views alone.
// Types 2 and 3 ring the drawing with outlineColor, one pixel (perPixelSize, in texture
// coordinates) wide, so light ink stays readable over light views: the ring's coverage is the
// highest coverage of the eight neighbours, and the ink lies over it.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D backDrawMap;
uniform sampler2D frontDrawMap;
uniform int fusionType;
uniform float mixedRate;
uniform vec2 perPixelSize;
uniform vec3 outlineColor;
uniform int frontRowsDown;

// The overlay with its ring: coverage max(own, neighbours'), the ink composed over the ring.
vec4 Ringed(vec2 at, vec4 front) {
  float ring = 0.0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0)
        ring = max(ring, textureLod(frontDrawMap, at + vec2(dx, dy) * perPixelSize, 0.0).a);
  float a = max(front.a, ring);
  if (a <= 0.0) return vec4(0.0);
  return vec4((front.rgb * front.a + outlineColor * (a - front.a)) / a, a);
}

void main() {
  vec2 frontAt = frontRowsDown != 0 ? vec2(vTex.x, 1.0 - vTex.y) : vTex;
  vec4 front = textureLod(frontDrawMap, frontAt, 0.0);
  if (fusionType >= 2) front = Ringed(frontAt, front);
  if (fusionType == 3) {
    vFragColor = front;
    return;
  }
  vec4 back = textureLod(backDrawMap, vTex, 0.0);
  if (fusionType == 0) {
    vFragColor = back;
  } else if (fusionType == 1) {
    vFragColor = vec4(front.rgb, 1.0);
  } else {
    vFragColor = vec4(mix(back.rgb, mix(back.rgb, front.rgb, mixedRate), front.a), 1.0);
  }
}
