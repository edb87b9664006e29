#version 450 compatibility
// 3 x 3 filter of a canvas-sized image (program 12: sources 24, 28): the views' smoothing of a
// zoomed-in volume image and the convolution of the slice views. tc_offset holds the nine
// neighbour offsets row by row (the centre is entry 4); s_rate the weights of the centre, of the
// four edge neighbours and of the four corner neighbours.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D sourceMap;
uniform float s_rate[3];
uniform vec2 tc_offset[9];

void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 9; ++i) {
    // Edges are the odd entries, corners the even ones but the centre.
    float weight = i == 4 ? s_rate[0] : ((i & 1) == 1 ? s_rate[1] : s_rate[2]);
    sum += weight * textureLod(sourceMap, vTex + tc_offset[i], 0.0);
  }
  vFragColor = sum;
}
