// Textured triangles into a frame: how a canvas draws a renderer's mesh.
//
// Each vertex goes through the object's transform (TransformPoint) to canvas pixels (x and y of
// the world point; y up, so the frame's rows are turned over). A pixel belongs to a triangle when
// its centre lies inside; a centre exactly on an edge belongs to one of the two triangles that
// share the edge, never both, so a quad split along its diagonal covers every pixel once.
// Texture coordinates are interpolated across the triangle, the texture is sampled at the
// nearest texel with clamping, multiplied by the tint and blended over the frame by its alpha.
// A triangle naming a vertex the mesh lacks is skipped; a missing texture coordinate reads (0, 0).
#pragma once

#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/raster/frame.h"
#include "engine/texture.h"

namespace moon::engine {

void drawMesh(Frame& frame, const MeshData& mesh, const GameObject& transform, const Texture2D* texture, Color tint);

}  // namespace moon::engine
