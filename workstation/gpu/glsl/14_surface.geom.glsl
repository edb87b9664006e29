#version 450 compatibility
// Marching cubes on the GPU (program 14, geometry stage: sources 21 or 22, 14). The cell whose
// first corner arrives as a point has its corners at cellCorner + vertDecals[i] (corner order of
// the published tables: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4..7 the same one step up in
// z). Corner i is inside when its sample lies below isoLevel, which makes bit i of the cell's
// case; row `case` of the triangle table (triTableTex, 16 x 256 integers in the alpha channel)
// lists up to five triangles as edge numbers, ended by -1. Each vertex lies on its edge where
// the samples cross isoLevel; its normal follows the volume's gradient there.

layout(points) in;
layout(triangle_strip, max_vertices = 15) out;

in vec3 cellCorner[];

uniform isampler2D triTableTex;
uniform vec3 vertDecals[8];
uniform float isoLevel;
uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;

out vec3 surfaceNormal;
out vec3 surfaceEye;

float vxSampleData(vec3 p);
vec3 vxVolumeSize();

const ivec2 kEdgeCorners[12] = ivec2[12](ivec2(0, 1), ivec2(1, 2), ivec2(2, 3), ivec2(3, 0),
                                         ivec2(4, 5), ivec2(5, 6), ivec2(6, 7), ivec2(7, 4),
                                         ivec2(0, 4), ivec2(1, 5), ivec2(2, 6), ivec2(3, 7));

vec3 Gradient(vec3 p) {
  vec3 d = 1.0 / vxVolumeSize();
  return vec3(vxSampleData(p + vec3(d.x, 0.0, 0.0)) - vxSampleData(p - vec3(d.x, 0.0, 0.0)),
              vxSampleData(p + vec3(0.0, d.y, 0.0)) - vxSampleData(p - vec3(0.0, d.y, 0.0)),
              vxSampleData(p + vec3(0.0, 0.0, d.z)) - vxSampleData(p - vec3(0.0, 0.0, d.z)));
}

void main() {
  vec3 corners[8];
  float values[8];
  int cubeCase = 0;
  for (int i = 0; i < 8; ++i) {
    corners[i] = cellCorner[0] + vertDecals[i];
    values[i] = vxSampleData(corners[i]);
    if (values[i] < isoLevel) cubeCase |= 1 << i;
  }
  if (cubeCase == 0 || cubeCase == 255) return;
  for (int k = 0; k < 15; k += 3) {
    if (texelFetch(triTableTex, ivec2(k, cubeCase), 0).a < 0) break;
    for (int j = 0; j < 3; ++j) {
      ivec2 edge = kEdgeCorners[texelFetch(triTableTex, ivec2(k + j, cubeCase), 0).a];
      float a = values[edge.x];
      float b = values[edge.y];
      float t = abs(b - a) > 1.0e-6 ? clamp((isoLevel - a) / (b - a), 0.0, 1.0) : 0.5;
      vec3 p = mix(corners[edge.x], corners[edge.y], t);
      surfaceNormal = -(mat3(mvMatrix) * Gradient(p));
      surfaceEye = (mvMatrix * vec4(p, 1.0)).xyz;
      gl_Position = mvpMatrix * vec4(p, 1.0);
      EmitVertex();
    }
    EndPrimitive();
  }
}
