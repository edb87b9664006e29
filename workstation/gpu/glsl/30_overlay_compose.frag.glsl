#version 450 compatibility
// Composition of the frame (program 16: sources 21 or 22, 30): the views' image (backDrawMap)
// with the GDI overlay (frontDrawMap). The overlay is drawn on a cleared ARGB image whose alpha
// is the drawing's coverage: 0 where nothing was drawn, 1 under ink of any colour, black
// included, and in between on anti-aliased edges. frontRowsDown 1: the overlay's rows run top
// to bottom, as the DC keeps them.
// fusionType 3 gives the overlay with its coverage as alpha, for the host to lay over the views
// with source-alpha blending: untouched pixels keep the view, black ink stays black. 2 blends
// the two by mixedRate where the overlay has ink; 1 shows the overlay alone; 0 the views alone.
// outlineColor and perPixelSize are kept for hosts that ring the drawing themselves.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D backDrawMap;
uniform sampler2D frontDrawMap;
uniform int fusionType;
uniform float mixedRate;
uniform vec2 perPixelSize;
uniform vec3 outlineColor;
uniform int frontRowsDown;

void main() {
  vec2 frontAt = frontRowsDown != 0 ? vec2(vTex.x, 1.0 - vTex.y) : vTex;
  vec4 front = textureLod(frontDrawMap, frontAt, 0.0);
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
