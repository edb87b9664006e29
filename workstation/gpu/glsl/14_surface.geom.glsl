#version 450 compatibility
// Marching cubes on the GPU (program 14, geometry stage: sources 21 or 22, 14). The cell whose
// first corner arrives as a point has its corners at cellCorner + vertDecals[i] (corner order of
// the published tables: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4..7 the same one step up in
// z). Corner i is inside when its sample lies below isoLevel, which makes bit i of the cell's
// case; row `case` of the triangle table (triTableTex, 16 x 256 integers in the alpha channel)
// lists up to five triangles as edge numbers, ended by -1. Each vertex lies on its edge where
// the samples cross isoLevel. Its normal is the gradient of the cell's trilinear interpolant of
// the eight corner samples there: no further texture reads (each is costly on a software GPU),
// and neighbouring cells agree on their shared faces. The eye-space normal takes the inverse
// transpose of mvMatrix, which may scale the axes differently.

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

const ivec2 kEdgeCorners[12] = ivec2[12](ivec2(0, 1), ivec2(1, 2), ivec2(2, 3), ivec2(3, 0),
                                         ivec2(4, 5), ivec2(5, 6), ivec2(6, 7), ivec2(7, 4),
                                         ivec2(0, 4), ivec2(1, 5), ivec2(2, 6), ivec2(3, 7));

const vec3 kCornerSteps[8] = vec3[8](vec3(0.0, 0.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(1.0, 1.0, 0.0),
                                     vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(1.0, 0.0, 1.0),
                                     vec3(1.0, 1.0, 1.0), vec3(0.0, 1.0, 1.0));

// The gradient of the trilinear interpolant of v at f (0..1 in the cell), per cell step.
vec3 CellGradient(float v[8], vec3 f) {
  vec3 g = vec3(1.0) - f;
  return vec3(g.y * g.z * (v[1] - v[0]) + f.y * g.z * (v[2] - v[3]) + g.y * f.z * (v[5] - v[4]) +
                  f.y * f.z * (v[6] - v[7]),
              g.x * g.z * (v[3] - v[0]) + f.x * g.z * (v[2] - v[1]) + g.x * f.z * (v[7] - v[4]) +
                  f.x * f.z * (v[6] - v[5]),
              g.x * g.y * (v[4] - v[0]) + f.x * g.y * (v[5] - v[1]) + g.x * f.y * (v[7] - v[3]) +
                  f.x * f.y * (v[6] - v[2]));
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
  // Per cell step to per texture unit, then to eye space.
  vec3 steps = vec3(vertDecals[1].x, vertDecals[3].y, vertDecals[4].z);
  vec3 perUnit = vec3(steps.x > 0.0 ? 1.0 / steps.x : 0.0, steps.y > 0.0 ? 1.0 / steps.y : 0.0,
                      steps.z > 0.0 ? 1.0 / steps.z : 0.0);
  mat3 normalMatrix = transpose(inverse(mat3(mvMatrix)));
  for (int k = 0; k < 15; k += 3) {
    if (texelFetch(triTableTex, ivec2(k, cubeCase), 0).a < 0) break;
    for (int j = 0; j < 3; ++j) {
      ivec2 edge = kEdgeCorners[texelFetch(triTableTex, ivec2(k + j, cubeCase), 0).a];
      float a = values[edge.x];
      float b = values[edge.y];
      float t = abs(b - a) > 1.0e-6 ? clamp((isoLevel - a) / (b - a), 0.0, 1.0) : 0.5;
      vec3 p = mix(corners[edge.x], corners[edge.y], t);
      vec3 f = mix(kCornerSteps[edge.x], kCornerSteps[edge.y], t);
      // Outward (towards lower values) is minus the gradient.
      surfaceNormal = -(normalMatrix * (CellGradient(values, f) * perUnit));
      surfaceEye = (mvMatrix * vec4(p, 1.0)).xyz;
      gl_Position = mvpMatrix * vec4(p, 1.0);
      EmitVertex();
    }
    EndPrimitive();
  }
}
