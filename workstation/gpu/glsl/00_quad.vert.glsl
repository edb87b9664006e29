#version 450 compatibility
// Vertex stage of the full-screen passes (volume rendering, slices, reformation, dose): the
// canvas quad with its corners at -1..1 and the canvas fractions 0..1 as texture coordinates.
// Drawn with the viewport covering the whole canvas, so vTex is the pixel's position on the
// canvas (x right, y up), which is what the views' inverse matrices expect.

layout(location = 0) in vec3 vVertex;
layout(location = 3) in vec2 vTexCoords;

out vec2 vTex;

void main() {
  vTex = vTexCoords;
  gl_Position = vec4(vVertex, 1.0);
}
