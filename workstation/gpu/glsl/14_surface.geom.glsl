#version 450 compatibility
// Marching cubes on the GPU (program 14, geometry stage: sources 21 or 22, 14). The cell whose
// first corner arrives as a point has its corners at cellCorner + vertDecals[i] (corner order of
// the published tables: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4..7 the same one step up in
// z). Corner i is inside when its sample lies below isoLevel, which makes bit i of the cell's
// case; row `case` of the triangle table (triTableTex, 16 x 256 integers in the alpha channel)
// lists up to five triangles as edge numbers, ended by -1. Each vertex lies on its edge where
// the samples cross isoLevel. Its normal is the volume's gradient there: central differences at
// the edge's two corners (each corner's neighbours one cell step away, three of them outside the
// cell), mixed along the edge. (The gradient of the cell's own trilinear interpolant needs no
// further reads but measures the slope half a cell off the surface, which paints rings, one per
// voxel layer, on every rounded surface.) The eye-space normal takes the inverse transpose of
// mvMatrix, which may scale the axes differently.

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

// The corner across the cell from corner i along x and along y (along z it is i ^ 4).
const int kXNeighbour[8] = int[8](1, 0, 3, 2, 5, 4, 7, 6);
const int kYNeighbour[8] = int[8](3, 2, 1, 0, 7, 6, 5, 4);

// Central differences at corner i, over two cell steps: the neighbour inside the cell is a corner
// already read, the one outside is read one step beyond the cell.
vec3 CornerGradient(int i, vec3 corner, float v[8], vec3 steps) {
  ivec3 across = ivec3(kXNeighbour[i], kYNeighbour[i], i ^ 4);
  vec3 g;
  for (int axis = 0; axis < 3; ++axis) {
    bool high = kCornerSteps[i][axis] > 0.5;
    vec3 offset = vec3(0.0);
    offset[axis] = high ? steps[axis] : -steps[axis];
    float outside = vxSampleData(corner + offset);
    g[axis] = high ? outside - v[across[axis]] : v[across[axis]] - outside;
  }
  return g;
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
  vec3 gradients[8];
  for (int i = 0; i < 8; ++i) gradients[i] = CornerGradient(i, corners[i], values, steps);
  for (int k = 0; k < 15; k += 3) {
    if (texelFetch(triTableTex, ivec2(k, cubeCase), 0).a < 0) break;
    for (int j = 0; j < 3; ++j) {
      ivec2 edge = kEdgeCorners[texelFetch(triTableTex, ivec2(k + j, cubeCase), 0).a];
      float a = values[edge.x];
      float b = values[edge.y];
      float t = abs(b - a) > 1.0e-6 ? clamp((isoLevel - a) / (b - a), 0.0, 1.0) : 0.5;
      vec3 p = mix(corners[edge.x], corners[edge.y], t);
      // Outward (towards lower values) is minus the gradient.
      surfaceNormal = -(normalMatrix * (mix(gradients[edge.x], gradients[edge.y], t) * perUnit));
      surfaceEye = (mvMatrix * vec4(p, 1.0)).xyz;
      gl_Position = mvpMatrix * vec4(p, 1.0);
      EmitVertex();
    }
    EndPrimitive();
  }
}
