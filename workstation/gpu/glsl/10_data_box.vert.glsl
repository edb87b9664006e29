#version 450 compatibility
// Proxy cube of the ray casting (program 0: sources 10, 9): the unit cube of the volume's texture
// coordinates under mvpMatrix. Each corner's colour is its own position, so the interpolated
// colour of a face is the texture coordinate where a ray meets it.

layout(location = 0) in vec3 vVertex;
layout(location = 1) in vec3 vColor;

uniform mat4 mvpMatrix;

out vec3 boxColor;

void main() {
  boxColor = vColor;
  gl_Position = mvpMatrix * vec4(vVertex, 1.0);
}
