#version 450 compatibility
// Meshes with a point light (program 13: sources 20, 19).

layout(location = 0) in vec3 vVertex;
layout(location = 2) in vec3 vNormal;

uniform mat4 mvMatrix;
uniform mat4 mvpMatrix;
uniform vec3 vLightPos;

out vec3 eyeNormal;
out vec3 toLight;
out vec3 toEye;

void main() {
  vec4 eye = mvMatrix * vec4(vVertex, 1.0);
  // The model-view matrix turns and moves the mesh without shearing it, so it carries normals.
  eyeNormal = mat3(mvMatrix) * vNormal;
  toLight = vLightPos - eye.xyz / eye.w;
  toEye = -eye.xyz / eye.w;
  gl_Position = mvpMatrix * vec4(vVertex, 1.0);
}
