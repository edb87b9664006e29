#version 450 compatibility
// Region overlay of the cut drawing (program 5: sources 24, 23): the view image (sourceMap) with
// the region marked in the cut mask (cutMap) tinted by regionColor at regionOpacity, so the user
// sees what the cut will take while drawing.

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;

uniform sampler2D sourceMap;
uniform sampler2D cutMap;
uniform vec3 regionColor;
uniform float regionOpacity;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 source = texelFetch(sourceMap, pixel, 0);
  float marked = texelFetch(cutMap, pixel, 0).r > 0.5 ? regionOpacity : 0.0;
  vFragColor = vec4(mix(source.rgb, regionColor, marked), max(source.a, marked));
}
