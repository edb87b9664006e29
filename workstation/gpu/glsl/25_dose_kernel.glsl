#version 450 compatibility
// Dose of the Kalvor point sources (program 4: sources 25, 3). Each source is six floats of
// kvPoints (a float buffer texture): position x, y, z in millimetres, strength, factor and the
// kernel selector. A source contributes g(r) strength factor / r^2 at the distance r in
// centimetres (lenScale times millimetres), with the rational kernel g(r) = (1 + 0.0001 r^2) /
// (1 + 0.0005 r^2) below selector 0.5 and the polynomial 1.0128002 + 0.005019 r - 0.001178 r^2 -
// 0.00002008 r^3 otherwise; a source at the point itself counts 1.

uniform samplerBuffer kvPoints;
uniform int pointCount;
uniform float lenScale;

float vxDoseKernel(float r, float strength, float factor, float selector) {
  if (r <= 0.0) return 1.0;
  float r2 = r * r;
  float g = selector < 0.5 ? (1.0 + 0.0001 * r2) / (1.0 + 0.0005 * r2)
                           : 1.0128002 + 0.005019 * r - 0.001178 * r2 - 0.00002008 * r2 * r;
  return g * strength / r2 * factor;
}

float vxDoseAt(vec3 p) {
  float dose = 0.0;
  for (int k = 0; k < pointCount; ++k) {
    int base = 6 * k;
    vec3 source = vec3(texelFetch(kvPoints, base).r, texelFetch(kvPoints, base + 1).r,
                       texelFetch(kvPoints, base + 2).r);
    dose += vxDoseKernel(lenScale * distance(p, source), texelFetch(kvPoints, base + 3).r,
                         texelFetch(kvPoints, base + 4).r, texelFetch(kvPoints, base + 5).r);
  }
  return dose;
}
