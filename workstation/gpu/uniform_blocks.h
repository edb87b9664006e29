// Parameter blocks of the full-screen passes: a view fills one and hands it to the matching setter
// of vxViewCore, which binds the pass's program, its volume textures and the work set's fixed
// textures to texture units, points the samplers at them and copies the values into the
// program's uniforms (names as in the comments). Matrices are 16 floats, column-major.
//
// Texture units: unit 0 is never used; each setter's order is documented in view_core.h.
#pragma once

#include <cstdint>

#include "shared/buffers.h"

namespace vx::tridex {

// GL names and targets of the volume textures of a pass. Entry 0 of each list is the first (or
// only) 3D texture of the volume, entry 1 the second half of a volume split in two. A cut or
// index list counts as present when it holds at least one entry (two when split).
// A cut or index entry of name 0 is a texture without storage yet: the volume passes bind a
// stand-in of its type and shape there (CoreWork::StandIn) and tell the program it is absent.
struct TextureBindList {
  GrowArray<std::int32_t> dataNames;
  GrowArray<std::int32_t> dataTargets;
  GrowArray<std::int32_t> cutNames;
  GrowArray<std::int32_t> cutTargets;
  GrowArray<std::int32_t> indexNames;
  GrowArray<std::int32_t> indexTargets;
  // The size (x, y, z) of cut and index entries 0 and 1 (0 where not known): the shape of the
  // stand-in of an entry of name 0.
  std::int32_t cutSizes[2][3] = {};
  std::int32_t indexSizes[2][3] = {};

