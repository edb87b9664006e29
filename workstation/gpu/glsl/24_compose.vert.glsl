#version 450 compatibility
// Vertex stage of the 2D compositing and editing passes (overlays, fusion, brush, cut and index
// edits, filtering): the canvas quad, with vTex running 0..1 over the target. For the per-slice
// volume edits the target is one slice of the volume, so vTex is the texel's x and y there.

layout(location = 0) in vec3 vVertex;
layout(location = 3) in vec2 vTexCoords;

out vec2 vTex;

void main() {
  vTex = vTexCoords;
  gl_Position = vec4(vVertex, 1.0);
}
