#version 450 compatibility
// Meshes with diffuse light (program 8: sources 12, 11): the models placed in the volume views.

layout(location = 0) in vec3 vVertex;
layout(location = 2) in vec3 vNormal;

uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;
uniform mat3 normalMatrix;

out vec3 eyeNormal;
out vec3 eyePosition;

void main() {
  eyeNormal = normalMatrix * vNormal;
  eyePosition = (mvMatrix * vec4(vVertex, 1.0)).xyz;
  gl_Position = mvpMatrix * vec4(vVertex, 1.0);
}