  TextureBindList() {
    dataNames.growBy = dataTargets.growBy = cutNames.growBy = 2;
    cutTargets.growBy = indexNames.growBy = indexTargets.growBy = 2;
  }
  void AddData(std::uint32_t name, std::uint32_t target) {
    dataNames.Append(std::int32_t(name));
    dataTargets.Append(std::int32_t(target));
  }
  void AddCut(std::uint32_t name, std::uint32_t target) {
    cutNames.Append(std::int32_t(name));
    cutTargets.Append(std::int32_t(target));
  }
  void AddIndex(std::uint32_t name, std::uint32_t target) {
    indexNames.Append(std::int32_t(name));
    indexTargets.Append(std::int32_t(target));
  }
  void Free() {
    dataNames.Free();
    dataTargets.Free();
    cutNames.Free();
    cutTargets.Free();
    indexNames.Free();
    indexTargets.Free();
  }
};

// Program 2, the slice pass of the multiplanar views.
struct SliceUniformBlock {
  std::int32_t split = 0;              // adds "pixelMap2" (and cut, index halves), "zAdd", "zMul"
  float zAdd = 0.0f, zMul = 1.0f;      // "zAdd", "zMul" (split only)
  float outValueColor[3] = {0, 0, 0};  // "outValueColor": colour of the threshold range
  std::int32_t useLut = 0;             // "useLut": 0 grey, 1 palette, 2 index colours
  float fa = 1.0f, fb = 0.0f;          // "fa", "fb": window mapping of normalised samples
  float invMvpMatrix[16] = {};         // "invMvpMatrix": canvas fractions and depth to texture
  float mvpMatrix[16] = {};            // "mvpMatrix"
  float zPos = 0.0f;                   // "zPos": depth of the plane under mvpMatrix
  std::int32_t useKalvorTool = 0;      // "useKalvorTool"
  std::int32_t zThickCount = 0;        // "zThickCount": slab samples on each side
  std::int32_t showType = 0;           // "showType"
  float zThick[3] = {0, 0, 0};         // "zThick": slab step in texture units
  std::int32_t thickType = 0;          // "thickType": 0 average, 1 maximum, 2 minimum
  float outValue0 = 0.0f, outValue1 = 0.0f;  // "outValue0", "outValue1": threshold range
  float outValueRate = 1.0f;                 // "outValueRate"
  float showRate = 1.0f;                     // "showRate"
  std::int32_t usePushMap = 0;               // "usePushMap"
  float pushColor[3] = {0, 0, 0};            // "pushColor" (only with usePushMap)
  float pushColorRate = 0.0f;                // "pushColorRate" (only with usePushMap)
  std::int32_t negative = 0;                 // "negative"
  float nearstValue = 0.0f;                  // "nearstValue": value written outside the volume
  std::int32_t drawType = 1;                 // "drawType"
  std::int32_t cutIgnoreMask = 0;            // "cutIgnoreMask": cut bits that do not dim
  float modelOpacity = 0.5f;                 // "modelOpacity"
  float workSize[2] = {512.0f, 512.0f};      // "workSize": canvas size in pixels
  TextureBindList textures;
  std::int32_t indexPosMask = 0;     // "indexPosMask"
  float colorTable[128][4] = {};     // "colorTable"
  std::int32_t colorLock[128] = {};  // "colorLock"
};

// Program 4, the Kalvor tool pass.
struct KalvorToolUniformBlock {
  float invMvpMatrix[16] = {};     // "invMvpMatrix"
  float zPos = 0.0f;               // "zPos"
  float lenScale = 0.1f;           // "lenScale"
  float drawColor[3] = {1, 0, 0};  // "drawColor"
  float unused[2] = {0, 0};
  float da = 0.0f, db = 0.0f;   // "da", "db"
  std::int32_t pointCount = 0;  // "pointCount"
};

// Program 1, volume rendering and maximum-intensity projection.
struct VrUniformBlock {
  std::int32_t split = 0;
  std::int32_t shadowType = 0;     // "shadowType": bit 0 diffuse, 1 specular, 2 threshold, 3 keys
  float cutLimit = 0.0f;           // "cutLimit"
  std::int32_t cutObjectMask = 0;  // "cutObjectMask": one render object's bit; 0 uses cutLimit
  std::int32_t indexPosMask = 0;   // "indexPosMask"
  std::int32_t useLut = 0;         // "useLut"
  float zAdd = 0.0f, zMul = 1.0f;  // "zAdd", "zMul" (split only)
  std::int32_t useMip = 0;         // "useMip"
  float tinyStep = 0.00138f;       // "tinyStep": ray step in texture units
  float invFrameNumber = 0.0f;     // "invFrameNumber": 1 / slice count
  std::int32_t useKalvorTool = 0;  // "useKalvorTool"
  float mvpMatrix[16] = {};        // "mvpMatrix": texture cube to clip space
  float showRate = 1.0f;           // "showRate"
  TextureBindList textures;
  std::int32_t negative = 0;      // "negative"
  float airValue = 0.0f;          // "airValue"
  float zPosLimit = 0.0f;         // "zPosLimit": 0 is no plane cut
  float modelOpacity = 0.5f;      // "modelOpacity"
  std::int32_t boneKeyCount = 0;  // "boneKeyCount" (shadowType 8 only)
  float boneKeyRadius = 0.0f;     // "boneKeyRadius" (shadowType 8 only)
  float mvMatrix[16] = {};        // "mvMatrix" (shadowType 8 only)
  std::int32_t unused[2] = {0, 0};
  float outValue0 = 0.0f, outValue1 = 0.0f;  // "outValue0", "outValue1"
  std::int32_t usingFlag[128];               // "usingFlag"
  float fa[128];                             // "fa"
  float fb[128];                             // "fb"
  // The empty-space grid of the composite ("blockMap", GL name; 0: none, every sample is
  // marched) and its block edge in voxels ("blockSize"). A block's texel is 0 when no sample
  // inside it (or within one voxel of it) can show under the current curves.
  std::uint32_t blockMap = 0;
  std::int32_t blockSize = 0;
  // The volume smoothed by a Gaussian of one voxel ("smoothMap", GL name; 0: none), which the
  // lit composite takes its normals from.
  std::uint32_t smoothMap = 0;
  // The sizes (x, y, z) the grid's flag texture and the smoothed copy have or will have: the
  // shapes of the stand-ins bound while they do not exist (0: unknown).
  std::int32_t blockMapSize[3] = {};
  std::int32_t smoothMapSize[3] = {};
  // The voxel's size along x, y and z in millimetres ("voxelSpacing"): the shading measures its
  // normals and the view direction in millimetres, where the surface's angles are true.
  float voxelSpacing[3] = {1.0f, 1.0f, 1.0f};

