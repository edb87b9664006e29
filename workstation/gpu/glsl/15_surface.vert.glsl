#version 450 compatibility
// Marching-cubes surface (program 14: vertex 15, geometry 21 or 22 and 14, fragment 21 or 22 and
// 13). Each point drawn is the first corner of one cell, in texture coordinates; the geometry
// stage turns the cell into triangles.

layout(location = 0) in vec3 vVertex;

out vec3 cellCorner;

void main() {
  cellCorner = vVertex;
  gl_Position = vec4(vVertex, 1.0);
}
