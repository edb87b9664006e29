#version 450 compatibility
// Fusion and mixed-model compositing (program 7: sources 24, 7) of two view images (map1, map2,
// colour) with their value images (info1, info2, one float each):
//   mixedModel 0  map1 alone
//              2  the two blended: map1 (1 - mixedRate) + map2 mixedRate (the fusion view)
// The layer modes composite map1, one separately rendered layer, with map2, the result of the
// layers before it (premultiplied colour with its coverage in alpha; black and empty at first).
// The value images hold NDC depths; a pixel whose alpha is 0 holds nothing in that image.
//              1  map1 with straight alpha (a surface) over map2, whatever the depths
//              3  map1 premultiplied (a volume-rendered object) and map2 in depth order, the
//                 nearer over the farther
//              4  map1 with straight alpha (a surface) and map2 in depth order
// Output 1 carries the value image of the same choice (blended for 2, the nearer for the layer
// modes).

in vec2 vTex;
layout(location = 0) out vec4 vFragColor;
layout(location = 1) out float vZPosOut;

uniform sampler2D map1;
uniform sampler2D map2;
uniform sampler2D info1;
uniform sampler2D info2;
uniform int mixedModel;
uniform float mixedRate;

vec4 Over(vec4 front, vec4 back) {
  return vec4(front.rgb + (1.0 - front.a) * back.rgb, front.a + (1.0 - front.a) * back.a);
}

void main() {
  vec4 a = textureLod(map1, vTex, 0.0);
  vec4 b = textureLod(map2, vTex, 0.0);
  float va = textureLod(info1, vTex, 0.0).r;
  float vb = textureLod(info2, vTex, 0.0).r;
  float rate = clamp(mixedRate, 0.0, 1.0);
  if (mixedModel == 0) {
    vFragColor = a;
    vZPosOut = va;
  } else if (mixedModel == 1 || mixedModel == 3 || mixedModel == 4) {
    vec4 layer = mixedModel == 3 ? a : vec4(a.rgb * a.a, a.a);
    bool layerShown = layer.a > 0.0;
    bool layerInFront = layerShown && (mixedModel == 1 || b.a <= 0.0 || va <= vb);
    vFragColor = layerInFront ? Over(layer, b) : Over(b, layer);
    vZPosOut = layerInFront ? va : vb;
  } else {
    vFragColor = mix(a, b, rate);
    vZPosOut = mix(va, vb, rate);
  }
}