  VrUniformBlock() {
    for (int i = 0; i < 128; ++i) {
      usingFlag[i] = 1;
      fa[i] = 1.0f;
      fb[i] = 0.0f;
    }
  }
};

// Program 3, the curved reformation.
struct CprUniformBlock {
  std::int32_t split = 0;
  TextureBindList textures;          // only the data lists are read
  float zAdd = 0.0f, zMul = 1.0f;    // "zAdd", "zMul" (split only)
  std::int32_t useLut = 0;           // "useLut"
  float fa = 1.0f, fb = 0.0f;        // "fa", "fb"
  std::int32_t listCount = 0;        // "listCount": band segments
  float fitMatrix[16] = {};          // "fitMatrix": canvas fractions to (path distance, band side)
  float worldToTex[16] = {};         // "worldToTex"
  std::int32_t limitSide = 0;        // "limitSide"
  std::int32_t zThickCount = 0;      // "zThickCount"
  float zThickScale[3] = {0, 0, 0};  // "zThickScale"
  std::int32_t negative = 0;         // "negative"
  std::int32_t thickType = 0;        // "thickType"
  std::int32_t zPosOutType = 0;      // "zPosOutType"
  std::int32_t modelType = 0;        // "modelType"
  // "startsInW": 1 when the w of each segment's first matrix row holds the path distance where
  // the segment starts (the pass then finds a pixel's segment by bisection), 0 walks the list.
  std::int32_t startsInW = 0;
};

// Program 7, fusion and mixed-model compositing: the first two lists carry up to four 2D
// textures ("map1", "map2", "info1", "info2").
struct FusionUniformBlock {
  std::int32_t mixedModel = 2;  // "mixedModel"
  float mixedRate = 0.5f;       // "mixedRate" (SetFusionUniforms only)
  TextureBindList textures;
};

// Program 13, meshes with a point light.
struct ModelUniformBlock {
  float mvMatrix[16] = {};         // "mvMatrix"
  float mvpMatrix[16] = {};        // "mvpMatrix"
  float vLightPos[3] = {0, 0, 0};  // "vLightPos"
  float unused = 0.0f;
  float vColor[4] = {1, 1, 1, 1};  // "vColor"
};

// Program 11, lit volume rendering.
struct LitVrUniformBlock {
  std::int32_t split = 0;
  float zAdd = 0.0f, zMul = 1.0f;  // "zAdd", "zMul" (split only)
  std::int32_t unused0 = 0;
  std::int32_t shadowType = 0;     // "shadowType"
  float tinyStep = 0.00138f;       // "tinyStep"
  float mvpMatrix[16] = {};        // "mvpMatrix"
  float invMvpMatrix[16] = {};     // "invMvpMatrix"
  float fa = 1.0f, fb = 0.0f;      // "fa", "fb"
  float lightDir[3] = {0, 0, 1};   // "lightDir"
  std::int32_t lightType = 1;      // "lightType": 1 rays from the eye, 0 parallel rays
  float centerPos[3] = {0, 0, 0};  // "centerPos"
  float wndCenter[2] = {0, 0};     // "wndCenter"
  float eyeHeight = 0.0f;          // "eyeHeight"
  float zPos = -1.0f;              // "zPos"
  TextureBindList textures;        // only the data lists are read
};

// Program 8, meshes with diffuse light.
struct DiffuseLightUniformBlock {
  float diffuseColor[4] = {1, 1, 1, 1};  // "diffuseColor"
  float lightPosition[3] = {0, 0, 0};    // "lightPosition"
  float mvpMatrix[16] = {};              // "mvpMatrix"
  float mvMatrix[16] = {};               // "mvMatrix"
  float normalMatrix[9] = {};            // "normalMatrix"
  float lightDir[3] = {0, 0, 1};         // "lightDir"
  std::int32_t lightMode = 0;            // "lightMode"
};

}  // namespace vx::tridex
