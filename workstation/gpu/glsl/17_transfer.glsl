#version 450 compatibility
// Transfer functions of the volume rendering pass: each index slot (0..127) has its own scale
// and offset that map a normalised sample onto its curves (fa, fb), a flag that shows or hides
// its voxels (usingFlag) and, when the tables hold all 128 slots (256 rows: two rows per slot),
// its own row of the opacity and colour tables; a one-row table serves every slot.

uniform sampler2D opacityMap;
uniform sampler2D colorMap;
uniform sampler1D lutMap;
uniform float fa[128];
uniform float fb[128];
uniform int usingFlag[128];
uniform int useLut;

// The curve coordinate 0..1 of the sample v for the slot.
float vxCurvePosition(float v, int slot) {
  return clamp(v * fa[slot] + fb[slot], 0.0, 1.0);
}

bool vxSlotShown(int slot) {
  return usingFlag[slot] != 0;
}

float vxTableRow(int slot) {
  float rows = float(textureSize(opacityMap, 0).y);
  return rows >= 256.0 ? (2.0 * float(slot) + 0.5) / rows : 0.5;
}

// Colour (rgb) and opacity (a) of the curve position u for the slot. The tables are read at
// level 0 without derivatives: the lookups sit inside the ray loop, and the tables' nearest
// magnification gives exactly the sampled curve.
vec4 vxClassify(float u, int slot) {
  vec2 at = vec2(u, vxTableRow(slot));
  return vec4(textureLod(colorMap, at, 0.0).rgb, textureLod(opacityMap, at, 0.0).r);
}

// The same on a table row the caller looked up once (vxTableRow), for rays without index slots.
vec4 vxClassifyRow(float u, float row) {
  vec2 at = vec2(u, row);
  return vec4(textureLod(colorMap, at, 0.0).rgb, textureLod(opacityMap, at, 0.0).r);
}

// The opacity alone, and the colour alone, on a row the caller looked up once: the composite
// reads the colour only where the opacity is above zero.
float vxOpacityRow(float u, float row) {
  return textureLod(opacityMap, vec2(u, row), 0.0).r;
}

vec3 vxColourRow(float u, float row) {
  return textureLod(colorMap, vec2(u, row), 0.0).rgb;
}

// The grey level g, or its palette colour when a palette is chosen.
vec3 vxGreyColour(float g) {
  return useLut != 0 ? textureLod(lutMap, g, 0.0).rgb : vec3(g);
}
