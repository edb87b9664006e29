#version 450 compatibility
// Ray set-up of the volume rendering pass. Before the pass the core draws the proxy cube's back
// faces into the exit image and its front faces into the entry image, each face coloured with
// its volume texture coordinate; both images are canvas-sized, so this pixel's ray enters the
// volume at the entry image's texel and leaves it at the exit image's.

uniform sampler2D frontDrawMap;
uniform sampler2D backDrawMap;
uniform sampler2D noiseMap;

// Entry and exit of this pixel's ray in texture coordinates; false when the ray misses the cube
// (the images were cleared to transparent black around it).
bool vxRaySegment(out vec3 entry, out vec3 exit) {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 front = texelFetch(frontDrawMap, pixel, 0);
  vec4 back = texelFetch(backDrawMap, pixel, 0);
  entry = front.xyz;
  exit = back.xyz;
  return front.a > 0.0 && back.a > 0.0;
}

// A fraction 0..1 from the tiled 32 x 32 noise texture. Starting each ray a different fraction of
// a step into the volume turns the wood-grain rings of a fixed step into fine noise.
float vxRayJitter() {
  return texelFetch(noiseMap, ivec2(gl_FragCoord.xy) & 31, 0).r;
}
