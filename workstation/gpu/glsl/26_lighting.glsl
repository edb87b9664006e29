#version 450 compatibility
// Lighting of the lit volume rendering (program 11: sources 26, 21 or 22, 5): the volume's
// gradient and a Phong model with one directional light.

uniform vec3 lightDir;  // towards the light, texture space
uniform int shadowType;

float vxSampleData(vec3 p);
vec3 vxVolumeSize();

// Central differences over one voxel; points from low values to high.
vec3 vxGradient(vec3 p) {
  vec3 d = 1.0 / vxVolumeSize();
  return vec3(vxSampleData(p + vec3(d.x, 0.0, 0.0)) - vxSampleData(p - vec3(d.x, 0.0, 0.0)),
              vxSampleData(p + vec3(0.0, d.y, 0.0)) - vxSampleData(p - vec3(0.0, d.y, 0.0)),
              vxSampleData(p + vec3(0.0, 0.0, d.z)) - vxSampleData(p - vec3(0.0, 0.0, d.z)));
}

// The colour lit at p seen along `toEye` with the light towards `toLight`: ambient and two-sided
// diffuse always, a highlight with shadowType bit 1. A flat neighbourhood (no gradient) keeps its
// colour.
vec3 vxLightFrom(vec3 colour, vec3 p, vec3 toEye, vec3 toLight) {
  vec3 g = vxGradient(p);
  float length2 = dot(g, g);
  if (length2 < 1.0e-8) return colour;
  vec3 n = -g * inversesqrt(length2);
  if (dot(n, toEye) < 0.0) n = -n;
  vec3 l = length(toLight) > 0.0 ? normalize(toLight) : toEye;
  float diffuse = abs(dot(n, l));
  vec3 lit = colour * (0.25 + 0.75 * diffuse);
  if ((shadowType & 2) != 0) {
    vec3 h = normalize(l + toEye);
    lit += vec3(0.3 * pow(max(dot(n, h), 0.0), 40.0));
  }
  return lit;
}

// The same with the light from lightDir.
vec3 vxLight(vec3 colour, vec3 p, vec3 toEye) {
  return vxLightFrom(colour, p, toEye, lightDir);
}
