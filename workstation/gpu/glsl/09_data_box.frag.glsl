#version 450 compatibility
// Proxy cube of the ray casting (program 0: sources 10, 9). simpleFrame 0 writes the face's
// texture coordinate as colour, with alpha 1 marking that a ray meets the cube here (the
// entry and exit images are 16 bits per channel); simpleFrame 1 draws the cube's wire frame;
// simpleFrame 2 is the box pass of the chart panels: the canvas quad (under an identity
// mvpMatrix) filled with the opaque panel background.

in vec3 boxColor;
layout(location = 0) out vec4 vFragColor;

uniform int simpleFrame;

const vec4 kFrameColour = vec4(0.9, 0.85, 0.35, 1.0);
const vec4 kPanelColour = vec4(0.0, 0.0, 0.0, 1.0);

void main() {
  if (simpleFrame == 2) vFragColor = kPanelColour;
  else vFragColor = simpleFrame != 0 ? kFrameColour : vec4(boxColor, 1.0);
}
