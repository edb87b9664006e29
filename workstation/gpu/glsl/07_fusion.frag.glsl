#version 450 compatibility
// Fusion and mixed-model compositing (program 7: sources 24, 7) of two view images (map1, map2,
// colour) with their value images (info1, info2, one float each):
//   mixedModel 0  map1 alone          1  map2 alone
//              2  the two blended: map1 (1 - mixedRate) + map2 mixedRate
//              3  map2 laid over map1 where it shows anything, with mixedRate as its opacity
//              4  the brighter of the two, channel by channel
// Output 1 carries the value image of the same choice (blended for 2).

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform sampler2D map1;
uniform sampler2D map2;
uniform sampler2D info1;
uniform sampler2D info2;
uniform int mixedModel;
uniform float mixedRate;

void main() {
  vec4 a = textureLod(map1, vTex, 0.0);
  vec4 b = textureLod(map2, vTex, 0.0);
  float va = textureLod(info1, vTex, 0.0).r;
  float vb = textureLod(info2, vTex, 0.0).r;
  float rate = clamp(mixedRate, 0.0, 1.0);
  if (mixedModel == 0) {
    vFragColor = a;
    vZPosOut = va;
  } else if (mixedModel == 1) {
    vFragColor = b;
    vZPosOut = vb;
  } else if (mixedModel == 3) {
    float shown = max(max(b.r, b.g), b.b) > 0.0 ? rate : 0.0;
    vFragColor = vec4(mix(a.rgb, b.rgb, shown), max(a.a, b.a));
    vZPosOut = shown > 0.0 ? vb : va;
  } else if (mixedModel == 4) {
    vFragColor = max(a, b);
    vZPosOut = max(va, vb);
  } else {
    vFragColor = mix(a, b, rate);
    vZPosOut = mix(va, vb, rate);
  }
}
