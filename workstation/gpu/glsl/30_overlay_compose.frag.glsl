#version 450 compatibility
// Composition of the frame (program 16: sources 21 or 22, 30): the views' image (backDrawMap)
// with the overlay drawn on a zeroed bitmap (frontDrawMap: untouched pixels are black, its alpha
// is unused). fusionType 3 lays every drawn overlay pixel over the views and rings the drawing
// with outlineColor one pixel (perPixelSize) wide, so texts stay legible on any image; 2 blends
// the two by mixedRate; 1 shows the overlay alone; 0 the views alone.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D backDrawMap;
uniform sampler2D frontDrawMap;
uniform int fusionType;
uniform float mixedRate;
uniform vec2 perPixelSize;
uniform vec3 outlineColor;

bool Drawn(vec2 at) {
  vec3 c = textureLod(frontDrawMap, at, 0.0).rgb;
  return max(max(c.r, c.g), c.b) > 0.0;
}

void main() {
  vec4 back = textureLod(backDrawMap, vTex, 0.0);
  vec3 front = textureLod(frontDrawMap, vTex, 0.0).rgb;
  if (fusionType == 0) {
    vFragColor = back;
  } else if (fusionType == 1) {
    vFragColor = vec4(front, 1.0);
  } else if (fusionType == 2) {
    vFragColor = vec4(mix(back.rgb, front, mixedRate), 1.0);
  } else if (Drawn(vTex)) {
    vFragColor = vec4(front, 1.0);
  } else {
    bool edge = Drawn(vTex + vec2(perPixelSize.x, 0.0)) || Drawn(vTex - vec2(perPixelSize.x, 0.0)) ||
                Drawn(vTex + vec2(0.0, perPixelSize.y)) || Drawn(vTex - vec2(0.0, perPixelSize.y));
    vFragColor = edge ? vec4(outlineColor, 1.0) : back;
  }
}
