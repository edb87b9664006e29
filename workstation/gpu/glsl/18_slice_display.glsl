#version 450 compatibility
// Display helpers of the slice pass (program 2: sources 18, 21 or 22, 2): the window/level
// mapping of a normalised sample, the palette and the index label colours.

uniform sampler1D lutMap;
uniform int useLut;
uniform int negative;
uniform float fa;
uniform float fb;
uniform float showRate;
uniform vec4 colorTable[128];

// fa and fb map a normalised 16-bit sample onto 0..1 over the window: v fa + fb.
// The palette is read in a branch on the uniform, not a select, so a GPU can skip the fetch in
// grey (llvmpipe runs it either way; the lean copy without it is built with VX_SLICE_NO_PALETTE).
vec3 vxWindowColour(float v) {
  float g = clamp(v * fa + fb, 0.0, 1.0);
  if (negative != 0) g = 1.0 - g;
  vec3 colour = vec3(g);
#ifndef VX_SLICE_NO_PALETTE
  if (useLut == 1) colour = textureLod(lutMap, g, 0.0).rgb;
#endif
  return colour * showRate;
}

// Colour (rgb) and strength (a) of an index label; labels from 128 up have none.
vec4 vxIndexColour(int label) {
  return label < 128 ? colorTable[label] : vec4(0.0);
}

bool vxIndexColoursWanted() {
  return useLut == 2;
}
